// A host holds one preview, the last launched: a preview claims its host in
// the host's `_QUORELSS_PREVIEW` property (its process's start and id), and
// what another program left there decides nothing unless it is the claim
// of a newer preview.
#include "AppTestEnv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {
namespace claims {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// What another program wrote in the property before the preview started.
struct LeftCase {
    const char* name;
    xcb_atom_t type; // XCB_NONE: the property's own atom is looked up
    std::uint8_t format;
    std::vector<std::uint32_t> values;
};

void PrintTo(const LeftCase& c, std::ostream* out) { *out << c.name; }

// The process's start in the system's ticks (the 22nd field of its stat).
std::uint64_t StartOf(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    const char* field = line.c_str() + close + 1;
    for (int number = 3; number < 22 && field; ++number)
        field = std::strchr(field + 1, ' ');
    return field ? std::strtoull(field, nullptr, 10) : 0;
}

class PreviewClaim : public testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(apptest::CopyDefaultImages(dir_.path()));
        conn_.reset(xcb_connect(nullptr, nullptr));
        ASSERT_FALSE(xcb_connection_has_error(conn_.get()));
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_.get())).data;
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            conn_.get(), xcb_intern_atom(conn_.get(), 0, 17, "_QUORELSS_PREVIEW"), nullptr);
        ASSERT_NE(atom, nullptr);
        claim_ = atom->atom;
        std::free(atom);
        host_ = xcb_generate_id(conn_.get());
        xcb_create_window(conn_.get(), XCB_COPY_FROM_PARENT, host_, screen_->root, 10, 10, 320, 240, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
        xcb_map_window(conn_.get(), host_);
        Sync();
    }

    void TearDown() override {
        for (auto& preview : previews_) {
            if (preview->state() == QProcess::NotRunning) continue;
            preview->kill();
            preview->waitForFinished(5000);
        }
        if (conn_ && host_ != XCB_NONE) {
            xcb_destroy_window(conn_.get(), host_);
            Sync();
        }
    }

    void Sync() {
        std::free(xcb_get_input_focus_reply(conn_.get(), xcb_get_input_focus(conn_.get()), nullptr));
    }

    QProcess& StartPreview() {
        previews_.push_back(std::make_unique<QProcess>());
        EXPECT_TRUE(apptest::StartProgram(*previews_.back(), apptest::SaverProcessEnvironment(dir_.path()),
                                          {"/p", QString::number(host_)}));
        return *previews_.back();
    }

    // Whether the preview has ended, its end taken in (a process's state
    // changes only while it is waited for).
    static bool Ended(QProcess& preview) {
        preview.waitForFinished(20);
        return preview.state() == QProcess::NotRunning;
    }

    // The pid the host's claim names; 0 without a claim of three values.
    std::uint32_t ClaimedPid() {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            conn_.get(), xcb_get_property(conn_.get(), 0, host_, claim_, XCB_ATOM_CARDINAL, 0, 3), nullptr);
        std::uint32_t pid = 0;
        if (p && p->format == 32 && xcb_get_property_value_length(p) == 12)
            pid = static_cast<const std::uint32_t*>(xcb_get_property_value(p))[2];
        std::free(p);
        return pid;
    }

    // The preview has claimed the host and still runs after its windows
    // were judged (the watch judges them once quiet, well within this).
    bool HoldsTheHost(QProcess& preview) {
        const std::uint32_t pid = std::uint32_t(preview.processId());
        if (!apptest::WaitUntil([&] { return ClaimedPid() == pid || Ended(preview); }, 120000))
            return false;
        return ClaimedPid() == pid && !preview.waitForFinished(3000);
    }

    QTemporaryDir dir_;
    std::unique_ptr<xcb_connection_t, XcbDisconnect> conn_;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t claim_ = XCB_NONE;
    xcb_window_t host_ = XCB_NONE;
    std::vector<std::unique_ptr<QProcess>> previews_;
};

class PreviewClaimLeft : public PreviewClaim, public testing::WithParamInterface<LeftCase> {};

// Whatever another program leaves in the host's claim (not three 32-bit
// numbers, an older claim, a claim naming a process that is not there with
// that start) holds nothing: a preview started there takes its host.
TEST_P(PreviewClaimLeft, ThePreviewTakesTheHost) {
    const LeftCase& c = GetParam();
    const std::size_t width = c.format / 8;
    std::vector<std::uint8_t> bytes(c.values.size() * width);
    for (std::size_t i = 0; i < c.values.size(); ++i)
        std::memcpy(bytes.data() + i * width, &c.values[i], width);
    xcb_change_property(conn_.get(), XCB_PROP_MODE_REPLACE, host_, claim_, c.type, c.format,
                        std::uint32_t(c.values.size()), bytes.data());
    Sync();
    EXPECT_TRUE(HoldsTheHost(StartPreview())) << "the preview gave its host up to what was left there";
}

std::string LeftName(const testing::TestParamInfo<LeftCase>& info) { return info.param.name; }

constexpr std::uint32_t kMost = 0xffffffffu;

INSTANTIATE_TEST_SUITE_P(
    Left, PreviewClaimLeft,
    testing::Values(LeftCase{"TooShort", XCB_ATOM_CARDINAL, 32, {kMost, kMost}},
                    LeftCase{"WrongType", XCB_ATOM_INTEGER, 32, {kMost, kMost, 1}},
                    LeftCase{"BytesNotWords", XCB_ATOM_CARDINAL, 8, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
                    LeftCase{"HalfWords", XCB_ATOM_CARDINAL, 16, {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}},
                    LeftCase{"OlderLonger", XCB_ATOM_CARDINAL, 32, {0, 0, 1, kMost, kMost}},
                    LeftCase{"InitsOlder", XCB_ATOM_CARDINAL, 32, {0, 0, 1}},
                    LeftCase{"NoSuchProcess", XCB_ATOM_CARDINAL, 32, {kMost, kMost, 1}}),
    LeftName);

// Two previews started one after the other in one host: the later holds it
// and the earlier ends, whichever listens first.
TEST_F(PreviewClaim, OfTwoStartedTogetherTheLaterHoldsTheHost) {
    QProcess& earlier = StartPreview();
    QProcess& later = StartPreview();
    ASSERT_TRUE(earlier.waitForFinished(120000)) << "the earlier preview kept its host";
    EXPECT_TRUE(HoldsTheHost(later));
}

// Two previews started within one tick of the system's clock, the later
// with the lower id: the system's ids came round past their highest
// between them, and the later still holds the host. Needs the right to set
// the next id (root); skipped without it.
TEST_F(PreviewClaim, OfTwoStartedInOneTickAsTheIdsComeRoundTheLaterHoldsTheHost) {
    std::ifstream most("/proc/sys/kernel/pid_max");
    long pidMax = 0;
    most >> pidMax;
    for (int attempt = 0; attempt < 20; ++attempt) {
        {
            std::ofstream next("/proc/sys/kernel/ns_last_pid");
            next << pidMax - 2;
            next.flush();
            if (!next) GTEST_SKIP() << "the next process id cannot be set here";
        }
        QProcess& earlier = StartPreview();
        QProcess& later = StartPreview();
        const bool inOneTickComingRound =
            later.processId() < earlier.processId() && StartOf(earlier.processId()) == StartOf(later.processId());
        if (!inOneTickComingRound) {
            for (QProcess* preview : {&earlier, &later}) {
                preview->kill();
                preview->waitForFinished(5000);
            }
            continue;
        }
        ASSERT_TRUE(apptest::WaitUntil([&] { return Ended(earlier) || Ended(later); }, 120000))
            << "both previews kept the host";
        EXPECT_FALSE(Ended(later)) << "the later preview ended, the earlier kept its host";
        return;
    }
    GTEST_SKIP() << "no two previews started in one tick as the ids came round";
}

} // namespace claims
} // namespace
