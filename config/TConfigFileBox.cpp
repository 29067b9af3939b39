/*
 * Lays out a path label and three buttons at fixed places and shows a path cut to the label's
 * width. The buttons do nothing by themselves: whoever holds the box connects them through its
 * accessors.
 */
#include "config/TConfigFileBox.h"

#include "config/CfgControls.h"
#include "controls/BvButton.h"
#include "controls/BvText.h"

using namespace CfgControls;

TConfigFileBox::TConfigFileBox(QWidget* parent) : BvTitleBox(parent) {
    GroupBoxLook(this, " Configuration File ", QColor(79, 191, 191), 8, 339, 484, 50);
    pathLabel = Label(this, QString(), 8, 23, 341, 18);
    PathLook(pathLabel);
    loadButton = Button(this, "Load", QColor(85, 153, 136), 353, 23, 35, 18);
    newButton = Button(this, "New", QColor(202, 122, 58), 390, 23, 33, 18);
    saveAsButton = Button(this, "Save As", kSelectAllInk, 425, 23, 51, 18);
}

void TConfigFileBox::ShowPath(const std::string& path) {
    pathLabel->setText(Shortened(path, pathLabel));
}
