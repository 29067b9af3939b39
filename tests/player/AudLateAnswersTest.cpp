// The audio panel never holds up the thread it lives on: a file that loads
// late, a seek that settles late and CD drives that answer late leave the
// thread's timer ticking, and the panel shows each answer when it comes.
// The fakes answer when the test lets them; nothing here waits on time.
#include "AudioClips.h"

#include "platform/GstMediaPlayer.h"
#include "player/TAudPlay.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using audtest::WaitFor;

namespace {

using State = TAudPlay::PlayState;
using OpenResult = AudioMediaPlayer::OpenResult;

class AudLate : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        disc = std::make_shared<audtest::FakeDisc>();
        disc->MakeTracks(12, 95000);
        media = std::make_shared<audtest::FakeMedia>();
        media->duration = 95000LL * 10000;
        TAudDevices devices;
        devices.makeMediaPlayer = [m = media] { return std::make_unique<audtest::FakeMediaPlayer>(m); };
        devices.makeCdDevice = [d = disc] { return std::make_unique<audtest::FakeCdDevice>(d); };
        panel = std::make_unique<TAudPlay>(nullptr, nullptr, nullptr, devices);
        panel->showMessage = [this](const QString& text) { messages << text; };
        // The show's tick, as the saver window runs it.
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
        tick.start();
    }
    void TearDown() override {
        // Whatever a held drive still waits for, it answers now.
        disc->Answer();
        panel.reset();
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // A file that is there to be loaded (the fake player reads nothing).
    QString AudioFile(const QString& name = QStringLiteral("a.wav")) {
        const QString path = Path(name);
        EXPECT_TRUE(audtest::WriteBytes(path, "RIFF"));
        return path;
    }
    State Polled() {
        panel->PollState();
        return panel->state;
    }
    // The tick goes on while the answer is awaited.
    bool TicksGoOn() {
        const int from = ticks;
        return WaitFor([&] { return ticks >= from + 3; });
    }
    audtest::FakeMediaPlayer* Player() const { return media->current; }

    QTemporaryDir dir;
    std::shared_ptr<audtest::FakeDisc> disc;
    std::shared_ptr<audtest::FakeMedia> media;
    std::unique_ptr<TAudPlay> panel;
    QStringList messages;
    QTimer tick;
    int ticks = 0;
};

// --- files ---

TEST_F(AudLate, AFileThatLoadsLateShowsWhenItComesAndPlays) {
    panel->OpenAudioFile(AudioFile(), true);
    ASSERT_NE(Player(), nullptr);
    EXPECT_EQ(Polled(), State::Opening);
    EXPECT_TRUE(panel->StartPending());
    EXPECT_EQ(panel->TitleText(), Path("a.wav"));
    EXPECT_TRUE(TicksGoOn());
    EXPECT_EQ(Polled(), State::Opening);
    Player()->Answer(OpenResult::Ready);
    EXPECT_EQ(panel->TotalText(), QStringLiteral("1:35"));
    EXPECT_EQ(panel->TitleToolTip(), Path("a.wav"));
    EXPECT_EQ(Polled(), State::Playing);
    EXPECT_TRUE(panel->timerOn);
    EXPECT_FALSE(panel->StartPending());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AudLate, AFileThatCannotBePlayedSaysSoWhenTheAnswerComes) {
    panel->OpenAudioFile(AudioFile(), true);
    EXPECT_TRUE(TicksGoOn());
    EXPECT_TRUE(messages.isEmpty());
    Player()->Answer(OpenResult::CannotPlay);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio Render failed!")});
    EXPECT_EQ(panel->Media(), nullptr);
    EXPECT_EQ(Polled(), State::Closed);
    EXPECT_TRUE(panel->stopped);
}

// Stop, or the pause key, while a file loads keeps it from starting; the
// pause key again lets it start when it comes.
TEST_F(AudLate, StopOrPauseWhileLoadingDecidesWhetherItStarts) {
    struct Case {
        int pauses;
        bool stop, plays;
    };
    const Case cases[] = {{0, true, false}, {1, false, false}, {2, false, true}};
    int round = 0;
    for (const Case& c : cases) {
        panel->OpenAudioFile(AudioFile(QStringLiteral("%1.wav").arg(++round)), true);
        if (c.stop) panel->Stop();
        for (int i = 0; i < c.pauses; ++i)
            panel->TogglePause();
        EXPECT_EQ(panel->pausedByKey, c.pauses == 1);
        ASSERT_NE(Player(), nullptr);
        Player()->Answer(OpenResult::Ready);
        EXPECT_EQ(Polled() == State::Playing, c.plays) << c.pauses << " pauses";
        EXPECT_EQ(panel->stopped, !c.plays);
    }
}

// A move of the slider returns before the stream stands at its new place,
// and the panel shows the new place at once.
TEST_F(AudLate, ASliderMoveShowsTheNewPlaceBeforeTheStreamSettles) {
    panel->OpenAudioFile(AudioFile(), false);
    Player()->Answer(OpenResult::Ready);
    panel->SetSliderValue(100);
    panel->SeekToSlider();
    ASSERT_TRUE(Player()->Seeking());
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:47"));
    EXPECT_EQ(panel->SliderValue(), 100);
    EXPECT_TRUE(TicksGoOn());
    Player()->Settle();
    panel->OnTimer();
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:47"));
}

// --- the CD ---

TEST_F(AudLate, CdDrivesThatAnswerLateLeaveTheTickRunning) {
    disc->Hold();
    panel->PlayCd();
    EXPECT_TRUE(panel->AwaitingDevice());
    EXPECT_EQ(Polled(), State::Opening);
    EXPECT_TRUE(TicksGoOn());
    EXPECT_FALSE(panel->CdOpen());
    disc->Answer();
    ASSERT_TRUE(WaitFor([this] { return !panel->AwaitingDevice(); }));
    EXPECT_TRUE(panel->CdOpen());
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  1 of 12"));
    EXPECT_EQ(panel->TotalText(), QStringLiteral("1:35"));
    EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Playing);
    EXPECT_EQ(Polled(), State::Playing);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AudLate, NoDiscIsToldWhenTheProbeAnswers) {
    disc->present = false;
    disc->Hold();
    panel->PlayCd();
    EXPECT_TRUE(TicksGoOn());
    EXPECT_TRUE(messages.isEmpty());
    disc->Answer();
    ASSERT_TRUE(WaitFor([this] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    EXPECT_FALSE(panel->CdOpen());
    EXPECT_EQ(Polled(), State::Closed);
}

TEST_F(AudLate, StoppedWhileTheDrivesAreProbedTheDiscWaits) {
    disc->Hold();
    panel->PlayCd();
    panel->Stop();
    disc->Answer();
    ASSERT_TRUE(WaitFor([this] { return !panel->AwaitingDevice(); }));
    EXPECT_TRUE(panel->CdOpen());
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  1 of 12"));
    EXPECT_NE(disc->mode, CdAudioDevice::Mode::Playing);
    EXPECT_TRUE(panel->stopped);
}

// A file chosen while the drives are probed wins: the disc that answers
// later is let go of.
TEST_F(AudLate, AFileChosenDuringTheProbeWins) {
    disc->Hold();
    panel->PlayCd();
    panel->OpenAudioFile(AudioFile(), true);
    disc->Answer();
    ASSERT_TRUE(WaitFor([this] { return disc->Closes() == 1; }));
    EXPECT_FALSE(panel->CdOpen());
    Player()->Answer(OpenResult::Ready);
    EXPECT_EQ(panel->mode, 'F');
    EXPECT_EQ(Polled(), State::Playing);
}

// The saver window may go while a drive is still probed: the drive's late
// answer finds no panel, and the drive is closed all the same.
TEST_F(AudLate, APanelGoneBeforeTheProbeAnswersLeavesTheDriveClosed) {
    disc->Hold();
    panel->PlayCd();
    panel.reset();
    disc->Answer();
    EXPECT_TRUE(WaitFor([this] { return disc->Closes() == 1; }));
    EXPECT_TRUE(messages.isEmpty());
}

// Taking the panel down says nothing, even when the drive fails to stop
// then; the same failure while the panel lives is told.
TEST_F(AudLate, TeardownShowsNoMessage) {
    panel->PlayCd();
    ASSERT_TRUE(WaitFor([this] { return panel->CdOpen(); }));
    disc->failStop = true;
    panel->Stop();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    messages.clear();
    panel->PlayCd();
    ASSERT_TRUE(WaitFor([this] { return panel->CdOpen(); }));
    EXPECT_TRUE(messages.isEmpty());
    panel.reset();
    EXPECT_TRUE(messages.isEmpty());
}

// --- the play folder ---

// A new play folder chosen while the old one is listed takes over at once:
// the old list never arrives.
TEST_F(AudLate, ANewFolderDropsTheListOfTheOld) {
    ASSERT_TRUE(QDir().mkpath(Path("big")));
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(audtest::WriteBytes(Path("big/%1.wav").arg(i, 4, 10, QLatin1Char('0')), QByteArray()));
    ASSERT_TRUE(QDir().mkpath(Path("small")));
    for (const char* name : {"x.wav", "y.wav"})
        ASSERT_TRUE(audtest::WriteBytes(Path("small/") + name, QByteArray()));
    panel->SetPlayDirectory(Path("big"), false, false);
    panel->PlayDirectory();
    panel->SetPlayDirectory(Path("small"), false, false);
    panel->PlayDirectory();
    ASSERT_TRUE(WaitFor([this] { return panel->dirScanned; }));
    EXPECT_EQ(panel->dirFiles, (QStringList{"x.wav", "y.wav"}));
    ASSERT_NE(Player(), nullptr);
    EXPECT_EQ(media->opened.back(), Path("small/x.wav"));
}

// --- GStreamer's player itself ---

TEST(GstMediaPlayerLoad, AnswersLaterAndSeeksWithoutWaiting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.wav");
    ASSERT_TRUE(audtest::WriteWav(path, 4000));
    GstMediaPlayer player(audtest::SilentSink());
    QList<OpenResult> answers;
    QObject::connect(&player, &AudioMediaPlayer::opened, [&answers](OpenResult r) { answers << r; });
    player.Open(path);
    EXPECT_TRUE(player.IsOpening());
    EXPECT_FALSE(player.IsOpen());
    EXPECT_TRUE(answers.isEmpty());
    ASSERT_TRUE(WaitFor([&answers] { return !answers.isEmpty(); }));
    ASSERT_EQ(answers, QList<OpenResult>{OpenResult::Ready});
    EXPECT_TRUE(player.IsOpen());
    EXPECT_NEAR(double(player.Duration()), 40000000.0, 100000.0);
    ASSERT_TRUE(player.SetPosition(20000000));
    EXPECT_EQ(player.Position(), 20000000);
    EXPECT_TRUE(
        WaitFor([&player] { return player.Position() >= 19000000 && player.Position() <= 21000000; }));

    // A load let go of never answers.
    player.Open(path);
    player.Close();
    player.Open(dir.filePath("missing.wav"));
    ASSERT_TRUE(WaitFor([&answers] { return answers.size() == 2; }));
    EXPECT_EQ(answers.back(), OpenResult::CannotPlay);
    EXPECT_FALSE(player.IsOpen());
}

// Play, pause and seek are asked of the pipeline's lane: the player answers
// with what was asked at once, the stream follows, and a pipeline let go of
// with commands still on its lane is taken down after them.
TEST(GstMediaPlayerLane, AnswersWithWhatWasAskedAndTheStreamFollows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("a.wav");
    ASSERT_TRUE(audtest::WriteWav(path, 4000));
    GstMediaPlayer player(audtest::SilentSink());
    QList<OpenResult> answers;
    QObject::connect(&player, &AudioMediaPlayer::opened, [&answers](OpenResult r) { answers << r; });
    player.Open(path);
    ASSERT_TRUE(WaitFor([&answers] { return answers.size() == 1; }));
    ASSERT_EQ(answers.back(), OpenResult::Ready);

    ASSERT_TRUE(player.Run());
    EXPECT_EQ(player.GetState(), AudioMediaPlayer::State::Running);
    ASSERT_TRUE(WaitFor([&player] { return player.Position() > 0; }));
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.GetState(), AudioMediaPlayer::State::Stopped);
    ASSERT_TRUE(player.SetPosition(30000000));
    EXPECT_NEAR(double(player.Position()), 30000000.0, 1000000.0);
    ASSERT_TRUE(player.Run());
    ASSERT_TRUE(WaitFor([&player] { return player.Position() > 31000000; }));
    EXPECT_EQ(player.GetState(), AudioMediaPlayer::State::Running);

    player.Stop();
    player.SetPosition(0);
    player.Run();
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.GetState(), AudioMediaPlayer::State::None);
    player.Open(path);
    ASSERT_TRUE(WaitFor([&answers] { return answers.size() == 2; }));
    EXPECT_EQ(answers.back(), OpenResult::Ready);
}

} // namespace
