#include "data/TLibLock.h"

#include "data/TLibState.h"
#include "platform/TFileLock.h"

TLibLock::TLibLock(TLibState& library) : library_(library), outermost_(library.lockDepth == 0) {
    ++library_.lockDepth;
    // Inner holds share what the outermost one found.
    if (!outermost_ || library_.path.empty()) return;
    library_.lock = std::make_unique<TFileLock>();
    library_.lockBusy = library_.lock->Lock(library_.path, library_.lockPatienceMs) != TFileLock::Outcome::Held;
    if (library_.lockBusy) return;
    // A library that is no file to read now has not been changed by another
    // copy but lost; the operation meets that itself.
    const TLibStamp now = TLibStamp::Of(library_.path);
    changed_ = now.valid && !(now == library_.seen);
}

TLibLock::~TLibLock() {
    --library_.lockDepth;
    if (!outermost_) return;
    // Whatever the file is now, this copy made it so or has read it; unless
    // it could not hold the library, when another copy may have changed it
    // while this one read it: it is read again at the next hold.
    library_.seen = library_.lockBusy ? TLibStamp() : TLibStamp::Of(library_.path);
    library_.lock.reset();
    library_.lockBusy = false;
}

bool TLibLock::Busy() const {
    return library_.lockBusy;
}
