// Fuzz target: JPEG-2000, anymaps and Sun raster, chosen by content.
//
// A JPEG-2000 file's headers may claim a decode of gigabytes or of minutes;
// the reader refuses what its bytes do not justify before OpenJPEG sees it,
// so every file is read whole (or at the level that fits, or a third of
// them within small maxima, at the level that covers those), and the run's
// memory limits and time-out meet what a read asks for. Files are read as
// the show reads a picture, on a worker with a pool of its own, so that
// OpenJPEG's threads and the copy shared out over the pool run too.
#include "FuzzInput.h"

#include "imagelib/JasPerFormats.h"
#include "platform/TWorkerPool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TWorkerPool pool(2);
    const TWorkerPool::ThreadScope scope(pool, nullptr);
    int maxWidth, maxHeight;
    FuzzInput::Limits(size, maxWidth, maxHeight);
    FuzzInput::ReadStored(".jp2", data, size, [&](const std::string& path, BrvImgUt::TDibImg& pic) {
        return BrvImgUt::JasPerFormats::Read(path, maxWidth, maxHeight, pic);
    });
    return 0;
}
