// Faults found in the warning of old bytes kept beside their file; each
// case's comment says what it showed and where it was mended. A case whose
// fault is not mended yet is disabled so the suite passes: run it with
// --gtest_also_run_disabled_tests --gtest_filter='KeptOldBytesBoxBreak*'.
#include "KeptOldBytesBoxFixture.h"
#include "config/TKeptOldBytesBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A named namespace: the batched build compiles this file with its
// neighbours, whose unnamed-namespace helpers share names with these.
namespace keptboxbreak {
namespace {

struct Seen {
    bool shown = false;
    QRect box;
    QRect screen;
    bool okOnScreen = false;
};

class KeptOldBytesBoxBreakTest : public KeptOldBytesBoxFixture {
  protected:
    void Keep(const std::string& path) { ASSERT_TRUE(KeepOldBytes(path)) << path.size(); }

    // Where the box showed, against its screen, closed with its button.
    static Seen Tell() {
        Seen seen;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&seen] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            auto* buttons = box->findChild<QDialogButtonBox*>();
            if (!buttons) return;
            QAbstractButton* ok = buttons->button(QDialogButtonBox::Ok);
            seen.shown = true;
            seen.box = box->frameGeometry();
            seen.screen = box->screen()->availableGeometry();
            seen.okOnScreen = seen.screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()));
            ok->click();
        });
        poll.start();
        TKeptOldBytesBox::Tell(nullptr);
        return seen;
    }
};

// Old bytes kept for four files with long paths (deep folders, 4,000 bytes
// each, inside what a path may hold): the box grows with its text and has
// no scrolling, so it is taller than the screen (1280x1024 as much as the
// offscreen one); the names' ends and its own OK button lie beyond the
// screen's edge. (A 100 MB notes file, 1.2 million notes, takes 90 s and
// 2.6 GB before the box is even laid out, its notes gone from the disk.)
// Mend: show the text in a scrolling view (or the names in a list) sized
// to the screen, in TKeptOldBytesBox::Tell.
TEST_F(KeptOldBytesBoxBreakTest, LongNamesShowWholeOnTheScreen) {
    std::string folder = WorkFolder();
    while (folder.size() < 3800) {
        folder += "/" + std::string(200, 'd');
        std::filesystem::create_directories(folder);
    }
    for (int i = 0; i < 4; ++i)
        Keep(folder + "/file" + std::to_string(i) + ".qfg");
    const Seen seen = Tell();
    ASSERT_TRUE(seen.shown);
    EXPECT_LE(seen.box.height(), seen.screen.height())
        << "box " << seen.box.width() << "x" << seen.box.height() << "+" << seen.box.x() << "+"
        << seen.box.y() << " on a screen " << seen.screen.width() << "x" << seen.screen.height();
    EXPECT_TRUE(seen.okOnScreen) << "the OK button is off the screen";
}

} // namespace
} // namespace keptboxbreak
