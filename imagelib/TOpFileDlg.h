#pragma once
// The plain open dialog: the caller's own filter, centred over the owner,
// no panel. With multi-select the full path of every chosen file is kept in
// chosenFiles when more than one was chosen.
#include "imagelib/TOpSvDlg.h"

#include <string>
#include <vector>

namespace BrvImgUt {

class TOpFileDlg : public TOpSvDlg {
  public:
    TOpFileDlg(QWidget* owner, TImgIO* lib);

    // path goes in as the proposed name and comes back as the chosen full
    // path (the last one with several). False when cancelled; path is then
    // as it was. patterns: "*.qfg" or "*.a;*.b".
    bool Run(std::string& path, const std::string& title, const std::string& folder,
             const std::string& filterName, const std::string& patterns, bool multi);

    void OnInitDone() override;

    bool multiSelect = false;
    std::vector<std::string> chosenFiles;
};

} // namespace BrvImgUt
