#include "FailingAllocations.h"

#include <dlfcn.h>

#include <new>

namespace {

struct Refusal {
    bool armed = false;
    bool orMore = false;
    std::size_t bytes = 0;
    int refused = 0;
};

// Each thread arms its own refusals, so the threads of the GL driver and
// of Qt never see one.
thread_local Refusal refusal;

bool Refuse(std::size_t bytes) {
    if (!refusal.armed || !(refusal.orMore ? bytes >= refusal.bytes : bytes == refusal.bytes)) return false;
    ++refusal.refused;
    return true;
}

using NewFunction = void* (*)(std::size_t);

// The allocator the program would use without this file: the sanitizer's
// or the C++ library's.
NewFunction Next(const char* name) {
    return reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, name));
}

} // namespace

void* operator new(std::size_t bytes) {
    if (Refuse(bytes)) throw std::bad_alloc();
    static const NewFunction next = Next("_Znwm");
    return next(bytes);
}

void* operator new[](std::size_t bytes) {
    if (Refuse(bytes)) throw std::bad_alloc();
    static const NewFunction next = Next("_Znam");
    return next(bytes);
}

namespace roomtest {

FailingAllocations::FailingAllocations(std::size_t bytes, bool orMore) {
    refusal = Refusal{true, orMore, bytes, 0};
}

FailingAllocations::FailingAllocations(FailingAllocations&& other) noexcept {
    other.armed_ = false;
}

FailingAllocations::~FailingAllocations() {
    if (armed_) refusal.armed = false;
}

int FailingAllocations::Refused() const {
    return refusal.refused;
}

} // namespace roomtest
