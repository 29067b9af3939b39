#pragma once
// The per-pixel loop of an effect render: every plane pixel samples the
// source bilinearly at the positions its mapping tables give (1, 5 or 9 a
// pixel), the samples are averaged, and the pixel goes to plane 0 and to its
// mirrored copies. Single-precision arithmetic in the order the effect files
// were made with; later frames are compared bit for bit against it.
#include "engine/IsaChoice.h"
#include "engine/MappingTables.h"
#include "imagelib/TDibImg.h"

#include <cstdint>

class TableRenderer {
  public:
    // How the four planes of a split cell repeat plane 0.
    enum class MirrorLayout {
        None,     // one plane only
        Standard, // 1 left-right, 2 top-bottom, 3 both
        ELattice, // equilateral lattice: 1 and 2 top-bottom, 3 the same as 0
        ETurned,  // the same a quarter turned: 1 and 2 left-right, 3 the same as 0
    };

    // Everything one render reads. The view fills it from its scene and record.
    struct Job {
        const BrvImgUt::TDibImg* source = nullptr;
        const MappingTables* tables = nullptr;
        int samples = 1; // 1, 5 (table A) or 9 (tables A and B)
        // Added to every table value: the record's origin plus the scene's shift.
        std::int64_t originX = 0;
        std::int64_t originY = 0;
        // Sampling range of the scene (the reflection fold and the neighbour test).
        bool reflect = false;
        float lowX = 0, highX = 0, lowY = 0, highY = 0; // inclusive, as floats
        int rangeX = 0, rangeY = 0;                     // integer widths
        int highInclusiveX = 0, highInclusiveY = 0;
        std::uint8_t background[3] = {0, 0, 0}; // blue, green, red; never recoloured
        // Colour cycling: 3 x 256 bytes mapping blue, green, red; null = none.
        const std::uint8_t* channelMap = nullptr;
        const float* reciprocals = nullptr; // 10 entries, entry n = 1/n
        BrvImgUt::TDibImg* planes[4] = {nullptr, nullptr, nullptr, nullptr};
        MirrorLayout layout = MirrorLayout::None;
    };

    // The instruction sets the row loop is built for (IsaChoice).
    using Isa = IsaChoice::Isa;

    // Renders every plane pixel. False, touching nothing, when the job is
    // incomplete or the planes are smaller than the tables. Runs the best
    // instruction set over row bands on the worker pool; its result equals
    // the reference's byte for byte.
    static bool Render(const Job& job);
    // The same with a chosen instruction set and band count (TRowBands: 1
    // one loop, 0 by the worker setting). False when the set may not run
    // (IsaChoice::Supported).
    static bool RenderWith(const Job& job, Isa isa, int threads);
    // The plain scalar loop on the calling thread that defines the result.
    static bool RenderReference(const Job& job);

    // Whether plane p (0..3) runs its columns and its rows backwards.
    static void MirrorFlips(MirrorLayout layout, int plane, bool& flipCol, bool& flipRow);

  private:
    static bool Valid(const Job& job);
};
