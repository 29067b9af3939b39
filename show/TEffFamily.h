#pragma once
// The effect families as the controller drives them: one row per family
// with everything that sets one family apart from the others, so that
// starting, building, laying out, drawing the guide of and scripting an
// effect are each written once over the rows. Each driver file
// (QuoDriver.cpp, MirDriver.cpp, M3DDriver.cpp, FunDriver.cpp) defines its
// family's row beside its start, factory and build; the row is a TEffCtl
// member, so that it may name the controller's own steps, listed in
// TEffFamily.cpp. The other places a new family is wired in are listed in
// docs/ARCHITECTURE.md.
#include "engine/TFamilyCodes.h"
#include "show/TEffCtl.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TEffStr;
class TOptBlock;
class TScrBlocks;
class TShapeObj;
namespace BrvImgUt {
class DibPainter;
}

// How the shape of a stored or scripted record is laid out before its
// Build. Only a mirror tells them apart: the others lay out their record.
enum class TEffLayout {
    // Its own polygons.
    kOwnPolygons,
    // A pattern code reloads its pattern (clip flags and all); a custom
    // code keeps its polygons.
    kPattern,
    // A pattern code reloads its pattern but keeps the record's clip flags.
    kPatternKeepingClips,
};

// A script's effect record and where the script wants it.
struct TScriptRecord {
    std::unique_ptr<TEffStr> record;
    std::int16_t quarterTurns = 0;
    // The record keeps the block's geometry, fitted to the window by the
    // build.
    bool keepGeometry = false;
};

struct TEffFamily {
    TEffCtl::Family index;
    // The family code of its records.
    std::int32_t recordFamily;
    // Its script events: effect blocks with codes firstEventCode to
    // firstEventCode + 999.
    std::int16_t firstEventCode;
    // QexOpts offset of the sampling (antialias) level of its builds.
    std::size_t samplingOffset;
    // The list of its codes the show draws from, in a configuration and in
    // the catalogue.
    std::vector<std::int16_t> TFamilyCodes::*codes;

    // Start: a new record of the code from the family's saved geometry and
    // its shape, laid out or randomised.
    void (TEffCtl::*start)(std::int16_t code, bool randomize);
    // Factory: the family's shape for a record (none for a code it lacks).
    void (*create)(TEffCtl& controller, const TEffStr& record);
    // Build: the live shape into the view's tables, with its first frame.
    void (TEffCtl::*build)();
    // The family's live shape, or null.
    TShapeObj* (*liveShape)(const TEffCtl& controller);
    // The live shape's guide; null: the shape's DrawOverlay.
    void (*drawOverlay)(TShapeObj& shape, BrvImgUt::DibPainter& painter);
    // The layout of a stored or scripted record's shape.
    void (TEffCtl::*layOut)(const TEffStr& record, TEffLayout how);
    // A script's record from the step's blocks; null when it cannot be made.
    TScriptRecord (*scriptRecord)(const TScrBlocks& blocks);
    // What the script's blocks add to the laid-out record (null: nothing).
    void (*takeScriptBlocks)(TEffStr& record, const TScrBlocks& blocks);
    // The split flag of the family's saved geometry, which a script effect
    // leaves as it found it.
    std::uint8_t& (*savedSplitFlag)(TOptBlock& options);

    // Every family, in the order of their indices.
    static std::span<const TEffFamily* const> All();
    // The row of a family index, of a record's family code or of a script
    // event code; null for none.
    static const TEffFamily* Of(int index);
    static const TEffFamily* OfRecord(std::int32_t recordFamily);
    static const TEffFamily* OfEvent(int eventCode);
};
