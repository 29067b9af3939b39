#pragma once
// The one top window of the saver and of its preview. It owns the engine,
// the effect controller and the configuration record, runs the show on a
// precise timer and paints the output frame. The show starts at the first
// paint; keys, clicks and mouse moves end it once the window is armed.
#include "app/SaverMode.h"
#include "app/TInputBacklog.h"
#include "app/TKeyboardHold.h"
#include "app/TShowChoices.h"
#include "app/TShowClock.h"
#include "app/TShowTick.h"
#include "data/TScrBlocks.h"
#include "engine/TScreenFrame.h"
#include "platform/Random.h"
#include "platform/TBackgroundWorker.h"
#include "player/TAudDevices.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEngine;
class TEngineLibrary;
class TEffCtl;
class TCfgRec;
class TEffView;
class TScrPlayer;
class TAudPlay;
class TQuoRoom;
class QWindow;
class TX11HostWatch;
namespace BrvImgUt {
class TDibImg;
}

class TQuoScr : public QWidget {
    Q_OBJECT
  public:
    // The full-screen saver, or the preview inside the X11 window
    // previewParent, followed by a watch of the window's own...
    TQuoScr(SaverMode mode, std::uint32_t previewParent);
    // ...or by hostWatch, started already (from the process's start).
    TQuoScr(SaverMode mode, std::uint32_t previewParent, std::unique_ptr<TX11HostWatch> hostWatch);
    ~TQuoScr() override;

    // Starts the show when it is not running, stops it when it is.
    void ToggleShow();
    void StartTimer();
    void StopTimer(bool renderFull);
    // One step of the show.
    void Tick();

    void NextEffect();
    void StartRandomEffect(bool vary, bool clearFrame);
    // A random effect of the effect library, placed at the library point.
    void PlayLibraryEffect();
    void ChangePicture();
    void StepPicture(int how);
    // Loads one picture into the view, or captures the desktop for the
    // name "Desktop Image"; false when the view has no picture afterwards.
    bool LoadPicture(const std::string& name);
    bool HasSourcePicture() const;
    void NextWanderPattern();
    // Key Z: rebuilds the live shape, or steps the history on by one effect
    // (the next one shows its guide until Z builds it).
    void ReplayNextEffect();
    // Mask actions 501, 502, 600, 601 and 602 on the current frame.
    void ApplyMaskAction(std::int16_t code);
    // The shown effect again at full quality and neutral colours, else the
    // picture placed anew.
    void Redraw();
    // The configuration window over the show, on the show's own record and
    // engine; the show waits while it is open.
    void OpenConfiguration();
    void RestartView();
    void ClearFrame(bool restart);
    void ToggleCentering();
    void ToggleMapping(bool redraw);
    // Index into the catalogue's surfaces; others are ignored.
    void SetSurface(short index);
    void ToggleSurface();
    void ToggleAnimateColors();
    void ToggleWandering();
    void ToggleShifting();
    // Roaming of the room camera on or off; always off while rooms are.
    void ToggleRoaming();
    // 1 and 2 toggle the first or second bubble flag, anything else clears
    // both.
    void SetBubbleMode(short bubbleMode);

    // Starts the player's current track when no script plays, stops
    // playing when one does.
    void ToggleScript();
    // One step of the playing script.
    void ApplyScriptStep();
    // 0 both axes centred, 1 horizontal only, 2 vertical only.
    void SetCenterMode(std::uint8_t centreMode);

    // The audio panel: created hidden on first need (saver mode only), M
    // shows and hides it.
    void ToggleAudioPanel();
    TAudPlay* AudioPanel() const { return audioPanel.get(); }
    bool AudioPanelShown() const;
    // What a panel made from now on plays through (the machine's sound and
    // drives unless told otherwise).
    void SetAudioDevices(TAudDevices devices) { audioDevices = std::move(devices); }

    // Places the preview inside its parent window; false when the parent
    // is gone.
    bool PlacePreview();
    // The preview's host is gone or was taken away: the preview leaves it
    // at once, and its process ends (endProcess) as soon as the window's
    // saves are made, nothing of the show being torn down first.
    void EndPreview();

    TEngine* Engine() const { return engine.get(); }
    TEngineLibrary* Library() const { return library.get(); }
    TEffCtl* Controller() const { return effCtl.get(); }
    TCfgRec* Config() const { return cfg.get(); }
    TEffView* View() const;
    const TShowClock& Clock() const { return clock; }
    int TimerPeriod() const;
    bool Armed() const { return armed; }
    int MouseStartX() const { return mouseStartX; }
    int MouseStartY() const { return mouseStartY; }
    bool ShowRunning() const;

    static constexpr int kMouseTolerance = 22;
    // Cursor size by the interface size letter.
    static int CursorSize(char sizeLetter);

    // Reads a picture file for LoadPicture; empty means the engine's image
    // library. While the show changes pictures it runs on the show's worker
    // and must touch nothing of the window's.
    std::function<bool(std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string& path)> decodePicture;
    // How the process ends when the window goes while work of the show's
    // worker is still out (a picture's decode or the rooms' bring-up, which
    // cannot be stopped): called once the exit-time saves are made, and not
    // meant to return, so nothing waits for that work. Unset (or when it
    // returns) the window closes once the work is back.
    std::function<void()> endProcess;
    // Set where endProcess never returns: the show's worker is then let go
    // (TBackgroundWorker::Abandon) as the window goes with its work out,
    // before the exit-time saves, so its lowered threads leave while the
    // saves are written. Left to the end, the end would wait for each of
    // them to be given a core, which busy programs may keep from them for
    // long, and for any of them freeing what a stopped decode leaves.
    bool leaveWorkAtEnd = false;
    // A change of the show (a picture or an effect) is under way.
    bool Changing() const { return holdDepth > 0; }
    // The environment variable naming a file that gets the time of every
    // paint (microseconds of a steady clock, one a line), for measuring how
    // evenly the show paints.
    static constexpr const char* kPaintLogVariable = "QSS_PAINT_LOG";
    // The same for the times the window leaves the screen for a desktop
    // capture: when it hid and when it showed again, one capture a line.
    static constexpr const char* kCaptureLogVariable = "QSS_CAPTURE_LOG";
    // The name of the timer that ticks the show, for a driver that ticks it
    // itself (the show benchmark).
    static constexpr const char* kShowTimerName = "showTimer";

  signals:
    // The preview's parent window is gone.
    void previewEnded();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The held display (TQuoScrHold.cpp). While the show changes its
    // picture or effect, a copy of the view shows the effect before and
    // keeps animating on the window's ticks; what does not fit in a tick
    // (decoding the picture, building the effect) runs on the show's worker
    // meanwhile, and the window's thread goes on with the change when it is
    // done. Holds nest; the outermost makes and ends the copy.
    class HoldScope {
      public:
        explicit HoldScope(TQuoScr& window) : window_(window) { window_.BeginHold(); }
        ~HoldScope() { window_.EndHold(); }
        HoldScope(const HoldScope&) = delete;
        HoldScope& operator=(const HoldScope&) = delete;

      private:
        TQuoScr& window_;
    };
    void BeginHold();
    void EndHold();
    // Runs work on the worker while a hold is on, the window's events and
    // ticks going on meanwhile; else at once. False when the hold was
    // stopped and the work cut short or not run.
    bool RunAside(const std::function<void()>& work);
    // The same on a thread of the window's priority, for work whose threads
    // the window waits on afterwards (the OpenGL driver's).
    bool RunAsideAtWindowPriority(const std::function<void()>& work);
    enum class AsideThread { kWorker, kWindowPriority };
    bool RunAsideOn(AsideThread where, const std::function<void()>& work);
    // Work run aside has not come back yet.
    bool WorkOut() const;
    // Stops the work under way and what the hold still has to run.
    void StopHold();
    // The process ends after the exit-time saves: the worker is let go
    // where that end never returns (leaveWorkAtEnd).
    void LetWorkerGo();
    // The window goes while the worker's work is out: the saves its end
    // makes are made here and the process ends (endProcess).
    void EndWithWorkOut();
    // What the window's end writes: the script steps' temporary files go,
    // the library's headers and the changed option blocks are written.
    void SaveAtExit();
    // One animation step of the held display, on the window's ticks.
    void HeldTick();
    void PaintHeld();
    // Input that arrives while a hold is on waits for its end; what would
    // close the window or start another effect stops the hold.
    bool DeferInput(QObject* receiver, QEvent* event);
    bool InputStopsHold(QEvent* event) const;
    // Of the input that stops a change, what closes the window.
    bool InputCloses(QEvent* event) const;
    void NotePaint();
    // A desktop capture's time away from the screen, from hidden to now.
    void NoteCapture(std::chrono::steady_clock::time_point hidden);
    // Waits off the window's thread while a hold is on; false when the
    // hold was stopped meanwhile.
    bool WaitAside(std::chrono::milliseconds wait);

    // Rooms (TQuoScrRooms.cpp).
    TQuoRoom* Rooms() const;
    void StartRoomsOfShow();
    void StopRoomsOfShow();
    // Rooms off and the renderer gone (window closing).
    void EndRooms();
    void RenderRoom();
    // Counts the room interval; true when the roaming room wants a repaint.
    bool StepRoomInterval(std::uint32_t period);
    bool DrawRoomsChoice() const;
    void LeaveRoomsAtGroup();
    void ApplyRoomsChoice();
    void VaryBubbles();
    void RoomKey(int qtKey);
    // F5: rooms on or off; rooms brought up anew come up aside.
    void RoomsKey();
    void ResizeRooms();
    void StartScriptRooms(TScrPlayer& player, short track);
    void ApplyScriptRoom(TScrPlayer& player, bool tilePending);
    void StepScriptRoomFrame(short code);

    void OnTimer();
    // Keys (TQuoScrInput.cpp): the command a key asks for (a
    // TSaverKeys::Action), run by its row of the key table; qtKey is the
    // key pressed.
    void RunKeyAction(int action, int qtKey);
    // Key steps that are more than one call.
    void PictureKey(int how);
    void CycleColorsOnce();
    void MaskingKey();
    void NextGroup();
    void SingleStep();
    // The tick's steps (TShowTick::Steps) that are more than one call.
    TShowTick::Steps TickSteps();
    void PictureDue();
    TShowTick::Motion MotionNow() const;
    bool Animate(bool moving, bool cycling);
    // The scene's colour animation back to the options' defaults.
    void ResetColorAnimation();
    // At a group boundary: a script chosen by the weights and started; false
    // when the group starts with a picture change instead.
    bool StartChosenScript();
    TScrPlayer* EnsureScriptPlayer();
    // Steps of ApplyScriptStep, one per kind of block.
    void ApplyScriptPicture(TScrPlayer& player);
    void RestoreScriptOffsets(const TScrBlocks::PictureBlock& block);
    void FitScriptPicture(const TScrBlocks::PictureBlock& block);
    // Returns a mask action held back until the effect stands (0 for none).
    std::int16_t ApplyScriptMask(TScrPlayer& player);
    void ApplyScriptReflectAndSurface(TScrPlayer& player);
    void ApplyScriptEffect(TScrPlayer& player, short code);
    // These return whether the window must be redrawn.
    bool ApplyScriptMap(TScrPlayer& player);
    bool ApplyScriptTile(TScrPlayer& player);
    bool ApplyScriptColors(TScrPlayer& player);
    void StepScriptTileFrame();
    // The per-render decisions of NextEffect.
    void ChooseMapping();
    void ChooseSurface();
    void ChooseColorAnimation();
    // Masking on or off and its parameters for the next render; returns the
    // mask action chosen (0 for none).
    std::int16_t ChooseMasking();
    // An effect of a family drawn by the weights, with a code drawn from
    // the family's list.
    void StartFamilyEffect();
    // The live shape's guide over a copy of the frame, while no frame of
    // its effect has been rendered; null when there is nothing to guide.
    const BrvImgUt::TDibImg* FrameWithOverlay(const BrvImgUt::TDibImg& frame);
    void RecomposeWhenStill();
    // The image list's saver cursor at the interface's cursor size.
    void ApplySaverCursor();
    void FirstPaint();
    void Resize();
    // Resizes the output to the window when they differ and lets the
    // controller place the picture anew when it asks for it.
    void RefitFrame();
    // Hides the window while the desktop under it is taken as the picture.
    void CaptureDesktopPicture();
    void RepaintNow();
    void CloseWhenArmed();
    // A picture of the shared "Images" folder at random, for a source that
    // gives none (a fresh install has no gallery yet).
    bool LoadSharedPicture();
    // Reads the picture file into picture (decodePicture or the library).
    bool DecodePicture(std::unique_ptr<BrvImgUt::TDibImg>& picture, const std::string& path);
    // The preview takes its host's new size.
    void FitPreview(int parentWidth, int parentHeight);
    // The host came on the screen or left it: the show's timers stop while
    // it is off and go on when it is back.
    void SetHostSeen(bool seen);
    // The audio's share of the show, the keys and the pointer.
    TAudPlay* EnsureAudioPanel();
    void PlaceAudioPanel();
    void StartShowAudio();
    void StopShowAudio();
    // +1 next, -1 previous, 0 play or pause.
    void AudioKey(int direction);
    void PauseOrResume();
    void EnterKey();
    bool PointerKeptByAudioPanel(const QPoint& p, bool release);

    std::unique_ptr<TEngine> engine;
    // The engine's effect library: opened right after the engine is built,
    // closed before it goes.
    std::unique_ptr<TEngineLibrary> library;
    std::unique_ptr<TEffCtl> effCtl;
    std::unique_ptr<TCfgRec> cfg;
    std::unique_ptr<BrvImgUt::TDibImg> overlayFrame;
    // The frame as it goes to the screen, remade at every paint.
    TScreenFrame screenFrame;
    std::unique_ptr<TAudPlay> audioPanel;
    // What the audio panel plays through, once it is made.
    TAudDevices audioDevices = TAudDevices::Machine();
    QTimer timer;
    QWindow* previewWindow = nullptr;
    std::unique_ptr<TX11HostWatch> hostWatch;
    TShowClock clock;
    TShowTick::Steps tickSteps;
    TShowChoices::Families families{true, true, true, true};

    SaverMode mode = SaverMode::kSaver;
    std::uint32_t previewParent = 0;
    bool previewPlaced = false;
    // The preview's host cannot be seen: the show's timers stop at their
    // next tick, and wait for it to come back.
    bool hostUnseen = false;
    bool timerWaitsForHost = false;
    bool heldWaitsForHost = false;
    bool painted = false;
    bool inPaint = false;
    bool armed = false;
    bool centring = false;
    bool groupChange = false;
    bool wanderWanted = false;
    bool shiftAllowed = false;
    bool colorChosen = false;
    // Second argument of the mask actions; starts as MaskOpts byte 22.
    bool maskActionFlag = false;
    // The timer period and edge reflection a script may change, kept to be
    // restored when it stops.
    int savedPeriod = 0;
    bool savedReflect = false;
    // The last script played; 9999 makes sequential selection start with
    // the first.
    int scriptIndex = 9999;
    int mouseTolerance = kMouseTolerance;
    int mouseStartX = 0, mouseStartY = 0;
    int libraryPointX = 0, libraryPointY = 0;
    bool mouseStartSet = false;
    std::int16_t colorStep = 0;
    // Rooms: this effect goes into a room; roaming wanted by the
    // configuration; the room interval.
    bool roomsChosen = true;
    bool roamingWanted = false;
    std::uint32_t roomElapsed = 0, roomInterval = 0;
    std::int16_t rendersPerGroup = 1, renderCount = 1;

    // The held display and what it animates with (flags as at its start).
    TBackgroundWorker worker;
    std::unique_ptr<TEffView> heldView;
    int holdDepth = 0;
    bool holdStopped = false;
    // Work on a thread of the window's priority is out.
    bool asideOut = false;
    bool closeAsked = false;
    // The window was closed: nothing of the show starts any more.
    bool closed = false;
    struct HeldMotion {
        bool moving = false;
        bool cycling = false;
        bool rooms = false;
        std::int16_t colorStep = 0;
    } heldMotion;
    QTimer heldTimer;
    // Since the show's or the held display's last tick: the held display's
    // first tick comes when the show's next one would have.
    QElapsedTimer sinceTick;
    // What the held display draws at random comes from a sequence of its
    // own: the show's choices stay those of a show without it.
    RandomSource::State heldRandom{{0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au}, 1};
    TInputBacklog deferredInput;
    // The keyboard while the window is away for a desktop capture.
    TKeyboardHold keyboardHold;
    std::FILE* paintLog = nullptr;
    std::FILE* captureLog = nullptr;
};
