/*
 * Stamps a new mask record with the current tick count; the other fields keep their in-class
 * defaults.
 */
#include "engine/TMaskRec.h"

#include "platform/SystemTime.h"

TMaskRec::TMaskRec() : tick(SystemTime::TickCount()) {}
