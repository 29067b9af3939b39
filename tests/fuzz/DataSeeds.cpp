// The data targets' seeds: files the program's own writers make (a new
// configuration, a library with an item of each kind it stores, the
// registry blocks' defaults) and the tests' builders' files from the
// documented layouts (older configuration versions, scripts with every kind
// of event).
#include "DataSeeds.h"

#include "FuzzData.h"
#include "RegistryInput.h"

#include "CfgFileBuilder.h"
#include "ScriptTestSupport.h"

#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "data/TLibItemHead.h"
#include "engine/AnClOptsLayout.h"
#include "engine/FunlPrmsLayout.h"
#include "engine/MaskOptsLayout.h"
#include "engine/MirrPrmsLayout.h"
#include "engine/PattOptsLayout.h"
#include "engine/QexOptsLayout.h"
#include "engine/QuoOptsLayout.h"
#include "engine/RoomOptsLayout.h"
#include "engine/ScrOptsLayout.h"
#include "engine/TAppSettings.h"
#include "engine/TQuoStr.h"

#include <filesystem>

namespace {

using FuzzData::Bytes;

// Makes the folder first, as the file is stored inside it; an existing folder is no error. The
// result counts as 0 or 1 when callers add it up.
bool Put(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(folder);
    return FuzzInput::Store(folder + "/" + name, bytes.data(), bytes.size());
}

// Returns how many seeds were stored, at most five: one from the program's writer and one for each
// of the four listed versions.
int ConfigurationSeeds(TEngine& engine, const std::string& folder) {
    int written = 0;
    TCfgRec record(&engine);
    record.SetNewDefaults();
    // One path uses forward slashes and the other a drive letter with backslashes, so the seed
    // carries both styles.
    record.gallery = {"/pictures/a.jpg", "C:\\Pictures\\b.png"};
    record.scripts = {"/scripts/show.qsc"};
    std::string path = FuzzData::Root() + "/seed.qfg";
    // The writer works on a path, so the record goes to a file under the root first and its bytes
    // are then copied into the seed folder. If writing fails, this seed is left out and the count
    // is one lower.
    if (record.WriteConfigFile(path)) written += Put(folder, "written.qfg", FuzzData::ReadBytes(path));
    for (const int version : {30, 45, 53, 57}) {
        // A fresh builder for each version keeps settings from one round out of the next.
        cfgtest::CfgFileBuilder builder;
        builder.version = version;
        builder.enabledCodes = {10101010, 21202120};
        builder.gallery = {"a.jpg"};
        builder.wanderCodes = {6061, 6062};
        builder.roomIds = {9001};
        builder.scripts = {"s.qsc"};
        builder.surfaces = {1, 2};
        builder.maps = {cfgtest::MapRecord{}};
        written += Put(folder, "v" + std::to_string(version) + ".qfg", builder.Build().bytes);
    }
    return written;
}

int RegistrySeeds(const std::string& folder) {
    // The setters below get a bare pointer without a length, so each block must already have its
    // full layout size. Position ties the two lists together: a block added or moved here needs
    // the same change in the calls, and it also changes the order handed to Encode.
    std::vector<Bytes> blocks = {Bytes(QuoOptsLayout::kSize),  Bytes(QexOptsLayout::kSize),
                                 Bytes(PattOptsLayout::kSize), Bytes(PattOptsLayout::kSize),
                                 Bytes(AnClOptsLayout::kSize), Bytes(MaskOptsLayout::kSize),
                                 Bytes(MirrPrmsLayout::kSize), Bytes(FunlPrmsLayout::kSize),
                                 Bytes(RoomOptsLayout::kSize), Bytes(ScrOptsLayout::kSize)};
    TAppSettings::SetQuoOptsDefaults(blocks[0].data());
    TAppSettings::SetQexOptsDefaults(blocks[1].data());
    TAppSettings::SetPattOptsDefaults(blocks[2].data());
    // The PattOpts layout occurs twice, at indexes 2 and 3, and both blocks get the same defaults.
    TAppSettings::SetPattOptsDefaults(blocks[3].data());
    TAppSettings::SetAnClOptsDefaults(blocks[4].data());
    TAppSettings::SetMaskOptsDefaults(blocks[5].data());
    TAppSettings::SetMirrPrmsDefaults(blocks[6].data());
    TAppSettings::SetFunlPrmsDefaults(blocks[7].data());
    TAppSettings::SetRoomOptsDefaults(blocks[8].data());
    TAppSettings::SetScrOptsDefaults(blocks[9].data());
    return Put(folder, "defaults", RegistryInput::Encode(blocks));
}

int LibrarySeeds(TEngine& engine, const std::string& folder) {
    // Deletes everything in the engine's user folder, so that files left by an earlier run cannot
    // end up in the seeds. The engine passed in must therefore have a folder that may be lost.
    QDir(QString::fromStdString(engine.userFolder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(engine.userFolder));
    TEngineLibrary library(engine);
    library.OpenEffectLibrary();
    // Taken before an item is added, so this seed shows the library just as opening it leaves it.
    int written = Put(folder, "new.qlb", FuzzData::ReadBytes(library.path));
    for (const std::int16_t type : {11, 21, 33}) {
        TQuoStr record(TQuoParams{}, type, std::int16_t(1), false);
        TLibItemHead head;
        library.WriteLibraryItem(0, -1, true, head, &record);
    }
    // The library is closed before its file is read again, so the second seed is the finished file
    // with the three added items.
    library.CloseEffectLibrary();
    return written + Put(folder, "items.qlb", FuzzData::ReadBytes(library.path));
}

int ScriptSeeds(const std::string& folder) {
    using namespace scrtest;
    ScriptFile events;
    // Blocks differ in kind on purpose: the 9000 event has an empty one, and the 5000 event joins
    // a filled part and a counted string, which takes a small lambda to build in place.
    events.events = {{100, 0, PictureBlock(10, 10)},
                     {1010, 1, libtest::Filled(32, 1)},
                     {9000, 3, {}},
                     {5000, 3,
                      [] {
                          Bytes b = libtest::Filled(52, 3);
                          libtest::Append(b, CountedString("s.png"));
                          return b;
                      }()},
                     {6000, 5, libtest::Filled(16, 4)}};
    ScriptFile tiles;
    tiles.events = {{100, 0, PictureBlock(32, 0, 10, 0)}, {8000, 5, TileBlock(0, 0, 1)}};
    // The steps are kept apart from the events: one 8000 event stands beside two steps here.
    tiles.tileSteps = {TileStep(15, 7, 5, -3), TileStep(0, 0, 0, 0, 0, 150, 30, 1, 2)};
    ScriptFile rooms;
    rooms.events = {{7001, 0, RoomBlock(9001, 0, 0, 1)}};
    rooms.roomSteps = {RoomStep(1), RoomStep(2)};
    // Copied only after tiles is complete, so the version 45 script has the same events; its two
    // steps are then replaced by a single 12-byte one.
    ScriptFile old = tiles;
    old.version = 45;
    old.tileSteps = {Bytes(12, 1)};
    return Put(folder, "events.qsc", events.Build()) + Put(folder, "tiles.qsc", tiles.Build()) +
           Put(folder, "rooms.qsc", rooms.Build()) + Put(folder, "old.qsc", old.Build());
}

} // namespace

int DataSeeds::Write(const std::string& root) {
    // The same engine serves the configuration and library seeds. C++ does not fix the order in
    // which the operands of + run, so no helper may rely on another having gone first. A full run
    // returns 12: five, one, two and four.
    TEngine& engine = FuzzData::Engine();
    return ConfigurationSeeds(engine, root + "/qfg") + RegistrySeeds(root + "/registry") +
           LibrarySeeds(engine, root + "/qlb") + ScriptSeeds(root + "/qsc");
}
