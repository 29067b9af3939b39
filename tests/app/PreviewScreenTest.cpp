// A preview whose host lives on a screen of its display other than the
// first (DISPLAY=":n.1", one server driving two screens) follows its host
// there as on the first: the host's program withdrawing its top window, with
// its word sent to that screen's root, ends the preview.
#include "AppTestEnv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <xcb/xcb.h>

namespace {
namespace screens {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

class PreviewOnAScreen : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        // One server, two screens; it writes the display's number out.
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24",
                               "-screen", "1", "640x480x24"});
        if (!server_.waitForStarted(10000)) GTEST_SKIP() << "Xvfb missing";
        QByteArray number;
        apptest::WaitUntil(
            [&] {
                server_.waitForReadyRead(100);
                number += server_.readAllStandardOutput();
                return number.contains('\n') || server_.state() == QProcess::NotRunning;
            },
            30000);
        ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
        display_ = ":" + QString::fromLatin1(number.trimmed()) + "." + QString::number(GetParam());
        int screenNumber = 0;
        conn_.reset(xcb_connect(display_.toLatin1().constData(), &screenNumber));
        ASSERT_FALSE(xcb_connection_has_error(conn_.get()));
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(conn_.get()));
        for (int i = 0; i < screenNumber && screen.rem; ++i)
            xcb_screen_next(&screen);
        ASSERT_TRUE(screen.rem) << "no screen " << screenNumber;
        root_ = screen.data->root;
        visual_ = screen.data->root_visual;
    }

    void TearDown() override {
        if (preview_.state() != QProcess::NotRunning) {
            preview_.kill();
            preview_.waitForFinished(5000);
        }
        conn_.reset();
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }

    xcb_window_t Show(xcb_window_t parent, int x, int y, int width, int height) {
        const xcb_window_t window = xcb_generate_id(conn_.get());
        xcb_create_window(conn_.get(), XCB_COPY_FROM_PARENT, window, parent, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, 0,
                          nullptr);
        xcb_map_window(conn_.get(), window);
        Sync();
        return window;
    }

    void Sync() {
        std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
    }

    // The preview has claimed its host: it listens to it.
    bool Claimed(xcb_window_t host) {
        xcb_connection_t* c = conn_.get();
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 17, "_QUORELSS_PREVIEW"), nullptr);
        if (!atom) return false;
        xcb_get_property_reply_t* p =
            xcb_get_property_reply(c, xcb_get_property(c, 0, host, atom->atom, XCB_ATOM_ANY, 0, 4), nullptr);
        const bool claimed = p && p->type != XCB_NONE;
        std::free(p);
        std::free(atom);
        return claimed;
    }

    // As a program withdraws its window (ICCCM 4.1.4): unmapped, and its
    // word sent to its screen's root.
    void Withdraw(xcb_window_t window) {
        xcb_unmap_window(conn_.get(), window);
        xcb_unmap_notify_event_t word{};
        word.response_type = XCB_UNMAP_NOTIFY;
        word.event = root_;
        word.window = window;
        xcb_send_event(conn_.get(), 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&word));
        Sync();
    }

    QTemporaryDir dir_;
    QProcess server_;
    QProcess preview_;
    QString display_;
    std::unique_ptr<xcb_connection_t, XcbDisconnect> conn_;
    xcb_window_t root_ = XCB_NONE;
    xcb_visualid_t visual_ = 0;
};

// On whichever screen DISPLAY names, the watch listens on that screen's
// root: a host withdrawn there by its program ends its preview.
TEST_P(PreviewOnAScreen, EndsWhenItsProgramWithdrawsTheHost) {
    const xcb_window_t dialog = Show(root_, 20, 20, 400, 300);
    const xcb_window_t host = Show(dialog, 40, 30, 320, 240);
    QProcessEnvironment env = apptest::SaverProcessEnvironment(dir_.path());
    env.insert("DISPLAY", display_);
    ASSERT_TRUE(apptest::StartProgram(preview_, env, {"/p", QString::number(host)}));
    ASSERT_TRUE(apptest::WaitUntil([&] { return Claimed(host) || preview_.state() != QProcess::Running; }, 120000));
    ASSERT_EQ(preview_.state(), QProcess::Running) << "the preview ended before it listened";
    Withdraw(dialog);
    // A generous deadline that only a preview left running misses.
    EXPECT_TRUE(preview_.waitForFinished(60000)) << "the preview outlived its withdrawn host";
}

INSTANTIATE_TEST_SUITE_P(Screens, PreviewOnAScreen, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Screen" + std::to_string(info.param);
                         });

} // namespace screens
} // namespace
