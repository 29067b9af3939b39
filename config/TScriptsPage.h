#pragma once
// Page "Scripts": the script files the show plays, kept sorted, and the
// order it plays them in.
#include "config/TCfgPart.h"
#include "controls/BvPanel.h"

#include <string>
#include <vector>

class BvArray;
class BvButton;
class BvDrop;

class TScriptsPage : public BvPanel, public TCfgPart {
  public:
    explicit TScriptsPage(QWidget* parent);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;

    // The script paths, sorted, each shown shortened in its row.
    void SetScripts(std::vector<std::string> paths);
    const std::vector<std::string>& Scripts() const { return scripts; }
    // Removes the selected rows and their paths; false when none was
    // selected.
    bool RemoveSelected();

    BvArray* List() const { return list; }
    BvDrop* Selection() const { return selection; }
    BvButton* AddButton() const { return addButton; }
    BvButton* RemoveButton() const { return removeButton; }

  private:
    BvArray* list;
    BvDrop* selection;
    BvButton* addButton;
    BvButton* removeButton;
    std::vector<std::string> scripts;
};
