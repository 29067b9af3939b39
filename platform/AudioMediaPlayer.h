#pragma once
// What the audio panel asks of a media graph for one audio file: load it,
// run, stop, state, position, duration, seek, volume. Times are in
// 100-nanosecond units, as the panel keeps them. Nothing here makes its
// caller wait on the media: a file is loaded, a seek settles and the stream
// starts or pauses while the caller's thread goes on, and the answers come
// back on the player's own thread as signals (opened(), ended(), failed()).
#include <QObject>
#include <QString>

#include <cstdint>

class AudioMediaPlayer : public QObject {
    Q_OBJECT
  public:
    enum class State { None, Stopped, Running };
    // The answer to Open: ready to play (pre-rolled, paused at its start),
    // no media engine to play with, or a file the engine cannot play.
    enum class OpenResult { Ready, CannotStart, CannotPlay };

    using QObject::QObject;
    ~AudioMediaPlayer() override = default;

    // Starts loading the file (after letting go of any other); opened()
    // answers once, later.
    virtual void Open(const QString& path) = 0;
    // Loading, with no answer yet.
    virtual bool IsOpening() const = 0;
    // Loaded and ready.
    virtual bool IsOpen() const = 0;
    // Lets go of the file; a load under way will not answer.
    virtual void Close() = 0;

    virtual bool Run() = 0;
    // Holds the stream where it is; Run goes on from there.
    virtual bool Stop() = 0;
    virtual State GetState() const = 0;
    // Current position; the duration once the stream has ended, the place
    // asked for while a seek has not yet settled.
    virtual std::int64_t Position() const = 0;
    // 0 when the stream does not tell its length.
    virtual std::int64_t Duration() const = 0;
    // Starts a seek; false when nothing is open to seek in. A stream that
    // cannot seek stays where it is.
    virtual bool SetPosition(std::int64_t position) = 0;
    // 0.0 silent .. 1.0 full volume.
    virtual void SetVolume(double volume) = 0;
    virtual bool AtEnd() const = 0;

  signals:
    void opened(AudioMediaPlayer::OpenResult result);
    void ended();
    void failed(const QString& reason);
};
