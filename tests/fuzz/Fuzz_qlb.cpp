// Fuzz target: the effect library (.qlb). The input is opened as the
// user's library (checked, repaired, merged with the installed one), every
// section is indexed and every item read; an item that reads is appended
// again and reads back to a record of the same body. Then the input is
// repaired by a rebuild, and merged as another library into a fresh one.
#include "FuzzData.h"

#include "data/TEngineLibrary.h"
#include "data/TLibItemBody.h"
#include "engine/TActStr.h"

#include <filesystem>
#include <memory>

namespace {

// The item's record appended to the library reads back with the same body.
void AppendAndCompare(TEngineLibrary& library, int section, const TLibItemHead& head, TActStr& record) {
    TLibItemBody body;
    if (!body.Build(record)) return;
    std::error_code error;
    const auto end = std::filesystem::file_size(library.path, error);
    if (error) return;
    if (!library.WriteLibraryItem(section, -1, true, head, &record)) return;
    TLibItemHead backHead;
    const std::unique_ptr<TActStr> back(library.ReadLibraryItem(section, 0, &backHead, nullptr, int(end)));
    FuzzData::Require(back != nullptr);
    TLibItemBody backBody;
    FuzzData::Require(backBody.Build(*back) && backBody.bytes == body.bytes);
}

void ReadEverything(TEngineLibrary& library) {
    for (int section = 0; section < kLibSectionCount; ++section) {
        library.LoadLibrarySection(section);
        const std::size_t count = library.itemOffsets[std::size_t(section)].size();
        for (std::size_t i = 0; i < count; ++i) {
            TLibItemHead head;
            const std::unique_ptr<TActStr> record(library.ReadLibraryItem(section, int(i), &head, nullptr, 0));
            if (record) AppendAndCompare(library, section, head, *record);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TEngine& engine = FuzzData::Engine();
    // Backups of earlier repairs and libraries of earlier inputs go.
    QDir(QString::fromStdString(engine.userFolder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(engine.userFolder));
    const std::string user = engine.userFolder + "/QuoLib.qlb";
    if (!FuzzInput::Store(user, data, size)) return 0;
    {
        TEngineLibrary library(engine);
        library.OpenEffectLibrary();
        ReadEverything(library);
        library.CloseEffectLibrary();
    }
    if (!FuzzInput::Store(user, data, size)) return 0;
    {
        TEngineLibrary library(engine);
        library.OpenEffectLibrary();
        library.RepairEffectLibrary(true);
        ReadEverything(library);
        library.CloseEffectLibrary();
    }
    const std::string other = FuzzData::Root() + "/other.qlb";
    if (!FuzzInput::Store(other, data, size)) return 0;
    std::filesystem::remove(user);
    {
        TEngineLibrary library(engine);
        library.OpenEffectLibrary();
        library.MergeEffectLibrary(0, other, true);
        ReadEverything(library);
        library.CloseEffectLibrary();
    }
    return 0;
}
