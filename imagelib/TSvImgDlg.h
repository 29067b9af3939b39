#pragma once
// The picture Save As dialog: the save dialog with a panel of the library's
// save options: keep the picture's own format or use a chosen one, JPEG
// quality, TIFF compression and, in the script variant, whether and where a
// remake script is saved. The default extension and the typed name's
// extension follow the format chosen. The options go back to the library's
// settings when the object is destroyed, also after a cancel (the chosen
// extension only after a confirmed save).
#include "imagelib/TOpSvDlg.h"

#include <string>

class QHBoxLayout;

namespace BrvImgUt {

class TSvImgDlg : public TOpSvDlg {
  public:
    // Control numbers of the panel.
    enum ControlId : int {
        kBackground = 88,
        kFormatGroup = 77,
        kUseOwnFormat = 71,
        kUseFormat = 72,
        kFormatList = 73,
        kQualityLabel = 60,
        kQualityRange = 62,
        kQualityEdit = 61,
        kCompressionLabel = 50,
        kCompressionList = 51,
        kScriptGroup = 111,
        kSaveScriptBox = 101,
        kScriptWhereLabel = 103,
        kScriptWhereList = 104,
    };

    TSvImgDlg(QWidget* owner, TImgIO* lib, bool withScript);
    ~TSvImgDlg() override;

    // kind 'b' pictures and videos, 'v' videos, anything else pictures.
    // defaultExt and ownExt without dot; an empty ownExt means "jpg". path
    // comes back as the chosen name; false when cancelled (path unchanged).
    bool Run(std::string& path, const std::string& title, const std::string& folder, char kind,
             const std::string& defaultExt, const std::string& ownExt);

    void OnInitDone() override;
    bool OnCtlColor(QWidget* control) override;
    void OnCommand(int controlId) override;

    bool withScript;
    std::uint8_t formatChoice = 0; // 0 the picture's own format, 1 the chosen one
    std::string chosenExt;
    bool confirmed = false;
    std::uint8_t saveScript = 0;
    std::uint8_t scriptLocation = 0;
    int quality = 92;
    int compression = 32946;
    std::string currentDefaultExt;
    std::string ownExt;

  private:
    // The save options pane under the file list: the default format, the
    // JPEG quality and TIFF compression and, with a script, where the remake
    // script goes; each part joins the pane's row with its controls wired.
    QWidget* MakePanel();
    void AddFormatGroup(QWidget* box, QHBoxLayout* row);
    void AddOptions(QWidget* box, QHBoxLayout* row);
    void AddScriptGroup(QWidget* box, QHBoxLayout* row);
    // The default extension and the typed name follow the format choice.
    void FollowFormat();
    void StoreOptions();
};

} // namespace BrvImgUt
