#pragma once
// The picture-open dialog: the open dialog with a panel that shows the
// selected picture reduced to its preview area, the file's name and the
// picture's stored size, and a "Show Preview" check box remembered in the
// image library's settings. The library loads without metadata while the
// dialog exists.
#include "imagelib/TOpSvDlg.h"

#include <string>
#include <vector>

class QLabel;

namespace BrvImgUt {

class TOpImgDlg : public TOpSvDlg {
  public:
    // Control numbers of the panel.
    enum ControlId : int {
        kBackground = 88,
        kPreviewArea = 3,
        kNameText = 2,
        kSizeText = 1,
        kShowPreviewBox = 101,
    };

    TOpImgDlg(QWidget* owner, TImgIO* lib);
    // Writes a changed "Show Preview" choice back to the library's settings.
    ~TOpImgDlg() override;

    // kind 'b' pictures and videos, 'v' videos, anything else pictures.
    // path goes in as the proposed name and comes back as the chosen full
    // path (the last one with several; all of them in chosenFiles when more
    // than one was chosen). False when cancelled; path is then as it was.
    bool Run(std::string& path, const std::string& title, const std::string& folder, char kind, bool multi);

    void OnInitDone() override;
    bool OnCtlColor(QWidget* control) override;
    void OnSelChange(int code) override;
    void OnCommand(int controlId) override;

    bool showPreview = true;
    bool multiSelect = false;
    char filterKind = 'i';
    int previewWidth = 160;
    int previewHeight = 120;
    std::vector<std::string> chosenFiles;

  private:
    QWidget* MakePanel();
    // Fills the preview area with the picture at the selection, fitted and
    // centred on black; false (a black area) when it cannot be shown.
    bool DrawPreview(std::string& nameText, std::string& sizeText);
};

} // namespace BrvImgUt
