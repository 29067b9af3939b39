#pragma once
// The engine's plain data: settings, folders, registry blocks kept in the
// engine, catalogue tables and the run state the windows keep
// here. TEngine derives from it, so every part reaches these as engine
// fields; the settings loader and the folder code work on this part alone,
// which lets them run without views, image library or windows.
#include "engine/AnClOptsLayout.h"
#include "engine/FunlPrmsLayout.h"
#include "engine/MirrPrmsLayout.h"
#include "engine/TBinFile.h"
#include "engine/TEffCatalogue.h"
#include "engine/TOptBlock.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The edition this program builds; it picks the registry key and help file.
inline constexpr char kEditionName[] = "QuorelSS";
// The engine's registry key path (the program key).
inline constexpr char kProgramKey[] = "software\\Brontive\\Quorella";
// The screensaver key, "software\Brontive\" + the edition name.
inline constexpr char kSaverKey[] = "software\\Brontive\\QuorelSS";

// One changed flag per registry block the engine writes back.
enum ChangedFlag : int {
    kChangedQuoOpts = 0,
    kChangedQexOpts,
    kChangedAnClOpts,
    kChangedMirrPrms,
    kChangedFunlPrms,
    kChangedRoomOpts,
    kChangedMaskOpts,
    kChangedFlagCount
};

struct TEngineState {
    std::string editionName;
    std::uint8_t versionByte = kCurrentVersion;
    // "Quorella05.7", a zero byte, one spare byte.
    std::uint8_t versionHeader[kVersionHeaderSize] = {};
    std::int32_t versionNumber = kCurrentVersion;

    // Folders end with a separator.
    std::string sharedFolder;
    std::string userFolder;
    std::string cfgFilePath;
    std::string tempFolder;
    // Where the script dialog opens; set on first use, kept for the
    // engine's life, never saved.
    std::string scriptFolder;
    // Set when a screensaver-key "SSQfgFil" gave an existing file.
    bool cfgFileFound = false;

    std::uint8_t changedFlags[kChangedFlagCount] = {};
    std::string registryKey;

    // Run state the screensaver window keeps in the engine.
    std::uint8_t ticksAllowed = 0;
    std::uint8_t timerActive = 0;
    std::uint8_t showRunning = 0;
    std::uint8_t wanderingOn = 0;
    std::uint8_t colorAnimOn = 0;
    std::uint8_t scriptRunning = 0;
    std::uint8_t roamingOn = 0;
    // Set while a script step is applied; copied into the fit flag of new
    // kaleidoscope and mirror records.
    std::uint8_t fitNewEffects = 0;
    std::uint8_t shiftingOn = 0;
    std::uint8_t randomRotations = 0;
    std::uint8_t comInitialised = 0;
    std::uint8_t runStateExtra = 0;
    // Set when a mirror polygon is closed.
    std::uint8_t polygonClosed = 0;
    // QuoOpts byte 6, 0 when above 1; passed to every render.
    std::uint8_t motionMode = 0;
    std::int32_t defaultEffectMeasure = 444;
    std::int32_t pictureIndex = 0;
    std::string helpFilePath;
    std::int32_t animationPeriod = 50;
    std::uint32_t helpCookie = 0;
    void* helpWindow = nullptr;
    // "OpenDir", or the shared folder plus "Images".
    std::string pictureFolder;
    std::string currentPictureFolder;
    // QuoOpts bytes 45-47 as loaded; a change makes the destructor save QuoOpts.
    std::uint8_t loadedTrackedBytes[QuoOptsLayout::kTrackedCount] = {};
    // QuoOpts int16 at 20 / 100.
    float stepScaleFactor = 1.0f;

    TEffCatalogue catalogue;

    // Code of the effect a family factory made last while the controller's
    // refresh flag was set.
    std::int16_t currentEffectCode = 0;
    // QuoOpts byte 3.
    std::int16_t surfaceValue = 1;
    std::int16_t currentSurfaceIndex = 0;
    std::int16_t lastNonFlatSurface = 0;
    std::int16_t manualWanderCode = 0;
    std::int16_t shiftType = 0;
    // Kaleidoscope and funnel default split modes.
    std::int16_t quoSplitMode = 1;
    std::int16_t funSplitMode = 1;
    // Centring requests: kaleidoscope, mirror, 3D mirror, funnel.
    std::uint8_t centreRequests[4] = {1, 1, 1, 1};

    std::array<std::uint8_t, MirrPrmsLayout::kSize> mirrPrms{};
    float curvatureMax = 0.8f;
    float curvatureMin = 0.1f;
    std::array<std::uint8_t, FunlPrmsLayout::kSize> funlPrms{};

    std::uint8_t roomsOn = 0;
    // Set once the saver has said that rooms cannot be drawn here.
    std::uint8_t roomsUnavailableNoted = 0;
    // Framebuffer object name of the rooms renderer's context.
    std::uint32_t glFramebuffer = 0;
    // RoomOpts int16 at 42: the room view count (1, 2 or 4).
    std::int16_t roomViewCount = 1;
    // 88 when RoomOpts byte 29 is set, else 0.
    std::int32_t roamingSwitch = 0;
    // RoomOpts bytes 28, 34, 35: observer motion, bubbles motion, bubbles spin.
    std::uint8_t roomMotionChoices[3] = {};
    // Stored motion per room, 99 each after loading.
    std::int16_t roomValues[kRoomCount] = {};
    std::int32_t currentMotionCode = 0;
    std::vector<std::int32_t> roomMotionCodes;

    std::array<std::uint8_t, AnClOptsLayout::kSize> anClOpts{};
    std::uint8_t maskingOn = 0;
    std::string stencilPath;
    std::string stencilFolder;
    std::string scriptsFolder;

    // Cell cache compared and set by the shape families' cell-change checks.
    std::int32_t cellOriginX = 0;
    std::int32_t cellOriginY = 0;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t cellTableWidth = 0;
    std::int32_t cellTableHeight = 0;
    std::uint8_t cellTwoSided = 0;
    std::uint8_t cellDoubleCell = 0;
    std::uint8_t cellChanged = 0;
    std::uint8_t colorState = 0;

    // Guards "VidDev"; nothing in this program sets it.
    std::uint8_t videoDeviceChanged = 0;
    std::string videoOptFile;
    std::string videoFolder;
    std::string videoDevice;

    bool IsSaverEdition() const { return editionName == kEditionName; }
};
