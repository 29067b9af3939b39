#pragma once
// What reading a file may cost, one rule for every reader. A header may claim
// anything; what a read is about to hold (bytes of memory) or to do (steps
// of a decoder's work) before the file's data has shown whether it holds is
// trusted up to 64 MB, or 64 million steps. Beyond that the file must hold a
// byte for every 1536 bytes held and for every 1536 steps, so a file under
// 64 KB costs at most 96 MB and 96 million steps, whatever it claims.
//
// 1536 is the most a JPEG that decodes asks for a byte of its data (see
// JpegCodec): a larger claim is damage or a picture so flat and so large
// that its decode is not worth its few bytes. A step is about ten
// nanoseconds of a decoder's work on a slow machine, so 96 million of them
// take about a second.
//
// A reader either refuses a claim the rule finds outsized, or first makes
// sure, cheaply, that the data holds it; which one is the reader's choice.
#include <cstdint>

namespace BrvImgUt {

class ReadCost {
  public:
    static constexpr std::int64_t kTrusted = std::int64_t(64) << 20;
    static constexpr std::int64_t kPerFileByte = 1536;

    // Why a claim is refused.
    enum class Reason {
        kNone,
        kMemory, // the bytes held
        kWork,   // the steps done
    };

    // For a file of fileBytes; a negative size (not known) refuses nothing.
    explicit ReadCost(std::int64_t fileBytes) : fileBytes_(fileBytes) {}

    // The most bytes, or steps, the file justifies.
    std::int64_t Allowance() const;
    // Whether holding `bytes`, or doing as many steps, is more than that.
    bool Outsized(std::int64_t cost) const;
    // kNone when both fit; otherwise the first that does not.
    Reason Judge(std::int64_t bytes, std::int64_t steps) const;

    static const char* Describe(Reason reason);

  private:
    std::int64_t fileBytes_;
};

} // namespace BrvImgUt
