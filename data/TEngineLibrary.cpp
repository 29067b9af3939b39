// The engine's effect library operations: the library code works on the
// engine's library state; messages go to the current view's window.
#include "data/TEffLibrary.h"
#include "data/TLibMerge.h"
#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"

namespace {

TEffLibrary LibraryOf(TEngine& engine) {
    return TEffLibrary(engine, engine.currentView ? engine.currentView->windowLink : nullptr);
}

} // namespace

void TEngine::OpenEffectLibrary() {
    LibraryOf(*this).Open();
}

void TEngine::LoadLibrarySection(int section) {
    LibraryOf(*this).LoadSection(section);
}

TActStr* TEngine::ReadLibraryItem(int section, int index, TLibItemHead* head, TBinFile* file, int offset) {
    return LibraryOf(*this).ReadItem(section, index, head, file, offset).release();
}

bool TEngine::WriteLibraryItem(int section, int index, bool append, TLibItemHead head, TActStr* record) {
    return LibraryOf(*this).WriteItem(section, index, append, head, record);
}

void TEngine::WriteLibraryHeaders(bool reopen) {
    LibraryOf(*this).WriteHeaders(reopen);
}

bool TEngine::RepairEffectLibrary(bool rebuild) {
    return TLibRepair(*this).Run(rebuild);
}

void TEngine::MergeEffectLibrary(int userVersion, const std::string& other, bool mark) {
    TLibMerge(*this, currentView ? currentView->windowLink : nullptr).Run(userVersion, other, mark);
}

void TEngine::CloseEffectLibrary() {
    LibraryOf(*this).Close();
}
