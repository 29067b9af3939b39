#pragma once
// Page "Wandering": the wander patterns the show picks from, how often it
// changes them, and how tiles shift, centre, zoom and turn.
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <vector>

class QCheckBox;
class BvArray;
class BvDrop;
class BvEditNo;
class BvOpt;
class TEffCatalogue;

class TWanderingPage : public BvPanel, public TCfgPart {
  public:
    TWanderingPage(QWidget* parent, const TEffCatalogue& catalogue);

    // One row per catalogue wander pattern; the first fill makes them.
    void BuildRows();
    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;

    const std::vector<QCheckBox*>& Rows() const { return rows; }
    BvEditNo* Seconds() const { return seconds; }
    BvDrop* ShiftType() const { return shiftType; }
    BvDrop* Centering() const { return centering; }
    BvOpt* TileZooming() const { return tileZooming; }

  private:
    const TEffCatalogue& catalogue;
    BvArray* list;
    std::vector<QCheckBox*> rows;
    BvOpt* disableWandering;
    BvEditNo* seconds;
    BvDrop* shiftType;
    BvDrop* centering;
    BvDrop* centerMode;
    BvOpt* tileZooming;
    BvOpt* randomRotations;
};
