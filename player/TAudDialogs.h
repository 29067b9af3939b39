#pragma once
// The two choosers the audio panel opens, through the image library's
// dialogs: the play folder with its "Include Sub-Directories" choice, and
// one audio file.
#include <QString>

class QWidget;
namespace BrvImgUt {
class TImgIO;
}

class TAudDialogs {
  public:
    // Starts at `folder`; true on OK with the choice in both arguments.
    static bool ChooseFolder(QWidget* owner, BrvImgUt::TImgIO* lib, QString& folder, bool& subfolders);
    // Starts at `file` when it names one, else in startFolder; true on OK.
    static bool ChooseFile(QWidget* owner, BrvImgUt::TImgIO* lib, QString& file, const QString& startFolder);
};
