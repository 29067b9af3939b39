/*
 * Turns a file's size into one ceiling and holds both claimed memory and claimed work against it;
 * Judge looks at memory first, so a claim that breaks both limits reports kMemory.
 */
#include "imagelib/ReadCost.h"

#include <limits>

namespace BrvImgUt {

std::int64_t ReadCost::Allowance() const {
    if (fileBytes_ < 0) return std::numeric_limits<std::int64_t>::max();
    // A file that large justifies anything a 64-bit count can say.
    if (fileBytes_ > std::numeric_limits<std::int64_t>::max() / kPerFileByte)
        return std::numeric_limits<std::int64_t>::max();
    // Above the trusted floor, a cost passes while cost / 1536, rounded down, does not exceed the
    // file size: 100000 bytes justify 153601535.
    const std::int64_t justified = fileBytes_ * kPerFileByte + (kPerFileByte - 1);
    return justified > kTrusted ? justified : kTrusted;
}

bool ReadCost::Outsized(std::int64_t cost) const {
    return cost > Allowance();
}

ReadCost::Reason ReadCost::Judge(std::int64_t bytes, std::int64_t steps) const {
    if (Outsized(bytes)) return Reason::kMemory;
    if (Outsized(steps)) return Reason::kWork;
    return Reason::kNone;
}

const char* ReadCost::Describe(Reason reason) {
    switch (reason) {
    case Reason::kNone:
        return "within what the file justifies";
    case Reason::kMemory:
        return "holds more memory than the file justifies";
    case Reason::kWork:
        return "takes more work than the file justifies";
    }
    return "";
}

} // namespace BrvImgUt
