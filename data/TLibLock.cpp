#include "data/TLibLock.h"

#include "data/TLibState.h"
#include "platform/TPathLock.h"

TLibLock::TLibLock(TLibState& library) : library_(library), outermost_(library.lockDepth == 0) {
    ++library_.lockDepth;
    if (!outermost_ || library_.path.empty()) return;
    library_.lock = std::make_unique<TPathLock>();
    library_.lock->LockFolderOf(library_.path);
    // A library that is no file to read now has not been changed by another
    // copy but lost; the operation meets that itself.
    const TLibStamp now = TLibStamp::Of(library_.path);
    changed_ = library_.seen.valid && now.valid && !(now == library_.seen);
}

TLibLock::~TLibLock() {
    --library_.lockDepth;
    if (!outermost_) return;
    // Whatever the file is now, this copy made it so or has read it.
    library_.seen = TLibStamp::Of(library_.path);
    library_.lock.reset();
}
