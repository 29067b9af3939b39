/*
 * Stamps a new picture record and gives its display block a blank source letter and neutral colour
 * phase.
 */
#include "engine/TPicRec.h"

#include "platform/SystemTime.h"

TPicRec::TPicRec() : tick(SystemTime::TickCount()) {
    display.SetByte(kSourceLetter, ' ');
    SetColorPhase(1);
}
