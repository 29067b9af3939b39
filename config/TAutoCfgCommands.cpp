// The gallery, folder, script, help and about commands and the two option
// dialogs of the pages. Each button calls one of these; the commands that
// are not built yet leave the window as it is.
#include "config/TAutoCfg.h"

void TAutoCfg::AddGalleryImage() {}

void TAutoCfg::AddImagesFromDirectory() {}

void TAutoCfg::RemoveGalleryImages() {}

void TAutoCfg::PreviewGalleryImage() {}

void TAutoCfg::SelectImageDirectory() {}

void TAutoCfg::SelectAudioDirectory() {}

void TAutoCfg::AddScripts() {}

void TAutoCfg::RemoveSelectedScripts() {}

void TAutoCfg::ShowHelp() {}

void TAutoCfg::ShowAbout() {}

void TAutoCfg::OpenAnimateColorsOptions() {}

void TAutoCfg::OpenRoomOptions() {}
