#pragma once
// The audio player panel the saver shows over the running show: a 432 x 62
// strip with the title, the play folder, play, stop and rewind, a loop
// switch, the position with elapsed and total time, and the buttons that
// choose a file, a folder, the audio CD, random order, help and hiding.
// Single files and the files of the play folder play through a media player
// (GStreamer's), an audio CD through the CD drive layer.
//
// The panel lives on the saver window's thread and never holds it up: what
// may take long runs elsewhere and answers through the event loop. A file
// loads in its player (opened()), the CD drives are probed and the play
// folder listed on threads of their own, and the player and the drive carry
// out seeks, plays and stops on their command lanes; the panel acts on each
// answer when it comes. Until then its state is
// Opening, and a play asked for meanwhile starts with the answer.
#include "controls/BvPanel.h"
#include "platform/TBackgroundJob.h"
#include "player/TAudDevices.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TEngine;
class TCfgRec;
class TAudDirScan;
class BvText;
class BvButton;
class BvSlider;

class TAudPlay : public BvPanel {
    Q_OBJECT
  public:
    // What the panel last found its source doing.
    enum class PlayState {
        Closed,  // nothing playable is open
        Stopped, // stopped or paused
        Playing,
        Opening, // a file loads or the CD drives are probed; no answer yet
    };

    static constexpr int kDesignWidth = 432;
    static constexpr int kDesignHeight = 62;
    static constexpr int kTimerPeriod = 500;

    TAudPlay(TEngine* engine, TCfgRec* cfg, QWidget* parent = nullptr,
             TAudDevices devices = TAudDevices::Machine());
    ~TAudPlay() override;

    // Only the panel pass: the panel keeps its own captions' inks.
    void ApplySystemColors(const QColor& paper) override;
    // The size pass: controls at their scaled design places, the picture
    // buttons at the size variant of the interface.
    virtual void Restyle();

    void SetTimer(bool on);
    void ShowHelp();
    void HidePanel();
    void ToggleLoop();
    void ToggleRandom();

    void PollState();
    void OnTimer();
    void Play();
    void Stop();
    void TogglePause();
    void Rewind();
    void SeekToSlider();
    void PlayNext();
    void PlayPrevious();
    void PickUnplayed();
    void PlayCd();
    void StartCdTrack();
    void PlayDirectory();
    void SetPlayDirectory(const QString& folder, bool subfolders, bool random);
    void ChoosePlayDirectory();
    void SelectAudioFile();
    void OpenAudioFile(const QString& path, bool autoStart);
    // Starts loading itemPath; the rest follows when the player answers.
    void LoadMedia();
    void ReleaseMedia();

    // What the owner and the panel's own messages go through: a modal box
    // by default.
    std::function<void(const QString&)> showMessage;
    // The folder chooser ("Audio Play Directory") and the file chooser
    // ("Select Audio File"); both true when the user confirmed.
    std::function<bool(QString& folder, bool& subfolders)> chooseFolder;
    std::function<bool(QString& file, const QString& startFolder)> chooseFile;

    // Fields the saver reads and writes.
    QString itemPath;
    QString itemName;
    QString playDir;
    char mode = 'F';
    PlayState state = PlayState::Closed;
    bool autoStart = false;
    bool fileRandom = false;
    bool timerOn = false;
    bool pausedByKey = false;
    bool subfolders = false;
    bool dirScanned = false;
    bool loop = false;
    bool stopped = true;
    bool showFlag = false;
    bool cdRandom = false;
    int dirIndex = 0;
    int dirRemaining = 0;
    std::uint32_t trackLength = 0;
    int trackCount = 0;
    int track = 0;
    std::uint32_t trackStart = 0;
    std::uint32_t elapsed = 0;
    std::int64_t duration = 0;
    QStringList dirFiles;
    std::vector<std::uint8_t> dirPlayed;

    // The panel's texts and controls as they stand, for the owner and tests.
    QString TitleText() const;
    QString TitleToolTip() const;
    QString DirectoryText() const;
    QString TotalText() const;
    QString ElapsedText() const;
    QString LoopCaption() const;
    int SliderValue() const;
    void SetSliderValue(int value);
    bool RandomUnderlined() const;
    bool PlayDirUnderlined() const;
    bool CdMarked() const;
    bool ScanRunning() const;
    bool CdOpen() const { return cdDevice != nullptr; }
    // A file loads or the CD drives are probed: an answer is still to come.
    bool AwaitingDevice() const;
    // A play was asked for that starts when that answer comes.
    bool StartPending() const { return playWhenOpen; }
    AudioMediaPlayer* Media() const { return media.get(); }

    static const QColor kFileColor;
    static const QColor kDirColor;
    static const QColor kCdColor;

  private:
    struct Box {
        int x, y, cx, cy;
    };
    void BuildControls();
    BvText* AddText(const Box& box, const QString& text, const QColor& ink, int frameKind);
    BvButton* AddButton(const Box& box, const QString& caption, const QColor& ink,
                        void (TAudPlay::*action)());
    BvButton* AddPictureButton(const Box& box, const char* picture, void (TAudPlay::*action)());
    void FitCaption(BvText* label);
    void SetTitleInk(const QColor& ink);
    void SetTitle(const QString& text);
    void SetButtonFont(BvButton* button, bool bold, bool underline);
    void ShowTimes(std::uint32_t total, std::uint32_t done);
    QString JoinPlayDir(const QString& name) const;
    void Message(const QString& text);

    // Steps of the playback.
    void OnScanFinished(const QStringList& files);
    void StartDirectoryEntry();
    // Loads dirFiles[dirIndex]. While the show runs, a file that cannot be
    // played is passed over for the next, once round the list at most;
    // passing on continues the round.
    void LoadDirectoryEntry(bool passingOn = false);
    void StepDirectoryIndex(bool forward);
    void StepAndPlay(bool forward);
    void OnMediaOpened(AudioMediaPlayer::OpenResult result);
    // What the drive probe found; the disc plays from there.
    struct CdProbe;
    void OnCdProbed(CdProbe& probe);
    // The position step of the tick; true when it ended the tick (the track
    // or the disc was changed or stopped).
    bool OnCdTick();
    // A CD command that failed: the disc is closed and the user told.
    void CdFailed();
    // The drive is closed and let go of away from this thread.
    void DropCd();
    void EndOfItem();
    void OnMediaFailed();

    TEngine* engine;
    TCfgRec* cfg;
    TAudDevices devices;
    std::unique_ptr<AudioMediaPlayer> media;
    // Players let go of, deleted from the event loop (one may be the sender
    // of the signal being handled).
    std::vector<std::unique_ptr<AudioMediaPlayer>> retired;
    std::unique_ptr<CdAudioDevice> cdDevice;
    std::unique_ptr<TBackgroundJob::Ticket> cdProbe;
    std::unique_ptr<TAudDirScan> scan;
    bool playAfterScan = false;
    bool playWhenOpen = false;
    // Files of the play folder that broke while playing, one after another.
    int failuresInRow = 0;
    // Files of the play folder passed over in this round of loading.
    int entriesPassed = 0;
    QTimer timer;

    BvText* title = nullptr;
    BvText* heading = nullptr;
    BvText* dirLabel = nullptr;
    BvText* totalLabel = nullptr;
    BvText* elapsedLabel = nullptr;
    BvButton* chooseButton = nullptr;
    BvButton* playButton = nullptr;
    BvButton* stopButton = nullptr;
    BvButton* rewindButton = nullptr;
    BvButton* loopButton = nullptr;
    BvSlider* slider = nullptr;
    BvButton* selectButton = nullptr;
    BvButton* helpButton = nullptr;
    BvButton* hideButton = nullptr;
    BvButton* playDirButton = nullptr;
    BvButton* randomButton = nullptr;
    BvButton* cdButton = nullptr;
    BvButton* previousButton = nullptr;
    BvButton* nextButton = nullptr;
};
