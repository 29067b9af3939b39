/*
 * Shows two intervals held in the record's byte block and writes them back. Load and Store must
 * agree on each offset and width: four bytes for the minutes, two for the seconds.
 */
#include "config/TTimingBox.h"

#include "config/CfgControls.h"
#include "controls/BvEditNo.h"
#include "data/TCfgRec.h"
#include "platform/LeBytes.h"

#include <limits>

using namespace CfgControls;

TTimingBox::TTimingBox(QWidget* parent) : BvTitleBox(parent) {
    GroupBoxLook(this, " Timing ", QColor(212, 181, 141), 8, 215, 364, 58);
    Label(this, "Minutes between images", 14, 28, 120, 15);
    imageMinutes = NumberEdit(this, 139, 25, 30, 21);
    Label(this, "Seconds between renders", 178, 28, 136, 15);
    renderSeconds = NumberEdit(this, 319, 25, 30, 21);
}

void TTimingBox::Load(const TCfgRec& source) {
    imageMinutes->SetValue(LeGet32(source.blockA.data(), kAImageMinutes));
    renderSeconds->SetValue(LeGet16(source.blockA.data(), kARenderSeconds));
}

void TTimingBox::Store(TCfgRec& target) const {
    auto& a = target.blockA;
    LePut32(a.data(), kAImageMinutes, EditValue(imageMinutes, 0, std::numeric_limits<int>::max(), 0));
    // The limit passed is 32767, not the int maximum used for the minutes, because this field has
    // only 16 bits.
    LePut16(a.data(), kARenderSeconds,
            EditValue(renderSeconds, 0, std::numeric_limits<std::int16_t>::max(), 0));
}
