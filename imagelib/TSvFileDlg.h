#pragma once
// The plain save dialog: the caller's own filter and default extension,
// centred over the owner, asking before it replaces a file; no panel.
#include "imagelib/TOpSvDlg.h"

#include <string>

namespace BrvImgUt {

class TSvFileDlg : public TOpSvDlg {
  public:
    TSvFileDlg(QWidget* owner, TImgIO* lib);

    // path goes in as the proposed name and comes back as the chosen full
    // path; a name typed without extension gets defaultExt (without dot).
    // False when cancelled; path is then as it was.
    bool Run(std::string& path, const std::string& title, const std::string& folder,
             const std::string& filterName, const std::string& patterns, const std::string& defaultExt);

    void OnInitDone() override;
};

} // namespace BrvImgUt
