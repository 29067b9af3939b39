/*
 * Ties one check box to one byte of the record's blockA: Load sets the box from that byte, and
 * Store writes the box's state back and leaves the rest alone.
 */
#include "config/TDisplayOptionsBox.h"

#include "config/CfgControls.h"
#include "controls/BvOpt.h"
#include "data/TCfgRec.h"

using namespace CfgControls;

TDisplayOptionsBox::TDisplayOptionsBox(QWidget* parent) : BvTitleBox(parent) {
    GroupBoxLook(this, " Display Options ", QColor(170, 136, 187), 106, 282, 170, 48);
    backgroundRevert = Check(this, "Background Revert", 30, 23, 116, 17);
}

void TDisplayOptionsBox::Load(const TCfgRec& source) {
    SetCheck(backgroundRevert, source.blockA[kABackgroundRevert]);
}

void TDisplayOptionsBox::Store(TCfgRec& target) const {
    target.blockA[kABackgroundRevert] = Flag(backgroundRevert);
}
