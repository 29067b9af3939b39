// The real executable under X11: "/s" shows changing frames full screen and
// ends on a key, a mouse move or the system's signal with exit code 0; "/p"
// draws inside a window of ours and ends when it is destroyed, its program
// quits or takes it off the screen (hidden itself, or held by a window that
// is withdrawn), or a newer preview takes it, not while it is only covered,
// not yet shown, a window manager hides it or frames it anew, or its program
// moves it onto the root; "/p" with 0 or a number that names no window exits
// at once. Every run is bounded in time.
#include "AppTestEnv.h"
#include "ManagedDisplay.h"

#include "engine/QexOptsLayout.h"
#include "engine/TAppSettings.h"
#include "engine/TEngineState.h"
#include "platform/RegistryStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A case of a parameterised test told by its name (which names the test)
// and what it does.
template <class What> struct NamedCase {
    const char* name;
    What what;
};

template <class What> void PrintTo(const NamedCase<What>& c, std::ostream* out) {
    *out << c.name;
}

template <class What> std::string CaseName(const NamedCase<What>& c) {
    return c.name;
}

// Names each test of a parameterised suite after its case.
struct ByCaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param);
    }
};

struct XcbDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

class SaverRun : public ::testing::Test {
  protected:
    void SetUp() override {
        if (display_.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        // The server resets when its last client leaves (the previous test's
        // run): try again for a while.
        for (int attempt = 0; attempt < 50; ++attempt) {
            conn_.reset(xcb_connect(display_.isEmpty() ? nullptr : display_.toLatin1().constData(), nullptr));
            if (!xcb_connection_has_error(conn_.get())) break;
            QThread::msleep(100);
        }
        if (xcb_connection_has_error(conn_.get())) GTEST_SKIP() << "X display not reachable";
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data;
        ASSERT_TRUE(dir_.isValid());
        // A shared data folder with the install's pictures.
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
    }

    void Start(const QStringList& args) {
        QProcessEnvironment env = apptest::SaverProcessEnvironment(dir_.path());
        if (!display_.isEmpty()) env.insert("DISPLAY", display_);
        env.insert(extraEnv_);
        ASSERT_TRUE(apptest::StartProgram(
            process_, env, args, errorLines_ ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel));
    }

    void TearDown() override {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The pixels of a window (the root by default), or empty.
    std::vector<std::uint8_t> Grab(xcb_window_t window, int w, int h) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            conn_.get(), xcb_get_image(conn_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u),
            nullptr);
        if (!reply) return {};
        const std::uint8_t* data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> bytes(data, data + xcb_get_image_data_length(reply));
        std::free(reply);
        return bytes;
    }

    // A window of ours at that place inside parent, in that colour, shown;
    // made by the program on the connection c (the test's by default).
    xcb_window_t ShowWindow(xcb_window_t parent, const QRect& place, std::uint32_t pixel,
                            xcb_connection_t* c = nullptr) {
        if (!c) c = conn_.get();
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, std::int16_t(place.x()),
                          std::int16_t(place.y()), std::uint16_t(place.width()),
                          std::uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen_->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c, window);
        xcb_flush(c);
        return window;
    }

    static bool NotAllBlack(const std::vector<std::uint8_t>& bytes) {
        int lit = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4)
            lit += (bytes[i] | bytes[i + 1] | bytes[i + 2]) > 16;
        return lit > int(bytes.size() / 4 / 4);
    }

    // Waits until the screen shows a picture that then changes; true when
    // it did within the time.
    bool WaitForChangingFrames(xcb_window_t window, int w, int h, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        std::vector<std::uint8_t> first;
        while (t.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
            QThread::msleep(300);
            std::vector<std::uint8_t> now = Grab(window, w, h);
            if (!NotAllBlack(now)) continue;
            if (first.empty()) {
                first = std::move(now);
            } else if (now != first) {
                return true;
            }
        }
        return false;
    }

    bool Finished(int timeoutMs) { return process_.waitForFinished(timeoutMs); }

    // The ended process exited by itself, with exit code 0.
    ::testing::AssertionResult EndedCleanly() const {
        if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << (process_.exitStatus() == QProcess::NormalExit ? "exit code " : "crashed, exit code ")
               << process_.exitCode();
    }

    // The first screen that differs from `before`, or empty when none came
    // within the time or the program ended.
    std::vector<std::uint8_t> WaitForOtherScreen(const std::vector<std::uint8_t>& before, int w, int h,
                                                 int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
            std::vector<std::uint8_t> now = Grab(screen_->root, w, h);
            if (!now.empty() && now != before) return now;
            process_.waitForFinished(100);
        }
        return {};
    }

    // Share of the screen in the show's background colour (36, 36, 36).
    static double BackgroundShare(const std::vector<std::uint8_t>& bytes) {
        std::size_t background = 0;
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
            background += bytes[i] == 36 && bytes[i + 1] == 36 && bytes[i + 2] == 36;
        return bytes.empty() ? 0.0 : double(background) / double(bytes.size() / 4);
    }

    static QImage ToImage(const std::vector<std::uint8_t>& bytes, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), bytes.data() + std::size_t(y) * w * 4, std::size_t(w) * 4);
        return image;
    }

    static bool HaveXdotool() { return !QStandardPaths::findExecutable("xdotool").isEmpty(); }
    static void Xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

    // The X display the test and the program use; empty: the session's.
    QString display_;
    std::unique_ptr<xcb_connection_t, XcbDeleter> conn_;
    xcb_screen_t* screen_ = nullptr;
    QTemporaryDir dir_;
    QProcess process_;
    // Keep the program's standard error to read it, instead of passing it on.
    bool errorLines_ = false;
    // Variables the program gets besides the saver's own.
    QProcessEnvironment extraEnv_;
};

struct ThreadOfProcess {
    std::string name;
    int nice = 0;
    char state = '?';
};

// The threads of a process with their names and nice values, from /proc.
std::vector<ThreadOfProcess> ThreadsOf(qint64 pid) {
    std::vector<ThreadOfProcess> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + "/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ...": the name may hold blanks and brackets; the
        // nice value is the 17th field after it.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 17) continue;
        threads.push_back({line.mid(open + 1, close - open - 1).toStdString(), fields[16].toInt(),
                           fields[0].isEmpty() ? '?' : fields[0][0]});
    }
    return threads;
}

TEST_F(SaverRun, FullScreenShowChangesAndAKeyEndsIt) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    Start({"/s"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 30000));
    Xdotool({"mousemove", "--sync", "640", "512"});
    QThread::msleep(300);
    Xdotool({"key", "q"});
    ASSERT_TRUE(Finished(10000));
    EXPECT_TRUE(EndedCleanly());
}

TEST_F(SaverRun, MouseMoveBeyondToleranceEndsIt) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    Xdotool({"mousemove", "--sync", "200", "200"});
    Start({"-s"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 30000));
    // The audio panel of a fresh configuration shows and keeps the pointer:
    // M hides it.
    Xdotool({"key", "m"});
    // Within the tolerance the show goes on.
    Xdotool({"mousemove", "--sync", "222", "222"});
    EXPECT_FALSE(Finished(1500));
    Xdotool({"mousemove", "--sync", "300", "200"});
    ASSERT_TRUE(Finished(10000));
    EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(SaverRun, PreviewDrawsInsideItsWindowAndEndsWithIt) {
    xcb_connection_t* c = conn_.get();
    const xcb_window_t window = ShowWindow(screen_->root, QRect(10, 10, 320, 240), screen_->black_pixel);
    Start({"/p", QString::number(window)});
    EXPECT_TRUE(WaitForChangingFrames(window, 320, 240, 30000));
    xcb_destroy_window(c, window);
    xcb_flush(c);
    ASSERT_TRUE(Finished(10000));
    EXPECT_EQ(process_.exitCode(), 0);
}

// A preview inside a window of ours, which sits inside a window of its own
// (as a settings dialog holds its preview). Both are made by the dialog's
// program: a connection of its own, which may quit.
class PreviewInAWindow : public SaverRun {
  protected:
    void SetUp() override {
        SaverRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        program_.reset(xcb_connect(display_.isEmpty() ? nullptr : display_.toLatin1().constData(), nullptr));
        ASSERT_FALSE(xcb_connection_has_error(program_.get()));
        holder_ = ShowWindow(screen_->root, QRect(10, 10, 400, 300), screen_->black_pixel, program_.get());
        host_ = ShowWindow(holder_, QRect(40, 30, kWidth, kHeight), screen_->black_pixel, program_.get());
        // Made before anyone else asks for them.
        SyncProgram();
    }

    void TearDown() override {
        SaverRun::TearDown();
        if (holder_ != XCB_NONE && program_) {
            xcb_destroy_window(program_.get(), holder_);
            SyncProgram();
        }
        QuitProgram();
    }

    // From now on the dialog's program does as Tk does: it unmaps the
    // windows inside its dialog while the dialog is unmapped (minimised,
    // on another workspace, let go by a window manager that restarts), and
    // maps them again once the dialog is back.
    void FollowTheDialogLikeTk() {
        xcb_connection_t* c = program_.get();
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, holder_, XCB_CW_EVENT_MASK, &mask);
        SyncProgram();
        toolkit_ = std::thread([c, holder = holder_, host = host_] {
            while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
                const int type = event->response_type & 0x7f;
                if (type == XCB_UNMAP_NOTIFY &&
                    reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == holder)
                    xcb_unmap_window(c, host);
                if (type == XCB_MAP_NOTIFY &&
                    reinterpret_cast<xcb_map_notify_event_t*>(event)->window == holder)
                    xcb_map_window(c, host);
                xcb_flush(c);
                std::free(event);
            }
        });
    }

    // Returns once the server has done what the dialog's program asked.
    void SyncProgram() {
        std::free(xcb_get_input_focus_reply(program_.get(), xcb_get_input_focus(program_.get()), nullptr));
    }

    // The dialog's program ends: the server destroys its windows.
    void QuitProgram() {
        if (toolkit_.joinable()) {
            // Its connection cut, the toolkit's wait ends.
            ::shutdown(xcb_get_file_descriptor(program_.get()), SHUT_RDWR);
            toolkit_.join();
        }
        program_.reset();
        holder_ = XCB_NONE;
    }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
            conn_.get(), xcb_get_window_attributes(conn_.get(), window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    // True once the window is on the screen.
    bool WaitUntilViewable(xcb_window_t window) {
        return apptest::WaitUntil([&] { return Viewable(window); }, 30000);
    }

    // The preview listens to its host: it claimed it.
    bool Claimed() {
        static constexpr char kClaim[] = "_QUORELSS_PREVIEW";
        xcb_connection_t* c = conn_.get();
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kClaim - 1, kClaim), nullptr);
        if (!atom) return false;
        const xcb_atom_t claim = atom->atom;
        std::free(atom);
        if (claim == XCB_NONE) return false;
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, host_, claim, XCB_ATOM_ANY, 0, 3), nullptr);
        const bool claimed = p && p->type != XCB_NONE;
        std::free(p);
        return claimed;
    }

    // Gives a preview that would take what happened for its end the time
    // to end; a busy machine only makes that take longer (and the test
    // weaker, never wrong).
    bool StillRunningAfterAWhile() { return !Finished(3000) && process_.state() == QProcess::Running; }

    // Starts the preview in the host; true once it draws changing frames.
    bool StartDrawing() {
        Start({"/p", QString::number(host_)});
        return WaitForChangingFrames(host_, kWidth, kHeight, 30000);
    }

    static constexpr int kWidth = 320, kHeight = 240;
    std::unique_ptr<xcb_connection_t, XcbDeleter> program_;
    // The dialog's program's toolkit, where it follows its dialog.
    std::thread toolkit_;
    xcb_window_t holder_ = XCB_NONE;
    xcb_window_t host_ = XCB_NONE;
};

// Unmaps the host, or the window holding it.
enum class Hidden { kHost, kHolder };
using HidingCase = NamedCase<Hidden>;

class PreviewHidden : public PreviewInAWindow, public ::testing::WithParamInterface<HidingCase> {};

// The preview ends as soon as its window leaves the screen; nothing of it
// paints meanwhile.
TEST_P(PreviewHidden, EndsWhenItsWindowLeavesTheScreen) {
    ASSERT_TRUE(StartDrawing());
    QElapsedTimer sinceHidden;
    sinceHidden.start();
    xcb_unmap_window(conn_.get(), GetParam().what == Hidden::kHolder ? holder_ : host_);
    xcb_flush(conn_.get());
    // It ends within a second; a loaded machine only makes that take longer.
    ASSERT_TRUE(Finished(30000)) << "the preview went on running hidden";
    std::printf("[ preview ] %s: ended %lld ms after the hiding\n", GetParam().name,
                static_cast<long long>(sinceHidden.elapsed()));
    EXPECT_TRUE(EndedCleanly());
}

INSTANTIATE_TEST_SUITE_P(Hidings, PreviewHidden,
                         ::testing::Values(HidingCase{"HostUnmapped", Hidden::kHost},
                                           HidingCase{"HolderUnmapped", Hidden::kHolder}),
                         ByCaseName());

// How the host's program takes its window away.
enum class HostEnd { kDestroyed, kProgramQuit, kWithdrawn };

using EarlyEndCase = NamedCase<HostEnd>;

// A preview whose window's thread is held for good somewhere on its way to
// the show, and the host's program taking the host away meanwhile.
class PreviewHeldOnItsWay : public PreviewInAWindow, public ::testing::WithParamInterface<EarlyEndCase> {
  protected:
    void EndHost(HostEnd how) {
        switch (how) {
        case HostEnd::kDestroyed:
            xcb_destroy_window(program_.get(), holder_);
            SyncProgram();
            break;
        case HostEnd::kProgramQuit:
            QuitProgram();
            break;
        case HostEnd::kWithdrawn:
            Withdraw();
            break;
        }
    }

    // The dialog's program withdraws its top window: unmaps it and tells
    // the window manager (ICCCM 4.1.4).
    void Withdraw() {
        xcb_connection_t* c = program_.get();
        xcb_unmap_window(c, holder_);
        xcb_unmap_notify_event_t unmap{};
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = screen_->root;
        unmap.window = holder_;
        xcb_send_event(c, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&unmap));
        SyncProgram();
    }
};

// The host taken away while the preview's Qt is still starting ends the
// preview then, not once Qt has started (which a busy machine makes take
// seconds): here Qt's start is held for good on the file of its logging
// rules, a pipe nobody writes to.
class PreviewWhileQtStarts : public PreviewHeldOnItsWay {
  protected:
    void SetUp() override {
        PreviewHeldOnItsWay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QString rules = dir_.path() + "/logging-rules";
        ASSERT_EQ(::mkfifo(QFile::encodeName(rules).constData(), 0600), 0) << std::strerror(errno);
        extraEnv_.insert("QT_LOGGING_CONF", rules);
    }
};

TEST_P(PreviewWhileQtStarts, EndsWithItsHostAtOnce) {
    Start({"/p", QString::number(host_)});
    ASSERT_TRUE(
        apptest::WaitUntil([&] { return Claimed() || process_.state() != QProcess::Running; }, 60000) &&
        Claimed())
        << "the preview never listened";
    EndHost(GetParam().what);
    ASSERT_TRUE(Finished(30000)) << "the preview waited for Qt's start";
    EXPECT_TRUE(EndedCleanly());
}

INSTANTIATE_TEST_SUITE_P(HostEnds, PreviewWhileQtStarts,
                         ::testing::Values(EarlyEndCase{"Destroyed", HostEnd::kDestroyed},
                                           EarlyEndCase{"ProgramQuit", HostEnd::kProgramQuit},
                                           EarlyEndCase{"Withdrawn", HostEnd::kWithdrawn}),
                         ByCaseName());

// Qt asks the session's message bus, as the first window shows, whether a
// screen reader listens, and waits for the bus to take it in (for seconds
// while the bus's program starts on a busy machine). Here the bus never
// does: its socket's queue of connections is full with one of the test's
// own that nobody takes, so whoever connects waits in the system for good.
class PreviewWhileTheBusConnects : public PreviewHeldOnItsWay {
  protected:
    void SetUp() override {
        PreviewHeldOnItsWay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QByteArray path = QFile::encodeName(dir_.path() + "/bus");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const auto* to = reinterpret_cast<const sockaddr*>(&address);
        bus_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(bus_, 0) << std::strerror(errno);
        ASSERT_EQ(::bind(bus_, to, sizeof address), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(bus_, 0), 0) << std::strerror(errno);
        queued_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(queued_, 0) << std::strerror(errno);
        ASSERT_EQ(::connect(queued_, to, sizeof address), 0) << std::strerror(errno);
        extraEnv_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::decodeName(path));
    }

    void TearDown() override {
        PreviewHeldOnItsWay::TearDown();
        if (queued_ >= 0) ::close(queued_);
        if (bus_ >= 0) ::close(bus_);
    }

    // A thread of the preview waits for the bus to take its connection.
    bool WaitsForTheBus() const {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(process_.processId()));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile channel(tasks.filePath(task + "/wchan"));
            if (channel.open(QIODevice::ReadOnly) && channel.readAll() == "unix_wait_for_peer") return true;
        }
        return false;
    }

    int bus_ = -1;
    int queued_ = -1;
};

TEST_P(PreviewWhileTheBusConnects, EndsWithItsHostAtOnce) {
    Start({"/p", QString::number(host_)});
    ASSERT_TRUE(apptest::WaitUntil(
                    [&] { return WaitsForTheBus() || process_.state() != QProcess::Running; }, 60000) &&
                WaitsForTheBus())
        << "the preview never asked for the bus";
    EndHost(GetParam().what);
    ASSERT_TRUE(Finished(30000)) << "the preview's end waited for the bus";
    EXPECT_TRUE(EndedCleanly());
}

INSTANTIATE_TEST_SUITE_P(HostEnds, PreviewWhileTheBusConnects,
                         ::testing::Values(EarlyEndCase{"Destroyed", HostEnd::kDestroyed},
                                           EarlyEndCase{"ProgramQuit", HostEnd::kProgramQuit},
                                           EarlyEndCase{"Withdrawn", HostEnd::kWithdrawn}),
                         ByCaseName());

// Covered by another window the preview is still on the screen: it draws
// on once uncovered.
TEST_F(PreviewInAWindow, GoesOnWhileItsWindowIsOnlyCovered) {
    ASSERT_TRUE(StartDrawing());
    const xcb_window_t cover = ShowWindow(screen_->root, QRect(0, 0, 500, 400), screen_->white_pixel);
    EXPECT_TRUE(WaitUntilViewable(cover));
    xcb_destroy_window(conn_.get(), cover);
    xcb_flush(conn_.get());
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the covered preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
}

// The test stands in for a window manager that puts the dialog holding the
// preview in a frame of its own and minimises and restores it over and
// over, as fast as it can: WM_STATE changes first when the dialog comes
// back, last when it goes. However the preview's questions about its
// windows fall among those changes, it keeps running.
TEST_F(PreviewInAWindow, GoesOnThroughItsDialogMinimisedAndRestoredOverAndOver) {
    xcb_connection_t* c = conn_.get();
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        return a;
    };
    const xcb_atom_t wmState = atom("WM_STATE");
    const auto setState = [&](std::uint32_t state) {
        const std::uint32_t value[2] = {state, XCB_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, holder_, wmState, wmState, 32, 2, value);
    };
    constexpr std::uint32_t kNormal = 1, kIconic = 3;
    const xcb_window_t frame = ShowWindow(screen_->root, QRect(10, 10, 420, 330), screen_->white_pixel);
    xcb_reparent_window(c, holder_, frame, 10, 20);
    setState(kNormal);
    xcb_map_window(c, holder_);
    xcb_flush(c);
    ASSERT_TRUE(WaitUntilViewable(host_));
    ASSERT_TRUE(StartDrawing());
    for (int round = 0; round < 300; ++round) {
        xcb_unmap_window(c, frame);
        xcb_unmap_window(c, holder_);
        setState(kIconic);
        xcb_flush(c);
        setState(kNormal);
        xcb_map_window(c, holder_);
        xcb_map_window(c, frame);
        xcb_flush(c);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the restored preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
    xcb_destroy_window(c, frame);
    holder_ = XCB_NONE;
    xcb_flush(c);
}

// A toolkit maps the windows inside its dialog only once it hears that the
// dialog is on the screen, which a busy machine may hold back for long: the
// dialog is shown with its box not mapped yet, or restored with the box its
// toolkit unmapped while the dialog was minimised. The preview waits for the
// box however long that takes, and draws once it is mapped. The test stands
// in for the window manager (a frame of its own and WM_STATE) and for the
// toolkit.
struct LateBoxCase {
    const char* name;
    // The dialog was on the screen with the box and minimised before the
    // box is left unmapped; else it is shown for the first time so.
    bool restored;
};

void PrintTo(const LateBoxCase& c, std::ostream* out) {
    *out << c.name;
}

class PreviewBoxMappedLate : public PreviewInAWindow, public ::testing::WithParamInterface<LateBoxCase> {
  protected:
    // The window manager puts the dialog in a frame of its own and says it
    // is normal (1) or minimised (3).
    void Frame() {
        xcb_connection_t* c = conn_.get();
        frame_ = ShowWindow(screen_->root, QRect(10, 10, 420, 330), screen_->white_pixel);
        xcb_reparent_window(c, holder_, frame_, 10, 20);
        SetState(1);
        xcb_map_window(c, holder_);
        xcb_flush(c);
    }
    void SetState(std::uint32_t state) {
        xcb_connection_t* c = conn_.get();
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
        const xcb_atom_t wmState = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        const std::uint32_t value[2] = {state, XCB_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, holder_, wmState, wmState, 32, 2, value);
    }
    // The dialog's toolkit unmaps or maps the box.
    void ToolkitMapsBox(bool mapped) {
        if (mapped)
            xcb_map_window(program_.get(), host_);
        else
            xcb_unmap_window(program_.get(), host_);
        SyncProgram();
    }

    void TearDown() override {
        PreviewInAWindow::TearDown();
        if (frame_ != XCB_NONE) {
            xcb_destroy_window(conn_.get(), frame_);
            xcb_flush(conn_.get());
        }
    }

    xcb_window_t frame_ = XCB_NONE;
};

TEST_P(PreviewBoxMappedLate, WaitsForTheBoxAndDrawsInIt) {
    xcb_connection_t* c = conn_.get();
    if (GetParam().restored) {
        Frame();
        ASSERT_TRUE(WaitUntilViewable(host_));
        ASSERT_TRUE(StartDrawing());
        // Minimised: the frame and the dialog unmapped, then the box by its
        // toolkit, which has not mapped it again when the dialog is back.
        xcb_unmap_window(c, frame_);
        xcb_unmap_window(c, holder_);
        SetState(3);
        xcb_flush(c);
        ToolkitMapsBox(false);
        SetState(1);
        xcb_map_window(c, holder_);
        xcb_map_window(c, frame_);
        xcb_flush(c);
    } else {
        ToolkitMapsBox(false);
        Frame();
        Start({"/p", QString::number(host_)});
        ASSERT_TRUE(apptest::WaitUntil([&] { return Claimed() || process_.state() != QProcess::Running; }, 60000) &&
                    Claimed())
            << "the preview never listened";
    }
    ASSERT_TRUE(WaitUntilViewable(holder_));
    ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended while the box was not mapped yet";
    ToolkitMapsBox(true);
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, PreviewBoxMappedLate,
                         ::testing::Values(LateBoxCase{"DialogShownFirst", false},
                                           LateBoxCase{"DialogRestored", true}),
                         [](const ::testing::TestParamInfo<LateBoxCase>& info) { return info.param.name; });

// The dialog's program rearranges the windows around the box while its
// preview runs: it moves the box into another panel of the dialog or into a
// new dialog of its own, and shows or hides that. The preview follows the
// box into its new holders: it ends when the program hides a panel holding
// the box after that panel was shown, and waits for a box its program
// unmapped before a window holding it was mapped, and for a new dialog not
// yet shown.
enum class Rearranged { kIntoPanelThenHidden, kIntoHiddenPanelShownBeforeTheBox, kIntoNewDialogShownLate };
using RearrangedCase = NamedCase<Rearranged>;

class PreviewBoxRearranged : public PreviewInAWindow, public ::testing::WithParamInterface<RearrangedCase> {
  protected:
    // A window of the dialog's program inside parent, shown or not yet.
    xcb_window_t ProgramWindow(xcb_window_t parent, const QRect& place, bool shown) {
        const xcb_window_t window = ShowWindow(parent, place, screen_->black_pixel, program_.get());
        if (!shown) xcb_unmap_window(program_.get(), window);
        SyncProgram();
        return window;
    }
};

// The program acts on the box's new holders at once, in the moment before
// the watch has looked at them: the panel shown, the box moved into it and
// the panel hidden ends the preview; a hidden panel the box was moved into,
// the box unmapped there and the panel shown, as a toolkit does before it
// maps the box again, keeps it; a new dialog not yet shown keeps it until
// it shows, however late. Taken wrongly, a preview runs on behind a hidden
// panel for as long as the dialog lives, or the box stays empty.
TEST_P(PreviewBoxRearranged, FollowsTheBoxIntoItsNewHolders) {
    ASSERT_TRUE(StartDrawing());
    xcb_connection_t* c = program_.get();
    switch (GetParam().what) {
    case Rearranged::kIntoPanelThenHidden: {
        const xcb_window_t panel = ProgramWindow(holder_, QRect(10, 10, 380, 280), true);
        xcb_reparent_window(c, host_, panel, 20, 20);
        xcb_unmap_window(c, panel);
        SyncProgram();
        EXPECT_TRUE(Finished(30000)) << "the preview went on in a panel its program hid";
        return;
    }
    case Rearranged::kIntoHiddenPanelShownBeforeTheBox: {
        const xcb_window_t panel = ProgramWindow(holder_, QRect(10, 10, 380, 280), false);
        xcb_reparent_window(c, host_, panel, 20, 20);
        xcb_unmap_window(c, host_);
        xcb_map_window(c, panel);
        SyncProgram();
        ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended before its toolkit mapped the box again";
        xcb_map_window(c, host_);
        SyncProgram();
        break;
    }
    case Rearranged::kIntoNewDialogShownLate: {
        const xcb_window_t dialog = ProgramWindow(screen_->root, QRect(500, 10, 400, 300), false);
        xcb_reparent_window(c, host_, dialog, 40, 30);
        SyncProgram();
        ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended in a new dialog not yet shown";
        xcb_map_window(c, dialog);
        SyncProgram();
        break;
    }
    }
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, PreviewBoxRearranged,
    ::testing::Values(RearrangedCase{"IntoAPanelThenHidden", Rearranged::kIntoPanelThenHidden},
                      RearrangedCase{"IntoAHiddenPanelShownBeforeTheBox", Rearranged::kIntoHiddenPanelShownBeforeTheBox},
                      RearrangedCase{"IntoANewDialogShownLate", Rearranged::kIntoNewDialogShownLate}),
    ByCaseName());

// The box sits in a panel of its dialog that was once a top window of its
// own (a toolkit detaches a panel into a window and takes it back, as Tk's
// "wm manage" and "wm forget" do), where the window manager that let it go
// left its WM_STATE, Withdrawn, as i3 and xfwm4 do. The panel is one of the
// dialog's windows like any other: the preview ends when its program hides
// the panel, and, without a window manager, when it unmaps the dialog.
enum class PanelOnceOnItsOwn { kPanelHidden, kDialogUnmapped };
using PanelOnceOnItsOwnCase = NamedCase<PanelOnceOnItsOwn>;

class PreviewInAPanelOnceOnItsOwn : public PreviewInAWindow,
                                    public ::testing::WithParamInterface<PanelOnceOnItsOwnCase> {};

// The leftover Withdrawn WM_STATE does not make the panel the program's top
// window: the dialog is. Taken wrongly, a preview process is left behind a
// dialog its program took away, for as long as that program runs.
TEST_P(PreviewInAPanelOnceOnItsOwn, EndsWhenItsProgramHidesIt) {
    xcb_connection_t* c = program_.get();
    const xcb_window_t panel = ShowWindow(holder_, QRect(10, 10, 380, 280), screen_->black_pixel, c);
    xcb_reparent_window(c, host_, panel, 20, 20);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
    const xcb_atom_t wmState = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    const std::uint32_t withdrawn[2] = {0, XCB_NONE};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, wmState, wmState, 32, 2, withdrawn);
    SyncProgram();
    ASSERT_TRUE(WaitUntilViewable(host_));
    ASSERT_TRUE(StartDrawing());
    xcb_unmap_window(c, GetParam().what == PanelOnceOnItsOwn::kPanelHidden ? panel : holder_);
    SyncProgram();
    EXPECT_TRUE(Finished(30000)) << "the preview went on running hidden by its program";
}

INSTANTIATE_TEST_SUITE_P(Hidings, PreviewInAPanelOnceOnItsOwn,
                         ::testing::Values(PanelOnceOnItsOwnCase{"PanelHidden", PanelOnceOnItsOwn::kPanelHidden},
                                           PanelOnceOnItsOwnCase{"DialogUnmappedWithoutAManager",
                                                                 PanelOnceOnItsOwn::kDialogUnmapped}),
                         ByCaseName());

// A minimised dialog comes back while its toolkit, late, unmaps the box it
// still had mapped: the box is one its toolkit maps again once it hears the
// dialog is back, and the preview waits for it. The test stands in for the
// window manager (WM_STATE, and a frame of its own) and for the toolkit.
class PreviewAsTheDialogComesBack : public PreviewInAWindow {
  protected:
    void SetState(std::uint32_t state) {
        xcb_connection_t* c = program_.get();
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
        const xcb_atom_t wmState = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        const std::uint32_t value[2] = {state, XCB_NONE};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, holder_, wmState, wmState, 32, 2, value);
    }

    // The window is listened to as the preview's watch listens: its
    // structure and its properties.
    bool Listened(xcb_window_t window) {
        constexpr std::uint32_t kWatched = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_connection_t* c = program_.get();
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool listened = a && (a->all_event_masks & kWatched) == kWatched;
        std::free(a);
        return listened;
    }
};

// The box's unmap comes after the preview listens to the box and before it
// listens to the dialog, which is restored then: the test holds the server
// between the preview's questions to put it there. The box sits deep in
// the dialog, which gives the preview many questions to ask between the
// two.
// The dialog was mapped after the box's unmap, before the preview listened
// to it: its state, read once it listens, stands after that unmap. Taken
// wrongly, the restored dialog shows an empty box.
TEST_F(PreviewAsTheDialogComesBack, WaitsForABoxUnmappedAsItStartsToListen) {
    xcb_connection_t* c = program_.get();
    // Minimised with the box still mapped.
    SetState(3);
    xcb_unmap_window(c, holder_);
    xcb_window_t panel = holder_;
    for (int depth = 0; depth < 40; ++depth)
        panel = ShowWindow(panel, QRect(0, 0, 400, 300), screen_->black_pixel, c);
    xcb_reparent_window(c, host_, panel, 40, 30);
    SyncProgram();
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
            // Its connection's listening gone with it.
            ASSERT_TRUE(apptest::WaitUntil([&] { return !Listened(host_); }, 30000));
        }
        Start({"/p", QString::number(host_)});
        bool late = false;
        while (!caught && !late && process_.state() == QProcess::Running) {
            xcb_grab_server(c);
            if (Listened(host_) && !Listened(holder_)) {
                // The toolkit's unmap of the box, then the dialog restored.
                xcb_unmap_window(c, host_);
                SetState(1);
                xcb_map_window(c, holder_);
                caught = true;
            } else {
                late = Listened(host_);
            }
            xcb_ungrab_server(c);
            SyncProgram();
        }
    }
    ASSERT_TRUE(caught) << "the preview listened to the dialog with the box each time";
    ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended while the box was not mapped yet";
    xcb_map_window(c, host_);
    SyncProgram();
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
}

// The window manager's frame is one of the windows holding the box: a
// manager that maps the dialog before its frame when it restores it
// (fluxbox and IceWM do), with the toolkit's unmap of the box coming between
// the two, has mapped a window holding the box after its unmap, and the
// preview waits for the box. Taken wrongly, the restored dialog shows an
// empty box.
TEST_F(PreviewAsTheDialogComesBack, WaitsForABoxUnmappedBeforeTheFrameIsMapped) {
    xcb_connection_t* manager = conn_.get();
    const xcb_window_t frame = ShowWindow(screen_->root, QRect(10, 10, 420, 330), screen_->white_pixel);
    xcb_reparent_window(manager, holder_, frame, 10, 20);
    SetState(1);
    xcb_map_window(manager, holder_);
    xcb_flush(manager);
    ASSERT_TRUE(WaitUntilViewable(host_));
    ASSERT_TRUE(StartDrawing());
    // Minimised: the frame and the dialog unmapped.
    xcb_unmap_window(manager, frame);
    xcb_unmap_window(manager, holder_);
    SetState(3);
    SyncProgram();
    std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    // Restored: the dialog mapped, the toolkit's late unmap of the box, the
    // frame mapped.
    SetState(1);
    SyncProgram();
    xcb_map_window(manager, holder_);
    std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    xcb_unmap_window(program_.get(), host_);
    SyncProgram();
    xcb_map_window(manager, frame);
    std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));
    ASSERT_TRUE(WaitUntilViewable(holder_));
    ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended while the box was not mapped yet";
    xcb_map_window(program_.get(), host_);
    SyncProgram();
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
    xcb_destroy_window(manager, frame);
    holder_ = XCB_NONE;
    xcb_flush(manager);
}

// A preview in a dialog of a window manager's. What the window manager does
// to the dialog keeps the preview, which draws again when the dialog is back
// on the screen: it minimises it (and tells so in WM_STATE before or after
// it unmaps it), hides it with its workspace (i3 calls it Withdrawn then),
// lets it go onto the root when it quits, and frames it anew when it
// restarts; and its program moving the preview's window out of the dialog
// onto the root, where the window manager frames it, keeps it too. What the
// dialog's program does ends it: it withdraws the dialog (with the word it
// sends the window manager, heard even while the dialog is minimised, when
// fluxbox leaves WM_STATE Iconic), while the preview starts, destroys it,
// or quits, also after the dialog was off the screen and back. A dialog
// withdrawn before the preview listened ends it where the window manager
// left a mark of it, else it is one the preview waits for.
enum class Happening {
    kMinimised,
    kWorkspaceSwitched,
    kManagerRestarted,
    kManagerQuit,
    kReparentedToTheRoot,
    kWithdrawn,
    kWithdrawnMinimised,
    kWithdrawnBeforeTheStart,
    kWithdrawnAsItStarts,
    kDestroyed,
    kProgramQuit,
    kProgramQuitAfterWorkspaceSwitch,
    kProgramQuitAfterManagerRestart,
    kTerminated
};

struct DialogCase {
    apptest::WindowManager manager;
    Happening happening;
};

// A dialog withdrawn before the preview listened looks as one not yet
// shown, unless the window manager left a mark of having had it (i3 and
// xfwm4 a WM_STATE Withdrawn, openbox and fluxbox the actions it allowed on
// it): the preview waits for it under IceWM and without a window manager,
// and draws once it is shown again.
bool Ends(const DialogCase& c) {
    if (c.happening == Happening::kWithdrawnBeforeTheStart)
        return c.manager != apptest::WindowManager::kIceWM && c.manager != apptest::WindowManager::kNone;
    return c.happening >= Happening::kWithdrawn;
}

// Happens while the preview starts, rather than to a running preview.
bool AtTheStart(Happening happening) {
    return happening == Happening::kWithdrawnBeforeTheStart || happening == Happening::kWithdrawnAsItStarts;
}

const char* NameOf(Happening happening) {
    switch (happening) {
    case Happening::kMinimised:
        return "MinimisedAndRestored";
    case Happening::kWorkspaceSwitched:
        return "WorkspaceSwitchedAndBack";
    case Happening::kManagerRestarted:
        return "WindowManagerRestarted";
    case Happening::kManagerQuit:
        return "WindowManagerQuit";
    case Happening::kReparentedToTheRoot:
        return "MovedOntoTheRootByItsProgram";
    case Happening::kWithdrawn:
        return "WithdrawnByItsProgram";
    case Happening::kWithdrawnMinimised:
        return "WithdrawnWhileMinimised";
    case Happening::kWithdrawnBeforeTheStart:
        return "WithdrawnBeforeThePreviewStarts";
    case Happening::kWithdrawnAsItStarts:
        return "WithdrawnAsThePreviewStarts";
    case Happening::kDestroyed:
        return "Destroyed";
    case Happening::kProgramQuit:
        return "ProgramQuit";
    case Happening::kProgramQuitAfterWorkspaceSwitch:
        return "ProgramQuitAfterWorkspaceSwitchedAndBack";
    case Happening::kProgramQuitAfterManagerRestart:
        return "ProgramQuitAfterWindowManagerRestarted";
    case Happening::kTerminated:
        return "TerminatedBySignal";
    }
    return "";
}

// A case's window manager as the first word of its name.
std::string ManagerWord(apptest::WindowManager manager) {
    std::string word = manager == apptest::WindowManager::kNone ? std::string("NoManager") : apptest::NameOf(manager);
    word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

std::string CaseName(const DialogCase& c) {
    return ManagerWord(c.manager) + "_" + NameOf(c.happening);
}

void PrintTo(const DialogCase& c, std::ostream* out) {
    *out << CaseName(c);
}

class PreviewInADialog : public PreviewInAWindow, public ::testing::WithParamInterface<DialogCase> {
  protected:
    static void TearDownTestSuite() { apptest::SharedDisplay::Release(); }

    void SetUp() override {
        QStringList tools = apptest::ToolsFor(GetParam().manager);
        tools << "xdotool";
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool.toStdString() << " missing";
        std::string failed;
        managed_ = apptest::SharedDisplay::Get(QSize(1024, 768), GetParam().manager, failed);
        ASSERT_NE(managed_, nullptr) << failed;
        display_ = managed_->Name();
        PreviewInAWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        FollowTheDialogLikeTk();
    }

    void TearDown() override {
        PreviewInAWindow::TearDown();
        // The next case wants the display with its window manager.
        if (GetParam().happening == Happening::kManagerQuit) apptest::SharedDisplay::Release();
    }

    void OnTheDisplay(const QStringList& xdotoolArgs) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        tool.setProcessEnvironment(env);
        tool.start("xdotool", xdotoolArgs);
        tool.waitForFinished(60000);
    }

    std::uint32_t WmState(xcb_window_t window) {
        const std::vector<std::uint32_t> state = managed_->Property(window, "WM_STATE");
        return state.empty() ? kWithdrawn : state.front();
    }
    std::uint32_t WmState() { return WmState(holder_); }

    bool Managed() const { return GetParam().manager != apptest::WindowManager::kNone; }

    // The window is on the screen, looked after by the window manager where
    // one runs.
    bool Shown(xcb_window_t window) { return (!Managed() || WmState(window) == kNormal) && Viewable(window); }

    bool Minimise() {
        OnTheDisplay({"windowminimize", QString::number(holder_)});
        return apptest::WaitUntil([&] { return WmState() == kIconic && !Viewable(host_); }, 30000);
    }

    bool Restore() {
        OnTheDisplay({"windowmap", QString::number(holder_)});
        return WaitUntilViewable(host_);
    }

    // Shows another workspace than the dialog's, or the dialog's again.
    bool ShowWorkspace(int index) {
        if (GetParam().manager == apptest::WindowManager::kI3)
            return managed_->RunOnTheDisplay("i3-msg", {"workspace", QString::number(index + 1)});
        OnTheDisplay({"set_desktop", QString::number(index)});
        return true;
    }

    // As a program withdraws its window (ICCCM 4.1.4, as Xlib's
    // XWithdrawWindow and the toolkits do): unmapped, and the window
    // manager told with an UnmapNotify sent to the root, which also tells
    // it of a window unmapped already.
    void Withdraw(xcb_window_t window) {
        xcb_connection_t* c = conn_.get();
        xcb_unmap_window(c, window);
        xcb_unmap_notify_event_t word{};
        word.response_type = XCB_UNMAP_NOTIFY;
        word.event = screen_->root;
        word.window = window;
        xcb_send_event(c, 0, screen_->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&word));
        xcb_flush(c);
    }

    // The dialog's new parents since the test began to count them.
    void CountNewParents() {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_.get(), holder_, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_.get()))
            std::free(event);
        newParents_ = 0;
    }
    int NewParents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_.get())) {
            if ((event->response_type & 0x7f) == XCB_REPARENT_NOTIFY &&
                reinterpret_cast<xcb_reparent_notify_event_t*>(event)->window == holder_)
                ++newParents_;
            std::free(event);
        }
        return newParents_;
    }

    bool OnTheRoot(xcb_window_t window) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), window), nullptr);
        const bool onTheRoot = tree && tree->parent == tree->root;
        std::free(tree);
        return onTheRoot;
    }
    bool OnTheRoot() { return OnTheRoot(holder_); }

    bool InTheDialog(xcb_window_t window) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(conn_.get(), xcb_query_tree(conn_.get(), window), nullptr);
        const bool inside = tree && tree->parent == holder_;
        std::free(tree);
        return inside;
    }

    // Out of the dialog's sight and back: another workspace shown, then the
    // dialog's again.
    void SwitchWorkspaceAndBack() {
        ASSERT_TRUE(ShowWorkspace(1));
        ASSERT_TRUE(apptest::WaitUntil([&] { return !Viewable(host_); }, 30000))
            << "the dialog stayed on the screen";
        ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended when its workspace was hidden";
        ASSERT_TRUE(ShowWorkspace(0));
        ASSERT_TRUE(WaitUntilViewable(host_)) << "the dialog did not come back";
    }

    // The window manager restarts: it lets the dialog go onto the root and
    // frames it again.
    void RestartManager() {
        CountNewParents();
        ASSERT_TRUE(managed_->RestartManager()) << "the window manager was not restarted";
        ASSERT_TRUE(apptest::WaitUntil([&] { return NewParents() >= 2 && Framed(); }, 60000))
            << "the restarted window manager did not frame the dialog again";
    }

    // The dialog framed by a window manager, normal and on the screen.
    bool Framed() { return !OnTheRoot() && WmState() == kNormal && Viewable(host_); }

    // What happens to the dialog; false with a failure when it did not.
    void Happen() {
        switch (GetParam().happening) {
        case Happening::kMinimised:
            ASSERT_TRUE(Minimise()) << "the dialog was not minimised";
            ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended when the dialog was minimised";
            ASSERT_TRUE(Restore()) << "the dialog did not come back";
            break;
        case Happening::kWorkspaceSwitched:
            SwitchWorkspaceAndBack();
            break;
        case Happening::kManagerRestarted:
            RestartManager();
            break;
        case Happening::kManagerQuit:
            ASSERT_TRUE(managed_->StopManager()) << "the window manager did not end";
            ASSERT_TRUE(apptest::WaitUntil([&] { return OnTheRoot() && Viewable(host_); }, 30000))
                << "the window manager did not let the dialog go onto the root";
            break;
        case Happening::kReparentedToTheRoot:
            // Still mapped: the server maps it again on the root, and the
            // window manager frames it there.
            xcb_reparent_window(program_.get(), host_, screen_->root, 100, 100);
            SyncProgram();
            ASSERT_TRUE(apptest::WaitUntil([&] { return !InTheDialog(host_) && Shown(host_); }, 30000))
                << "the window manager did not show the moved window";
            ASSERT_TRUE(StillRunningAfterAWhile()) << "the preview ended when its window was moved";
            break;
        case Happening::kWithdrawn:
            Withdraw(holder_);
            break;
        case Happening::kWithdrawnMinimised:
            ASSERT_TRUE(Minimise()) << "the dialog was not minimised";
            Withdraw(holder_);
            break;
        case Happening::kDestroyed:
            xcb_destroy_window(conn_.get(), holder_);
            xcb_flush(conn_.get());
            holder_ = XCB_NONE;
            break;
        case Happening::kProgramQuit:
            QuitProgram();
            break;
        case Happening::kProgramQuitAfterWorkspaceSwitch:
            SwitchWorkspaceAndBack();
            if (HasFatalFailure()) return;
            QuitProgram();
            break;
        case Happening::kProgramQuitAfterManagerRestart:
            RestartManager();
            if (HasFatalFailure()) return;
            QuitProgram();
            break;
        case Happening::kTerminated:
            // The system's request to end, as for the saver.
            ASSERT_EQ(::kill(pid_t(process_.processId()), SIGTERM), 0);
            break;
        case Happening::kWithdrawnBeforeTheStart:
        case Happening::kWithdrawnAsItStarts:
            break;
        }
    }

    // Starts the preview as the dialog's program withdraws the dialog: it
    // did so before the preview was started, or once the preview listens
    // (it claimed the window), while it builds its show.
    void StartAsItIsWithdrawn() {
        if (GetParam().happening == Happening::kWithdrawnBeforeTheStart) {
            Withdraw(holder_);
            // The window manager has let it go.
            ASSERT_TRUE(
                apptest::WaitUntil([&] { return WmState() == kWithdrawn && !Viewable(holder_); }, 30000));
            Start({"/p", QString::number(host_)});
            if (Ends(GetParam())) return;
            ASSERT_TRUE(apptest::WaitUntil([&] { return Claimed() || process_.state() != QProcess::Running; },
                                           60000) &&
                        Claimed())
                << "the preview never listened";
            // Shown again: the preview waited for it.
            xcb_map_window(conn_.get(), holder_);
            xcb_flush(conn_.get());
        } else {
            Start({"/p", QString::number(host_)});
            ASSERT_TRUE(apptest::WaitUntil([&] { return Claimed() || process_.state() != QProcess::Running; },
                                           60000) &&
                        Claimed())
                << "the preview never listened";
            Withdraw(holder_);
        }
    }

    static constexpr std::uint32_t kWithdrawn = 0, kNormal = 1, kIconic = 3;
    apptest::ManagedDisplay* managed_ = nullptr;
    int newParents_ = 0;
};

TEST_P(PreviewInADialog, EndsOnlyWhenTheDialogsProgramTakesItAway) {
    ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(holder_) && Viewable(host_); }, 30000));
    QElapsedTimer sinceItHappened;
    if (AtTheStart(GetParam().happening)) {
        StartAsItIsWithdrawn();
        sinceItHappened.start();
    } else {
        ASSERT_TRUE(StartDrawing());
        sinceItHappened.start();
        Happen();
    }
    if (HasFatalFailure()) return;
    if (Ends(GetParam())) {
        ASSERT_TRUE(Finished(30000)) << "the preview went on running";
        std::printf("[ preview ] %s: ended %lld ms after\n", CaseName(GetParam()).c_str(),
                    static_cast<long long>(sinceItHappened.elapsed()));
        EXPECT_TRUE(EndedCleanly());
        return;
    }
    // The preview's events come in order: frames drawn once the dialog is
    // back show it went on over what happened.
    EXPECT_TRUE(WaitForChangingFrames(host_, kWidth, kHeight, 30000)) << "the preview ended";
    EXPECT_EQ(process_.state(), QProcess::Running);
}

std::vector<DialogCase> DialogCases() {
    using apptest::WindowManager;
    std::vector<DialogCase> cases;
    for (WindowManager manager :
         {WindowManager::kOpenbox, WindowManager::kXfwm4, WindowManager::kIceWM, WindowManager::kFluxbox}) {
        cases.push_back({manager, Happening::kMinimised});
        cases.push_back({manager, Happening::kWithdrawn});
        cases.push_back({manager, Happening::kWithdrawnMinimised});
    }
    // xfwm4 unmaps the dialog itself on another workspace and keeps calling
    // it normal; i3 calls it Withdrawn.
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kXfwm4, WindowManager::kI3})
        cases.push_back({manager, Happening::kWorkspaceSwitched});
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kFluxbox, WindowManager::kI3})
        cases.push_back({manager, Happening::kManagerRestarted});
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kFluxbox})
        cases.push_back({manager, Happening::kManagerQuit});
    cases.push_back({WindowManager::kI3, Happening::kWithdrawn});
    cases.push_back({WindowManager::kNone, Happening::kWithdrawn});
    cases.push_back({WindowManager::kFluxbox, Happening::kDestroyed});
    cases.push_back({WindowManager::kI3, Happening::kDestroyed});
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kXfwm4, WindowManager::kIceWM,
                                  WindowManager::kFluxbox, WindowManager::kI3, WindowManager::kNone}) {
        cases.push_back({manager, Happening::kWithdrawnBeforeTheStart});
        cases.push_back({manager, Happening::kWithdrawnAsItStarts});
        cases.push_back({manager, Happening::kReparentedToTheRoot});
    }
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kNone}) {
        cases.push_back({manager, Happening::kProgramQuit});
        cases.push_back({manager, Happening::kTerminated});
    }
    for (WindowManager manager : {WindowManager::kFluxbox, WindowManager::kOpenbox, WindowManager::kXfwm4})
        cases.push_back({manager, Happening::kProgramQuitAfterWorkspaceSwitch});
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kFluxbox, WindowManager::kI3})
        cases.push_back({manager, Happening::kProgramQuitAfterManagerRestart});
    // Cases of one window manager together: each starts its display once.
    std::stable_sort(cases.begin(), cases.end(),
                     [](const DialogCase& a, const DialogCase& b) { return a.manager < b.manager; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Desktops, PreviewInADialog, ::testing::ValuesIn(DialogCases()), ByCaseName());

// A preview in a dialog of another program, a Tk dialog or one of plain
// Xlib calls (tests/app/preview_host.py), under a window manager or none.
// The preview lives as long as its dialog holds it: it waits for a dialog
// shown late, however late; it goes on through a window manager's restart
// and through its dialog minimised while it starts; it ends when the
// dialog's program withdraws the dialog (also with a plain unmap the window
// manager answers by letting the dialog go, and when a minimised dialog was
// withdrawn before the preview listened), also as the preview starts, or
// unmaps it plainly once its window manager ended; destroys it or quits;
// and the newer of two previews in the same box ends the older one,
// whichever claims the box last.
enum class Toolkit { kTk, kXlib };

enum class Life {
    kShownLate,
    kManagerRestarted,
    kMinimisedAtTheStart,
    kUnmapped,
    kUnmappedWithTheManagerGone,
    kWithdrawn,
    kWithdrawnAsItStarts,
    kMinimisedAndWithdrawnBeforeTheStart,
    kClosedAtOnce,
    kQuit,
    kSecondPreview,
    kNewerPreviewClaimsLast
};

struct LifeCase {
    apptest::WindowManager manager;
    Toolkit toolkit;
    Life life;
};

const char* NameOf(Life life) {
    switch (life) {
    case Life::kShownLate:
        return "ShownLate";
    case Life::kManagerRestarted:
        return "WindowManagerRestartedWhileItPaints";
    case Life::kMinimisedAtTheStart:
        return "MinimisedAsItStartsThenRestored";
    case Life::kUnmapped:
        return "TopWindowUnmappedByItsProgram";
    case Life::kUnmappedWithTheManagerGone:
        return "TopWindowUnmappedAfterTheWindowManagerEnded";
    case Life::kWithdrawn:
        return "WithdrawnByItsProgram";
    case Life::kWithdrawnAsItStarts:
        return "WithdrawnAsItStarts";
    case Life::kMinimisedAndWithdrawnBeforeTheStart:
        return "MinimisedAndWithdrawnBeforeItListens";
    case Life::kClosedAtOnce:
        return "DialogClosedAtOnce";
    case Life::kQuit:
        return "ProgramQuit";
    case Life::kSecondPreview:
        return "SecondPreviewInTheSameBox";
    case Life::kNewerPreviewClaimsLast:
        return "OlderPreviewClaimsAfterTheNewer";
    }
    return "";
}

std::string CaseName(const LifeCase& c) {
    return ManagerWord(c.manager) + (c.toolkit == Toolkit::kTk ? "_Tk_" : "_Xlib_") + NameOf(c.life);
}

void PrintTo(const LifeCase& c, std::ostream* out) {
    *out << CaseName(c);
}

// The dialog's program: started with the box's and the dialog's window ids
// read from its first line, then told what to do one command at a time.
class DialogProgram {
  public:
    ~DialogProgram() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool Start(const QString& display, Toolkit toolkit, const QStringList& options) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral(QSS_PREVIEW_HOST)};
        args << QString::fromLatin1(toolkit == Toolkit::kTk ? "tk" : "xlib") << options;
        process_.start(Python(), args);
        if (!process_.waitForStarted(10000)) return false;
        const QStringList ids = ReadLine().split(' ');
        if (ids.size() != 2) return false;
        box = ids[0].toUInt();
        top = ids[1].toUInt();
        return box != 0 && top != 0;
    }

    // True once the program did it.
    bool Do(const char* command) {
        process_.write(QByteArray(command) + "\n");
        return ReadLine() == QStringLiteral("done ") + command;
    }

    void Quit() {
        process_.closeWriteChannel();
        process_.waitForFinished(30000);
    }

    // The Debian interpreter, which has Tk and python-xlib.
    static QString Python() {
        return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    }

    xcb_window_t box = XCB_NONE;
    xcb_window_t top = XCB_NONE;

  private:
    QString ReadLine() {
        apptest::WaitUntil(
            [&] {
                return process_.canReadLine() ||
                       (!process_.waitForReadyRead(100) && process_.state() != QProcess::Running);
            },
            60000);
        return QString::fromLatin1(process_.readLine()).trimmed();
    }

    QProcess process_;
};

class PreviewLife : public SaverRun, public ::testing::WithParamInterface<LifeCase> {
  protected:
    static void TearDownTestSuite() { apptest::SharedDisplay::Release(); }

    void SetUp() override {
        QStringList tools = apptest::ToolsFor(GetParam().manager);
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool.toStdString() << " missing";
        QProcess probe;
        probe.start(DialogProgram::Python(), {"-c", "import tkinter, Xlib"});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "python3-tk or python3-xlib missing";
        std::string failed;
        managed_ = apptest::SharedDisplay::Get(QSize(1024, 768), GetParam().manager, failed);
        ASSERT_NE(managed_, nullptr) << failed;
        display_ = managed_->Name();
        SaverRun::SetUp();
    }

    void TearDown() override {
        for (auto& preview : previews_)
            if (preview->state() != QProcess::NotRunning) {
                preview->kill();
                preview->waitForFinished(5000);
            }
        SaverRun::TearDown();
        // The next case wants the display with its window manager.
        if (GetParam().life == Life::kUnmappedWithTheManagerGone) apptest::SharedDisplay::Release();
    }

    // A preview of its own in the box, beside the fixture's one.
    QProcess& StartAnother(xcb_window_t box) {
        previews_.push_back(std::make_unique<QProcess>());
        QProcessEnvironment env = apptest::SaverProcessEnvironment(dir_.path());
        env.insert("DISPLAY", display_);
        EXPECT_TRUE(apptest::StartProgram(*previews_.back(), env, {"/p", QString::number(box)}));
        return *previews_.back();
    }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
            conn_.get(), xcb_get_window_attributes(conn_.get(), window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return viewable;
    }

    // The preview listens to its box: it claimed it.
    bool Claimed(xcb_window_t box) { return !managed_->Property(box, "_QUORELSS_PREVIEW").empty(); }

    // A window on the screen draws a picture that changes, as far as
    // `process` runs.
    bool Draws(QProcess& process, xcb_window_t box) {
        QElapsedTimer t;
        t.start();
        std::vector<std::uint8_t> first;
        while (t.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForFinished(300);
            std::vector<std::uint8_t> now = Grab(box, kWidth, kHeight);
            if (!NotAllBlack(now)) continue;
            if (first.empty())
                first = std::move(now);
            else if (now != first)
                return true;
        }
        return false;
    }

    // Ends within the time, with code 0; the time it took is printed.
    void ExpectEnds(QProcess& process, const QElapsedTimer& since) {
        ASSERT_TRUE(process.waitForFinished(30000)) << "the preview went on running";
        std::printf("[ preview ] %s: ended %lld ms after\n", CaseName(GetParam()).c_str(),
                    static_cast<long long>(since.elapsed()));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    bool Managed() const { return GetParam().manager != apptest::WindowManager::kNone; }

    // The dialog is on the screen, in the window manager's hands.
    bool Shown(const DialogProgram& dialog) {
        return Viewable(dialog.box) && (!Managed() || !managed_->Property(dialog.top, "WM_STATE").empty());
    }

    // In a frame other than the one it had when first asked.
    bool NewlyFramed(const DialogProgram& dialog) {
        const xcb_window_t frame = managed_->TopOf(dialog.top);
        if (firstFrame_ == XCB_NONE) firstFrame_ = frame;
        return frame != firstFrame_ && frame != dialog.top;
    }

    static constexpr int kWidth = 320, kHeight = 240;
    apptest::ManagedDisplay* managed_ = nullptr;
    std::vector<std::unique_ptr<QProcess>> previews_;
    xcb_window_t firstFrame_ = XCB_NONE;
};

TEST_P(PreviewLife, LastsAsLongAsItsDialogHoldsIt) {
    const Toolkit toolkit = GetParam().toolkit;
    DialogProgram dialog;
    QElapsedTimer since;
    switch (GetParam().life) {
    case Life::kShownLate: {
        // Three dialogs built at once, shown 3, 6 and 10 s after their
        // previews started.
        DialogProgram later[3];
        const int seconds[3] = {3, 6, 10};
        std::vector<QProcess*> previews;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(later[i].Start(display_, toolkit, {"--show-after", QString::number(seconds[i])}));
            previews.push_back(&StartAnother(later[i].box));
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(later[i]); }, 60000)) << "dialog " << i;
            // A preview that took the late dialog for a withdrawn one ends
            // as soon as it judges it, well within this wait.
            EXPECT_FALSE(previews[i]->waitForFinished(3000))
                << "the preview of the dialog shown after " << seconds[i] << " s ended";
        }
        return;
    }
    case Life::kMinimisedAtTheStart:
        ASSERT_TRUE(dialog.Start(display_, toolkit, {"--iconic"}));
        ASSERT_TRUE(apptest::WaitUntil([&] { return !managed_->Property(dialog.top, "WM_STATE").empty() || !Managed(); }, 30000));
        Start({"/p", QString::number(dialog.box)});
        ASSERT_TRUE(apptest::WaitUntil([&] { return Claimed(dialog.box); }, 60000)) << "the preview never listened";
        ASSERT_TRUE(dialog.Do("show"));
        ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(dialog); }, 30000)) << "the dialog was not restored";
        EXPECT_TRUE(Draws(process_, dialog.box)) << "the restored dialog's preview ended";
        return;
    case Life::kMinimisedAndWithdrawnBeforeTheStart:
        ASSERT_TRUE(dialog.Start(display_, toolkit, {}));
        ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(dialog); }, 30000));
        ASSERT_TRUE(dialog.Do("iconify"));
        ASSERT_TRUE(apptest::WaitUntil([&] { return !Viewable(dialog.box); }, 30000));
        ASSERT_TRUE(dialog.Do("withdraw"));
        // The window manager let it go.
        ASSERT_TRUE(apptest::WaitUntil(
            [&] {
                const std::vector<std::uint32_t> list = managed_->Property(managed_->Root(), "_NET_CLIENT_LIST");
                return std::find(list.begin(), list.end(), dialog.top) == list.end();
            },
            30000));
        since.start();
        Start({"/p", QString::number(dialog.box)});
        ExpectEnds(process_, since);
        return;
    case Life::kClosedAtOnce:
        // Opened, and closed as soon as its preview started.
        ASSERT_TRUE(dialog.Start(display_, toolkit, {}));
        Start({"/p", QString::number(dialog.box)});
        since.start();
        ASSERT_TRUE(dialog.Do("destroy"));
        ExpectEnds(process_, since);
        return;
    case Life::kWithdrawnAsItStarts:
        // Shown, and withdrawn as soon as its preview started, mostly before
        // the preview first looks at it: the window manager's mark on it
        // tells it from a dialog not yet shown.
        ASSERT_TRUE(dialog.Start(display_, toolkit, {}));
        ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(dialog); }, 30000));
        Start({"/p", QString::number(dialog.box)});
        since.start();
        ASSERT_TRUE(dialog.Do("withdraw"));
        ExpectEnds(process_, since);
        return;
    case Life::kNewerPreviewClaimsLast: {
        // Two previews launched at once in one box, the older one held back
        // (as a busy machine may) until the newer one draws: the newer
        // holds the box, whichever claims it last.
        ASSERT_TRUE(dialog.Start(display_, toolkit, {}));
        ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(dialog); }, 30000));
        Start({"/p", QString::number(dialog.box)});
        const pid_t older = pid_t(process_.processId());
        ASSERT_EQ(::kill(older, SIGSTOP), 0);
        QProcess& newer = StartAnother(dialog.box);
        ASSERT_TRUE(Draws(newer, dialog.box)) << "the newer preview did not draw";
        since.start();
        ASSERT_EQ(::kill(older, SIGCONT), 0);
        ExpectEnds(process_, since);
        EXPECT_TRUE(Draws(newer, dialog.box)) << "the newer preview ended";
        return;
    }
    default:
        break;
    }
    ASSERT_TRUE(dialog.Start(display_, toolkit, {}));
    ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(dialog); }, 30000));
    Start({"/p", QString::number(dialog.box)});
    ASSERT_TRUE(Draws(process_, dialog.box)) << "the preview did not draw";
    switch (GetParam().life) {
    case Life::kManagerRestarted:
        NewlyFramed(dialog);
        ASSERT_TRUE(managed_->RestartManager()) << "the window manager was not restarted";
        // Framed anew and drawing: the preview went on over the restart.
        ASSERT_TRUE(apptest::WaitUntil([&] { return Shown(dialog) && NewlyFramed(dialog); }, 60000))
            << "the restarted window manager did not frame the dialog again";
        EXPECT_TRUE(Draws(process_, dialog.box)) << "the preview ended with the restart";
        return;
    case Life::kUnmapped:
        since.start();
        // Plainly, as an older program does (no word to the window manager).
        xcb_unmap_window(conn_.get(), dialog.top);
        xcb_flush(conn_.get());
        ExpectEnds(process_, since);
        return;
    case Life::kUnmappedWithTheManagerGone:
        // The window manager ends for good, leaving its WM_STATE on the
        // dialog, which goes on drawing on the root; then a plain unmap is
        // the program's withdrawal, as without a window manager at all.
        ASSERT_TRUE(managed_->StopManager()) << "the window manager did not end";
        ASSERT_TRUE(apptest::WaitUntil(
            [&] { return Viewable(dialog.box) && managed_->TopOf(dialog.top) == dialog.top; }, 30000))
            << "the window manager did not let the dialog go onto the root";
        ASSERT_TRUE(Draws(process_, dialog.box)) << "the preview ended with the window manager";
        since.start();
        xcb_unmap_window(conn_.get(), dialog.top);
        xcb_flush(conn_.get());
        ExpectEnds(process_, since);
        return;
    case Life::kWithdrawn:
        since.start();
        ASSERT_TRUE(dialog.Do("withdraw"));
        ExpectEnds(process_, since);
        return;
    case Life::kQuit:
        since.start();
        dialog.Quit();
        ExpectEnds(process_, since);
        return;
    case Life::kSecondPreview: {
        QProcess& second = StartAnother(dialog.box);
        since.start();
        ExpectEnds(process_, since);
        EXPECT_TRUE(Draws(second, dialog.box)) << "the newer preview did not draw";
        return;
    }
    default:
        return;
    }
}

std::vector<LifeCase> LifeCases() {
    using apptest::WindowManager;
    std::vector<LifeCase> cases;
    for (WindowManager manager : {WindowManager::kOpenbox, WindowManager::kI3, WindowManager::kNone})
        for (Toolkit toolkit : {Toolkit::kTk, Toolkit::kXlib}) {
            for (Life life : {Life::kShownLate, Life::kMinimisedAtTheStart, Life::kUnmapped, Life::kWithdrawn,
                              Life::kClosedAtOnce, Life::kQuit, Life::kSecondPreview, Life::kNewerPreviewClaimsLast})
                cases.push_back({manager, toolkit, life});
            if (manager == WindowManager::kNone) continue;
            // Without a window manager a dialog withdrawn before the preview
            // first looks bears no mark of having been shown: its preview
            // waits as for one not yet shown.
            for (Life life : {Life::kManagerRestarted, Life::kUnmappedWithTheManagerGone, Life::kWithdrawnAsItStarts})
                cases.push_back({manager, toolkit, life});
        }
    for (Toolkit toolkit : {Toolkit::kTk, Toolkit::kXlib}) {
        // Fluxbox leaves WM_STATE Iconic on a minimised dialog it lets go,
        // and takes the WM_STATE off a dialog withdrawn on the screen.
        cases.push_back({WindowManager::kFluxbox, toolkit, Life::kMinimisedAndWithdrawnBeforeTheStart});
        cases.push_back({WindowManager::kFluxbox, toolkit, Life::kWithdrawnAsItStarts});
        for (WindowManager manager : {WindowManager::kFluxbox, WindowManager::kXfwm4})
            cases.push_back({manager, toolkit, Life::kManagerRestarted});
    }
    std::stable_sort(cases.begin(), cases.end(),
                     [](const LifeCase& a, const LifeCase& b) { return a.manager < b.manager; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Desktops, PreviewLife, ::testing::ValuesIn(LifeCases()), ByCaseName());

// Thirty effects in a row, as a user pressing Down sees them: none of the
// screens may be mostly the flat background colour. Random cells hang over
// the picture's edges, and what lies beyond them must be folded back in.
TEST_F(SaverRun, ThirtyEffectsShowThePictureNotTheBackground) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    const int w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    Start({"/s"});
    ASSERT_TRUE(WaitForChangingFrames(screen_->root, w, h, 60000));
    const QString shots = qEnvironmentVariable("QSS_SHOTS_DIR");
    std::vector<double> shares;
    std::vector<std::uint8_t> before = Grab(screen_->root, w, h);
    for (int effect = 0; effect < 30 && process_.state() == QProcess::Running; ++effect) {
        Xdotool({"key", "Down"});
        // The new effect is on the screen once the screen changed; a busy
        // machine only makes that take longer.
        std::vector<std::uint8_t> now = WaitForOtherScreen(before, w, h, 90000);
        ASSERT_FALSE(now.empty()) << "effect " << effect;
        const double share = BackgroundShare(now);
        shares.push_back(share);
        if (!shots.isEmpty())
            ToImage(now, w, h).save(
                QStringLiteral("%1/effect-%2.png").arg(shots).arg(effect, 2, 10, QChar('0')));
        before = std::move(now);
    }
    ASSERT_EQ(process_.state(), QProcess::Running);
    ASSERT_EQ(shares.size(), 30u);
    for (std::size_t i = 0; i < shares.size(); ++i)
        EXPECT_LT(shares[i], 0.05) << "effect " << i << ": " << int(shares[i] * 100) << "% background";
    Xdotool({"key", "q"});
    EXPECT_TRUE(Finished(30000));
}

// The rooms key turns rooms on in the real saver on X11: the rooms' context
// comes up there as it does offscreen, so nothing says rooms cannot be drawn.
TEST_F(SaverRun, RoomsKeyDrawsRoomsOnTheDisplay) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    errorLines_ = true;
    Start({"/s"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 30000));
    Xdotool({"key", "F5"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 30000));
    Xdotool({"key", "q"});
    ASSERT_TRUE(Finished(30000));
    const QString errors = QString::fromLocal8Bit(process_.readAllStandardError());
    EXPECT_FALSE(errors.contains("cannot be drawn")) << errors.toStdString();
}

// Rooms brought up by F5 load the OpenGL driver off the window's thread,
// and the driver's rendering threads, which every room the window paints
// waits on, run at the window's priority: of the saver's threads only the
// show's worker and its pool (QSS_THREADS of them) run lower.
TEST_F(SaverRun, TheRoomsDriversThreadsRunAtTheWindowsPriority) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    constexpr int kBackgroundNice = 10, kThreads = 2;
    extraEnv_.insert("QSS_THREADS", QString::number(kThreads));
    Start({"/s"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 30000));
    Xdotool({"key", "F5"});
    // Mesa's software driver names its rendering threads.
    const auto isDriverThread = [](const ThreadOfProcess& t) { return t.name.rfind("llvmpipe", 0) == 0; };
    std::vector<ThreadOfProcess> threads;
    const bool driverUp = apptest::WaitUntil(
        [&] {
            threads = ThreadsOf(process_.processId());
            return std::any_of(threads.begin(), threads.end(), isDriverThread);
        },
        60000);
    if (!driverUp) GTEST_SKIP() << "the OpenGL driver here starts no rendering threads of its own";
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 30000));
    threads = ThreadsOf(process_.processId());
    int background = 0;
    std::string names;
    for (const ThreadOfProcess& t : threads) {
        if (isDriverThread(t)) {
            EXPECT_EQ(t.nice, 0) << t.name;
        }
        if (t.nice == kBackgroundNice) {
            ++background;
            names += " " + t.name;
        }
    }
    EXPECT_EQ(background, kThreads) << "threads below the window's priority besides the worker and its pool:"
                                    << names;
    Xdotool({"key", "q"});
    ASSERT_TRUE(Finished(30000));
}

// X while the rooms' OpenGL driver is being brought up (F5 just before):
// the driver's thread is inside glXChooseFBConfig, on the display's
// connection, when the saver ends. The end leaves that connection to the
// process's end and ends cleanly: exit code 0, no signal.
TEST_F(SaverRun, XWhileTheRoomsDriverComesUpEndsCleanly) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    const QString marker = dir_.path() + "/driver-held";
    extraEnv_.insert("LD_PRELOAD", QStringLiteral(QSS_GL_HOLD_SHIM));
    extraEnv_.insert("QSS_TEST_GL_HOLD", marker);
    // The sanitizer's runtime need not come first in a sanitized build; the
    // other options are those of every saver these tests start.
    const QString asan = apptest::SaverProcessEnvironment(dir_.path()).value("ASAN_OPTIONS");
    extraEnv_.insert("ASAN_OPTIONS", asan + ":verify_asan_link_order=0");
    // The show is under way once the window has painted a few times.
    const QString paints = dir_.path() + "/paints.txt";
    extraEnv_.insert("QSS_PAINT_LOG", paints);
    Start({"/s"});
    const auto painted = [&] {
        QFile log(paints);
        return log.open(QIODevice::ReadOnly) && log.readAll().count('\n') >= 3;
    };
    ASSERT_TRUE(
        apptest::WaitUntil([&] { return painted() || process_.state() != QProcess::Running; }, 120000) &&
        painted())
        << "the show did not start";
    Xdotool({"key", "F5"});
    const bool comingUp = apptest::WaitUntil(
        [&] { return QFile::exists(marker) || process_.state() != QProcess::Running; }, 60000);
    ASSERT_TRUE(comingUp && QFile::exists(marker))
        << "the rooms' driver was not brought up off the window's thread";
    Xdotool({"key", "x"});
    ASSERT_TRUE(Finished(30000)) << "the saver waited for its driver's bring-up";
    EXPECT_TRUE(EndedCleanly());
}

// The field of a process's /proc stat line that comes `after` places after
// its name (0: its state, 1: its parent); empty when there is no process.
QByteArray ProcessStatField(qint64 pid, int after) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return after < fields.size() ? fields[after] : QByteArray();
}

// The processes a process started and that are still there.
std::vector<pid_t> ChildrenOf(qint64 pid) {
    std::vector<pid_t> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (number && ProcessStatField(id, 1).toLongLong() == pid) children.push_back(pid_t(id));
    }
    return children;
}

// A process is gone once nothing but its exit status is left of it.
bool ProcessGone(pid_t pid) {
    const QByteArray state = ProcessStatField(pid, 0);
    return state.isEmpty() || state == "Z" || state == "X";
}

// The saver ended while a large picture is read at the background's
// priority, on one core that two busy loops of normal priority keep busy:
// its reading threads get that core now and then only, and the last of them
// to die would tear the whole address space down at that pace. The process
// is gone soon after the close all the same, with exit code 0, and leaves
// nothing it started behind (a host that reaps only the saver would keep a
// process left there for ever).
TEST_F(SaverRun, ClosedDuringALargeReadOnABusyCoreItsProcessGoesSoonAfter) {
    // The only picture of the show: 24 megapixels in a PNG, which takes the
    // background's share of a busy core seconds to read.
    const QString images = dir_.path() + "/share/QuorelSS/Images";
    for (const QString& name : QDir(images).entryList(QDir::Files))
        QFile::remove(images + "/" + name);
    QImage picture(6000, 4000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* row = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            row[x] = std::uint8_t((x * 7 + y * 13 + (x * y >> 5)) & 255);
    }
    ASSERT_TRUE(picture.save(images + "/large.png", "PNG", 0));
    // The saver and its busy neighbours on the last core the test may use,
    // with two threads for its hot loops.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int core = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) core = c;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<QProcess>());
        busy.back()->start("sh", {"-c", "while :; do :; done"});
    }
    extraEnv_.insert("QSS_THREADS", "2");
    const QString paints = dir_.path() + "/paints.txt";
    extraEnv_.insert("QSS_PAINT_LOG", paints);
    Start({"/s"});
    ::sched_setaffinity(0, sizeof allowed, &allowed);
    const auto stopBusy = [&busy] {
        for (auto& loop : busy) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    };
    // The read is under way once the window has painted and a thread of
    // the background's priority is at work.
    constexpr int kBackgroundNice = 10;
    const auto reading = [&] {
        if (!QFile::exists(paints)) return false;
        const std::vector<ThreadOfProcess> threads = ThreadsOf(process_.processId());
        return std::any_of(threads.begin(), threads.end(), [](const ThreadOfProcess& t) {
            return t.nice == kBackgroundNice && t.state == 'R';
        });
    };
    const bool underWay =
        apptest::WaitUntil([&] { return reading() || process_.state() != QProcess::Running; }, 120000) &&
        process_.state() == QProcess::Running;
    if (!underWay) stopBusy();
    ASSERT_TRUE(underWay) << "the picture's read never began";
    const std::vector<pid_t> children = ChildrenOf(process_.processId());
    QElapsedTimer sinceClose;
    sinceClose.start();
    ASSERT_EQ(::kill(pid_t(process_.processId()), SIGTERM), 0);
    // A generous deadline, which only a saver held by its reading threads
    // misses; the goal, within a second of the window, is the measures'.
    const bool ended = Finished(60000);
    const qint64 took = sinceClose.elapsed();
    stopBusy();
    ASSERT_TRUE(ended) << "the saver outlived its close by a minute";
    EXPECT_LT(took, 10000) << "the saver's process outlived its close by " << took << " ms";
    EXPECT_TRUE(EndedCleanly());
    EXPECT_TRUE(children.empty()) << "the saver started " << children.size() << " process(es) that outlive it";
    for (const pid_t child : children)
        EXPECT_TRUE(apptest::WaitUntil([&] { return ProcessGone(child); }, 30000))
            << "the saver's child " << child << " outlived it";
}

// The window leaves the screen while the desktop is taken in place of a
// picture that is gone (Right with the picture folder removed). The keyboard
// stays the saver's: afterwards its window has the focus, and a key pressed
// while it was away still ends it.
class SaverCapture : public SaverRun {
  protected:
    void StartWithoutPictures() {
        process_.setProcessEnvironment(apptest::SaverProcessEnvironment(dir_.path()));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QSS_SAVER_EXE), {"/s"});
        ASSERT_TRUE(process_.waitForStarted(5000));
        ASSERT_TRUE(
            WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 60000));
        ASSERT_TRUE(QDir(dir_.path() + "/share/QuorelSS/Images").removeRecursively());
    }

    // Whether a window stands on the screen (the saver's full-screen one;
    // there is no window manager).
    bool WindowShown() {
        xcb_connection_t* c = conn_.get();
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen_->root), nullptr);
        if (!tree) return false;
        bool shown = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
        }
        std::free(tree);
        return shown;
    }

    // Waits until the window is shown (or not); false when that did not
    // come within a minute or the saver ended.
    bool WaitUntilShown(bool shown) {
        QElapsedTimer waited;
        waited.start();
        while (WindowShown() != shown) {
            if (waited.elapsed() > 60000 || process_.state() != QProcess::Running) return false;
            QThread::yieldCurrentThread();
        }
        return true;
    }

    // The window that has the keyboard focus.
    xcb_window_t Focus() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr);
        const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        std::free(reply);
        return focus;
    }
};

TEST_F(SaverCapture, TheWindowHasTheKeyboardAfterADesktopCapture) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    StartWithoutPictures();
    Xdotool({"key", "Right"});
    ASSERT_TRUE(WaitUntilShown(false)) << "the window did not leave for the capture";
    ASSERT_TRUE(WaitUntilShown(true)) << "the window did not come back";
    // Back on the screen, the window takes the focus from the root.
    QElapsedTimer waited;
    waited.start();
    while ((Focus() == screen_->root || Focus() <= 1) && waited.elapsed() < 30000)
        process_.waitForFinished(20);
    EXPECT_NE(Focus(), screen_->root);
    Xdotool({"key", "q"});
    ASSERT_TRUE(Finished(30000));
    EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(SaverCapture, AKeyPressedWhileTheWindowIsAwayEndsIt) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    StartWithoutPictures();
    Xdotool({"key", "Right"});
    ASSERT_TRUE(WaitUntilShown(false)) << "the window did not leave for the capture";
    Xdotool({"key", "q"});
    ASSERT_TRUE(Finished(30000));
    EXPECT_EQ(process_.exitCode(), 0);
}

class PreviewWithoutWindow : public SaverRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(PreviewWithoutWindow, ExitsAtOnce) {
    errorLines_ = true;
    const QString id = QString::fromLatin1(GetParam());
    Start({"/p", id});
    ASSERT_TRUE(Finished(15000));
    EXPECT_TRUE(EndedCleanly());
    // A number that names no window is said on one line; no number at all
    // (or 0) is no preview request, and ends quietly.
    const QStringList lines = QString::fromLocal8Bit(process_.readAllStandardError())
                                  .split('\n', Qt::SkipEmptyParts)
                                  .filter("names no window");
    if (id.toUInt() != 0) {
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(id)) << lines[0].toStdString();
    } else {
        EXPECT_TRUE(lines.isEmpty());
    }
}
INSTANTIATE_TEST_SUITE_P(Ids, PreviewWithoutWindow, ::testing::Values("0", "99999999", ""));

// A run whose exit-time saves are looked at. The saver starts its effect
// options from the defaults and writes them back at exit, so a stored block
// of other values shows whether that save happened.
class SaverExitSaves : public SaverRun {
  protected:
    void TearDown() override {
        SaverRun::TearDown();
        env_.Restore();
    }

    // Stores the block of other values where the saver keeps its settings
    // (the test reads and writes the saver's registry files there).
    void StoreOtherOptions() {
        env_.SetFolders(dir_.path());
        std::vector<std::uint8_t> stored(QexOptsLayout::kSize, 0);
        stored[0] = 2;
        stored[20] = 0x77;
        ASSERT_TRUE(RegistryStore::WriteBinary(kProgramKey, "QexOpts", stored));
    }

    // The saver's exit wrote its defaults over the stored block.
    void ExpectTheExitSaves() {
        std::vector<std::uint8_t> written, defaults(QexOptsLayout::kSize, 0);
        TAppSettings::SetQexOptsDefaults(defaults.data());
        ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "QexOpts", written));
        EXPECT_EQ(written, defaults);
    }

    apptest::SavedEnvironment env_;
};

// The system ending the saver (a screen locker's SIGTERM, an interrupt, the
// session's hang-up) closes it as a closing key does: exit code 0 and the
// exit-time saves made.
class SaverSignal : public SaverExitSaves, public ::testing::WithParamInterface<int> {};

TEST_P(SaverSignal, ClosesAsAKeyDoesAndMakesTheExitSaves) {
    ASSERT_NO_FATAL_FAILURE(StoreOtherOptions());
    Start({"/s"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 60000));
    ASSERT_EQ(::kill(pid_t(process_.processId()), GetParam()), 0);
    ASSERT_TRUE(Finished(60000));
    EXPECT_TRUE(EndedCleanly());
    ExpectTheExitSaves();
}
// The configuration window opened over the show (C) runs a loop of its own:
// the system's signal ends the saver from there too.
TEST_F(SaverRun, TheSystemsSignalEndsTheSaverWithItsConfigurationWindowOpen) {
    if (!HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    Start({"/s"});
    ASSERT_TRUE(
        WaitForChangingFrames(screen_->root, screen_->width_in_pixels, screen_->height_in_pixels, 60000));
    Xdotool({"key", "c"});
    const QString title = QStringLiteral("^%1$").arg(apptest::kConfigTitle);
    ASSERT_TRUE(apptest::WaitUntil(
        [&] {
            return !apptest::Xdotool({"search", "--onlyvisible", "--name", title}).isEmpty();
        },
        60000))
        << "the configuration window did not open";
    ASSERT_EQ(::kill(pid_t(process_.processId()), SIGTERM), 0);
    ASSERT_TRUE(Finished(30000)) << "the configuration window kept the saver running";
    EXPECT_TRUE(EndedCleanly());
}

INSTANTIATE_TEST_SUITE_P(Signals, SaverSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "Term"
                                                : info.param == SIGINT ? "Interrupt"
                                                                       : "HangUp");
                         });

// The show's first picture is a named pipe nobody writes to. The readers
// read only regular files, so the pipe is looked at and let go at once,
// never waited for (a read held that way would stand still, deaf to the stop
// flag). The saver is armed by its first paint all the same, and a closing
// key, the system's signal or the preview's window going ends it at once
// with its exit-time saves made (the option block stored with other values
// is written back as the saver's defaults).
enum class HeldEnd { kKeyQ, kKeyX, kTerminate, kPreviewGone };

using HeldEndCase = NamedCase<HeldEnd>;

class SaverPipedPicture : public SaverExitSaves, public ::testing::WithParamInterface<HeldEndCase> {
  protected:
    void SetUp() override {
        SaverExitSaves::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const QString images = dir_.path() + "/share/QuorelSS/Images";
        ASSERT_TRUE(QDir(images).removeRecursively() && QDir().mkpath(images));
        pipe_ = (images + "/held.jpg").toStdString();
        ASSERT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
        // Told when the saver closes the pipe it opened to read.
        watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch_, 0);
        ASSERT_GE(::inotify_add_watch(watch_, pipe_.c_str(), IN_CLOSE_NOWRITE), 0);
        StoreOtherOptions();
    }
    void TearDown() override {
        SaverExitSaves::TearDown();
        if (watch_ >= 0) ::close(watch_);
    }

    // True once the saver has opened the pipe to read its picture and
    // closed it again.
    bool WaitUntilLetGo() {
        QElapsedTimer waited;
        waited.start();
        alignas(inotify_event) char events[4096];
        while (waited.elapsed() < 60000 && process_.state() == QProcess::Running) {
            if (::read(watch_, events, sizeof events) > 0) return true;
            process_.waitForFinished(20);
        }
        return false;
    }

    std::string pipe_;
    int watch_ = -1;
};

TEST_P(SaverPipedPicture, EndsAtOnceWithTheSavesMade) {
    const HeldEnd how = GetParam().what;
    if ((how == HeldEnd::kKeyQ || how == HeldEnd::kKeyX) && !HaveXdotool()) GTEST_SKIP() << "xdotool missing";
    xcb_window_t host = XCB_NONE;
    if (how == HeldEnd::kPreviewGone) {
        host = ShowWindow(screen_->root, QRect(10, 10, 320, 240), screen_->black_pixel);
        Start({"/p", QString::number(host)});
    } else {
        Start({"/s"});
    }
    ASSERT_TRUE(WaitUntilLetGo()) << "the saver never let its picture go";
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    switch (how) {
    case HeldEnd::kKeyQ:
        Xdotool({"key", "q"});
        break;
    case HeldEnd::kKeyX:
        Xdotool({"key", "x"});
        break;
    case HeldEnd::kTerminate:
        ASSERT_EQ(::kill(pid_t(process_.processId()), SIGTERM), 0);
        break;
    case HeldEnd::kPreviewGone:
        xcb_destroy_window(conn_.get(), host);
        xcb_flush(conn_.get());
        break;
    }
    // Well within a second when nothing else runs; a loaded machine only
    // makes it take longer.
    ASSERT_TRUE(Finished(30000)) << "the saver waited for its read";
    std::printf("[ piped picture ] %s: ended %lld ms after it was asked\n", GetParam().name,
                static_cast<long long>(sinceAsked.elapsed()));
    EXPECT_TRUE(EndedCleanly());
    ExpectTheExitSaves();
}

INSTANTIATE_TEST_SUITE_P(Ends, SaverPipedPicture,
                         ::testing::Values(HeldEndCase{"KeyQ", HeldEnd::kKeyQ},
                                           HeldEndCase{"KeyX", HeldEnd::kKeyX},
                                           HeldEndCase{"Terminate", HeldEnd::kTerminate},
                                           HeldEndCase{"PreviewWindowGone", HeldEnd::kPreviewGone}),
                         ByCaseName());

} // namespace
