/*
 * Each operation builds a short-lived helper over this object, which is itself the TLibState, so
 * the state that must outlast a call lives here and not in the helper.
 */
#include "data/TEngineLibrary.h"

#include "data/TEffLibrary.h"
#include "data/TLibMerge.h"
#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"

namespace {

// Looked up anew for each call, so the link follows the current view; with no view it is null,
// which TEffLibrary accepts.
TWindowLink* LinkOf(const TEngine& engine) {
    return engine.currentView ? engine.currentView->windowLink : nullptr;
}

} // namespace

TEngineLibrary::TEngineLibrary(TEngine& engine) : engine_(engine) {}

void TEngineLibrary::OpenEffectLibrary() {
    // A path already set is kept. The name is appended as it is, so userFolder must end with its
    // separator.
    if (path.empty()) path = engine_.userFolder + TEffLibrary::kUserLibraryName;
    // Opened as at the engine's start, before a view's window could show a
    // message.
    TEffLibrary(engine_, *this, nullptr).Open();
}

void TEngineLibrary::LoadLibrarySection(int section) {
    TEffLibrary(engine_, *this, LinkOf(engine_)).LoadSection(section);
}

TActStr* TEngineLibrary::ReadLibraryItem(int section, int index, TLibItemHead* head, TBinFile* file,
                                         int offset) {
    // Without release() the temporary unique_ptr would delete the record as this statement ends.
    return TEffLibrary(engine_, *this, LinkOf(engine_))
        .ReadItem(section, index, head, file, offset)
        .release();
}

bool TEngineLibrary::WriteLibraryItem(int section, int index, bool append, TLibItemHead head,
                                      TActStr* record) {
    return TEffLibrary(engine_, *this, LinkOf(engine_)).WriteItem(section, index, append, head, record);
}

void TEngineLibrary::WriteLibraryHeaders(bool reopen) {
    TEffLibrary(engine_, *this, LinkOf(engine_)).WriteHeaders(reopen);
}

bool TEngineLibrary::RepairEffectLibrary(bool rebuild) {
    return TLibRepair(engine_, *this).Run(rebuild);
}

void TEngineLibrary::MergeEffectLibrary(int userVersion, const std::string& other, bool mark) {
    TLibMerge(engine_, *this, LinkOf(engine_)).Run(userVersion, other, mark);
}

// Needs engine_ still alive, since LinkOf reads its current view.
void TEngineLibrary::CloseEffectLibrary() {
    TEffLibrary(engine_, *this, LinkOf(engine_)).Close();
}
