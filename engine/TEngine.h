#pragma once
// The engine: one per top window (the screensaver window and the
// configuration window). Every part of the effect machinery reaches the
// settings, folders, catalogue and views through it. The effect library is
// the data layer's (TEngineLibrary): the window that builds an engine opens
// it right after and closes it before the engine goes.
//
// The plain data lives in TEngineState (the base); this class adds the owned
// parts (options block, image library object, views, OpenGL context) and
// the operations.
#include "engine/TEngineState.h"
#include "engine/THelpView.h"
#include "engine/TOptBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QOpenGLContext;
class QOffscreenSurface;
class QPainter;
class TEffView;
class TCfgRec;
class TScrPlayer;
class TQuoRoom;
class TBinFile;
namespace BrvImgUt {
class TImgIO;
}

class TEngine : public TEngineState {
  public:
    // Builds the engine: options block, image library object, folders,
    // registry settings, catalogue, help and the first view.
    TEngine(QWidget* owner, const std::string& editionName);
    // Writes back the changed option blocks, then tears everything down.
    ~TEngine();
    TEngine(const TEngine&) = delete;
    TEngine& operator=(const TEngine&) = delete;

    // --- views ---
    // kind ' ' for an ordinary view, 't' for a temporary one. The view gets
    // id when useGivenId and id > 0, else the next id; it becomes current.
    void AddView(char kind, bool useGivenId, std::int16_t id);
    // Selects view index; an index outside the list adds a new view instead.
    void SelectView(int index);
    void SetReflectEdges(std::uint8_t value);

    // --- what the screensaver window keeps here (TEngineShow.cpp) ---
    // The output size of the options block; the default effect measure
    // follows it (half the width, at most 0.7 of the height).
    void SetOutputSize(int width, int height);
    // Ticks wait while an operation that must not be interrupted runs: the
    // timer-active flag is cleared, with blockTicks the ticks-allowed flag
    // too, and the old timer-active flag is returned for ResumeTicks.
    std::uint8_t HoldTicks(bool blockTicks);
    // The timer-active flag back as HoldTicks found it; with allowTicks
    // ticks are allowed again.
    void ResumeTicks(std::uint8_t wasActive, bool allowTicks);
    // The wandering, colour-animation and shifting flags inverted; each
    // returns the new state. The current scene shifts with the shifting
    // flag while rooms are off.
    bool ToggleWanderingFlag();
    bool ToggleColorAnimFlag();
    bool ToggleShiftingFlag();
    // The roaming flag inverted, but never on while rooms are off.
    bool ToggleRoamingFlag();
    // The surface of the show and of the current scene; a non-flat one is
    // remembered for the surface key. True when the scene's surface changed.
    bool SelectSurface(std::int16_t index);

    // --- binary file conventions ---
    bool ReadCountedString(std::string& out, TBinFile& file);
    bool WriteCountedString(TBinFile& file, const std::string& text);

    // --- catalogue ---
    void MakeEffectTitle(std::int16_t code, std::string& out, bool withFamilyPrefix) const;

    // --- registry settings ---
    void LoadAppSettings();
    void SaveOptionBlocks();
    void SaveQfgPath(const std::string& path);

    // --- data folders and file location ---
    void InitDataFolder();
    bool LocateDataFile(std::string& path, const std::string& hint, bool isFolder) const;
    bool TryDataFolder(std::string& path, const std::string& folder, bool isFolder) const;
    // Sorted picture files of folder (relative paths); 'Y' walks subfolders.
    void CollectImageFiles(std::vector<std::string>* list, std::int32_t& count, const std::string& folder,
                           char subfolders) const;
    static void MakeTimeStamp(std::string& out);

    // --- help topics and random effect rectangles (TEngineHelp.cpp) ---
    // Shows one page of the help in the help display, in place of the page
    // shown before; a topic without a page shows that it has none. Without a
    // display nothing opens.
    void ShowHelpTopic(const std::string& topic);
    // The window that shows help hands over its display; the engine keeps it
    // and closes it when it goes.
    void SetHelpView(std::unique_ptr<THelpView> view);
    // The size and place of a new effect's cell, as every shape's Randomize
    // takes it.
    void RandomEffectRect(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height,
                          bool varyAspect, bool triangle);

    // Makes the rooms renderer's OpenGL context current on the calling
    // thread, creating it (and its off-screen surfaces) when there is none;
    // false when no context can be had (no display, no driver). Only the
    // window's thread makes one: another thread makes current the context
    // it was lent (LendGlContext, TakeGlContext).
    bool CreateGlContext();
    // Whether the context's off-screen surfaces have been made.
    bool GlSurfacesPrepared() const { return glSurfaces_[0] != nullptr; }
    // Makes and drops a context of the rooms' format, on any thread: the
    // first context made loads the driver, the long part of making the
    // surfaces and the context after it.
    static void LoadGlDriver();
    // The context goes with work to another thread and comes back: Lend
    // leaves it current nowhere and bound to no thread, Take binds it to the
    // calling thread (where it may be made current). Nothing without a
    // context.
    void LendGlContext();
    void TakeGlContext();
    // Releases the rooms renderer's OpenGL context if one was made; the
    // surfaces stay until the engine goes.
    void ReleaseGlContext();

    // --- owned parts and links ---
    QWidget* ownerWindow = nullptr;
    std::unique_ptr<TOptBlock> optBlock;
    // The selected view; owned through the options block's view list.
    TEffView* currentView = nullptr;
    std::unique_ptr<BrvImgUt::TImgIO> imgIO;
    // The window's configuration record and script player; not owned.
    TCfgRec* cfgRec = nullptr;
    TScrPlayer* scrPlayer = nullptr;
    // Kept equal to the effect controller's room renderer; not owned.
    TQuoRoom* roomRenderer = nullptr;
    // The rooms renderer's OpenGL context and the surface it is current on,
    // made by the renderer on first use; owned here and released by the
    // destructor.
    QOpenGLContext* glContext = nullptr;
    QOffscreenSurface* glSurface = nullptr;
    // The help display, once a window has handed one over.
    std::unique_ptr<THelpView> helpView;

  private:
    // The off-screen surfaces for the context's formats (3.3, then 2.1).
    QOffscreenSurface* glSurfaces_[2] = {nullptr, nullptr};
    // Makes the surfaces that are missing. The platform wants them made (and
    // destroyed) on the window's thread; the first one loads the driver
    // unless a context loaded it before.
    void PrepareGlSurfaces();

    void InitOptionBlock(QWidget* owner);
    // Hands the MaskOpts values and the stencil to a view whose scene has
    // no mask yet.
    void PassMaskOptions(TEffView& view);
};
