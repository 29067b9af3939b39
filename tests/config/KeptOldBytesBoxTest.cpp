// The warning of old bytes kept beside their file shows the file's name as
// plain text, whole, every character visible: a name holding markup shows
// its markup, not another path in large red letters. It tells each note
// once.
#include "KeptOldBytesBoxFixture.h"
#include "config/TKeptOldBytesBox.h"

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

class KeptOldBytesBoxTest : public KeptOldBytesBoxFixture {
  protected:
    // Keeps old bytes of the file named name in the work folder; the
    // file's path.
    std::string Keep(const std::string& name) {
        const std::string file = WorkFolder() + "/" + name;
        EXPECT_TRUE(KeepOldBytes(file));
        return file;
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
};

TEST_F(KeptOldBytesBoxTest, ShowsTheNameWholeAsPlainTextWithEveryCharacterVisible) {
    const std::string file = Keep("<font color=red size=7>BIG\t<b>x\n\xE9.qfg");
    const SeenBox seen = Tell(true);
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.plain);
    EXPECT_EQ(seen.title, "Quorella Configuration");
    const QString shown = QString::fromStdString(WorkFolder()) +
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
