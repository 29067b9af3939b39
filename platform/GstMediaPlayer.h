#pragma once
// Plays one audio file through GStreamer's playbin. Loading a file (starting
// GStreamer, finding the file's type, pre-rolling) runs on a thread of its
// own and answers with opened(). Seeks and the changes between playing and
// pausing go to the pipeline's command lane, so none of them waits for the
// stream; until the lane has carried them out, the player answers with the
// state and the place asked for. A pipeline let go of is taken down on the
// lane after what was asked of it. End of stream and errors come from the
// pipeline's bus and are handed to the player's thread as ended() and
// failed().
#include "platform/AudioMediaPlayer.h"
#include "platform/TBackgroundJob.h"
#include "platform/TCommandLane.h"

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
    // Hands the change to gstState (a GstState) to the lane.
    bool AskState(State state, int gstState);

    QString sinkDescription;
    GstElement* pipeline = nullptr;
    // Ties the bus of the pipeline being loaded or played to this player;
    // cut when the player lets go of it.
    std::shared_ptr<BusLink> link_;
    std::unique_ptr<TBackgroundJob::Ticket> opening_;
    bool ended_ = false;
    bool broken = false;
    // The pipeline's seeks and state changes, in the order asked.
    std::unique_ptr<TCommandLane> lane_;
    // What was last asked of the lane: the state it goes to, the place a
    // seek goes to.
    State askedState_ = State::Stopped;
    std::int64_t seekTarget_ = 0;
    double volume_ = 1.0;
    QString failureReason_;
};
