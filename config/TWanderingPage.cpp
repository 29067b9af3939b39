/*
 * Moves the wander settings between a record and the page's controls. BuildRows makes the rows
 * from the catalogue's names and must run once before Load and Store, which pair each row with the
 * catalogue code at the same index. The record holds codes, not row numbers, so their order in the
 * record does not matter to Load.
 */
#include "config/TWanderingPage.h"

#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"

#include <QCheckBox>
#include <algorithm>
#include <iterator>
#include <limits>

using namespace CfgControls;

TWanderingPage::TWanderingPage(QWidget* parent, const TEffCatalogue& effects)
    : BvPanel(parent), catalogue(effects) {
    Label(this, "Wander Patterns", 45, 2, 92, 14);
    list = List(this, 10, 16, 162, 108);
    disableWandering = Check(this, "Disable Random Wandering", 16, 131, 158, 17);
    Label(this, "Seconds between\n Wander Patterns", 198, 6, 98, 27);
    seconds = NumberEdit(this, 301, 9, 33, 21);
    Label(this, "Shift Type", 184, 40, 60, 15);
    shiftType = Drop(this, {"Shift Tile", "Shift Image", "Random Choice"}, 249, 37, 100, 21);
    Label(this, "Centering", 184, 66, 60, 15);
    centering = Drop(this, {"Always Center", "Never Center", "Random Choice"}, 249, 63, 100, 21);
    Label(this, "Center Mode", 180, 92, 64, 15);
    centerMode = Drop(this, {"Horz and Vert", "Horz Only", "Vert Only", "Random Choice"}, 249, 89, 100, 21);
    tileZooming = Check(this, "Random Tile Zooming", 209, 115, 128, 17);
    randomRotations = Check(this, "Random Rotations", 217, 132, 110, 17);
}

void TWanderingPage::BuildRows() {
    for (const std::string& name : catalogue.wanderNames)
        rows.push_back(NewRow(list, name));
}

void TWanderingPage::Load(const TCfgRec& source) {
    // The count is clamped before it forms the end of the search range: -1 gives an empty range,
    // and too large a count stops at kCfgMaxWander.
    const int listed = std::clamp<int>(source.wanderCount, 0, kCfgMaxWander);
    const auto end = source.wanderCodes.begin() + listed;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Names and codes are separate tables, so a row beyond the codes is looked up as -1
        // instead of reading past the end.
        const std::int16_t code = row < std::size(catalogue.wanderCodes) ? catalogue.wanderCodes[row] : -1;
        rows[row]->setChecked(std::find(source.wanderCodes.begin(), end, code) != end);
    }
    const auto& a = source.blockA;
    disableWandering->setChecked(a[kAWandering] == 0);
    seconds->SetValue(source.wanderInterval);
    // One drop shows two fields. A set random flag wins and selects key 2, whatever the shift type
    // holds.
    shiftType->SetKey(a[kAShiftRandom] != 0 ? 2 : a[kAShiftType]);
    // Bytes out of range fall back to different keys: a stored 7 loads as 2 here but as 0 for the
    // centre mode below.
    centering->SetKey(a[kACentering] < 3 ? a[kACentering] : 2);
    centerMode->SetKey(a[kACentreMode] < 4 ? a[kACentreMode] : 0);
    SetCheck(tileZooming, a[kARandomTileZoom]);
    SetCheck(randomRotations, a[kARandomRotations]);
}

void TWanderingPage::Store(TCfgRec& target) const {
    target.wanderCount = 0;
    for (std::size_t row = 0; row < rows.size() && row < kCfgMaxWander; ++row) {
        // The count doubles as the write position: ticking rows 1 and 4 fills slots 0 and 1 and
        // leaves a count of 2. Later slots keep their old codes, which Load does not search.
        if (rows[row]->isChecked()) target.wanderCodes[target.wanderCount++] = catalogue.wanderCodes[row];
    }
    auto& a = target.blockA;
    // The box says "Disable", so the stored flag is its inverse.
    a[kAWandering] = disableWandering->isChecked() ? 0 : 1;
    // The interval is a 16-bit count of seconds and 0 would stop the change.
    target.wanderInterval = std::int16_t(EditValue(seconds, 1, std::numeric_limits<std::int16_t>::max(), 8));
    const int shift = shiftType->GetKey();
    if (shift == 0 || shift == 1) {
        a[kAShiftType] = std::uint8_t(shift);
        a[kAShiftRandom] = 0;
    } else if (shift == 2) {
        // The shift type keeps its earlier value, since Load ignores it while the random flag is
        // set.
        a[kAShiftRandom] = 1;
    }
    if (centering->GetKey() >= 0) a[kACentering] = std::uint8_t(centering->GetKey());
    if (centerMode->GetKey() >= 0) a[kACentreMode] = std::uint8_t(centerMode->GetKey());
    a[kARandomTileZoom] = Flag(tileZooming);
    a[kARandomRotations] = Flag(randomRotations);
}
