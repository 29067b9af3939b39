#pragma once
// Short audio clips written by the tests themselves, and the waits that
// play them: real WAV files (8-bit mono PCM, a tone) that GStreamer plays
// through a silent sink in real time; a CD drive and a media player of the
// test's making, which answer when the test lets them.
#include "platform/AudioMediaPlayer.h"
#include "platform/CdAudioDevice.h"

#include <QApplication>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace audtest {

// The sink every panel of the tests plays into: no sound device needed,
// and sync=true keeps real time, so positions move as they would aloud.
inline QString SilentSink() {
    return QStringLiteral("fakesink sync=true");
}

inline void PutLe(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A WAV file of `milliseconds` of a 440 Hz tone, 8-bit mono.
inline bool WriteWav(const QString& path, std::uint32_t milliseconds, std::uint32_t rate = 8000) {
    const std::uint32_t samples = std::uint32_t(std::uint64_t(milliseconds) * rate / 1000);
    QByteArray out;
    out.append("RIFF");
    PutLe(out, 36 + samples, 4);
    out.append("WAVEfmt ");
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);    // PCM
    PutLe(out, 1, 2);    // mono
    PutLe(out, rate, 4); // samples per second
    PutLe(out, rate, 4); // bytes per second
    PutLe(out, 1, 2);    // block align
    PutLe(out, 8, 2);    // bits per sample
    out.append("data");
    PutLe(out, samples, 4);
    out.reserve(out.size() + qsizetype(samples));
    for (std::uint32_t i = 0; i < samples; ++i)
        out.append(char(128 + int(40 * std::sin(2 * M_PI * 440.0 * i / rate))));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Processes events until the condition holds; false after the time-out.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A CD drive whose disc, position and failures the test sets. Opening it
// runs on the panel's probe thread: it may be held there until the test
// lets it answer.
struct FakeDisc {
    // Holds every Open until Answer; an Open held longer than a minute
    // answers "no disc", so a test that never lets go cannot hang.
    void Hold() {
        std::lock_guard<std::mutex> lock(gate);
        held = true;
    }
    void Answer() {
        {
            std::lock_guard<std::mutex> lock(gate);
            held = false;
        }
        changed.notify_all();
    }
    bool WaitWhileHeld() {
        std::unique_lock<std::mutex> lock(gate);
        ++opens;
        return changed.wait_for(lock, std::chrono::minutes(1), [this] { return !held; }) && present;
    }
    int Opens() {
        std::lock_guard<std::mutex> lock(gate);
        return opens;
    }
    int Closes() {
        std::lock_guard<std::mutex> lock(gate);
        return closes;
    }
    void NoteClosed() {
        std::lock_guard<std::mutex> lock(gate);
        ++closes;
    }

    std::mutex gate;
    std::condition_variable changed;
    bool held = false;
    int closes = 0;
    bool present = true;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> lengths;
    std::uint32_t position = 0;
    CdAudioDevice::Mode mode = CdAudioDevice::Mode::Stopped;
    bool failPlay = false;
    bool failPosition = false;
    bool failStop = false;
    int opens = 0;
    int plays = 0;
    std::vector<std::uint32_t> seeks;

    // `count` tracks of the given length, one after another from 2 s on.
    void MakeTracks(int count, std::uint32_t length) {
        starts.clear();
        lengths.clear();
        for (int i = 0; i < count; ++i) {
            starts.push_back(2000 + std::uint32_t(i) * length);
            lengths.push_back(length);
        }
    }
};

class FakeCdDevice : public CdAudioDevice {
  public:
    explicit FakeCdDevice(std::shared_ptr<FakeDisc> d) : disc(std::move(d)) {}
    bool Open() override {
        open = disc->WaitWhileHeld();
        return open;
    }
    void Close() override {
        if (open) disc->NoteClosed();
        open = false;
    }
    bool TrackCount(int& count) override {
        count = int(disc->starts.size());
        return open;
    }
    bool TrackStart(int track, std::uint32_t& ms) override {
        if (!open || track < 1 || track > int(disc->starts.size())) return false;
        ms = disc->starts[std::size_t(track - 1)];
        return true;
    }
    bool TrackLength(int track, std::uint32_t& ms) override {
        if (!open || track < 1 || track > int(disc->lengths.size())) return false;
        ms = disc->lengths[std::size_t(track - 1)];
        return true;
    }
    bool Position(std::uint32_t& ms) override {
        ms = disc->position;
        return open && !disc->failPosition;
    }
    bool GetMode(Mode& mode) override {
        mode = disc->mode;
        return open;
    }
    bool Seek(std::uint32_t ms) override {
        disc->seeks.push_back(ms);
        disc->position = ms;
        return open;
    }
    bool Play() override {
        if (!open || disc->failPlay) return false;
        ++disc->plays;
        disc->mode = Mode::Playing;
        return true;
    }
    bool Stop() override {
        if (!open || disc->failStop) return false;
        disc->mode = Mode::Stopped;
        return true;
    }

  private:
    std::shared_ptr<FakeDisc> disc;
    bool open = false;
};

// A media player that loads nothing: it answers Open when the test says,
// and a seek settles when the test says.
class FakeMediaPlayer;

struct FakeMedia {
    // The player the panel holds now, null once the panel let go of it.
    FakeMediaPlayer* current = nullptr;
    QStringList opened;
    std::int64_t duration = 0;
};

class FakeMediaPlayer : public AudioMediaPlayer {
  public:
    explicit FakeMediaPlayer(std::shared_ptr<FakeMedia> m) : media(std::move(m)) { media->current = this; }
    ~FakeMediaPlayer() override {
        if (media->current == this) media->current = nullptr;
    }

    // The load's answer; a ready file has the length the test set.
    void Answer(OpenResult result) {
        opening = false;
        open = result == OpenResult::Ready;
        emit opened(result);
    }
    void Settle() {
        if (!seeking) return;
        seeking = false;
        position = target;
    }
    bool Seeking() const { return seeking; }

    void Open(const QString& path) override {
        Close();
        media->current = this;
        media->opened << path;
        opening = true;
    }
    bool IsOpening() const override { return opening; }
    bool IsOpen() const override { return open; }
    void Close() override {
        opening = open = running = seeking = false;
        if (media->current == this) media->current = nullptr;
    }
    bool Run() override { return open && (running = true); }
    bool Stop() override {
        running = false;
        return open;
    }
    State GetState() const override {
        return !open ? State::None : running ? State::Running : State::Stopped;
    }
    std::int64_t Position() const override { return seeking ? target : position; }
    std::int64_t Duration() const override { return open ? media->duration : 0; }
    bool SetPosition(std::int64_t p) override {
        if (!open) return false;
        seeking = true;
        target = p;
        return true;
    }
    void SetVolume(double) override {}
    bool AtEnd() const override { return false; }

  private:
    std::shared_ptr<FakeMedia> media;
    bool opening = false, open = false, running = false, seeking = false;
    std::int64_t position = 0, target = 0;
};

} // namespace audtest
