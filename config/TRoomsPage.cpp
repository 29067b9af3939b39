/*
 * Edits how often the show enters rooms, which rooms it may pick, and their order, duration and
 * motion. The constructor leaves the room list empty; BuildRows has to fill it before Load or
 * Store, since both work on the rows that exist. A room's row and its stored id differ by
 * kCfgRoomBase, so the order of the catalogue names fixes the meaning of the saved ids.
 */
#include "config/TRoomsPage.h"

#include "config/CfgControls.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"
#include "platform/LeBytes.h"

#include <QCheckBox>
#include <algorithm>
#include <limits>

using namespace CfgControls;

TRoomsPage::TRoomsPage(QWidget* parent, const TEffCatalogue& effects) : BvPanel(parent), catalogue(effects) {
    Label(this, "Percent Usage of Rooms", 20, 2, 130, 14);
    percent = Slider(this, 0, 100, 12, 16, 120, 20);
    percentValue = ValueLabel(this, 134, 18, 24, 14);
    Label(this, "Room Varieties", 35, 40, 100, 14);
    list = List(this, 10, 54, 150, 94);
    Label(this, "Room Selection", 186, 10, 78, 14);
    selection = Drop(this, {"Sequential", "Random"}, 270, 7, 76, 21);
    Label(this, "Seconds per Room", 197, 37, 94, 14);
    seconds = NumberEdit(this, 296, 34, 33, 21);
    randomViews = Check(this, "Random Views", 197, 58, 96, 17);
    roamingMotion = Check(this, "Roaming Motion", 197, 75, 104, 17);
    randomMotionChoice = Check(this, "Random Motion Choice", 197, 92, 140, 17);
    patternFreezes = Check(this, "Random Pattern Freezes", 197, 109, 140, 17);
    roomOptionsButton = Button(this, "Room Options", kOptionsInk, 226, 130, 80, 18);
}

// To be called once, because each call appends a full set of rows. The catalogue is held by
// reference and read here, so it must still exist at this point.
void TRoomsPage::BuildRows() {
    for (const std::string& name : catalogue.roomNames)
        rows.push_back(NewRow(list, name));
}

void TRoomsPage::Load(const TCfgRec& source) {
    // The count comes from the record, and clamping it keeps the search below inside roomIds: -3
    // becomes 0, which leaves all rows unchecked.
    const int listed = std::clamp<int>(source.roomCount, 0, kCfgMaxRooms);
    const auto end = source.roomIds.begin() + listed;
    // Each row looks for its own id among the listed ones, so the order of the ids and any
    // duplicates make no difference.
    for (std::size_t row = 0; row < rows.size(); ++row)
        rows[row]->setChecked(std::find(source.roomIds.begin(), end, kCfgRoomBase + int(row)) != end);
    const auto& a = source.blockA;
    // Any byte other than 'r' shows as "Sequential".
    selection->SetKey(a[kARoomSelection] == 'r' ? 1 : 0);
    seconds->SetValue(source.roomInterval);
    SetCheck(randomViews, a[kARandomViews]);
    SetCheck(roamingMotion, a[kARoaming]);
    SetCheck(randomMotionChoice, a[kARandomMotion]);
    SetCheck(patternFreezes, a[kAFreezes]);
    SetSlider(percent, percentValue, LeGet16(source.blockB.data(), kBRoomsPercent));
}

void TRoomsPage::Store(TCfgRec& target) const {
    // The list is packed anew from the front: with rows 0, 2 and 5 checked, the ids are
    // kCfgRoomBase plus 0, 2 and 5, and the count is 3. Older ids behind the count stay in place,
    // but Load does not look at them.
    target.roomCount = 0;
    for (std::size_t row = 0; row < rows.size() && row < kCfgMaxRooms; ++row) {
        if (rows[row]->isChecked())
            target.roomIds[target.roomCount++] = std::int16_t(kCfgRoomBase + int(row));
    }
    auto& a = target.blockA;
    a[kARoomSelection] = selection->GetKey() == 1 ? 'r' : 's';
    // A 16-bit count of seconds; 0 would never change the room.
    target.roomInterval = std::int16_t(EditValue(seconds, 1, std::numeric_limits<std::int16_t>::max(), 30));
    a[kARandomViews] = Flag(randomViews);
    a[kARoaming] = Flag(roamingMotion);
    a[kARandomMotion] = Flag(randomMotionChoice);
    a[kAFreezes] = Flag(patternFreezes);
    LePut16(target.blockB.data(), kBRoomsPercent, percent->value());
}

void TRoomsPage::BindValueLabels() {
    BindSlider(percent, percentValue);
}

void TRoomsPage::Rescale(bool placeSelf) {
    BvPanel::Rescale(placeSelf);
    // Bold is applied again once the base pass is through.
    Bold(percentValue);
}
