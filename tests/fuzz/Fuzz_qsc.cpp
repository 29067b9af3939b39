// Fuzz target: the script (.qsc) reader and the player's steps. A script
// that opens is played over an effect on show, step by step, until its
// track ends or for a bounded number of steps; every step's work (blocks
// read, tile frames moved and rendered) must stay inside the file and the
// view. Scripts have no writer, so there is no round trip to check.
#include "FuzzData.h"

#include "ScriptTestSupport.h"

#include "data/TScrPlayer.h"

#include <memory>

namespace {

constexpr int kFrameWidth = 64, kFrameHeight = 48;
// A script plays one step a tick; this many cover every stored step count
// the seeds hold, and bound a run.
constexpr int kStepLimit = 2000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TEngine& engine = FuzzData::Engine();
    static BrvImgUt::TDibImg picture;
    static const bool ready = [&] {
        engine.tempFolder = FuzzData::Root() + "/tmp/";
        QDir().mkpath(QString::fromStdString(engine.tempFolder));
        engine.animationPeriod = 250;
        engine.roamingSwitch = 0;
        return picture.Create(kFrameWidth, kFrameHeight, 0, 0);
    }();
    // Each input starts from the same effect: what a script moved stays out
    // of the next run.
    if (!ready || !scrtest::ShowIdentityEffect(engine, picture)) return 0;
    const std::string path = FuzzData::Root() + "/show.qsc";
    if (!FuzzInput::Store(path, data, size)) return 0;
    // The player keeps the newer of a script and its copy in the user's
    // scripts folder: no copy of an earlier input may stand in.
    QDir(QString::fromStdString(engine.userFolder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(engine.userFolder));
    TScrPlayer player(&engine, nullptr);
    if (!player.OpenScript(path) || !player.SelectTrack(0)) return 0;
    short code = 0;
    for (int step = 0; step < kStepLimit && player.Step(&code); ++step) {
    }
    return 0;
}
