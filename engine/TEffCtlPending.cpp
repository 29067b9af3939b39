// Family drivers whose families are still to come: each makes nothing or
// does nothing, so a stored record of such a family is left as it is. Remove
// an entry here when its family defines the member.
#include "engine/TEffCtl.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
