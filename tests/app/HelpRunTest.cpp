// Help in the real program on a display of its own, under the window
// managers of common desktops (openbox, xfwm4, IceWM, fluxbox) and under
// none:
// - at its first opening in a process and at the next, beside the
//   configuration window, beside a dialog and over the saver, the help
//   window's whole frame, title bar included, lies on the screen, and stays
//   there after the user's next click; help opened over the running saver
//   stays above it through clicks on the audio panel while the saver keeps
//   the keyboard (openbox);
// - help belongs to the window that asked for it, for the window manager
//   too, opens above it at the place it asked for, and hands it the keyboard
//   back when it closes, by Escape or by its title bar's button (openbox,
//   xfwm4, IceWM, fluxbox, none);
// - help is on the screen at once after the click, also under a window
//   manager that leaves the request for a window's frame unanswered until it
//   frames the window (fluxbox), and under none;
// - while help over the saver has the keyboard, no panel of the desktop
//   covers the saver's audio panel (IceWM, whose taskbar would).
#include "AppTestEnv.h"
#include "ManagedDisplay.h"

#include "engine/TAppSettings.h"
#include "platform/UiStyle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>
#include <xcb/xcb.h>

namespace {

using apptest::ManagedDisplay;
using apptest::WaitUntil;
using apptest::WindowManager;

using apptest::kConfigTitle;
constexpr char kRoomOptionsTitle[] = "Room Options";
constexpr char kHelpTitle[] = "Quorella Help";
// The design sizes of the windows, which the interface size scales.
constexpr QSize kConfigDesign(844, 398);
constexpr QSize kRoomOptionsDesign(434, 372);
constexpr QSize kPanelDesign(432, 62);

class HelpUnderWindowManager : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { apptest::SharedDisplay::Release(); }

    void StartDisplay(const QSize& size, WindowManager manager = WindowManager::kOpenbox) {
        QStringList tools = apptest::ToolsFor(manager);
        tools << "xdotool";
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool.toStdString() << " missing";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        screen_ = QRect(QPoint(0, 0), size);
        std::string failed;
        display_ = apptest::SharedDisplay::Get(size, manager, failed);
        ASSERT_NE(display_, nullptr) << failed;
    }

    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
        // The next case finds the display without the program's windows.
        if (display_)
            WaitUntil(
                [&] {
                    for (const char* title : {kConfigTitle, kRoomOptionsTitle, kHelpTitle})
                        if (display_->Find(title) != XCB_NONE) return false;
                    return true;
                },
                10000);
    }

    void Start(const QStringList& args) {
        QProcessEnvironment env = apptest::SaverProcessEnvironment(dir_.path());
        env.insert("DISPLAY", display_->Name());
        ASSERT_TRUE(apptest::StartProgram(process_, env, args));
    }

    void Xdotool(const QStringList& args) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_->Name());
        tool.setProcessEnvironment(env);
        tool.start("xdotool", args);
        tool.waitForFinished(60000);
    }

    void ClickAt(const QPoint& spot, int button = 1) {
        // A move to where the pointer is would wait for a motion that never
        // comes.
        if (display_->Pointer() != spot)
            Xdotool({"mousemove", "--sync", QString::number(spot.x()), QString::number(spot.y())});
        Xdotool({"click", QString::number(button)});
    }

    // A point of a window's design layout on the screen: the window scales
    // its layout by the interface size.
    static QPoint OnWindow(const QRect& client, const QSize& design, int x, int y) {
        return client.topLeft() +
               QPoint(x * client.width() / design.width(), y * client.height() / design.height());
    }

    // The window of that title once the window manager has framed it (once
    // it is on the screen, where none runs).
    xcb_window_t WaitForFramed(const QString& title, int timeoutMs = 60000) {
        xcb_window_t window = XCB_NONE;
        WaitUntil(
            [&] {
                window = display_->Find(title);
                return (window != XCB_NONE && !display_->Frame(window).isEmpty()) ||
                       process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return window != XCB_NONE && !display_->Frame(window).isEmpty() ? window : XCB_NONE;
    }

    // The window manager calls the window active; where none runs, the
    // window has the keyboard.
    bool WaitForActive(xcb_window_t window) {
        if (!display_->Managed()) return WaitForKeyboard(window);
        return WaitUntil([&] { return display_->Active() == window; }, 30000);
    }

    bool WaitForKeyboard(xcb_window_t window) {
        return WaitUntil([&] { return display_->HasKeyboard(window); }, 30000);
    }

    // Escape in the help window closes it.
    void CloseHelp(xcb_window_t help) {
        ASSERT_TRUE(WaitForActive(help)) << "help did not take the keyboard";
        Xdotool({"key", "Escape"});
        ASSERT_TRUE(WaitUntil([&] { return display_->Client(help).isEmpty(); }, 30000));
    }

    // The frame of help opened by a click there, checked on the screen and
    // beside the explained window where a side of it has room; checked
    // again after a click on the page.
    QRect OpenHelp(const QPoint& button, const QRect& explained) {
        ClickAt(button);
        const xcb_window_t help = WaitForFramed(kHelpTitle);
        EXPECT_NE(help, XCB_NONE) << "no help window";
        if (help == XCB_NONE) return {};
        const QRect frame = display_->Frame(help);
        EXPECT_TRUE(screen_.contains(frame)) << Text(frame) << " leaves the screen " << Text(screen_);
        if (SomeSideHasRoom(explained)) {
            EXPECT_FALSE(frame.intersects(explained)) << Text(frame) << " covers " << Text(explained);
        }
        ClickAt(display_->Client(help).center());
        EXPECT_TRUE(WaitForActive(help));
        EXPECT_EQ(display_->Frame(help), frame) << "help moved at the click on its page";
        return frame;
    }

    bool SomeSideHasRoom(const QRect& explained) const {
        constexpr int kRoomForAPage = 240;
        return explained.left() - screen_.left() >= kRoomForAPage ||
               screen_.right() - explained.right() >= kRoomForAPage ||
               screen_.bottom() - explained.bottom() >= kRoomForAPage ||
               explained.top() - screen_.top() >= kRoomForAPage;
    }

    static std::string Text(const QRect& r) {
        return QString("(%1, %2, %3 x %4)")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toStdString();
    }

    static std::string Text(const QPoint& p) {
        return QString("(%1, %2)").arg(p.x()).arg(p.y()).toStdString();
    }

    // The interface scale the program picks for this screen on its first
    // run.
    QSizeF InterfaceScale() const {
        const char scheme = UiColorScheme, letter = UiSizeLetter;
        const bool altButtons = UiAltButtons;
        ApplyUiStyle(scheme, TAppSettings::SizeLetterForWorkArea(true, screen_.width(), screen_.height()),
                     altButtons);
        const QSizeF scale(UiScaleX, UiScaleY);
        ApplyUiStyle(scheme, letter, altButtons);
        return scale;
    }

    // A point of the saver's audio panel at the bottom right of the screen.
    QPoint OnPanel(int x, int y) const {
        const QSizeF scale = InterfaceScale();
        const auto scaled = [](int value, double by) { return int(value * by + 0.5); };
        const QPoint corner(screen_.right() + 1 - scaled(kPanelDesign.width(), scale.width()),
                            screen_.bottom() + 1 - scaled(kPanelDesign.height(), scale.height()));
        return corner + QPoint(scaled(x, scale.width()), scaled(y, scale.height()));
    }

    // The saver's full-screen window, once its show runs with the audio
    // panel shown (a fresh configuration shows it).
    xcb_window_t StartSaver() {
        Start({"/s"});
        xcb_window_t saver = XCB_NONE;
        WaitUntil(
            [&] {
                const std::vector<xcb_window_t> windows = display_->Stacking();
                saver = windows.empty() ? XCB_NONE : windows.back();
                return (saver != XCB_NONE && display_->Client(saver) == screen_) ||
                       process_.state() == QProcess::NotRunning;
            },
            60000);
        EXPECT_TRUE(WaitForActive(saver));
        // The first paint starts the show and shows the panel: the frames
        // change from then on.
        const QRect corner(0, 0, 200, 200);
        std::vector<std::uint8_t> first;
        EXPECT_TRUE(WaitUntil(
            [&] {
                std::vector<std::uint8_t> now = display_->Pixels(corner);
                if (!std::any_of(now.begin(), now.end(), [](std::uint8_t b) { return b > 16; })) return false;
                if (first.empty()) first = std::move(now);
                return !now.empty() && now != first;
            },
            60000))
            << "the show did not start";
        return saver;
    }

    bool Above(xcb_window_t upper, xcb_window_t lower) { return display_->Above(upper, lower); }

    QTemporaryDir dir_;
    ManagedDisplay* display_ = nullptr;
    QProcess process_;
    QRect screen_;
};

enum class Asker { kConfigurationWindow, kRoomOptions, kSaverPanel, kConfigurationOverTheSaver };

const char* const kAskerNames[] = {"ConfigurationWindow", "RoomOptions", "SaverPanel",
                                   "ConfigurationWindowOverTheSaver"};

void PrintTo(Asker asker, std::ostream* out) {
    *out << kAskerNames[int(asker)];
}

struct OpeningCase {
    const char* name;
    QSize screen;
    Asker asker;
};

void PrintTo(const OpeningCase& c, std::ostream* out) {
    *out << c.name;
}

class HelpOpenings : public HelpUnderWindowManager, public ::testing::WithParamInterface<OpeningCase> {};

// The first help window of a process, and the next one after Escape closed
// it, asked for from one window.
TEST_P(HelpOpenings, TheWholeFrameLiesOnTheScreenAtTheFirstOpeningAndTheNext) {
    const OpeningCase& c = GetParam();
    StartDisplay(c.screen);
    if (IsSkipped() || HasFatalFailure()) return;
    QRect explained;
    QPoint helpButton;
    if (c.asker == Asker::kSaverPanel) {
        const xcb_window_t saver = StartSaver();
        ASSERT_NE(saver, XCB_NONE);
        explained = display_->Frame(saver);
        helpButton = OnPanel(394, 12);
    } else {
        Start({"/c"});
        const xcb_window_t config = WaitForFramed(kConfigTitle);
        ASSERT_NE(config, XCB_NONE) << "no configuration window";
        const QRect client = display_->Client(config);
        explained = display_->Frame(config);
        // "Help" in the bottom panel at (514, 353): (240, 0), 60 x 22.
        helpButton = OnWindow(client, kConfigDesign, 784, 364);
        if (c.asker == Asker::kRoomOptions) {
            // The "Rooms" tab, then "Room Options" on its page, whose
            // "Help" sits in the button panel at (279, 316): (40, 26), 60 x 20.
            ClickAt(OnWindow(client, kConfigDesign, 147, 38));
            ClickAt(OnWindow(client, kConfigDesign, 274, 187));
            const xcb_window_t dialog = WaitForFramed(kRoomOptionsTitle);
            ASSERT_NE(dialog, XCB_NONE) << "no Room Options dialog";
            explained = display_->Frame(dialog);
            helpButton = OnWindow(display_->Client(dialog), kRoomOptionsDesign, 349, 352);
        }
    }
    const QRect first = OpenHelp(helpButton, explained);
    ASSERT_FALSE(first.isEmpty());
    CloseHelp(display_->Find(kHelpTitle));
    const QRect second = OpenHelp(helpButton, explained);
    EXPECT_EQ(second, first);
}

// By screen, so the cases of one screen share its display.
const OpeningCase kOpeningCases[] = {
    {"ConfigurationWindowOn1920", {1920, 1080}, Asker::kConfigurationWindow},
    {"RoomOptionsOn1920", {1920, 1080}, Asker::kRoomOptions},
    {"SaverPanelOn1920", {1920, 1080}, Asker::kSaverPanel},
    {"ConfigurationWindowOn1366", {1366, 768}, Asker::kConfigurationWindow},
    {"RoomOptionsOn1366", {1366, 768}, Asker::kRoomOptions},
    {"SaverPanelOn1366", {1366, 768}, Asker::kSaverPanel},
};

INSTANTIATE_TEST_SUITE_P(Askers, HelpOpenings, ::testing::ValuesIn(kOpeningCases),
                         [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

// Help asked for from the saver's panel: clicks on the panel's title and
// buttons, and on the show, give the saver the keyboard and leave help
// above it.
TEST_F(HelpUnderWindowManager, HelpOverTheSaverStaysAboveItThroughClicksOnThePanel) {
    StartDisplay({1920, 1080});
    if (IsSkipped() || HasFatalFailure()) return;
    const xcb_window_t saver = StartSaver();
    ASSERT_NE(saver, XCB_NONE);
    ClickAt(OnPanel(394, 12));
    const xcb_window_t help = WaitForFramed(kHelpTitle);
    ASSERT_NE(help, XCB_NONE) << "no help window";
    ASSERT_TRUE(WaitForActive(help));
    EXPECT_TRUE(Above(help, saver));
    struct Spot {
        const char* name;
        QPoint design;
    };
    const Spot spots[] = {{"title", {169, 11}}, {"Loop", {87, 50}},   {"Random", {406, 31}},
                          {"Stop", {35, 50}},   {"Rewind", {56, 50}}, {"title again", {60, 8}}};
    for (const Spot& spot : spots) {
        ClickAt(OnPanel(spot.design.x(), spot.design.y()));
        EXPECT_TRUE(WaitForActive(saver))
            << "the saver has not the keyboard after a click on " << spot.name << "; "
            << display_->Title(display_->Active()).toStdString() << " has";
        EXPECT_TRUE(Above(help, saver)) << "help went under the saver at a click on " << spot.name;
        EXPECT_FALSE(display_->Client(help).isEmpty()) << spot.name;
    }
    // On the show itself with the right button (the left one's release
    // there ends the saver).
    ClickAt(screen_.center() + QPoint(200, 0), 3);
    EXPECT_TRUE(WaitForActive(saver));
    EXPECT_TRUE(Above(help, saver)) << "help went under the saver at a click on the show";
    EXPECT_EQ(process_.state(), QProcess::Running);
}

// Help asked for from Room Options, which the configuration window opened
// with the saver's C key opens: it stays above the saver when the dialog
// closes and the configuration window takes the keyboard.
TEST_F(HelpUnderWindowManager, HelpFromADialogOverTheSaverStaysAboveItWhenTheDialogCloses) {
    StartDisplay({1920, 1080});
    if (IsSkipped() || HasFatalFailure()) return;
    const xcb_window_t saver = StartSaver();
    ASSERT_NE(saver, XCB_NONE);
    Xdotool({"key", "c"});
    const xcb_window_t config = WaitForFramed(kConfigTitle);
    ASSERT_NE(config, XCB_NONE) << "no configuration window";
    const QRect client = display_->Client(config);
    ClickAt(OnWindow(client, kConfigDesign, 147, 38));
    ClickAt(OnWindow(client, kConfigDesign, 274, 187));
    const xcb_window_t dialog = WaitForFramed(kRoomOptionsTitle);
    ASSERT_NE(dialog, XCB_NONE) << "no Room Options dialog";
    const QRect dialogClient = display_->Client(dialog);
    ClickAt(OnWindow(dialogClient, kRoomOptionsDesign, 349, 352));
    const xcb_window_t help = WaitForFramed(kHelpTitle);
    ASSERT_NE(help, XCB_NONE) << "no help window";
    EXPECT_TRUE(Above(help, saver));
    // "Cancel": (80, 0) in the button panel, 60 x 20.
    ClickAt(OnWindow(dialogClient, kRoomOptionsDesign, 389, 326));
    ASSERT_TRUE(WaitUntil([&] { return display_->Find(kRoomOptionsTitle) == XCB_NONE; }, 30000));
    ASSERT_TRUE(WaitForActive(config));
    EXPECT_TRUE(Above(help, saver)) << "help went under the saver when the dialog closed";
    // A click on the configuration window's ground, away from its controls.
    ClickAt(OnWindow(client, kConfigDesign, 420, 390));
    EXPECT_TRUE(WaitForActive(config));
    EXPECT_TRUE(Above(help, saver)) << "help went under the saver at a click on the configuration window";
}

// The window help is asked for from, shown and ready, and where its help
// button is.
struct AskingWindow {
    xcb_window_t window = XCB_NONE;
    QPoint helpButton;
};

class HelpOnEveryDesktop : public HelpUnderWindowManager,
                           public ::testing::WithParamInterface<std::tuple<WindowManager, Asker>> {
  protected:
    AskingWindow OpenAsker(Asker asker) {
        AskingWindow asking;
        if (asker == Asker::kSaverPanel || asker == Asker::kConfigurationOverTheSaver) {
            const xcb_window_t saver = StartSaver();
            if (saver == XCB_NONE) return {};
            asking = {saver, OnPanel(394, 12)};
            if (asker == Asker::kSaverPanel) return asking;
            Xdotool({"key", "c"});
        } else {
            Start({"/c"});
        }
        const xcb_window_t config = WaitForFramed(kConfigTitle);
        if (config == XCB_NONE) return {};
        const QRect client = display_->Client(config);
        asking = {config, OnWindow(client, kConfigDesign, 784, 364)};
        if (asker != Asker::kRoomOptions) return asking;
        ClickAt(OnWindow(client, kConfigDesign, 147, 38));
        ClickAt(OnWindow(client, kConfigDesign, 274, 187));
        const xcb_window_t dialog = WaitForFramed(kRoomOptionsTitle);
        if (dialog == XCB_NONE) return {};
        return {dialog, OnWindow(display_->Client(dialog), kRoomOptionsDesign, 349, 352)};
    }

    // Help opened by its button: it belongs to the asking window, lies above
    // it where it asked to be, on the screen, and has the keyboard.
    xcb_window_t OpenHelpOver(const AskingWindow& asking) {
        ClickAt(asking.helpButton);
        const xcb_window_t help = WaitForFramed(kHelpTitle);
        EXPECT_NE(help, XCB_NONE) << "no help window";
        if (help == XCB_NONE) return XCB_NONE;
        EXPECT_EQ(display_->TransientFor(help), asking.window) << "help does not belong to the asking window";
        EXPECT_TRUE(Above(help, asking.window)) << "help is under the asking window";
        EXPECT_TRUE(WaitForKeyboard(help)) << "help has not the keyboard";
        // Where the window manager put it at its mapping: where it asked.
        const apptest::PlaceHints place = display_->NormalHints(help);
        EXPECT_TRUE(place.userPosition) << "help gave no place of its own";
        const QPoint placed = place.gravity == XCB_GRAVITY_STATIC ? display_->Client(help).topLeft()
                                                                  : display_->Frame(help).topLeft();
        EXPECT_EQ(placed, place.position)
            << "help asked for " << Text(place.position) << " and came at " << Text(placed);
        EXPECT_TRUE(screen_.contains(display_->Frame(help))) << Text(display_->Frame(help));
        return help;
    }

    // Help is gone and the asking window has the keyboard.
    void ExpectKeyboardBack(xcb_window_t help, const AskingWindow& asking, const char* how) {
        ASSERT_TRUE(WaitUntil([&] { return display_->Client(help).isEmpty(); }, 30000))
            << "help stayed, " << how;
        EXPECT_TRUE(WaitForKeyboard(asking.window)) << "the asking window has not the keyboard " << how;
    }
};

// Under each window manager, and with none, help asked for from each
// window: first opened where it asked to be, closed by Escape, opened again
// and closed by its title bar's button.
TEST_P(HelpOnEveryDesktop, BelongsToTheAskingWindowKeepsItsPlaceAndGivesTheKeyboardBack) {
    const auto [manager, asker] = GetParam();
    // A screen where the configuration window and the saver leave no side
    // free: help goes to the screen's top left corner.
    StartDisplay({1366, 768}, manager);
    if (IsSkipped() || HasFatalFailure()) return;
    const AskingWindow asking = OpenAsker(asker);
    ASSERT_NE(asking.window, XCB_NONE) << "the asking window did not open";
    ASSERT_TRUE(WaitForKeyboard(asking.window));

    const xcb_window_t help = OpenHelpOver(asking);
    ASSERT_NE(help, XCB_NONE);
    const QRect first = display_->Frame(help);
    Xdotool({"key", "Escape"});
    ExpectKeyboardBack(help, asking, "after Escape");

    const xcb_window_t again = OpenHelpOver(asking);
    ASSERT_NE(again, XCB_NONE);
    // A window manager that states a window's frame only once it frames it
    // leaves the first opening to a guess at the frame, which may make that
    // frame a little smaller; it opens at the same place all the same.
    if (manager == WindowManager::kFluxbox)
        EXPECT_EQ(display_->Frame(again).topLeft(), first.topLeft())
            << "help opened elsewhere the second time";
    else
        EXPECT_EQ(display_->Frame(again), first) << "help opened elsewhere the second time";
    display_->RequestClose(again);
    ExpectKeyboardBack(again, asking, "after the title bar's close");
    EXPECT_EQ(process_.state(), QProcess::Running);
}

std::string DesktopCaseName(const ::testing::TestParamInfo<std::tuple<WindowManager, Asker>>& info) {
    static const char* const kManagers[] = {"Openbox", "Xfwm4", "IceWM", "Fluxbox", "NoWindowManager"};
    return std::string(kManagers[int(std::get<0>(info.param))]) + "_" +
           kAskerNames[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Desktops, HelpOnEveryDesktop,
                         ::testing::Combine(::testing::Values(WindowManager::kOpenbox, WindowManager::kXfwm4,
                                                              WindowManager::kIceWM, WindowManager::kFluxbox,
                                                              WindowManager::kNone),
                                            ::testing::Values(Asker::kConfigurationWindow,
                                                              Asker::kRoomOptions, Asker::kSaverPanel,
                                                              Asker::kConfigurationOverTheSaver)),
                         DesktopCaseName);

class HelpAtOnce : public HelpUnderWindowManager, public ::testing::WithParamInterface<WindowManager> {
  protected:
    // Milliseconds from the button's release (a click ends there) to help
    // on the screen, -1 when it did not come.
    qint64 MillisecondsToHelp(const QPoint& button) {
        if (display_->Pointer() != button)
            Xdotool({"mousemove", "--sync", QString::number(button.x()), QString::number(button.y())});
        Xdotool({"mousedown", "1"});
        QElapsedTimer sinceClick;
        sinceClick.start();
        Xdotool({"mouseup", "1"});
        const bool shown = WaitUntil([&] { return display_->Find(kHelpTitle) != XCB_NONE; }, 60000);
        return shown ? sinceClick.elapsed() : -1;
    }
};

// Help asked for from the configuration window, opened and closed again a
// few times: nothing on the window's thread waits for an answer of the
// window manager, which would hold every opening back by that wait.
TEST_P(HelpAtOnce, IsOnTheScreenAtOnceAfterTheClick) {
    StartDisplay({1366, 768}, GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    Start({"/c"});
    const xcb_window_t config = WaitForFramed(kConfigTitle);
    ASSERT_NE(config, XCB_NONE) << "no configuration window";
    ASSERT_TRUE(WaitForKeyboard(config));
    const QPoint helpButton = OnWindow(display_->Client(config), kConfigDesign, 784, 364);
    std::vector<qint64> times;
    std::string said;
    for (int opening = 0; opening < 3; ++opening) {
        const qint64 ms = MillisecondsToHelp(helpButton);
        ASSERT_GE(ms, 0) << "no help window at opening " << opening;
        times.push_back(ms);
        said += " " + std::to_string(ms);
        CloseHelp(display_->Find(kHelpTitle));
        if (HasFatalFailure()) return;
    }
    std::printf("[ help ] %s: click to help on the screen, ms:%s\n", apptest::NameOf(GetParam()),
                said.c_str());
    // Asked for within a tenth of a second; a wait for the window manager
    // held every opening back half a second. The fastest opening stands for
    // the program (the clock also counts the start of the tool that lets the
    // button go), the others may carry the delays of a loaded machine.
    EXPECT_LT(*std::min_element(times.begin(), times.end()), 400) << "ms:" << said;
}

INSTANTIATE_TEST_SUITE_P(Desktops, HelpAtOnce,
                         ::testing::Values(WindowManager::kFluxbox, WindowManager::kNone),
                         [](const ::testing::TestParamInfo<WindowManager>& info) {
                             return std::string(info.param == WindowManager::kFluxbox ? "Fluxbox"
                                                                                      : "NoWindowManager");
                         });

// IceWM keeps its taskbar under a full-screen window only while that window
// has the keyboard: while the saver's help has it, the taskbar stays under
// the saver all the same, off the audio panel the help explains.
TEST_F(HelpUnderWindowManager, NoPanelOfTheDesktopCoversTheSaverWhileItsHelpHasTheKeyboard) {
    StartDisplay({1366, 768}, WindowManager::kIceWM);
    if (IsSkipped() || HasFatalFailure()) return;
    const xcb_window_t saver = StartSaver();
    ASSERT_NE(saver, XCB_NONE);
    const QRect panel(OnPanel(0, 0), OnPanel(kPanelDesign.width(), kPanelDesign.height()) - QPoint(1, 1));
    ASSERT_TRUE(display_->SyncWithManager());
    EXPECT_TRUE(display_->DrawnOver(saver, panel, {}).empty()) << "a panel covers the saver's own";
    ClickAt(OnPanel(394, 12));
    const xcb_window_t help = WaitForFramed(kHelpTitle);
    ASSERT_NE(help, XCB_NONE) << "no help window";
    ASSERT_TRUE(WaitForKeyboard(help));
    ASSERT_TRUE(WaitForActive(help));
    // The window manager has restacked for the new keyboard owner.
    ASSERT_TRUE(display_->SyncWithManager());
    std::string covering;
    for (xcb_window_t window : display_->DrawnOver(saver, panel, {help}))
        covering += " " + display_->Label(window).toStdString();
    EXPECT_TRUE(covering.empty()) << "over the audio panel:" << covering;
    EXPECT_TRUE(Above(help, saver));
}

} // namespace
