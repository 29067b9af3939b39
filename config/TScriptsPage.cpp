/*
 * Edits a record's script paths and its selection mode. Load fills the page through SetScripts,
 * which replaces the vector and refreshes the list from it, and Store writes back the vector, not
 * what the rows show.
 */
#include "config/TScriptsPage.h"

#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvFrame.h"
#include "data/TCfgRec.h"

#include <algorithm>

using namespace CfgControls;

TScriptsPage::TScriptsPage(QWidget* parent) : BvPanel(parent) {
    list = CfgControls::List(this, 8, 6, 262, 114);
    list->SetMultiSelect(true);
    list->SetFrameKind(kBvThinSunken);
    Label(this, "Script Selection", 16, 130, 79, 13);
    selection =
        Drop(this, {"Random", "Sequential (begin first)", "Sequential (begin random)"}, 98, 126, 156, 21);
    addButton = Button(this, "Add...", kSelectAllInk, 282, 44, 60, 18);
    removeButton = Button(this, "Remove", kSelectNoneInk, 282, 78, 60, 18);
}

void TScriptsPage::Load(const TCfgRec& source) {
    SetScripts(source.scripts);
    selection->SetKey(source.blockA[kAScriptSelection]);
}

void TScriptsPage::Store(TCfgRec& target) const {
    target.scripts = scripts;
    target.scriptCount = static_cast<std::int32_t>(scripts.size());
    // A negative key leaves the record's byte as it was; cast to a byte, -1 would be stored as
    // 255.
    if (selection->GetKey() >= 0) target.blockA[kAScriptSelection] = std::uint8_t(selection->GetKey());
}

void TScriptsPage::SetScripts(std::vector<std::string> paths) {
    scripts = std::move(paths);
    // Sorted before the rows are filled. The comparison is by byte value, so "B" comes before "a".
    std::sort(scripts.begin(), scripts.end());
    ShowPaths(list, scripts);
}

bool TScriptsPage::RemoveSelected() {
    return RemoveSelectedRows(*list, scripts);
}
