#pragma once
// The layout of a JPEG-2000 code stream, read from its markers before
// OpenJPEG sees the file. OpenJPEG makes its buffers from the header and
// finds damage only later: its parameters for every tile when it reads the
// image and tile size, and for each tile its structures for every
// resolution, precinct and code block, and the tile's samples, before the
// first packet is read. It also takes a tile whose packets end early, or a
// tile that is not there at all, as empty. So a file of a hundred bytes
// claiming a large picture in many tiles, or in one tile whose data stops
// short, would cost hundreds of megabytes before (or instead of) failing.
//
// Read walks the code stream: the main header's markers, then every
// tile-part by its length (SOT), with the coding parameters of the main and
// tile-part headers as OpenJPEG applies them (a COD sets every component, a
// COC one, in the order they come). The tile-parts end where OpenJPEG ends
// them: at the end marker (EOC; what follows it is not the code stream's),
// or at the end of the code stream without one. A tile-part whose length is
// 0 runs to the end of the code stream, less the two bytes OpenJPEG keeps
// for the end marker, so padding after the marker is part of its data, as
// OpenJPEG reads it. A JP2 code stream box that claims more than the file
// holds ends with the file.
//
// The file is refused where OpenJPEG's decode would cost more than the file
// can justify: every packet takes at least a byte (an empty one is a zero
// bit, padded), in the tile's data or in the packed headers (PPM, PPT), and
// OpenJPEG makes the structures of every precinct whichever packets its
// progression changes name, so a tile holding fewer bytes than its packets
// is refused, and so is a tile that holds a sample but has no tile-part (a
// tile none of whose components has a sample in it needs none). It is
// refused too where OpenJPEG refuses it: a marker segment or tile-part past
// the end of the code stream, a code stream without an end marker that
// OpenJPEG finds cut short (as after the last tile-part of a tile whose
// count of tile-parts was given), more than 32 decomposition levels, code
// blocks beyond 1024 samples a side or 4096 in all, a precinct of one
// sample above the lowest resolution, 32 progression changes in a tile.
// What else OpenJPEG tolerates is OpenJPEG's to judge.
//
// The layout's own cost stays in proportion to the file: before any tile is
// looked at component by component, what every tile's header alone shows
// (the components with a sample in it, OpenJPEG's structures for its
// components, resolutions and progression changes) must fit, so that the
// walk after it looks at no more tile-components with a sample than the
// file has bytes for, and at no more tiles and components than OpenJPEG
// itself makes.
//
// What OpenJPEG holds to decode the picture is estimated from the layout:
// 4 bytes a sample of every tile-component, its structures for every
// tile, tile-component, resolution, precinct and code block, the packet
// iterator of a tile, and the components a JP2 palette expands to. The
// estimate is an upper bound of OpenJPEG 2.5's allocations, measured.
#include <cstdint>
#include <vector>

namespace BrvImgUt {

class FileReader;

class Jp2Layout {
  public:
    // The file holds a bare code stream from its first byte, or the JP2
    // file format's boxes with the code stream in its 'jp2c' box. False
    // when it is damaged, or when decoding it would make OpenJPEG hold more
    // than maxBytes (checked before the tiles are looked at one by one).
    bool Read(FileReader& file, bool codeStream, std::int64_t maxBytes);

    // What OpenJPEG holds at most while it decodes the whole picture.
    std::int64_t DecodeBytes() const { return decodeBytes_; }
    // The same for a decode that reads every packet but makes few samples:
    // of a picture in one tile the sample at its top-left corner, of one in
    // several tiles its lowest resolution (CommonLevels() levels dropped).
    std::int64_t CheckBytes() const { return checkBytes_; }
    bool OneTile() const { return tiles_.size() == 1; }
    // The fewest decomposition levels of any coding style in the code
    // stream: OpenJPEG refuses to drop as many from any of them.
    int CommonLevels() const { return commonLevels_; }
    // The steps the layout took over tiles, components and resolutions:
    // its own cost.
    std::int64_t WalkSteps() const { return walkSteps_; }

    // Sizes of OpenJPEG 2.5's structures (with the allocator's share),
    // measured on a 64-bit build; each a little above what was seen.
    static constexpr std::int64_t kTileBytes = 8192;          // its coding parameters and index
    static constexpr std::int64_t kTileComponentBytes = 2560; // the same for each component
    static constexpr std::int64_t kResolutionBytes = 1024;    // a resolution and its bands
    static constexpr std::int64_t kPrecinctBytes = 512;       // a precinct in its bands
    static constexpr std::int64_t kCodeBlockBytes = 448;      // a code block, its segments and tag tree nodes
    static constexpr std::int64_t kSampleBytes = 4;

  private:
    struct Component {
        std::uint32_t dx = 1, dy = 1;
    };
    // The coding style of one tile-component (COD, COC).
    struct ComponentCoding {
        int levels = 0;                      // decomposition levels (resolutions - 1)
        int blockWidth = 6, blockHeight = 6; // code block size exponents
        std::uint8_t precincts[33] = {};     // PPy << 4 | PPx by resolution
    };
    // The coding of a tile: the main header's with its own segments applied.
    // Which packets its progression changes name does not matter: OpenJPEG
    // makes the structures of them all, and of every change.
    struct Coding {
        int layers = 1;
        std::vector<ComponentCoding> components;
        std::size_t changes = 0;
    };
    struct TileHeader {
        std::int64_t dataBytes = 0;   // the tile-parts' bytes after SOD
        std::int64_t packedBytes = 0; // packet headers in PPT segments
        std::uint32_t partCount = 0;  // the tile-parts the tile has (TNsot), 0 while unknown
        int lastPart = -1;            // the last tile-part read (TPsot)
        bool seen = false;
        std::vector<std::vector<std::uint8_t>> codings; // COD, COC and POC segments, marker first
    };
    // Components sampled alike share whether a tile holds a sample of them.
    struct SamplingGroup {
        std::uint32_t dx = 1, dy = 1;
        std::uint32_t components = 0;
    };
    // A marker segment: its code and the bytes after its length.
    struct Segment {
        std::uint16_t marker = 0;
        std::vector<std::uint8_t> body;
    };
    // Positions [start, end) on one axis of the reference grid or of a
    // component, resolution or band.
    struct Span {
        std::int64_t start = 0, end = 0;
        bool Empty() const { return end <= start; }
        std::int64_t Size() const { return Empty() ? 0 : end - start; }
        // At a step of 2^levels; a high-pass band is shifted by half a step.
        Span Down(int levels, bool highPass = false) const;
        // The cells of 2^exponent positions (aligned on its multiples) it touches.
        std::int64_t Cells(int exponent) const;
    };
    struct Area {
        Span x, y;
    };
    // What OpenJPEG makes for one tile-component.
    struct ComponentCost {
        std::int64_t samples = 0;
        std::int64_t lowestSamples = 0; // at the resolution of the check decode
        std::int64_t precincts = 0;     // over every resolution
        std::int64_t largestPrecincts = 0;
        std::int64_t codeBlocks = 0;
        std::int64_t longestSide = 0;
        int resolutions = 0;
    };

    bool FindCodeStream(FileReader& file, bool codeStream);
    bool ReadPalette(FileReader& file, std::int64_t end);
    bool ReadMainHeader(FileReader& file);
    bool ReadSiz(const std::vector<std::uint8_t>& body);
    bool ApplyCoding(std::uint16_t marker, const std::vector<std::uint8_t>& body, Coding& coding) const;
    bool ReadTileParts(FileReader& file);
    bool EndsWithoutMarker(std::size_t lastTile) const;
    static bool ReadSegment(FileReader& file, std::int64_t end, Segment& segment);
    int LevelsOf(std::uint16_t marker, const std::vector<std::uint8_t>& body) const;

    std::uint64_t TileCount() const;
    bool SamplesFit(std::int64_t maxBytes) const;
    void GroupSamplings();
    std::uint32_t SampledComponents(std::size_t tile);
    bool SampledTilesFit(std::uint64_t tiles, std::uint64_t mostTileParts);
    bool HeadersFit(std::int64_t maxBytes);
    Area TileArea(std::size_t tile) const;
    Area ComponentArea(const Area& tile, std::size_t component) const;
    const Coding& TileCoding(const TileHeader& tile, Coding& scratch, bool& valid) const;
    static ComponentCost CostOf(const Area& area, const ComponentCoding& coding, int dropped);
    static std::int64_t PrecinctsAt(const Area& area, const ComponentCoding& coding, int resolution);
    bool Estimate();

    std::int64_t streamEnd_ = 0;
    std::uint32_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    std::uint32_t tileWidth_ = 0, tileHeight_ = 0, tileX0_ = 0, tileY0_ = 0;
    std::vector<Component> components_;
    Coding coding_;
    bool codingRead_ = false;
    std::int64_t packedMainBytes_ = 0; // PPM
    std::vector<SamplingGroup> samplings_;
    std::vector<TileHeader> tiles_;
    int paletteChannels_ = 0;

    std::int64_t decodeBytes_ = 0;
    std::int64_t checkBytes_ = 0;
    int commonLevels_ = 0;
    std::int64_t walkSteps_ = 0;
};

} // namespace BrvImgUt
