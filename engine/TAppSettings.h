#pragma once
// The engine's registry settings: read once while the engine is built,
// defaults for whatever is missing or of the wrong size, upgrades of blocks
// written by older versions, and the engine values derived from them. Blocks
// go back to the registry only when their changed flag is set.
//
// Byte values that later serve as indexes, counts or divisors are brought
// into their valid ranges on every load, so a damaged or hostile registry
// value can never reach outside a table.
#include "engine/TEngineState.h"
#include "engine/TOptBlock.h"

#include <cstdint>
#include <string>

class TAppSettings {
  public:
    // Everything the settings loader does except the catalogue and the
    // effect library: keys, blocks, defaults, upgrades, derived values,
    // folders, and the interface style.
    static void Load(TEngineState& engine, TOptBlock& opt);
    // Writes every block whose changed flag is set (and "VidDev" when its
    // flag is set) to the user's program key, clearing the block flags.
    static void SaveOptionBlocks(TEngineState& engine, TOptBlock& opt);
    // The engine's last save: flags QuoOpts when a tracked byte changed since
    // loading, then saves when any flag is set.
    static void SaveOnExit(TEngineState& engine, TOptBlock& opt);
    // Records the configuration file's path in the engine and the registry.
    static void SaveQfgPath(TEngineState& engine, const std::string& path);

    // The interface size letter for a new QuoOpts from the work area ('l'
    // when it cannot be read).
    static char SizeLetterForWorkArea(bool known, int width, int height);

    // Default and repair steps, one per block.
    static void SetQuoOptsDefaults(std::uint8_t* quo);
    static void UpgradeQuoOpts(std::uint8_t* quo, int engineVersion);
    static void ClampQuoOpts(std::uint8_t* quo);
    static void SetQexOptsDefaults(std::uint8_t* qex);
    static void ClampQexOpts(std::uint8_t* qex);
    static void SetPattOptsDefaults(std::uint8_t* patt);
    static void SetAnClOptsDefaults(std::uint8_t* ancl);
    static void ClampAnClOpts(std::uint8_t* ancl);
    static void SetColorAnimDefaults(std::uint8_t* colorAnim, const std::uint8_t* ancl);
    static void SetMaskOptsDefaults(std::uint8_t* mask);
    static void SetMirrPrmsDefaults(std::uint8_t* mirr);
    static void LimitCurvature(std::uint8_t* mirr, float lower, float upper);
    static void SetFunlPrmsDefaults(std::uint8_t* funl);
    static void SetRoomOptsDefaults(std::uint8_t* room);
    static void UpgradeRoomOpts(std::uint8_t* room, int engineVersion);
    static void ClampRoomOpts(std::uint8_t* room);
    static void SetScrOptsDefaults(std::uint8_t* scr);
    // The geometry each family starts from.
    static void SetSavedQuoParams(std::uint8_t* quo);
    static void SetSavedMirParams(std::uint8_t* mir, const std::uint8_t* mirr);
    static void SetSavedM3DParams(std::uint8_t* m3d, const std::uint8_t* mirr);
    static void SetSavedFunParams(std::uint8_t* fun, const std::uint8_t* funl);

    // The program's own folder, with a trailing separator.
    static std::string ProgramFolder();
};
