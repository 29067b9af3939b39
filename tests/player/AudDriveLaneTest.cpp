// The audio panel over a CD drive whose seeks wait for the disc: the drive
// answers through its command lane, so a slider move, a play and the tick
// return while the disc is still being read; the panel shows the place it
// asked for meanwhile; a newer seek takes the place of one not yet begun;
// a seek that fails late is told at the next tick. The drive's seeks wait
// at a gate the test opens, so nothing here depends on time.
#include "AudioClips.h"

#include "platform/CdAudioLane.h"
#include "player/TAudPlay.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

using audtest::WaitFor;

namespace {

using State = TAudPlay::PlayState;
using Mode = CdAudioDevice::Mode;

constexpr std::uint32_t kTrackLength = 95000;
constexpr std::uint32_t kFirstTrack = 2000;

// A disc of twelve tracks whose seeks may be held until the test lets them
// go; everything here is read from the lane's thread and the test's.
struct SlowDisc {
    void HoldSeeks() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void ReleaseSeeks() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_all();
    }
    std::vector<std::uint32_t> Seeks() {
        std::lock_guard<std::mutex> lock(mutex);
        return seeks;
    }
    Mode CurrentMode() {
        std::lock_guard<std::mutex> lock(mutex);
        return mode;
    }
    int Closes() {
        std::lock_guard<std::mutex> lock(mutex);
        return closes;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool failSeek = false;
    std::vector<std::uint32_t> seeks;
    std::uint32_t position = 0;
    Mode mode = Mode::Stopped;
    int closes = 0;
};

class SlowDrive : public CdAudioDevice {
  public:
    explicit SlowDrive(std::shared_ptr<SlowDisc> d) : disc(std::move(d)) {}
    bool Open() override { return true; }
    void Close() override {
        std::lock_guard<std::mutex> lock(disc->mutex);
        ++disc->closes;
    }
    bool TrackCount(int& count) override {
        count = 12;
        return true;
    }
    bool TrackStart(int track, std::uint32_t& ms) override {
        ms = kFirstTrack + std::uint32_t(track - 1) * kTrackLength;
        return true;
    }
    bool TrackLength(int, std::uint32_t& ms) override {
        ms = kTrackLength;
        return true;
    }
    bool Position(std::uint32_t& ms) override {
        std::lock_guard<std::mutex> lock(disc->mutex);
        ms = disc->position;
        return true;
    }
    bool GetMode(Mode& mode) override {
        std::lock_guard<std::mutex> lock(disc->mutex);
        mode = disc->mode;
        return true;
    }
    // Seen at once, carried out once the gate opens (a minute at most, so a
    // test that never opens it cannot hang).
    bool Seek(std::uint32_t ms) override {
        std::unique_lock<std::mutex> lock(disc->mutex);
        disc->seeks.push_back(ms);
        disc->changed.wait_for(lock, std::chrono::minutes(1), [this] { return !disc->held; });
        if (disc->failSeek) return false;
        disc->position = ms;
        return true;
    }
    bool Play() override {
        std::lock_guard<std::mutex> lock(disc->mutex);
        disc->mode = Mode::Playing;
        return true;
    }
    bool Stop() override {
        std::lock_guard<std::mutex> lock(disc->mutex);
        disc->mode = Mode::Stopped;
        return true;
    }

  private:
    std::shared_ptr<SlowDisc> disc;
};

class AudDriveLane : public ::testing::Test {
  protected:
    void SetUp() override {
        disc = std::make_shared<SlowDisc>();
        TAudDevices devices;
        devices.makeCdDevice = [d = disc] {
            return std::make_unique<CdAudioLane>(std::make_unique<SlowDrive>(d));
        };
        panel = std::make_unique<TAudPlay>(nullptr, nullptr, nullptr, devices);
        panel->showMessage = [this](const QString& text) { messages << text; };
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
        tick.start();
    }
    void TearDown() override {
        disc->ReleaseSeeks();
        panel.reset();
    }
    // The disc plays its first track, as the CD button starts it.
    void PlayTheDisc() {
        panel->PlayCd();
        ASSERT_TRUE(WaitFor([this] { return panel->CdOpen() && disc->CurrentMode() == Mode::Playing; }));
        ASSERT_FALSE(disc->Seeks().empty());
        EXPECT_EQ(disc->Seeks().back(), kFirstTrack);
        seeksBefore = disc->Seeks().size();
    }
    // The seeks the disc saw since it started playing.
    std::vector<std::uint32_t> NewSeeks() {
        const std::vector<std::uint32_t> all = disc->Seeks();
        return {all.begin() + std::ptrdiff_t(seeksBefore), all.end()};
    }
    // Moves the slider to value and seeks there, as a drag of the slider does.
    void MoveSlider(int value) {
        panel->SetSliderValue(value);
        panel->SeekToSlider();
    }
    bool TicksGoOn() {
        const int from = ticks;
        return WaitFor([&] { return ticks >= from + 3; });
    }
    // Where a slider value puts the disc within the first track.
    static std::uint32_t PlaceOf(int value) {
        return std::uint32_t(float(kTrackLength) * (float(value) * 0.005f) + float(kFirstTrack));
    }

    std::shared_ptr<SlowDisc> disc;
    std::size_t seeksBefore = 0;
    std::unique_ptr<TAudPlay> panel;
    QStringList messages;
    QTimer tick;
    int ticks = 0;
};

TEST_F(AudDriveLane, ASeekOnTheDiscNeverHoldsUpTheTick) {
    PlayTheDisc();
    disc->HoldSeeks();
    MoveSlider(100);
    ASSERT_TRUE(WaitFor([this] { return NewSeeks().size() == 1; }));
    // The disc is still read at the new place: the panel shows that place,
    // plays on in its eyes, and the tick goes on.
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:47"));
    EXPECT_TRUE(TicksGoOn());
    panel->OnTimer();
    panel->PollState();
    EXPECT_EQ(panel->state, State::Playing);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:47"));
    disc->ReleaseSeeks();
    ASSERT_TRUE(WaitFor([this] {
        panel->OnTimer();
        return panel->ElapsedText() == QStringLiteral("0:47") && disc->CurrentMode() == Mode::Playing &&
               NewSeeks() == std::vector<std::uint32_t>{PlaceOf(100)};
    }));
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:47"));
    EXPECT_TRUE(messages.isEmpty());
}

// A drag over the slider while the disc is read: the places passed over
// are not read; the newest one is.
TEST_F(AudDriveLane, ANewerSeekTakesThePlaceOfOneNotYetBegun) {
    PlayTheDisc();
    disc->HoldSeeks();
    MoveSlider(50);
    ASSERT_TRUE(WaitFor([this] { return NewSeeks().size() == 1; }));
    for (int value : {80, 120, 150})
        MoveSlider(value);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("1:11"));
    disc->ReleaseSeeks();
    ASSERT_TRUE(WaitFor([this] { return NewSeeks().size() == 2 && disc->CurrentMode() == Mode::Playing; }));
    EXPECT_EQ(NewSeeks(), (std::vector<std::uint32_t>{PlaceOf(50), PlaceOf(150)}));
}

// The drive fails the seek only after it was asked: the next tick learns
// it, closes the disc and tells the user, as a seek that failed at once.
TEST_F(AudDriveLane, ASeekThatFailsLateIsToldAtTheNextTick) {
    PlayTheDisc();
    disc->HoldSeeks();
    {
        std::lock_guard<std::mutex> lock(disc->mutex);
        disc->failSeek = true;
    }
    MoveSlider(100);
    panel->OnTimer();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(panel->CdOpen());
    disc->ReleaseSeeks();
    ASSERT_TRUE(WaitFor([this] {
        panel->OnTimer();
        return !messages.isEmpty();
    }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    EXPECT_FALSE(panel->CdOpen());
    EXPECT_TRUE(WaitFor([this] { return disc->Closes() == 1; }));
}

} // namespace
