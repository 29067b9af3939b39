#pragma once
// The effect catalogue: every effect, map, wander pattern, room, room motion
// and surface the program knows, with its display name. The text (one entry
// per line: four-digit group, four-digit code, name) ships as the Qt
// resource ":/catalogue/QUOEFFS.txt"; Parse turns it into fixed tables and
// per-family code lists. Effect codes are the program's common currency.
#include "engine/TFamilyCodes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The main table holds the whole catalogue: 223 effect lines, the last being
// the funnel "Spike". (A 222-entry table would silently drop it.)
inline constexpr int kMainTableSize = 223;
inline constexpr int kWanderTableSize = 11;
// The built-in rooms: each has one room line here and one row in the rooms'
// table, and the saver keeps a motion per room.
inline constexpr int kRoomCount = 12;

// Effect classes (group / 10) with their own code lists.
inline constexpr int kClassKaleidoscope = 101;
inline constexpr int kClassMirrorRect = 212;
inline constexpr int kClassMirrorDiam = 222;
inline constexpr int kClassMirrorRtTri = 233;
inline constexpr int kClassMirrorEqTri = 244;
inline constexpr int kClass3DMirror = 303;
inline constexpr int kClassFunHouse = 333;
inline constexpr int kClassFunnel = 404;

class TEffCatalogue : public TFamilyCodes {
  public:
    // The catalogue text from the program's resources; empty when missing.
    static std::string ResourceText();

    // Empties every table and list.
    void Clear();
    // Parses the catalogue text into the tables, then derives the family
    // lists. Lines may end with CR LF or LF.
    void Parse(std::string_view text);
    // Clear, then Parse the resource text (tables stay empty without it).
    void LoadFromResource();

    // The display title of an effect: an optional family prefix chosen by
    // the code alone, then a shape prefix and the catalogue name.
    void MakeEffectTitle(std::int16_t code, std::string& out, bool withFamilyPrefix) const;

    // Index of the first main entry with this code, -1 when none.
    int FindMainEntry(std::int16_t code) const;

    std::int16_t mainCount = 0;
    std::int16_t wanderCount = 0;
    std::int16_t mainCodes[kMainTableSize] = {};
    std::int16_t mainGroups[kMainTableSize] = {};
    std::vector<std::string> mainNames;
    std::int16_t wanderCodes[kWanderTableSize] = {};
    std::vector<std::string> wanderNames;
    // Room n is the n-th room line (rooms are numbered 9000 + n elsewhere).
    std::vector<std::string> roomNames;
    std::vector<std::string> roomMotionNames;
    std::vector<std::int32_t> roomMotionCodes;
    // Surface n is the n-th surface line.
    std::vector<std::string> surfaceNames;
    // Classes in catalogue order that list at least one effect, with counts.
    std::vector<std::int16_t> classList;
    std::vector<std::int16_t> classCounts;
    std::vector<std::int16_t> mapCodes;
    std::vector<std::string> mapNames;

  private:
    void ParseLine(std::string_view line);
    void DeriveFamilyLists();
};
