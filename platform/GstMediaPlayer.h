#pragma once
// Plays one audio file through GStreamer's playbin. Loading a file (starting
// GStreamer, finding the file's type, pre-rolling) runs on a thread of its
// own and answers with opened(); a seek returns at once and the stream
// settles at its new place by itself; a pipeline let go of is taken down on
// a thread of its own. End of stream and errors come from the pipeline's
// bus and are handed to the player's thread as ended() and failed().
#include "platform/AudioMediaPlayer.h"
#include "platform/TBackgroundJob.h"

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

class GstMediaPlayer : public AudioMediaPlayer {
    Q_OBJECT
  public:
    // audioSink: the sink element's description for playbin's audio-sink
    // ("fakesink sync=true" in tests); empty for the desktop's own sink.
    explicit GstMediaPlayer(const QString& audioSink = QString());
    ~GstMediaPlayer() override;
    GstMediaPlayer(const GstMediaPlayer&) = delete;
    GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

    void Open(const QString& path) override;
    bool IsOpening() const override { return opening_ != nullptr; }
    bool IsOpen() const override { return pipeline != nullptr; }
    void Close() override;

    bool Run() override;
    bool Stop() override;
    State GetState() const override;
    std::int64_t Position() const override;
    std::int64_t Duration() const override;
    bool SetPosition(std::int64_t position) override;
    void SetVolume(double volume) override;
    bool AtEnd() const override { return ended_; }

    // The reason the last load failed, for the curious.
    QString FailureReason() const { return failureReason_; }

    // GStreamer is usable in this process (the library starts once; the
    // first call may take a while).
    static bool Available();

    struct BusLink;
    struct Loaded;

  private:
    friend struct GstBusBridge;
    void Adopt(Loaded& loaded);
    void HandleMessage(GstMessage* message);

    QString sinkDescription;
    GstElement* pipeline = nullptr;
    // Ties the bus of the pipeline being loaded or played to this player;
    // cut when the player lets go of it.
    std::shared_ptr<BusLink> link_;
    std::unique_ptr<TBackgroundJob::Ticket> opening_;
    bool ended_ = false;
    bool broken = false;
    bool seekPending_ = false;
    std::int64_t seekTarget_ = 0;
    double volume_ = 1.0;
    QString failureReason_;
};
