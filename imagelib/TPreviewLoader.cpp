#include "imagelib/TPreviewLoader.h"

#include "imagelib/TImgIO.h"
#include "platform/TWorkerPool.h"

#include <utility>

namespace BrvImgUt {

TPreviewLoader::TPreviewLoader(const TImgIO* library) : library_(library) {}

TPreviewLoader::~TPreviewLoader() {
    // The reads go on without anyone to answer; they stop where they can.
    for (auto& [serial, read] : running_)
        read.stop->store(true);
}

void TPreviewLoader::Load(const std::string& path, int maxWidth, int maxHeight, Answer answer) {
    Drop();
    Request request{++lastSerial_, path, maxWidth, maxHeight, std::move(answer)};
    current_ = request.serial;
    if (int(running_.size()) < kMaxReads)
        Start(std::move(request));
    else
        waiting_ = std::move(request);
}

void TPreviewLoader::Drop() {
    if (const auto found = running_.find(current_); found != running_.end()) found->second.stop->store(true);
    current_ = 0;
    waiting_.reset();
    currentAnswer_ = nullptr;
}

void TPreviewLoader::Start(Request request) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TImgIO> readingLibrary = reader ? nullptr : ReadingLibrary();
    const unsigned serial = request.serial;
    currentAnswer_ = std::move(request.answer);
    Running& read = running_[serial];
    read.stop = stop;
    read.ticket = TBackgroundJob::Start(
        &context_,
        [reader = reader, readingLibrary, path = std::move(request.path), maxWidth = request.maxWidth,
         maxHeight = request.maxHeight,
         stop] { return Read(reader, readingLibrary.get(), path, maxWidth, maxHeight, stop.get()); },
        [this, serial](std::unique_ptr<TDibImg> picture) { Ended(serial, std::move(picture)); });
}

void TPreviewLoader::Ended(unsigned serial, std::unique_ptr<TDibImg> picture) {
    running_.erase(serial);
    if (serial != current_) {
        // A dropped read made room for the one waiting.
        if (waiting_) {
            Request next = std::move(*waiting_);
            waiting_.reset();
            Start(std::move(next));
        }
        return;
    }
    current_ = 0;
    // The answer may ask for the next read at once.
    const Answer answer = std::move(currentAnswer_);
    currentAnswer_ = nullptr;
    answer(std::move(picture));
}

std::unique_ptr<TDibImg> TPreviewLoader::Read(const Reader& reader, TImgIO* library, const std::string& path,
                                              int maxWidth, int maxHeight, const std::atomic<bool>* stop) {
    // A pool of this thread alone: the readers see the read's stop flag,
    // and nothing of the read reaches the process's shared pool, whose
    // threads end with the process while this read may still be running.
    TWorkerPool alone(1);
    const TWorkerPool::ThreadScope scope(alone, stop);
    std::unique_ptr<TDibImg> picture;
    const bool read = reader ? reader(picture, path, maxWidth, maxHeight)
                             : library && library->LoadImageFile(picture, path, maxWidth, maxHeight, false);
    if (!read || !picture || !picture->HasPixels()) return nullptr;
    return picture;
}

std::shared_ptr<TImgIO> TPreviewLoader::ReadingLibrary() const {
    auto own = std::make_shared<TImgIO>(library_ ? library_->subkey : std::string());
    // It only reads pictures: its settings, read as it was made, never go
    // back to the registry from the read's thread.
    own->settingsChanged = false;
    own->colorChanged = false;
    if (library_) {
        own->previewMode = library_->previewMode;
        own->keepIptc = library_->keepIptc;
        own->keepXmp = library_->keepXmp;
        own->keepExif = library_->keepExif;
        own->keepComment = library_->keepComment;
    }
    return own;
}

} // namespace BrvImgUt
