// The end program: the saver's process runs it as its last program, so the
// process's memory is freed by the thread that ended it (see
// platform/TProcessEnd). It exits with the code it is given, nothing else:
// it is linked statically, starts in no time and reads no file.
#include "platform/TProcessEnd.h"

#include <cstdlib>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    // Run through its handle's path where the system lacks running a file
    // by its handle, the process would show that path's last part (a
    // number) to whoever lists it meanwhile.
    ::prctl(PR_SET_NAME, TProcessEnd::kProgramName, 0, 0, 0);
    return argc > 1 ? std::atoi(argv[1]) & 0xff : 0;
}
