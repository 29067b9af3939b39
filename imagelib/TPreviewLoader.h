#pragma once
// Reads the picture a dialog's preview shows on a thread of its own, reduced
// to the preview's size while it is read, and hands it to the dialog through
// the event loop of the thread that made the loader. A picture that takes
// seconds to decode, a slow disk or a pipe that never delivers therefore
// never holds the dialog: it keeps taking clicks, keys and its closing.
//
// Only the latest read is answered. A newer read, Drop or the loader's end
// drops the read under way: its answer is thrown away and it is asked to
// stop (the readers that look at their thread's stop flag leave early); no
// one waits for it, so it may end after the dialog has gone, touching
// nothing of it.
#include "imagelib/TDibImg.h"
#include "platform/TBackgroundJob.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace BrvImgUt {

class TImgIO;

class TPreviewLoader {
  public:
    // The picture read, null when it could not be read whole (damaged,
    // empty, not a picture).
    using Answer = std::function<void(std::unique_ptr<TDibImg> picture)>;
    // Reads the file reduced to fit maxWidth x maxHeight; runs on the read's
    // own thread.
    using Reader = std::function<bool(std::unique_ptr<TDibImg>& picture, const std::string& path,
                                      int maxWidth, int maxHeight)>;

    // Reads are made as library makes them (its settings key and metadata
    // switches, taken when each read starts), each on a library object of
    // its own, since one library object holds the state of one read.
    explicit TPreviewLoader(const TImgIO* library);
    ~TPreviewLoader();
    TPreviewLoader(const TPreviewLoader&) = delete;
    TPreviewLoader& operator=(const TPreviewLoader&) = delete;

    // Reads path for a preview of maxWidth x maxHeight and calls answer
    // with the picture once it is read, unless another Load or Drop comes
    // first.
    void Load(const std::string& path, int maxWidth, int maxHeight, Answer answer);
    // No answer comes for the read asked for last.
    void Drop();
    // The read asked for last has not answered yet.
    bool Pending() const { return current_ != 0; }
    // Reads started and not ended, those dropped included.
    int ReadsUnderWay() const { return int(running_.size()); }

    // Replaces the file read (tests hold reads with it); empty: the library's
    // LoadImageFile.
    Reader reader;

    // At most this many reads run at once: a cursor run down a list of
    // pictures that cannot be stopped (or of pipes) does not pile up
    // threads and decoded pictures. A read asked for while they run waits
    // for one of them to end, only the newest one waiting.
    static constexpr int kMaxReads = 3;

  private:
    struct Request {
        unsigned serial = 0;
        std::string path;
        int maxWidth = 0;
        int maxHeight = 0;
        Answer answer;
    };
    struct Running {
        std::unique_ptr<TBackgroundJob::Ticket> ticket;
        std::shared_ptr<std::atomic<bool>> stop;
    };

    void Start(Request request);
    void Ended(unsigned serial, std::unique_ptr<TDibImg> picture);
    // The work of one read, on its own thread.
    static std::unique_ptr<TDibImg> Read(const Reader& reader, TImgIO* library, const std::string& path,
                                         int maxWidth, int maxHeight, const std::atomic<bool>* stop);
    // A library object of its own for one read, set as the dialog's.
    std::shared_ptr<TImgIO> ReadingLibrary() const;

    const TImgIO* library_;
    // Where the answers are delivered: its thread is the maker's.
    QObject context_;
    unsigned lastSerial_ = 0;
    unsigned current_ = 0; // serial of the read to answer, 0 when none
    std::optional<Request> waiting_;
    Answer currentAnswer_;
    std::map<unsigned, Running> running_;
};

} // namespace BrvImgUt
