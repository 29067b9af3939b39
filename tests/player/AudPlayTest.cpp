// The audio panel playing real clips through a silent sink, and a CD drive
// of the test's making: the texts it shows, the order it plays in, the ends
// of items, and every message it gives.
#include "AudioClips.h"

#include "platform/CdAudioDrive.h"
#include "platform/GstMediaPlayer.h"
#include "platform/Random.h"
#include "player/TAudDirScan.h"
#include "player/TAudPlay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <set>

using audtest::WaitFor;
using audtest::WriteWav;

namespace {

// Fixture for a panel with no parent or engine. Files go through the real player into a silent
// sink, while the CD is a fake whose state the tests set by hand. Media positions here count 100
// ns units, so 10000 of them make 1 ms, whereas CD positions and track lengths count milliseconds.
class AudPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SeedRandom(11);
        disc = std::make_shared<audtest::FakeDisc>();
        TAudDevices devices;
        devices.audioSink = audtest::SilentSink();
        // The factory holds its own share of the disc, so a device made later works on the same
        // disc, with the same counters and failure switches, as the one the panel let go of.
        devices.makeCdDevice = [d = disc] { return std::make_unique<audtest::FakeCdDevice>(d); };
        panel = std::make_unique<TAudPlay>(nullptr, nullptr, nullptr, devices);
        // Messages are collected in order, so a test can compare the whole list and notice one too
        // many as well as one that did not come.
        panel->showMessage = [this](const QString& text) { messages << text; };
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // The clip's total length as the media reports it, in ms.
    bool Playing() {
        // The state field is refreshed by polling, so it is polled before it is read; otherwise
        // the answer could be that of an earlier poll.
        panel->PollState();
        return panel->state == TAudPlay::PlayState::Playing;
    }
    // The stopped flag is already true on a new panel, so a caller first waits until the clip
    // plays. The timer and the awaited answer are checked too, because an item that is still being
    // opened is not the end.
    bool WaitForEnd() {
        return WaitFor([this] { return panel->stopped && !panel->timerOn && !panel->AwaitingDevice(); });
    }
    // Opening a file or a disc returns before the result is known. This runs the wait until the
    // answer is in, after which texts, messages and mode can be checked.
    bool WaitForAnswer() {
        return WaitFor([this] { return !panel->AwaitingDevice(); });
    }
    // With no player open the result is -1, so a wait for a position above some value goes on
    // instead of reading through a null pointer.
    std::int64_t MediaPosition() const { return panel->Media() ? panel->Media()->Position() : -1; }

    QTemporaryDir dir;
    std::shared_ptr<audtest::FakeDisc> disc;
    // Declared after the folder and the disc, and so destroyed before them: the panel lets go of
    // its clip before the temporary folder is removed.
    std::unique_ptr<TAudPlay> panel;
    QStringList messages;
};

// --- the panel -----------------------------------------------------------------

TEST_F(AudPanel, StartsHiddenAtItsDesignSizeWithItsCaptions) {
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(432, 62));
    EXPECT_EQ(panel->LoopCaption(), QStringLiteral("Loop"));
    EXPECT_EQ(panel->SliderValue(), 0);
    EXPECT_EQ(panel->state, TAudPlay::PlayState::Closed);
    EXPECT_TRUE(panel->stopped);
}

TEST_F(AudPanel, LoopCaptionFollowsTheSwitch) {
    panel->ToggleLoop();
    EXPECT_TRUE(panel->loop);
    EXPECT_EQ(panel->LoopCaption(), QStringLiteral("=Loop="));
    panel->ToggleLoop();
    EXPECT_FALSE(panel->loop);
    EXPECT_EQ(panel->LoopCaption(), QStringLiteral("Loop"));
}

TEST_F(AudPanel, RandomSwitchesTheFlagOfTheCurrentModeOnly) {
    // The mode is set directly, which lets the switch be tested without a disc or a folder. 'C'
    // leads to the CD's flag and 'P' to that of the files, and the flag set first must survive the
    // second toggle.
    panel->mode = 'C';
    panel->ToggleRandom();
    EXPECT_TRUE(panel->cdRandom);
    EXPECT_FALSE(panel->fileRandom);
    EXPECT_TRUE(panel->RandomUnderlined());
    panel->mode = 'P';
    panel->ToggleRandom();
    EXPECT_TRUE(panel->fileRandom);
    EXPECT_TRUE(panel->cdRandom);
}

TEST_F(AudPanel, HelpWithoutAnEngineDoesNothing) {
    panel->ShowHelp();
    EXPECT_TRUE(messages.isEmpty());
}

// A tick may already be in the event queue when Stop turns the timer off. Running the loop ten
// times delivers such leftovers, and the panel must stay stopped through them.
TEST_F(AudPanel, LateTimerTickAfterStopDoesNothing) {
    ASSERT_TRUE(WriteWav(Path("a.wav"), 3000));
    panel->OpenAudioFile(Path("a.wav"), true);
    ASSERT_TRUE(WaitFor([this] { return Playing(); }));
    panel->Stop();
    EXPECT_FALSE(panel->timerOn);
    // Whatever the timer still had queued: nothing restarts.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    EXPECT_TRUE(panel->stopped);
    EXPECT_FALSE(Playing());
}

// --- single files ---------------------------------------------------------------

struct LengthCase {
    // Length of the clip to write. It is compared with the panel's track length in whole seconds,
    // which leaves room for small differences in what the media reports.
    std::uint32_t milliseconds;
    // The expected text. Minutes are not carried over into hours: 3725000 ms are 3725 s, which is
    // 62 * 60 + 5 and shows as 62:05.
    const char* total;
};

class AudTotalTime : public AudPanel, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(AudTotalTime, TotalTimeOfTheLoadedFile) {
    // 1000 samples a second keep an hour-long clip small.
    ASSERT_TRUE(WriteWav(Path("long.wav"), GetParam().milliseconds, 1000));
    // The second argument is false, so the file is loaded and its length shown, but it does not
    // start.
    panel->OpenAudioFile(Path("long.wav"), false);
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(panel->TotalText().toStdString(), GetParam().total);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:00"));
    EXPECT_EQ(panel->trackLength / 1000, GetParam().milliseconds / 1000);
    EXPECT_EQ(panel->mode, 'F');
    EXPECT_EQ(panel->TitleText(), Path("long.wav"));
    EXPECT_FALSE(Playing());
}

INSTANTIATE_TEST_SUITE_P(Lengths, AudTotalTime,
                         ::testing::Values(LengthCase{95000, "1:35"}, LengthCase{605000, "10:05"},
                                           LengthCase{3725000, "62:05"}));

TEST_F(AudPanel, FilePlaysToItsEndAndStops) {
    ASSERT_TRUE(WriteWav(Path("a.wav"), 1500));
    panel->OpenAudioFile(Path("a.wav"), true);
    ASSERT_TRUE(WaitFor([this] { return Playing(); }));
    EXPECT_FALSE(panel->stopped);
    EXPECT_TRUE(panel->timerOn);
    // Seconds are cut, not rounded: 1500 ms show as 0:01, both as the total and as the elapsed
    // time at the end.
    EXPECT_EQ(panel->TotalText(), QStringLiteral("0:01"));
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:01"));
    // The slider runs from 0 to 200 whatever the length of the item, so 200 is its right end.
    EXPECT_EQ(panel->SliderValue(), 200);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AudPanel, LoopedFileStartsOverFromItsBeginning) {
    ASSERT_TRUE(WriteWav(Path("a.wav"), 700));
    panel->ToggleLoop();
    panel->OpenAudioFile(Path("a.wav"), true);
    ASSERT_NE(panel->Media(), nullptr);
    int ends = 0;
    // The player exists as soon as the open call returns, before the file has loaded, so no end
    // can slip by uncounted. The count reaches three only if the loop keeps using this same
    // player; a new one would not be connected.
    QObject::connect(panel->Media(), &AudioMediaPlayer::ended, [&ends] { ++ends; });
    // Three ends of the same file: each time it went back to 0 and played.
    ASSERT_TRUE(WaitFor([&] { return ends >= 3; }));
    // Right after an end the stream may still stand there while the state already says playing, so
    // the wait also asks that the end has been left before the position is compared.
    ASSERT_TRUE(WaitFor([this] { return Playing() && !panel->Media()->AtEnd(); }));
    EXPECT_LT(MediaPosition(), panel->duration);
    EXPECT_FALSE(panel->stopped);
}

// The second call asks for a start, yet a path that is already the current item is ignored
// entirely. This holds even while the first load is still awaited, as no wait stands between the
// two calls.
TEST_F(AudPanel, OpeningTheLoadedPathAgainDoesNothing) {
    ASSERT_TRUE(WriteWav(Path("a.wav"), 3000));
    panel->OpenAudioFile(Path("a.wav"), false);
    AudioMediaPlayer* before = panel->Media();
    panel->OpenAudioFile(Path("a.wav"), true);
    EXPECT_EQ(panel->Media(), before);
    EXPECT_FALSE(Playing());
}

TEST_F(AudPanel, MissingFileIsNamedInTheMessage) {
    // The name holds markup characters, and the message must carry them unchanged.
    const QString missing = Path("gone <b>&</b>.wav");
    panel->OpenAudioFile(missing, true);
    // A file that is not there is found out within the call itself, so there is nothing to wait
    // for. The item path stays empty, and the name does not count as loaded.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.front(), QStringLiteral("Audio File does not exist!  -  ") + missing);
    EXPECT_TRUE(panel->itemPath.isEmpty());
    // Not while the show runs.
    messages.clear();
    panel->showFlag = true;
    panel->OpenAudioFile(missing, true);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AudPanel, FileThatIsNoAudioGivesRenderFailed) {
    // The length is given because the data holds zero bytes; without it the array would end after
    // the first five. The count is 8 bytes up to the zeros, 4 for WAVE and 12 of junk, 24 in all.
    ASSERT_TRUE(audtest::WriteBytes(Path("bad.wav"), QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24)));
    panel->OpenAudioFile(Path("bad.wav"), true);
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio Render failed!")});
    EXPECT_EQ(panel->TitleText(), Path("bad.wav"));
    EXPECT_EQ(panel->Media(), nullptr);
    // The title still names the file, but its player is gone. Play must cope with that and leave
    // the panel stopped and closed.
    panel->Play();
    EXPECT_TRUE(panel->stopped);
    EXPECT_EQ(panel->state, TAudPlay::PlayState::Closed);
}

TEST_F(AudPanel, PauseKeyStopsAndPlaysOnFromThePlace) {
    ASSERT_TRUE(WriteWav(Path("a.wav"), 4000));
    panel->OpenAudioFile(Path("a.wav"), true);
    // Waits for 0.3 s of the 4 s clip, so that the place held by the pause is clearly not the
    // beginning and a restart from 0 would show.
    ASSERT_TRUE(WaitFor([this] { return Playing() && MediaPosition() > 3000000; }));
    panel->TogglePause();
    EXPECT_TRUE(panel->pausedByKey);
    EXPECT_TRUE(panel->stopped);
    EXPECT_FALSE(Playing());
    const std::int64_t held = MediaPosition();
    EXPECT_GT(held, 3000000);
    panel->TogglePause();
    EXPECT_FALSE(panel->pausedByKey);
    ASSERT_TRUE(WaitFor([this] { return Playing(); }));
    // Playing on may already have moved the stream, so the position is at least the held one
    // rather than equal to it.
    EXPECT_GE(MediaPosition(), held);
}

TEST_F(AudPanel, SliderAtHalfSeeksToHalfTheFile) {
    ASSERT_TRUE(WriteWav(Path("a.wav"), 4000));
    panel->OpenAudioFile(Path("a.wav"), false);
    ASSERT_TRUE(WaitForAnswer());
    panel->Play();
    panel->Stop();
    panel->SetSliderValue(100);
    panel->SeekToSlider();
    const std::int64_t position = MediaPosition();
    // Slider 100 of 200 is half of the 4 s clip: 2 s, or 20000000 units of 100 ns. The tolerance
    // of 500000 is 50 ms.
    EXPECT_NEAR(double(position), 20000000.0, 500000.0);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:02"));
    EXPECT_EQ(panel->SliderValue(), 100);
}

// A slider moved with nothing open has no place to stand for, so the seek puts it back to 0
// instead of leaving it at 120.
TEST_F(AudPanel, SliderWithNothingOpenGoesBackToZero) {
    panel->SetSliderValue(120);
    panel->SeekToSlider();
    EXPECT_EQ(panel->SliderValue(), 0);
}

// --- the play folder ----------------------------------------------------------

class AudFolder : public AudPanel {
  protected:
    void MakeClips(std::initializer_list<const char*> names, std::uint32_t milliseconds = 600) {
        ASSERT_TRUE(QDir().mkpath(Path("music")));
        for (const char* name : names)
            ASSERT_TRUE(WriteWav(Path("music/") + name, milliseconds));
    }
    // The folder is set before it is played; PlayDirectory takes no path and works on the one set
    // last. The list arrives later through the event loop, so tests wait for it.
    void StartFolder(bool withSubfolders = false, bool random = false) {
        panel->SetPlayDirectory(Path("music"), withSubfolders, random);
        panel->PlayDirectory();
    }
    // Every distinct title the panel shows until it stops.
    QStringList TitlesUntilStopped() {
        QStringList titles;
        WaitFor([&] {
            if (titles.isEmpty() || titles.back() != panel->TitleText()) titles << panel->TitleText();
            return panel->dirScanned && panel->stopped && !panel->timerOn && !panel->AwaitingDevice();
        });
        return titles;
    }
};

// The scan goes by the name's ending, ignoring case, and not by content: these files hold a single
// letter. Entries are paths relative to the folder, so one from a subfolder keeps its sub/ part.
TEST_F(AudFolder, ListsAudioFilesSortedWithSubfoldersAfter) {
    ASSERT_TRUE(QDir().mkpath(Path("music/sub")));
    for (const char* name : {"b.Wav", "a.MP3", "c.txt", "sub/d.ogg"})
        ASSERT_TRUE(audtest::WriteBytes(Path("music/") + name, "x"));
    EXPECT_EQ(TAudDirScan::Scan(Path("music"), false), (QStringList{"a.MP3", "b.Wav"}));
    EXPECT_EQ(TAudDirScan::Scan(Path("music"), true), (QStringList{"a.MP3", "b.Wav", "sub/d.ogg"}));
}

TEST_F(AudFolder, LinkedFoldersAreNotEntered) {
    ASSERT_TRUE(QDir().mkpath(Path("music/sub")));
    ASSERT_TRUE(audtest::WriteBytes(Path("music/sub/a.wav"), "x"));
    // A link back up the tree would make the walk endless.
    ASSERT_TRUE(QFile::link(Path("music"), Path("music/sub/loop")));
    // A link to a file is listed like a file, even though its target is in the list under its own
    // name too. Just links to folders are passed over.
    ASSERT_TRUE(QFile::link(Path("music/sub/a.wav"), Path("music/linked.wav")));
    EXPECT_EQ(TAudDirScan::Scan(Path("music"), true), (QStringList{"linked.wav", "sub/a.wav"}));
}

TEST_F(AudFolder, PlaysOnceThroughInOrderAndStops) {
    MakeClips({"1.wav", "2.wav", "3.wav"});
    StartFolder();
    const QStringList titles = TitlesUntilStopped();
    EXPECT_TRUE(titles.contains("1.wav  (1 of 3)"));
    EXPECT_TRUE(titles.contains("2.wav  (2 of 3)"));
    EXPECT_EQ(titles.back(), QStringLiteral("3.wav  (3 of 3)"));
    // The index counts from 0 and the title from 1, so the third file has index 2. Without the
    // loop the index stays on the last entry.
    EXPECT_EQ(panel->dirIndex, 2);
    EXPECT_EQ(panel->mode, 'P');
    EXPECT_TRUE(panel->PlayDirUnderlined());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AudFolder, LoopWrapsToTheFirstEntry) {
    MakeClips({"1.wav", "2.wav"}, 400);
    panel->ToggleLoop();
    StartFolder();
    QStringList titles;
    ASSERT_TRUE(WaitFor([&] {
        if (titles.isEmpty() || titles.back() != panel->TitleText()) titles << panel->TitleText();
        return titles.size() >= 4;
    }));
    // The first sample may be the title from before the list came, so the comparison starts where
    // the first file shows. Four samples leave room for that one and the three compared.
    EXPECT_EQ(titles.mid(titles.indexOf("1.wav  (1 of 2)"), 3),
              (QStringList{"1.wav  (1 of 2)", "2.wav  (2 of 2)", "1.wav  (1 of 2)"}));
}

TEST_F(AudFolder, NextAndPreviousWrapAroundTheList) {
    // Clips of 5 s keep an item from ending by itself and moving the index while the test steps
    // through the list.
    MakeClips({"1.wav", "2.wav", "3.wav"}, 5000);
    StartFolder();
    ASSERT_TRUE(WaitFor([this] { return Playing(); }));
    panel->PlayPrevious();
    EXPECT_EQ(panel->dirIndex, 2);
    EXPECT_EQ(panel->TitleText(), QStringLiteral("3.wav  (3 of 3)"));
    EXPECT_TRUE(WaitFor([this] { return Playing(); }));
    // The index moves within the call, before the new file has loaded, so two steps in a row go
    // from 2 to 0 and then to 1 without a wait.
    panel->PlayNext();
    EXPECT_EQ(panel->dirIndex, 0);
    panel->PlayNext();
    EXPECT_EQ(panel->dirIndex, 1);
}

TEST_F(AudFolder, RewindGoesToTheStartThenToTheFirstEntry) {
    MakeClips({"1.wav", "2.wav"}, 5000);
    StartFolder();
    ASSERT_TRUE(WaitFor([this] { return Playing(); }));
    panel->PlayNext();
    // Rewind acts by how far the item has played, so the second file first gets 0.2 s in. The
    // first Rewind then returns to its start with the index still 1, and the second, finding it at
    // the start, goes to entry 0.
    ASSERT_TRUE(WaitFor([this] { return Playing() && MediaPosition() > 2000000; }));
    panel->Rewind();
    EXPECT_EQ(panel->dirIndex, 1);
    EXPECT_LE(MediaPosition(), 1);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:00"));
    panel->Rewind();
    EXPECT_EQ(panel->dirIndex, 0);
    EXPECT_EQ(panel->TitleText(), QStringLiteral("1.wav  (1 of 2)"));
}

TEST_F(AudFolder, DamagedFileStopsTheListWithAMessage) {
    MakeClips({"1.wav", "3.wav"}, 400);
    ASSERT_TRUE(audtest::WriteBytes(Path("music/2.wav"), QByteArray(300, '\x7f')));
    StartFolder();
    TitlesUntilStopped();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio Render failed!")});
    EXPECT_EQ(panel->dirIndex, 1);
    // When an item fails to load, the title loses its count and shows the bare name. The index
    // stays at 1, so the third file is not tried.
    EXPECT_EQ(panel->TitleText(), QStringLiteral("2.wav"));
}

// With the show flag set, the same damaged file gives no message and does not stop the list: play
// passes from index 0 over 1 to 2.
TEST_F(AudFolder, WhileTheShowRunsADamagedFileIsPassedInSilence) {
    MakeClips({"1.wav", "3.wav"}, 400);
    ASSERT_TRUE(audtest::WriteBytes(Path("music/2.wav"), QByteArray(300, '\x7f')));
    panel->showFlag = true;
    StartFolder();
    const QStringList titles = TitlesUntilStopped();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(titles.back(), QStringLiteral("3.wav  (3 of 3)"));
    EXPECT_EQ(panel->dirIndex, 2);
}

TEST_F(AudFolder, WhileTheShowRunsAFolderOfNothingPlayableStopsAfterOneRound) {
    ASSERT_TRUE(QDir().mkpath(Path("music")));
    for (const char* name : {"1.wav", "2.mp3", "3.ogg"})
        ASSERT_TRUE(audtest::WriteBytes(Path("music/") + name, "not sound at all"));
    panel->showFlag = true;
    // Loop and random order together would give the list no end of its own. When nothing in it can
    // be played, the panel has to give up after one round, or it would go on trying files for
    // ever.
    panel->ToggleLoop();
    StartFolder(false, true);
    ASSERT_TRUE(WaitFor([this] { return panel->dirScanned && !panel->AwaitingDevice(); }));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(panel->stopped);
    EXPECT_FALSE(panel->timerOn);
    EXPECT_EQ(panel->Media(), nullptr);
}

TEST_F(AudFolder, TenThousandFilesAreScannedAwayFromThePanel) {
    ASSERT_TRUE(QDir().mkpath(Path("music")));
    ASSERT_TRUE(WriteWav(Path("music/00000.wav"), 3000));
    // Numbers padded to five digits make the order by name equal to the order by number, so the
    // one real clip, 00000, comes first. The other 9999 files are empty and just fill the list.
    for (int i = 1; i < 10000; ++i)
        ASSERT_TRUE(audtest::WriteBytes(Path("music/%1.wav").arg(i, 5, 10, QLatin1Char('0')), QByteArray()));
    StartFolder();
    // The call came back before the list was built: the scan reports
    // through the event loop.
    EXPECT_FALSE(panel->dirScanned);
    ASSERT_TRUE(WaitFor([this] { return panel->dirScanned && Playing(); }));
    EXPECT_EQ(panel->dirFiles.size(), 10000);
    EXPECT_EQ(panel->TitleText(), QStringLiteral("00000.wav  (1 of 10000)"));
}

TEST_F(AudFolder, MessagesForNoFolderAndNoFiles) {
    panel->PlayDirectory();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Please choose a Play Directory")});
    messages.clear();
    ASSERT_TRUE(QDir().mkpath(Path("music")));
    ASSERT_TRUE(audtest::WriteBytes(Path("music/c.txt"), "x"));
    StartFolder();
    ASSERT_TRUE(WaitFor([this] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("No Audio Files were found in that Directory!")});
}

TEST_F(AudFolder, MissingFolderIsSilentOnceThenHasNoFiles) {
    panel->SetPlayDirectory(Path("nowhere"), true, false);
    // The first call on a folder that is not there marks it as scanned at once, with an empty list
    // and no message. The second call finds that finished, empty list and reports it.
    panel->PlayDirectory();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(panel->dirScanned);
    panel->PlayDirectory();
    EXPECT_EQ(messages, QStringList{QStringLiteral("No Audio Files were found in that Directory!")});
}

TEST_F(AudFolder, ShowRunningSuppressesTheFolderMessages) {
    // The calls below go through three cases with the show flag set: no folder chosen, a folder
    // that is not there, and the empty list it leaves behind.
    panel->showFlag = true;
    panel->PlayDirectory();
    panel->SetPlayDirectory(Path("nowhere"), true, false);
    panel->PlayDirectory();
    panel->PlayDirectory();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AudFolder, PickUnplayedTakesEveryEntryOnceACycle) {
    panel->dirFiles = QStringList{"a", "b", "c"};
    for (int cycle = 0; cycle < 4; ++cycle) {
        std::set<int> seen;
        for (int i = 0; i < 3; ++i) {
            panel->PickUnplayed();
            seen.insert(panel->dirIndex);
        }
        // Three picks giving three different indexes means none was repeated within the cycle.
        // Four cycles also cover the change from one to the next.
        EXPECT_EQ(seen.size(), 3u) << "cycle " << cycle;
    }
    panel->dirFiles = QStringList{"only"};
    // The list is replaced by a shorter one behind the panel's back, so the count of entries left
    // is set to 0 to begin a fresh cycle. With one entry each pick must give index 0 again.
    panel->dirRemaining = 0;
    for (int i = 0; i < 3; ++i) {
        panel->PickUnplayed();
        EXPECT_EQ(panel->dirIndex, 0);
    }
}

TEST_F(AudFolder, RandomOrderPlaysOnWithoutStopping) {
    MakeClips({"1.wav", "2.wav", "3.wav"}, 300);
    StartFolder(false, true);
    EXPECT_TRUE(WaitFor([this] { return panel->dirScanned; }));
    EXPECT_TRUE(panel->RandomUnderlined());
    // A set, because the order is random and a title may come up again before the others have been
    // seen.
    std::set<QString> titles;
    ASSERT_TRUE(WaitFor([&] {
        titles.insert(panel->TitleText());
        return titles.size() >= 3;
    }));
    // The third title shows while its file loads; it then plays on.
    EXPECT_TRUE(WaitFor([this] { return Playing(); }));
}

// --- the audio CD ---------------------------------------------------------------

class AudCd : public AudPanel {
  protected:
    // The tracks are laid out before the disc is opened, since the panel takes its track count and
    // lengths from the opened disc. By default that is 12 tracks of 95 s, the first starting at
    // 2000 ms.
    void Start(int tracks = 12, std::uint32_t length = 95000) {
        disc->MakeTracks(tracks, length);
        panel->PlayCd();
        ASSERT_TRUE(WaitForAnswer());
    }
};

TEST_F(AudCd, FirstTrackPlaysWithItsTitleAndTime) {
    Start();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(panel->mode, 'C');
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  1 of 12"));
    EXPECT_EQ(panel->TotalText(), QStringLiteral("1:35"));
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:00"));
    EXPECT_TRUE(panel->CdMarked());
    EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Playing);
    // Seeks are given as places on the whole disc, so the beginning of track 1 is 2000 ms and not
    // 0.
    EXPECT_EQ(disc->seeks.back(), 2000u);
    panel->PollState();
    EXPECT_EQ(panel->state, TAudPlay::PlayState::Playing);
}

TEST_F(AudCd, TickShowsTheTimeWithinTheTrack) {
    Start();
    // The tick takes the track's start from the disc position: 63500 - 2000 = 61500 ms, shown as
    // 1:01. On the slider that is 61500 * 200 / 95000 = 129.47, cut to 129. The tick is called by
    // hand, so no real time has to pass.
    disc->position = 2000 + 61500;
    panel->OnTimer();
    EXPECT_EQ(panel->elapsed, 61500u);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("1:01"));
    EXPECT_EQ(panel->SliderValue(), 129);
}

TEST_F(AudCd, PositionBeforeTheTrackStartReadsAsZero) {
    Start();
    panel->PlayNext();
    ASSERT_EQ(panel->track, 2);
    // The drive reports a place just before the track it was sent to.
    disc->position = disc->starts[1] - 40;
    // Taking the track's start from this position would give -40 ms, which in unsigned numbers is
    // a huge elapsed time. The panel reads it as 0, and it stays on track 2 instead of falling
    // back to 1.
    panel->OnTimer();
    EXPECT_EQ(panel->track, 2);
    EXPECT_EQ(panel->elapsed, 0u);
    EXPECT_EQ(panel->ElapsedText(), QStringLiteral("0:00"));
}

TEST_F(AudCd, DiscRunsOnIntoTheNextTrack) {
    Start(12, 605000);
    // The position is 1500 ms past the length of track 1, and the tracks follow one another
    // without a gap, so the tick must find track 2 at 1500 ms and renew title and total.
    disc->position = disc->starts[0] + 605000 + 1500;
    panel->OnTimer();
    EXPECT_EQ(panel->track, 2);
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  2 of 12"));
    EXPECT_EQ(panel->TotalText(), QStringLiteral("10:05"));
    EXPECT_EQ(panel->elapsed, 1500u);
}

TEST_F(AudCd, NextAndPreviousWrapOverTheDisc) {
    Start();
    panel->PlayPrevious();
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  12 of 12"));
    // The last track ends 100 ms early.
    EXPECT_EQ(panel->trackLength, 95000u - 100u);
    panel->PlayNext();
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  1 of 12"));
    panel->PlayNext();
    panel->PlayNext();
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  3 of 12"));
    EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Playing);
}

TEST_F(AudCd, LoopedDiscStartsAgainAfterTheLastTrack) {
    Start(3, 62000);
    panel->ToggleLoop();
    panel->PlayPrevious();
    ASSERT_EQ(panel->track, 3);
    const int opens = disc->Opens();
    // The last track's length is 62000 - 100 = 61900 ms, so this position is exactly its end,
    // which already counts as finished. The loop then opens the disc anew, hence the wait for an
    // answer and the one open more.
    disc->position = disc->starts[2] + 62000 - 100;
    panel->OnTimer();
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(disc->Opens(), opens + 1);
    EXPECT_EQ(panel->track, 1);
    EXPECT_EQ(panel->TitleText(), QStringLiteral("CD - Track:  1 of 3"));
    EXPECT_FALSE(panel->stopped);
}

TEST_F(AudCd, DiscWithoutLoopStopsAfterTheLastTrack) {
    Start(2, 62000);
    panel->PlayPrevious();
    // This lies 100 ms beyond the shortened end of track 2, the last one. Without the loop the
    // tick stops the drive as well as the panel's own timer.
    disc->position = disc->starts[1] + 62000;
    panel->OnTimer();
    EXPECT_TRUE(panel->stopped);
    EXPECT_FALSE(panel->timerOn);
    EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Stopped);
}

TEST_F(AudCd, PauseResumesFromTheRecordedPlace) {
    Start();
    disc->position = 2000 + 30000;
    panel->OnTimer();
    panel->TogglePause();
    EXPECT_TRUE(panel->pausedByKey);
    EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Stopped);
    // The drive is made to lose its place while stopped. Resuming must therefore use the time the
    // panel noted on its last tick: 2000 + 30000 = 32000 ms.
    disc->position = 0;
    panel->TogglePause();
    EXPECT_EQ(disc->seeks.back(), 32000u);
    EXPECT_EQ(disc->mode, CdAudioDevice::Mode::Playing);
}

TEST_F(AudCd, RewindSeeksToTheTrackStartThenRestartsTheDisc) {
    Start();
    disc->position = 2000 + 5000;
    panel->OnTimer();
    panel->Rewind();
    EXPECT_EQ(panel->elapsed, 0u);
    EXPECT_EQ(disc->seeks.back(), 2000u);
    const int opens = disc->Opens();
    // With the elapsed time at 0 a further Rewind no longer seeks but opens the disc again, and
    // that answer comes later.
    panel->Rewind();
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(disc->Opens(), opens + 1);
}

TEST_F(AudCd, NoDiscGivesTheMessage) {
    disc->present = false;
    panel->PlayCd();
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    EXPECT_FALSE(panel->CdOpen());
    // The mode changes to 'C' once a disc is open, so a failed attempt leaves it as it was.
    EXPECT_NE(panel->mode, 'C');
}

TEST_F(AudCd, FailedCommandStopsPlaybackWithTheMessage) {
    Start();
    // Two failures with the same message: first the position query during a tick, which closes the
    // disc and turns the timer off, then the play command right after opening. The first switch is
    // cleared in between so that the second failure stands alone.
    disc->failPosition = true;
    panel->OnTimer();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    EXPECT_FALSE(panel->CdOpen());
    EXPECT_TRUE(panel->stopped);
    EXPECT_FALSE(panel->timerOn);
    messages.clear();
    disc->failPosition = false;
    disc->failPlay = true;
    panel->PlayCd();
    ASSERT_TRUE(WaitForAnswer());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    EXPECT_TRUE(panel->stopped);
}

TEST(CdAudioDrive, MachineWithoutADriveCannotOpen) {
    // The result depends on the hardware: where a drive exists, a disc may be in it and opening
    // could succeed, so the test is skipped there.
    if (!CdAudioDrive::CandidateDrives().empty()) GTEST_SKIP() << "this machine has a CD drive";
    CdAudioDrive drive;
    EXPECT_FALSE(drive.Open());
    int count = 0;
    // Asking a drive that did not open for its tracks must report failure through the return
    // value.
    EXPECT_FALSE(drive.TrackCount(count));
}

TEST(AudPanelMachine, NoDriveGivesTheMessageAndNoCrash) {
    if (!CdAudioDrive::CandidateDrives().empty()) GTEST_SKIP() << "this machine has a CD drive";
    // No devices are passed, so the panel uses its own CD drive class instead of the fake one.
    TAudPlay panel(nullptr, nullptr);
    QStringList messages;
    panel.showMessage = [&messages](const QString& text) { messages << text; };
    panel.PlayCd();
    ASSERT_TRUE(WaitFor([&panel] { return !panel.AwaitingDevice(); }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Audio CD could not be opened!")});
    // With nothing open after the failed start, the next and pause keys must leave the panel
    // closed.
    panel.PlayNext();
    panel.TogglePause();
    EXPECT_EQ(panel.state, TAudPlay::PlayState::Closed);
}

} // namespace
