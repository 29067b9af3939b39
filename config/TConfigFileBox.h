#pragma once
// Box " Configuration File ": the path the window saves to, and Load, New
// and Save As.
#include "controls/BvTitleBox.h"

#include <string>

class BvButton;
class BvText;

class TConfigFileBox : public BvTitleBox {
  public:
    explicit TConfigFileBox(QWidget* parent);

    // Shows the path shortened to the label's width.
    void ShowPath(const std::string& path);

    BvText* PathLabel() const { return pathLabel; }
    BvButton* LoadButton() const { return loadButton; }
    BvButton* NewButton() const { return newButton; }
    BvButton* SaveAsButton() const { return saveAsButton; }

  private:
    BvText* pathLabel;
    BvButton* loadButton;
    BvButton* newButton;
    BvButton* saveAsButton;
};
