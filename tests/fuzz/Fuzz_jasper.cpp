// Fuzz target: JPEG-2000, anymaps and Sun raster, chosen by content.
//
// A JPEG-2000 file of a hundred bytes may rightly hold a flat picture of a
// gigabyte (every packet an empty one), which OpenJPEG decodes whole, and
// the structures OpenJPEG makes for a layout of many small code blocks or
// precincts take far more than its samples. A file whose decode would hold
// more than kDecodeBudget is therefore only looked at (its layout read, the
// reader's first step), not decoded; the run's memory limits then meet what
// a read asks for before the file's data has held, and the layout's
// estimate of what a decode holds is tested against what OpenJPEG asks for.
#include "FuzzInput.h"

#include "imagelib/FileReader.h"
#include "imagelib/JasPerFormats.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/Jp2Layout.h"

#include <algorithm>

namespace {

constexpr std::int64_t kDecodeBudget = std::int64_t(96) << 20;

// A JPEG-2000 file the reader would decode, at a cost beyond the budget.
bool BeyondBudget(const std::string& path) {
    using BrvImgUt::Jp2Codec;
    BrvImgUt::FileReader file;
    std::uint8_t head[sizeof Jp2Codec::kJp2Signature] = {};
    if (!file.Open(path)) return false;
    const std::size_t size = std::size_t(std::min<std::int64_t>(file.Size(), sizeof head));
    if (!file.Read(head, size)) return false;
    const Jp2Codec::Container container = Jp2Codec::Sniff(head, size);
    if (container == Jp2Codec::Container::kUnknown) return false;
    BrvImgUt::Jp2Layout layout;
    return layout.Read(file, container == Jp2Codec::Container::kCodeStream, Jp2Codec::kMaxDecoderBytes) &&
           layout.DecodeBytes() > kDecodeBudget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    FuzzInput::ReadStored(".jp2", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return !BeyondBudget(path) && BrvImgUt::JasPerFormats::Read(path, maxWidth, maxHeight, pic);
    });
    return 0;
}
