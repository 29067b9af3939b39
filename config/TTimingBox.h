#pragma once
// Box " Timing ": minutes between pictures and seconds between renders.
#include "config/TCfgPart.h"
#include "controls/BvTitleBox.h"

class BvEditNo;

class TTimingBox : public BvTitleBox, public TCfgPart {
  public:
    explicit TTimingBox(QWidget* parent);

    void Load(const TCfgRec& source) override;
    // An empty or negative edit stores 0.
    void Store(TCfgRec& target) const override;

    BvEditNo* ImageMinutes() const { return imageMinutes; }
    BvEditNo* RenderSeconds() const { return renderSeconds; }

  private:
    BvEditNo* imageMinutes;
    BvEditNo* renderSeconds;
};
