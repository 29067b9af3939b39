// The help window: one window shows one page; a second topic replaces the
// first in the same window; a topic without a page says so in plain text.
#include "controls/THelpWindow.h"

#include "imagelib/DialogDriver.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

class HelpWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Write("Aef600.htm",
              "<html><body><h2>Configuration</h2><a href=\"Vew700.htm\">colours</a></body></html>");
        Write("Vew700.htm", "<html><body><h2>Colours</h2></body></html>");
    }
    void Write(const QString& name, const QByteArray& text) {
        QFile page(dir.filePath(name));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(text);
    }
    std::string Page(const char* name) const { return dir.filePath(name).toStdString(); }
    static int HelpWindows() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow*>(widget) && widget->isVisible()) ++count;
        return count;
    }

    QTemporaryDir dir;
};

TEST_F(HelpWindowTest, ASecondTopicReplacesTheFirstInTheSameWindow) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Browser()->toPlainText().contains("Configuration"));
    window.ShowTopic("Vew700.htm", Page("Vew700.htm"));
    EXPECT_EQ(HelpWindows(), 1);
    EXPECT_TRUE(window.Browser()->toPlainText().contains("Colours"));
    EXPECT_FALSE(window.Browser()->toPlainText().contains("Configuration"));
}

TEST_F(HelpWindowTest, LinksBetweenPagesStayInTheWindow) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    window.Browser()->setSource(QUrl("Vew700.htm"));
    EXPECT_TRUE(window.Browser()->toPlainText().contains("Colours"));
}

TEST_F(HelpWindowTest, ATopicWithoutAPageShowsPlainText) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    window.ShowTopic("Rms800.htm", "");
    EXPECT_EQ(window.Browser()->toPlainText(), "Page not found: Rms800.htm");
    // A page that went away after it was found reads the same way.
    window.ShowTopic("Gone.htm", Page("Gone.htm"));
    EXPECT_EQ(window.Browser()->toPlainText(), "Page not found: Gone.htm");
    EXPECT_TRUE(window.isVisible());
}

// Where a link of the page on show sits, in the help window's coordinates.
QPoint LinkPosition(THelpWindow& window, const QString& href) {
    QTextBrowser* browser = window.Browser();
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().anchorHref() != href) continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.fragment().position() + 1);
            const QRect spot = browser->cursorRect(cursor);
            return browser->viewport()->mapTo(&window, spot.center());
        }
    }
    return {};
}

// Help asked for while a modal dialog is open: keys and clicks delivered as
// the window system delivers them reach the help window, which scrolls,
// follows a link and stays one window, while the dialog stays open.
TEST_F(HelpWindowTest, ScrollsAndFollowsLinksBesideAModalDialog) {
    QByteArray longPage = "<html><body><a href=\"Vew700.htm\">colours</a>";
    for (int line = 0; line < 200; ++line)
        longPage += "<p>line " + QByteArray::number(line) + "</p>";
    Write("Aef600.htm", longPage + "</body></html>");
    THelpWindow window;
    QDialog modal;
    int scrolled = -1;
    bool followed = false;
    int windows = 0;
    QTimer::singleShot(0, &modal, [&] {
        window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
        QWindow* handle = window.windowHandle();
        QScrollBar* bar = window.Browser()->verticalScrollBar();
        if (!DialogDriver::WaitFor([&] { return window.isVisible() && bar->maximum() > 0; })) {
            modal.reject();
            return;
        }
        window.Browser()->setFocus();
        QTest::keyClick(handle, Qt::Key_PageDown);
        DialogDriver::WaitFor([&] { return bar->value() > 0; }, 5000);
        scrolled = bar->value();
        bar->setValue(0);
        const QPoint link = LinkPosition(window, "Vew700.htm");
        QTest::mouseClick(handle, Qt::LeftButton, {}, link);
        followed =
            DialogDriver::WaitFor([&] { return window.Browser()->toPlainText().contains("Colours"); }, 5000);
        windows = HelpWindows();
        modal.accept();
    });
    modal.exec();
    EXPECT_GT(scrolled, 0) << "Page Down did not scroll the page";
    EXPECT_TRUE(followed) << "the link was not followed";
    EXPECT_EQ(windows, 1);
}

TEST_F(HelpWindowTest, EscapeClosesIt) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    ASSERT_TRUE(window.isVisible());
    window.Browser()->setFocus();
    QTest::keyClick(window.Browser(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

// Where help opens for the window it explains, on a screen's available area:
// on the side or in the strip above or below it with the most room, narrowed
// to that room down to a page's least width or height, so it covers none of
// the window; where nothing has that room, at the area's left edge, away
// from the buttons at the bottom right; never larger than the area.
enum class Place { kRight, kLeft, kBelow, kAbove, kOverTheLeft };

struct PlacingCase {
    const char* name;
    QRect area;
    QRect explained;
    Place place;
};

const PlacingCase kPlacingCases[] = {
    {"SmallDialogOn1366", {0, 0, 1366, 738}, {577, 195, 212, 347}, Place::kRight},
    {"DialogAtTheRightEdge", {0, 0, 1366, 738}, {1100, 100, 260, 400}, Place::kLeft},
    {"DialogAtTheLeftEdge", {0, 0, 1366, 738}, {0, 100, 600, 400}, Place::kRight},
    {"WideWindowOn1366ButRoomBelow", {0, 0, 1366, 738}, {100, 0, 1166, 300}, Place::kBelow},
    {"WideWindowAtTheBottom", {0, 0, 1366, 738}, {100, 400, 1166, 338}, Place::kAbove},
    {"ConfigurationWindowOn1366WithAPanel", {0, 0, 1366, 738}, {257, 154, 852, 430}, Place::kRight},
    {"FullScreenSaverOn1366", {0, 0, 1366, 768}, {0, 0, 1366, 768}, Place::kOverTheLeft},
    {"SecondScreen", {1920, 0, 1366, 738}, {2497, 195, 212, 347}, Place::kRight},
    // Where no side has room for the preferred width: 260 px on the left,
    // 279 on the right, 244 below.
    {"ConfigurationWindowOn1920", {0, 0, 1920, 1080}, {260, 144, 1381, 692}, Place::kRight},
    {"RoomOptionsOn1920", {0, 0, 1920, 1080}, {593, 146, 712, 649}, Place::kRight},
    // On 1366 x 768 the configuration window leaves less than a page's
    // least room on every side; its dialogs leave more.
    {"ConfigurationWindowOn1366", {0, 0, 1366, 768}, {87, 51, 1172, 568}, Place::kOverTheLeft},
    {"RoomOptionsOn1366", {0, 0, 1366, 768}, {361, 28, 604, 533}, Place::kRight},
    {"AddImagesOn1366", {0, 0, 1366, 768}, {210, 45, 906, 500}, Place::kRight},
};

TEST_F(HelpWindowTest, OpensBesideTheWindowItExplainsAndInsideTheScreen) {
    const QSize preferred(648, 596);
    constexpr int kLeastRoom = 240;
    for (const PlacingCase& c : kPlacingCases) {
        const QRect help = THelpWindow::PlaceBeside(c.explained, preferred, c.area);
        const int rightRoom = c.area.right() - c.explained.right();
        const int leftRoom = c.explained.left() - c.area.left();
        const int belowRoom = c.area.bottom() - c.explained.bottom();
        const int aboveRoom = c.explained.top() - c.area.top();
        EXPECT_TRUE(c.area.contains(help)) << c.name;
        switch (c.place) {
        case Place::kRight:
            EXPECT_EQ(help.left(), c.explained.right() + 1) << c.name;
            EXPECT_EQ(help.width(), std::min(preferred.width(), rightRoom)) << c.name;
            break;
        case Place::kLeft:
            EXPECT_EQ(help.right(), c.explained.left() - 1) << c.name;
            EXPECT_EQ(help.width(), std::min(preferred.width(), leftRoom)) << c.name;
            break;
        case Place::kBelow:
            EXPECT_EQ(help.top(), c.explained.bottom() + 1) << c.name;
            EXPECT_EQ(help.height(), std::min(preferred.height(), belowRoom)) << c.name;
            break;
        case Place::kAbove:
            EXPECT_EQ(help.bottom(), c.explained.top() - 1) << c.name;
            EXPECT_EQ(help.height(), std::min(preferred.height(), aboveRoom)) << c.name;
            break;
        case Place::kOverTheLeft: {
            // Over the window's left side at most, clear of its buttons.
            const QRect buttons(c.explained.right() - 300, c.explained.bottom() - 40, 300, 40);
            EXPECT_FALSE(help.intersects(buttons)) << c.name;
            EXPECT_EQ(help.topLeft(), c.area.topLeft()) << c.name;
            EXPECT_GE(help.width(), 400) << c.name;
            break;
        }
        }
        if (c.place != Place::kOverTheLeft) {
            EXPECT_FALSE(help.intersects(c.explained)) << c.name;
            EXPECT_GE(std::min(help.width(), help.height()), kLeastRoom) << c.name;
        }
    }
}

// Help asked for over a full-screen window that stays on top (the saver's
// audio panel): it stays on top as well and belongs to that window, and the
// window gets the keyboard back when help closes or loses the focus.
TEST_F(HelpWindowTest, OverAWindowThatStaysOnTopItStaysAboveAndGivesTheKeyboardBack) {
    QWidget show(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    show.setGeometry(QGuiApplication::primaryScreen()->geometry());
    show.show();
    show.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&show));
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(window.windowHandle());
    EXPECT_EQ(window.windowHandle()->transientParent(), show.windowHandle());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(window.Browser(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(DialogDriver::WaitFor([&] { return QApplication::activeWindow() == &show; }, 5000))
        << "the keyboard did not return to the show when help closed";

    window.ShowTopic("Vew700.htm", Page("Vew700.htm"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus leaves help for a window that is none of the program's
    // widgets.
    QWindow elsewhere;
    elsewhere.setGeometry(0, 0, 50, 50);
    elsewhere.show();
    elsewhere.requestActivate();
    EXPECT_TRUE(DialogDriver::WaitFor([&] { return QApplication::activeWindow() == &show; }, 5000))
        << "the keyboard did not return to the show when help lost the focus";
    EXPECT_TRUE(window.isVisible());
}

// Help asked for from a dialog that the window on top opened (the
// configuration window over the running saver) clears that window too, and
// belongs to the dialog, which keeps the keyboard when help closes.
TEST_F(HelpWindowTest, FromADialogOfAWindowThatStaysOnTopItStaysAboveBoth) {
    QWidget show(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    show.setGeometry(QGuiApplication::primaryScreen()->geometry());
    show.show();
    QDialog dialog(&show);
    THelpWindow window;
    bool onTop = false, belongsToDialog = false, dialogKeptKeys = false;
    QTimer::singleShot(0, &dialog, [&] {
        if (!QTest::qWaitForWindowActive(&dialog)) {
            dialog.reject();
            return;
        }
        window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
        onTop = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        belongsToDialog =
            window.windowHandle() && window.windowHandle()->transientParent() == dialog.windowHandle();
        if (QTest::qWaitForWindowActive(&window)) {
            QTest::keyClick(window.Browser(), Qt::Key_Escape);
            dialogKeptKeys =
                DialogDriver::WaitFor([&] { return QApplication::activeWindow() == &dialog; }, 5000);
        }
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(belongsToDialog);
    EXPECT_TRUE(dialogKeptKeys);
}

// Over an ordinary window help neither stays on top nor takes the keyboard
// back for it.
TEST_F(HelpWindowTest, OverAnOrdinaryWindowItStaysAnOrdinaryWindow) {
    QWidget asking;
    asking.show();
    asking.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&asking));
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect area = asking.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
}

} // namespace
