// Help in the real program under a window manager (openbox on a display of
// its own): at its first opening in a process and at the next, beside the
// configuration window, beside a dialog and over the saver, the help
// window's whole frame, title bar included, lies on the screen, and stays
// there after the user's next click; help opened over the running saver
// stays above it through clicks on the audio panel while the saver keeps
// the keyboard.
#include "AppTestEnv.h"

#include "engine/TAppSettings.h"
#include "platform/UiStyle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct DisplayConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Polls the condition until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// An X display of its own with openbox managing it, and what the window
// manager says about the windows on it.
class ManagedDisplay {
  public:
    ~ManagedDisplay() {
        conn_.reset();
        for (QProcess* process : {&manager_, &server_}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Empty when it started, else what failed.
    std::string Start(const QSize& size, const QString& configFolder) {
        // The server picks a free display and writes its number out.
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                               QString("%1x%2x24").arg(size.width()).arg(size.height())});
        if (!server_.waitForStarted(10000)) return "Xvfb did not start";
        QByteArray number;
        WaitUntil(
            [&] {
                server_.waitForReadyRead(100);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            30000);
        if (!number.contains('\n')) return "Xvfb named no display";
        name_ = ":" + QString::fromLatin1(number.trimmed());
        conn_.reset(xcb_connect(name_.toLatin1().constData(), nullptr));
        if (xcb_connection_has_error(conn_.get())) return "the display is not reachable";
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data->root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        env.insert("XDG_CONFIG_HOME", configFolder);
        manager_.setProcessEnvironment(env);
        manager_.setStandardOutputFile(QProcess::nullDevice());
        manager_.setStandardErrorFile(QProcess::nullDevice());
        manager_.start("openbox", {});
        if (!manager_.waitForStarted(10000)) return "openbox did not start";
        if (!WaitUntil([&] { return !Property(root_, "_NET_SUPPORTING_WM_CHECK").empty(); }, 30000))
            return "openbox did not take the display";
        return {};
    }

    const QString& Name() const { return name_; }

    std::vector<std::uint32_t> Property(xcb_window_t window, const char* name) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn_.get(),
            xcb_get_property(conn_.get(), 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::vector<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    QString Title(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            conn_.get(),
            xcb_get_property(conn_.get(), 0, window, Atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        QString title;
        if (reply && reply->format == 8)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    // The managed windows, bottom to top.
    std::vector<std::uint32_t> Stacking() { return Property(root_, "_NET_CLIENT_LIST_STACKING"); }

    xcb_window_t Find(const QString& title) {
        for (xcb_window_t window : Stacking())
            if (Title(window) == title) return window;
        return XCB_NONE;
    }

    xcb_window_t Active() {
        const std::vector<std::uint32_t> active = Property(root_, "_NET_ACTIVE_WINDOW");
        return active.empty() ? XCB_NONE : active.front();
    }

    // The client area on the screen, empty while the window is not shown.
    QRect Client(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            conn_.get(), xcb_get_window_attributes(conn_.get(), window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) return {};
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(conn_.get(), xcb_get_geometry(conn_.get(), window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            conn_.get(), xcb_translate_coordinates(conn_.get(), window, root_, 0, 0), nullptr);
        QRect client;
        if (geometry && origin)
            client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        return client;
    }

    // The whole frame the window manager drew around the window, empty
    // until it has framed the shown window.
    QRect Frame(xcb_window_t window) {
        const std::vector<std::uint32_t> extents = Property(window, "_NET_FRAME_EXTENTS");
        const QRect client = Client(window);
        if (extents.size() != 4 || client.isEmpty()) return {};
        return client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }

    // The screen's pixels in that rectangle, empty when unreadable.
    std::vector<std::uint8_t> Pixels(const QRect& area) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(conn_.get(),
                                xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                              std::int16_t(area.x()), std::int16_t(area.y()),
                                              std::uint16_t(area.width()), std::uint16_t(area.height()), ~0u),
                                nullptr);
        std::vector<std::uint8_t> bytes;
        if (reply) {
            const std::uint8_t* data = xcb_get_image_data(reply);
            bytes.assign(data, data + xcb_get_image_data_length(reply));
        }
        std::free(reply);
        return bytes;
    }

  private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            conn_.get(), xcb_intern_atom(conn_.get(), 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    QProcess server_;
    QProcess manager_;
    QString name_;
    std::unique_ptr<xcb_connection_t, DisplayConnectionDeleter> conn_;
    xcb_window_t root_ = XCB_NONE;
};

constexpr char kConfigTitle[] = "Quorella Configuration";
constexpr char kRoomOptionsTitle[] = "Room Options";
constexpr char kHelpTitle[] = "Quorella Help";
// The design sizes of the windows, which the interface size scales.
constexpr QSize kConfigDesign(844, 398);
constexpr QSize kRoomOptionsDesign(434, 372);
constexpr QSize kPanelDesign(432, 62);

class HelpUnderWindowManager : public ::testing::Test {
  protected:
    void StartDisplay(const QSize& size) {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " missing";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/wm"));
        screen_ = QRect(QPoint(0, 0), size);
        const std::string failed = display_.Start(size, dir_.path() + "/wm");
        ASSERT_TRUE(failed.empty()) << failed;
    }

    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void Start(const QStringList& args) {
        QProcessEnvironment env = apptest::SaverProcessEnvironment(dir_.path());
        env.insert("DISPLAY", display_.Name());
        ASSERT_TRUE(apptest::StartProgram(process_, env, args));
    }

    void Xdotool(const QStringList& args) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_.Name());
        tool.setProcessEnvironment(env);
        tool.start("xdotool", args);
        tool.waitForFinished(60000);
    }

    void ClickAt(const QPoint& spot, int button = 1) {
        Xdotool({"mousemove", "--sync", QString::number(spot.x()), QString::number(spot.y())});
        Xdotool({"click", QString::number(button)});
    }

    // A point of a window's design layout on the screen: the window scales
    // its layout by the interface size.
    static QPoint OnWindow(const QRect& client, const QSize& design, int x, int y) {
        return client.topLeft() +
               QPoint(x * client.width() / design.width(), y * client.height() / design.height());
    }

    // The window of that title once the window manager has framed it.
    xcb_window_t WaitForFramed(const QString& title, int timeoutMs = 60000) {
        xcb_window_t window = XCB_NONE;
        WaitUntil(
            [&] {
                window = display_.Find(title);
                return (window != XCB_NONE && !display_.Frame(window).isEmpty()) ||
                       process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return window != XCB_NONE && !display_.Frame(window).isEmpty() ? window : XCB_NONE;
    }

    bool WaitForActive(xcb_window_t window) {
        return WaitUntil([&] { return display_.Active() == window; }, 30000);
    }

    // Escape in the help window closes it.
    void CloseHelp(xcb_window_t help) {
        ASSERT_TRUE(WaitForActive(help)) << "help did not take the keyboard";
        Xdotool({"key", "Escape"});
        ASSERT_TRUE(WaitUntil([&] { return display_.Client(help).isEmpty(); }, 30000));
    }

    // The frame of help opened by a click there, checked on the screen and
    // beside the explained window where a side of it has room; checked
    // again after a click on the page.
    QRect OpenHelp(const QPoint& button, const QRect& explained) {
        ClickAt(button);
        const xcb_window_t help = WaitForFramed(kHelpTitle);
        EXPECT_NE(help, XCB_NONE) << "no help window";
        if (help == XCB_NONE) return {};
        const QRect frame = display_.Frame(help);
        EXPECT_TRUE(screen_.contains(frame)) << Text(frame) << " leaves the screen " << Text(screen_);
        if (SomeSideHasRoom(explained))
            EXPECT_FALSE(frame.intersects(explained)) << Text(frame) << " covers " << Text(explained);
        ClickAt(display_.Client(help).center());
        EXPECT_TRUE(WaitForActive(help));
        EXPECT_EQ(display_.Frame(help), frame) << "help moved at the click on its page";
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
                const std::vector<std::uint32_t> windows = display_.Stacking();
                saver = windows.empty() ? XCB_NONE : windows.back();
                return (saver != XCB_NONE && display_.Client(saver) == screen_) ||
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
                std::vector<std::uint8_t> now = display_.Pixels(corner);
                if (!std::any_of(now.begin(), now.end(), [](std::uint8_t b) { return b > 16; })) return false;
                if (first.empty()) first = std::move(now);
                return !now.empty() && now != first;
            },
            60000))
            << "the show did not start";
        return saver;
    }

    bool Above(xcb_window_t upper, xcb_window_t lower) {
        const std::vector<std::uint32_t> windows = display_.Stacking();
        const auto at = [&](xcb_window_t w) { return std::find(windows.begin(), windows.end(), w); };
        return at(upper) != windows.end() && at(lower) != windows.end() && at(upper) > at(lower);
    }

    QTemporaryDir dir_;
    ManagedDisplay display_;
    QProcess process_;
    QRect screen_;
};

enum class Asker { kConfigurationWindow, kRoomOptions, kSaverPanel };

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
        explained = display_.Frame(saver);
        helpButton = OnPanel(394, 12);
    } else {
        Start({"/c"});
        const xcb_window_t config = WaitForFramed(kConfigTitle);
        ASSERT_NE(config, XCB_NONE) << "no configuration window";
        const QRect client = display_.Client(config);
        explained = display_.Frame(config);
        // "Help" in the bottom panel at (514, 353): (240, 0), 60 x 22.
        helpButton = OnWindow(client, kConfigDesign, 784, 364);
        if (c.asker == Asker::kRoomOptions) {
            // The "Rooms" tab, then "Room Options" on its page, whose
            // "Help" sits in the button panel at (279, 316): (40, 26), 60 x 20.
            ClickAt(OnWindow(client, kConfigDesign, 147, 38));
            ClickAt(OnWindow(client, kConfigDesign, 274, 187));
            const xcb_window_t dialog = WaitForFramed(kRoomOptionsTitle);
            ASSERT_NE(dialog, XCB_NONE) << "no Room Options dialog";
            explained = display_.Frame(dialog);
            helpButton = OnWindow(display_.Client(dialog), kRoomOptionsDesign, 349, 352);
        }
    }
    const QRect first = OpenHelp(helpButton, explained);
    ASSERT_FALSE(first.isEmpty());
    CloseHelp(display_.Find(kHelpTitle));
    const QRect second = OpenHelp(helpButton, explained);
    EXPECT_EQ(second, first);
}

const OpeningCase kOpeningCases[] = {
    {"ConfigurationWindowOn1920", {1920, 1080}, Asker::kConfigurationWindow},
    {"ConfigurationWindowOn1366", {1366, 768}, Asker::kConfigurationWindow},
    {"RoomOptionsOn1920", {1920, 1080}, Asker::kRoomOptions},
    {"RoomOptionsOn1366", {1366, 768}, Asker::kRoomOptions},
    {"SaverPanelOn1920", {1920, 1080}, Asker::kSaverPanel},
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
            << display_.Title(display_.Active()).toStdString() << " has";
        EXPECT_TRUE(Above(help, saver)) << "help went under the saver at a click on " << spot.name;
        EXPECT_FALSE(display_.Client(help).isEmpty()) << spot.name;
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
    const QRect client = display_.Client(config);
    ClickAt(OnWindow(client, kConfigDesign, 147, 38));
    ClickAt(OnWindow(client, kConfigDesign, 274, 187));
    const xcb_window_t dialog = WaitForFramed(kRoomOptionsTitle);
    ASSERT_NE(dialog, XCB_NONE) << "no Room Options dialog";
    const QRect dialogClient = display_.Client(dialog);
    ClickAt(OnWindow(dialogClient, kRoomOptionsDesign, 349, 352));
    const xcb_window_t help = WaitForFramed(kHelpTitle);
    ASSERT_NE(help, XCB_NONE) << "no help window";
    EXPECT_TRUE(Above(help, saver));
    // "Cancel": (80, 0) in the button panel, 60 x 20.
    ClickAt(OnWindow(dialogClient, kRoomOptionsDesign, 389, 326));
    ASSERT_TRUE(WaitUntil([&] { return display_.Find(kRoomOptionsTitle) == XCB_NONE; }, 30000));
    ASSERT_TRUE(WaitForActive(config));
    EXPECT_TRUE(Above(help, saver)) << "help went under the saver when the dialog closed";
    // A click on the configuration window's ground, away from its controls.
    ClickAt(OnWindow(client, kConfigDesign, 420, 390));
    EXPECT_TRUE(WaitForActive(config));
    EXPECT_TRUE(Above(help, saver)) << "help went under the saver at a click on the configuration window";
}

} // namespace
