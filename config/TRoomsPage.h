#pragma once
// Page "Rooms": how often the show goes into a room, the rooms it picks
// from, their order and time, the room motions, and the button that opens
// "Room Options".
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <vector>

class QCheckBox;
class BvArray;
class BvButton;
class BvDrop;
class BvEditNo;
class BvOpt;
class BvSlider;
class BvText;
class TEffCatalogue;

class TRoomsPage : public BvPanel, public TCfgPart {
  public:
    TRoomsPage(QWidget* parent, const TEffCatalogue& catalogue);

    // One row per catalogue room; the first fill makes them.
    void BuildRows();
    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    void BindValueLabels();

    void Rescale(bool placeSelf) override;

    BvSlider* Percent() const { return percent; }
    const std::vector<QCheckBox*>& Rows() const { return rows; }
    BvDrop* Selection() const { return selection; }
    BvEditNo* Seconds() const { return seconds; }
    BvButton* RoomOptionsButton() const { return roomOptionsButton; }

  private:
    const TEffCatalogue& catalogue;
    BvSlider* percent;
    BvText* percentValue;
    BvArray* list;
    std::vector<QCheckBox*> rows;
    BvDrop* selection;
    BvEditNo* seconds;
    BvOpt* randomViews;
    BvOpt* roamingMotion;
    BvOpt* randomMotionChoice;
    BvOpt* patternFreezes;
    BvButton* roomOptionsButton;
};
