// Fuzz target: the registry blocks through TAppSettings. The input is a list
// of values, each a byte naming a block, a length byte and that many bytes,
// stored in the user's registry file before the settings load. What loaded
// is saved back, and loads again to the same blocks.
#include "FuzzData.h"
#include "RegistryInput.h"

#include "engine/TAppSettings.h"
#include "engine/TOptBlock.h"

#include <QDir>

namespace {

struct Loaded {
    TEngineState engine;
    TOptBlock opt{nullptr};
};

// A settings load as the configuration program makes it (the saver starts
// some blocks from their defaults whatever is stored).
void Load(Loaded& loaded) {
    loaded.engine.editionName = "QuorellaPro";
    loaded.engine.sharedFolder = FuzzData::Root() + "/shared/QuorelSS/";
    loaded.engine.userFolder = FuzzData::Root() + "/user/";
    TAppSettings::Load(loaded.engine, loaded.opt);
}

bool SameBlocks(const Loaded& a, const Loaded& b) {
    return a.opt.quoOpts == b.opt.quoOpts && a.opt.qexOpts == b.opt.qexOpts &&
           a.opt.maskOpts == b.opt.maskOpts && a.opt.roomOpts == b.opt.roomOpts &&
           a.engine.anClOpts == b.engine.anClOpts && a.engine.mirrPrms == b.engine.mirrPrms &&
           a.engine.funlPrms == b.engine.funlPrms;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QDir(QString::fromStdString(FuzzData::Root() + "/config")).removeRecursively();
    RegistryInput::Store(data, size);
    Loaded first;
    Load(first);
    for (std::uint8_t& flag : first.engine.changedFlags)
        flag = 1;
    TAppSettings::SaveOptionBlocks(first.engine, first.opt);
    Loaded again;
    Load(again);
    FuzzData::Require(SameBlocks(first, again));
    return 0;
}
