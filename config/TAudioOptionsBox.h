#pragma once
// Box " Audio Options ": whether and how the show plays audio, from a CD or
// a folder, and the audio folder with its subfolder switch.
#include "config/TCfgPart.h"
#include "controls/BvTitleBox.h"

#include <string>

class BvButton;
class BvDrop;
class BvOpt;
class BvText;

class TAudioOptionsBox : public BvTitleBox, public TCfgPart {
  public:
    explicit TAudioOptionsBox(QWidget* parent);

    void Load(const TCfgRec& source) override;
    void Store(TCfgRec& target) const override;
    // The box's check that fails, as its message, or null.
    const char* Problem() const;

    void SetAudioFolder(const std::string& folder);
    const std::string& AudioFolder() const { return audioFolder; }

    BvOpt* PlayAudio() const { return playAudio; }
    BvDrop* Source() const { return source; }
    BvButton* FolderButton() const { return folderButton; }

  private:
    BvOpt* playAudio;
    BvOpt* loop;
    BvOpt* showPlayer;
    BvOpt* random;
    BvDrop* source;
    BvText* folderLabel;
    BvButton* folderButton;
    BvOpt* subfolders;
    std::string audioFolder;
};
