// The warning of old bytes kept beside their file shows the file's name as
// plain text, whole, every character visible: a name holding markup shows
// its markup, not another path in large red letters. It tells each note
// once.
#include "config/TKeptOldBytesBox.h"
#include "engine/EngineTestEnv.h"
#include "platform/TFileOverlay.h"
#include "platform/TKeptOldBytes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct SeenBox {
    bool shown = false;
    // The text of the box's one text view: a plain text one shows markup
    // as it is.
    bool plain = false;
    QString text;
    QString title;
};

class KeptOldBytesBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.Path("work"))); }
    // The temporary folder's own removal goes by characters, and misses a
    // name that is no characters.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folders.Path("work").toStdString(), ignored);
    }

    // Keeps a copy as the old bytes of the file named name in the work
    // folder, as a read after a cut save does; the file's path.
    std::string Keep(const std::string& name) {
        const std::string folder = folders.Path("work").toStdString() + "/";
        TFileOverlay old(-1, 0);
        old.Put(0, "old bytes", 9);
        EXPECT_TRUE(TKeptOldBytes::Keep(old, folder + name));
        return folder + name;
    }

    // What the box showed, closed with its button as the user does; not
    // shown when Tell showed none (a box shown wrongly is closed all the
    // same, so the test ends).
    static SeenBox Tell(bool told) {
        SeenBox seen;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&seen] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            const auto* view = box->findChild<QPlainTextEdit*>();
            seen = {true, view != nullptr, view ? view->toPlainText() : QString(), box->windowTitle()};
            box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        poll.start();
        EXPECT_EQ(TKeptOldBytesBox::Tell(nullptr), told);
        return seen;
    }

    ScopedXdgFolders folders;
};

TEST_F(KeptOldBytesBoxTest, ShowsTheNameWholeAsPlainTextWithEveryCharacterVisible) {
    const std::string file = Keep("<font color=red size=7>BIG\t<b>x\n\xE9.qfg");
    const SeenBox seen = Tell(true);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.plain);
    EXPECT_EQ(seen.title, "Quorella Configuration");
    const QString shown = QString::fromStdString(folders.Path("work").toStdString()) +
                          QStringLiteral("/<font color=red size=7>BIG\\t<b>x\\n\\xE9.qfg");
    EXPECT_EQ(seen.text,
              QStringLiteral("A save of ") + shown +
                  QStringLiteral(" was cut short, and the file was changed since: its old bytes could "
                                 "not go back and are kept in ") +
                  shown + QStringLiteral(".unsaved-old-bytes."));
}

TEST_F(KeptOldBytesBoxTest, TellsEachNoteOnceAndNothingWithoutNotes) {
    EXPECT_FALSE(Tell(false).shown) << "no notes, no box";
    Keep("a.qfg");
    EXPECT_TRUE(Tell(true).shown);
    EXPECT_FALSE(Tell(false).shown) << "told once";
}

} // namespace
