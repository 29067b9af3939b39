#pragma once
// Plays one audio file through GStreamer's playbin: what the audio panel
// asks of a media graph (render a file, run, stop, state, position,
// duration, seek, volume). Times are in 100-nanosecond units, as the panel
// keeps them. End of stream and errors come from the pipeline's bus and are
// handed to the GUI thread as the signals ended() and failed().
#include <QObject>
#include <QString>

#include <cstdint>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

class GstMediaPlayer : public QObject {
    Q_OBJECT
  public:
    enum class State { None, Stopped, Running };

    // audioSink: the sink element's description for playbin's audio-sink
    // ("fakesink sync=true" in tests); empty for the desktop's own sink.
    explicit GstMediaPlayer(const QString& audioSink = QString());
    ~GstMediaPlayer() override;
    GstMediaPlayer(const GstMediaPlayer&) = delete;
    GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

    // Loads the file and readies it to play (pre-rolled, paused at its
    // start); false when GStreamer cannot play it as audio, with the reason
    // in *reason when given.
    bool Open(const QString& path, QString* reason = nullptr);
    bool IsOpen() const { return pipeline != nullptr; }
    void Close();

    bool Run();
    // Holds the stream where it is; Run goes on from there.
    bool Stop();
    State GetState() const;
    // Current position; the duration once the stream has ended.
    std::int64_t Position() const;
    // 0 when the stream does not tell its length.
    std::int64_t Duration() const;
    bool SetPosition(std::int64_t position);
    // 0.0 silent .. 1.0 full volume.
    void SetVolume(double volume);
    bool AtEnd() const { return ended_; }

    // GStreamer is usable in this process (the library starts once).
    static bool Available();

  signals:
    void ended();
    void failed(const QString& reason);

  private:
    friend struct GstBusBridge;
    void HandleMessage(GstMessage* message);
    // Waits for a state change still under way; false when it failed.
    bool Settle();

    QString sinkDescription;
    GstElement* pipeline = nullptr;
    bool ended_ = false;
    bool broken = false;
    // Identifies the stream a queued bus message belongs to: a message
    // from a file already closed is dropped.
    std::uint32_t generation = 0;
};
