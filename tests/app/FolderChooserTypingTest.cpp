// A folder typed into the folder chooser of the real program, key by key
// through the X server as a fast typist types it, is the folder chosen:
// every character reaches "Folder Name:", whatever the chooser selects and
// drops for the text typed so far and whether its completion list shows.
// The path is typed into the image directory's chooser, confirmed with
// Enter, and the configuration saved; the file then holds the whole path.
#include "AppTestEnv.h"

#include "data/TCfgRec.h"
#include "engine/TEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <ostream>
#include <string>

namespace {

using apptest::kConfigTitle;
using apptest::WaitUntil;
using apptest::WindowSize;
using apptest::Xdotool;

// The shown windows of that title.
QStringList Windows(const QString& title) {
    const QString ids = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    return ids.isEmpty() ? QStringList() : ids.split('\n');
}

// Clicks the configuration window at a point of its design layout
// (844 x 398), which the interface size scales.
void ClickAt(const QString& window, int designX, int designY) {
    const QSize size = WindowSize(window);
    ASSERT_TRUE(size.isValid());
    Xdotool({"mousemove", "--window", window, "--sync", QString::number(designX * size.width() / 844),
             QString::number(designY * size.height() / 398)});
    Xdotool({"click", "1"});
}

constexpr char kChooserTitle[] = "Image Directory";

struct TypingCase {
    const char* name;
    int delayMs; // between two keys
};

void PrintTo(const TypingCase& typing, std::ostream* out) {
    *out << typing.name;
}

class ChooserTyping : public testing::TestWithParam<TypingCase> {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool missing";
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path();
        ASSERT_TRUE(QDir().mkpath(root_ + "/share/QuorelSS"));
        ASSERT_TRUE(QDir().mkpath(root_ + "/data/QuorelSS"));
        ASSERT_TRUE(QDir().mkpath(root_ + "/start"));
        ASSERT_TRUE(QDir().mkpath(root_ + "/typed/Holiday pictures/beach_2019"));
        env_.SetFolders(root_);
        qfg_ = (root_ + "/data/QuorelSS/Quorella.qfg").toStdString();
        // Pictures from a folder, no audio: "Save" then needs nothing but
        // the folder; the chooser opens in another folder than the one
        // typed.
        TEngine engine(nullptr, "QuorelSS");
        TCfgRec record(&engine);
        record.SetNewDefaults();
        record.blockA[kAImageSource] = 'F';
        record.blockA[kAPlayAudio] = 0;
        record.pictureFolder = (root_ + "/start").toStdString();
        std::string path = qfg_;
        ASSERT_TRUE(record.WriteConfigFile(path));
        // The settings name the file the window opens and saves.
        engine.SaveQfgPath(path);
    }
    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        env_.Restore();
    }

    std::string SavedPictureFolder() {
        TEngine engine(nullptr, "QuorelSS");
        TCfgRec record(&engine);
        if (!record.ReadConfigFile(qfg_)) return "(the file was not read)";
        return record.pictureFolder;
    }

    QTemporaryDir dir_;
    QString root_;
    std::string qfg_;
    apptest::SavedEnvironment env_;
    QProcess process_;
};

TEST_P(ChooserTyping, KeepsEveryCharacterTyped) {
    ASSERT_TRUE(apptest::StartProgram(process_, apptest::SaverProcessEnvironment(root_), {"/c"}));
    QString window;
    WaitUntil(
        [&] {
            const QStringList shown = Windows(kConfigTitle);
            if (!shown.isEmpty()) window = shown.front();
            return !window.isEmpty() || process_.state() != QProcess::Running;
        },
        60000);
    ASSERT_FALSE(window.isEmpty()) << "no configuration window; shown: "
                                   << Xdotool({"search", "--onlyvisible", "--name", "."}).toStdString();
    // "Select" of the image directory: (311, 196) in " Image Selection " at
    // (381, 8), 46 x 18.
    ClickAt(window, 715, 213);
    QString chooser;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QStringList shown = Windows(kChooserTitle);
            if (!shown.isEmpty()) chooser = shown.front();
            return !chooser.isEmpty();
        },
        60000))
        << "the chooser did not open";
    // The keys go where the keyboard is: the chooser's, once it has it.
    ASSERT_TRUE(WaitUntil([&] { return Xdotool({"getwindowfocus"}) == chooser; }, 60000))
        << "the chooser did not take the keyboard";
    // The closing separator leaves the completion list nothing to offer, so
    // Enter reaches the dialog.
    const QString typed = root_ + "/typed/Holiday pictures/beach_2019/";
    Xdotool({"type", "--delay", QString::number(GetParam().delayMs), typed});
    Xdotool({"key", "Return"});
    // A name that lost characters is no folder: a message (titled as the
    // chooser) says so and the chooser stays.
    ASSERT_TRUE(WaitUntil([&] { return Windows(kChooserTitle).size() != 1; }, 60000));
    ASSERT_TRUE(Windows(kChooserTitle).isEmpty()) << "the folder typed was not found: characters were lost";
    // "Save": (0, 0) in the bottom panel at (514, 353), 60 x 22.
    ClickAt(window, 544, 364);
    ASSERT_TRUE(process_.waitForFinished(60000)) << "Save did not end the window";
    EXPECT_EQ(SavedPictureFolder(), (root_ + "/typed/Holiday pictures/beach_2019").toStdString());
}

INSTANTIATE_TEST_SUITE_P(Speeds, ChooserTyping,
                         testing::Values(TypingCase{"Every30ms", 30}, TypingCase{"Every10ms", 10},
                                         TypingCase{"AtOnce", 0}),
                         [](const testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

} // namespace
