/*
 * Moves the audio settings between a configuration record and the box's controls: Load fills the
 * controls, Store writes them back and Problem checks them. The full folder path is kept in
 * audioFolder, because the label gets a shortened form.
 */
#include "config/TAudioOptionsBox.h"

#include "config/CfgControls.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvOpt.h"
#include "controls/BvText.h"
#include "data/TCfgRec.h"

using namespace CfgControls;

TAudioOptionsBox::TAudioOptionsBox(QWidget* parent) : BvTitleBox(parent) {
    GroupBoxLook(this, " Audio Options ", QColor(204, 119, 119), 381, 240, 454, 90);
    playAudio = Check(this, "Play Audio", 16, 22, 76, 17);
    loop = Check(this, "Loop", 102, 22, 52, 17);
    showPlayer = Check(this, "Show Player", 161, 22, 80, 17);
    random = Check(this, "Random", 259, 22, 60, 17);
    Label(this, "Audio Source", 349, 12, 72, 15);
    source = Drop(this, {"Audio Directory", "Audio CD"}, 335, 27, 100, 21);
    HeadingLook(Label(this, "Audio Directory", 8, 46, 84, 16));
    folderLabel = Label(this, QString(), 8, 62, 300, 18);
    PathLook(folderLabel);
    folderButton = Button(this, "Select", kOptionsInk, 311, 62, 46, 18);
    subfolders = Check(this, "Inc Sub Dirs", 368, 63, 84, 17);
}

void TAudioOptionsBox::Load(const TCfgRec& record) {
    const auto& a = record.blockA;
    SetCheck(playAudio, a[kAPlayAudio]);
    SetCheck(loop, a[kAAudioLoop]);
    SetCheck(showPlayer, a[kAShowPlayer]);
    SetCheck(random, a[kAAudioRandom]);
    // Only 'C' selects key 1, the CD. Any other letter selects the folder, and Store then writes
    // it back as 'P'.
    source->SetKey(a[kAAudioSource] == 'C' ? 1 : 0);
    SetAudioFolder(record.audioFolder);
    SetCheck(subfolders, a[kAAudioSubfolders]);
}

void TAudioOptionsBox::Store(TCfgRec& target) const {
    auto& a = target.blockA;
    a[kAPlayAudio] = Flag(playAudio);
    a[kAAudioLoop] = Flag(loop);
    a[kAShowPlayer] = Flag(showPlayer);
    a[kAAudioRandom] = Flag(random);
    a[kAAudioSource] = source->GetKey() == 1 ? 'C' : 'P';
    target.audioFolder = audioFolder;
    a[kAAudioSubfolders] = Flag(subfolders);
}

const char* TAudioOptionsBox::Problem() const {
    // A folder is required only when audio is on and does not come from the CD, so an empty one
    // passes with audio off.
    if (playAudio->isChecked() && source->GetKey() != 1 && audioFolder.empty())
        return "Please specify an Audio Directory!";
    return nullptr;
}

// Load sets the folder through here as well, so the path and its label change together.
void TAudioOptionsBox::SetAudioFolder(const std::string& folder) {
    audioFolder = folder;
    folderLabel->setText(Shortened(folder, folderLabel));
}
