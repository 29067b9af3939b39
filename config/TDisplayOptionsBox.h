#pragma once
// Box " Display Options ": whether the background goes back to the picture.
#include "config/TCfgPart.h"
#include "controls/BvTitleBox.h"

class BvOpt;

class TDisplayOptionsBox : public BvTitleBox, public TCfgPart {
  public:
    explicit TDisplayOptionsBox(QWidget* parent);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;

    BvOpt* BackgroundRevert() const { return backgroundRevert; }

  private:
    BvOpt* backgroundRevert;
};
