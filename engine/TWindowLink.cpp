/*
 * Ends the process through std::exit, which runs exit handlers and static destructors.
 */
#include "engine/TWindowLink.h"

#include <cstdlib>

void TWindowLink::EndProcess(int exitCode) {
    std::exit(exitCode);
}
