#pragma once
// The picture-open dialog: the open dialog with a panel that shows the
// selected picture reduced to its preview area, the file's name and the
// picture's stored size, and a "Show Preview" check box remembered in the
// image library's settings. The library loads without metadata while the
// dialog exists.
//
// The preview is read off the dialog's thread: the area stays black and the
// texts empty until the picture is read, and the dialog takes its user's
// clicks, keys and closing meanwhile.
#include "imagelib/TOpSvDlg.h"
#include "imagelib/TPreviewLoader.h"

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
    // Reads the selected picture for the preview.
    TPreviewLoader previewLoader;

  private:
    QWidget* MakePanel();
    // A black area and no texts: nothing previewed.
    void ClearPreview();
    // Asks for the picture at the selection; false when there is none to show.
    bool StartPreview();
    // Fills the preview area with the picture read from path, fitted and
    // centred on black, with its name and stored size.
    void DrawPreview(const TDibImg& picture, const std::string& path);
};

} // namespace BrvImgUt
