#pragma once
// The layout of a JPEG-2000 code stream, read from its headers before
// OpenJPEG sees the file, and what decoding it will cost. OpenJPEG makes its
// buffers from the headers and meets the data only later: the coding
// parameters of every tile of the grid when it reads the image and tile
// size, whether the tile holds a sample or has a tile-part or not; a copy of
// every coding and quantisation segment for each component it applies to;
// for each tile it decodes, its structures for every resolution, precinct
// and code block, its packet iterator and the tile's samples, before the
// first packet is read. A tile whose packets end early, or that has no
// packet at all, it takes as empty. So a file of a hundred bytes may claim a
// decode of a gigabyte or of minutes.
//
// Read walks the code stream once, forward: the main header's segments,
// then every tile-part's header, skipping its data by its length (SOT), with
// the coding parameters of the main and tile-part headers as OpenJPEG
// applies them (a COD sets every component, a COC one, a POC adds
// progression changes, in the order they come). The tile-parts end where
// OpenJPEG stops reading them: at the end marker (EOC; what follows it is
// not the code stream's), at the end of the code stream without one, or
// after the tile-part with which it has decoded as many tiles as the grid
// has (a tile it decodes once its count of tile-parts, TNsot, is reached;
// OpenJPEG counts one more where it finds that the writer counted from 1).
// A tile-part whose length is 0 runs to the end of the code stream, less the
// two bytes OpenJPEG keeps for the end marker. A JP2 code stream box that
// claims more than the file holds ends with the file.
//
// From the headers alone it estimates what OpenJPEG will hold (Bytes) and
// do (Steps, each about ten nanoseconds of its work) to decode the picture,
// and the picture the reader makes of it, and judges both by the readers'
// one rule (ReadCost). The reader decodes tile by tile, each tile's samples
// copied into its picture before the next is read, so what it holds of the
// samples at once is one tile's, in OpenJPEG's tile and in the tile's copy
// it is handed (a byte a sample up to 8 bits, two up to 16, else four).
// Three kinds of file are decoded whole, holding the image: a picture that
// is its one tile, which OpenJPEG decodes straight into its image (a copy
// of the tile would hold more, and there is no other tile to stop before);
// a JP2 file whose header box remaps the components (a palette, a
// component mapping or channel definitions), which OpenJPEG applies to a
// whole image only; and a code stream with progression changes (POC),
// which may leave a tile's highest resolutions out, when OpenJPEG hands
// over the tile at the resolution it decoded, whose size only its whole
// image shows.
//
// The sizes are those of OpenJPEG 2.5's structures on a 64-bit build, with
// the allocator's share; the steps were timed on its decodes of files whose
// data is empty or nearly so, where the headers decide all the work. Each
// estimate is above what was measured. The entropy decoding of the data
// itself, which the packets' own headers steer, is not counted: on real
// data it takes a small part of what the data's bytes justify. Which
// packets are there, and what they hold, is OpenJPEG's business: a file cut
// short costs what its headers say, and OpenJPEG judges the rest.
//
// The decode may drop resolution levels (OpenJPEG's cp_reduce): OpenJPEG
// then still makes its structures for every resolution and reads every
// packet's header, but makes and transforms the samples of the levels kept
// only. The levels dropped (Level) are those the reader's picture leaves
// out, when it asks for a picture within maxima: the most that still cover
// the picture the reduction rule makes (Jp2Geometry::PreviewLevel). No
// decode drops a level at which a component has no sample left, which
// OpenJPEG refuses (Jp2Geometry::LevelsWithSamples). Nor one at which
// OpenJPEG fails a tile it does not transform back (Jp2Geometry::
// Transforms): the decode then drops the next level deeper that every
// tile is transformed at, or where there is none the deepest shallower
// one, and the picture is reduced from that level as from any. And a
// picture whose whole decode costs more than the rule allows, as a
// photograph compressed a few hundred times over does, is read at the
// largest level whose decode fits, at most kMostLevelsDropped below the
// whole: a claim further beyond what the bytes justify is no photograph but
// a hostile or broken file, and is refused.
//
// The file is refused as damaged only where OpenJPEG refuses it as well:
// marker segments or a tile-part past the end of the code stream, a code
// stream without an end marker that OpenJPEG finds cut short, a main header
// without its coding (COD) or quantisation (QCD), a marker OpenJPEG does
// not take where it stands (after an unknown one in the main header,
// OpenJPEG looks two bytes at a time for one it knows), more than 16384
// components or 65535 tiles, more than 32 decomposition levels, code blocks
// beyond 1024 samples a side or 4096 in all, a precinct of one sample above
// the lowest resolution, 32 progression changes in a tile, samples of more
// than 31 bits.
//
// The walk's own cost stays in proportion to the file: the costs that the
// image and tile size alone imply (the parameters of every tile, the least
// the samples cost at any level a decode may drop) are judged before any
// tile-part is read, and a tile is looked at component by component only
// after the parameters OpenJPEG keeps for it have been found to fit.
#include "imagelib/Jp2Geometry.h"
#include "imagelib/ReadCost.h"

#include <cstdint>
#include <vector>

namespace BrvImgUt {

class BufferedReader;
class FileReader;

class Jp2Layout {
  public:
    enum class Refusal {
        kNone,
        kDamaged, // OpenJPEG refuses it too
        kMemory,  // it would hold more than the file justifies
        kWork,    // it would take more work than the file justifies
    };

    // A photograph's decode may drop this many levels to fit the rule.
    static constexpr int kMostLevelsDropped = 2;

    // The file holds a bare code stream from its first byte, or the JP2
    // file format's boxes with the code stream in its 'jp2c' box. False
    // when it is damaged, costs more than `cost` allows at every level the
    // decode may drop, or would hold more than maxBytes however large the
    // file; Refused() says which (at the last level tried). The reader's
    // picture is planned for the maxima (0: at full size); `threads` is the
    // most the decode is given.
    bool Read(FileReader& file, bool codeStream, const ReadCost& cost, std::int64_t maxBytes,
              int maxWidth = 0, int maxHeight = 0, int threads = 1);
    Refusal Refused() const { return refusal_; }

    // The resolution levels the decode drops.
    int Level() const { return level_; }
    // Whether the file is decoded whole rather than tile by tile.
    bool WholeDecode() const { return wholeDecode_; }
    // The threads to give OpenJPEG: those asked for, fewer for tiles so
    // narrow that each wavelet job's rows (as long as the tile's longest
    // side) would hold more than the tile's samples.
    int Threads() const { return threadsUsed_; }
    // The tiles of the grid; OpenJPEG decodes no more.
    std::uint64_t TileCount() const { return tileCount_; }

    // What the decode at Level() holds at most and the steps it takes, the
    // reader's picture included.
    std::int64_t Bytes() const { return bytes_; }
    std::int64_t Steps() const { return steps_; }
    // Whether to decode first without most of the samples: every packet
    // read, so that damage in one shows before a large picture's memory is
    // asked for. That check is counted in Steps().
    bool NeedsCheck() const { return needsCheck_; }
    // The check: of a picture in one tile the sample at its top-left corner,
    // of one in several tiles the lowest resolution OpenJPEG decodes
    // (CheckLevel() levels dropped).
    bool OneTile() const { return tileCount_ == 1; }
    int CheckLevel() const { return checkLevel_; }
    // The steps the walk itself took over tiles, components and
    // resolutions: its own cost.
    std::int64_t WalkSteps() const { return walkSteps_; }

    // What OpenJPEG 2.5 holds (64-bit, with the allocator's share) ...
    // ... for each thread it is given (its code block decoder),
    static constexpr std::int64_t kThreadBytes = 256 * 1024;
    // ... for every tile of the grid: its coding parameters, its index and
    // the records of multiple component transforms,
    static constexpr std::int64_t kGridTileBytes = 8960;
    // and the coding parameters of each of its components;
    static constexpr std::int64_t kGridComponentBytes = 1088;
    // for each component of the image (its three copies of the header);
    static constexpr std::int64_t kComponentBytes = 1280;
    // in the tile it decodes, for a resolution of a component, a precinct
    // in one band, and a code block with its segments and tag tree nodes;
    static constexpr std::int64_t kResolutionBytes = 256;
    static constexpr std::int64_t kPrecinctBytes = 192;
    static constexpr std::int64_t kCodeBlockBytes = 400;
    // and for every sample.
    static constexpr std::int64_t kSampleBytes = 4;

  private:
    static constexpr std::size_t kResolutionSlots = 33;

    struct Component {
        std::uint32_t dx = 1, dy = 1;
        std::uint32_t copyBytes = 1; // of a sample in the tile's copy OpenJPEG hands over
    };
    // The coding style of one tile-component (COD, COC).
    struct ComponentCoding {
        int levels = 0;                                // decomposition levels (resolutions - 1)
        int blockWidth = 6, blockHeight = 6;           // code block size exponents
        std::uint8_t precincts[kResolutionSlots] = {}; // PPy << 4 | PPx by resolution
        bool irreversible = false;                     // the 9/7 wavelet
        bool operator==(const ComponentCoding&) const = default;
    };
    // A progression change (POC), its ends clamped as OpenJPEG clamps them.
    struct Progression {
        int order = 0;
        std::uint32_t resolutionStart = 0, componentStart = 0;
        std::uint32_t layerEnd = 0, resolutionEnd = 0, componentEnd = 0;
    };
    // The coding of a tile: the main header's with its own segments applied.
    struct Coding {
        int layers = 1;
        int order = 0;
        std::vector<ComponentCoding> components;
        std::vector<Progression> changes;
    };
    struct Segment {
        std::uint16_t marker = 0;
        std::vector<std::uint8_t> body;
    };
    // A tile-part's SOT segment.
    struct TilePart {
        std::uint32_t tile = 0, length = 0, part = 0, parts = 0;
    };
    struct TileHeader {
        std::int64_t dataBytes = 0;  // the tile-parts' bytes after SOD
        std::uint32_t partCount = 0; // the tile-parts the tile has (TNsot), 0 while unknown
        int lastPart = -1;           // the last tile-part read (TPsot)
        std::uint32_t partsRead = 0;
        std::vector<Segment> codings; // COD, COC and POC segments, in order
    };
    // Components alike in sampling, precision and their coding in the main
    // header.
    struct ComponentClass {
        std::uint32_t dx = 1, dy = 1, copyBytes = 1;
        std::size_t coding = 0; // a component of the class
        std::int64_t members = 0;
    };
    using Span = Jp2Geometry::Span;
    using Area = Jp2Geometry::Area;
    // What OpenJPEG makes for one component of a tile.
    struct ComponentCost {
        int resolutions = 0;
        std::int64_t samples = 0;
        std::int64_t levelSamples[kResolutionSlots] = {}; // with 0 .. commonLevels_ levels dropped
        std::uint64_t untransformed = 0; // the levels dropped at which OpenJPEG fails it, a bit each
        std::int64_t longestSide = 0;
        std::int64_t packets = 0;       // a layer's: the precincts of every resolution
        std::int64_t bandPrecincts = 0; // the precincts of every band
        std::int64_t largestPrecincts = 0;
        std::int64_t codeBlocks = 0;
        std::int64_t structureBytes[kResolutionSlots] = {};
        std::int64_t stepX = 0, stepY = 0; // the smallest precinct on the reference grid
    };
    // The same added up over a tile's components.
    struct TileCost {
        std::int64_t longestSide = 0;
        std::int64_t levelSamples[kResolutionSlots] = {};
        std::int64_t packets = 0, bandPrecincts = 0, largestPrecincts = 0, codeBlocks = 0;
        std::int64_t resolutions = 0, mostResolutions = 0;
        std::int64_t stepX = 0, stepY = 0;
        std::int64_t structureBytes = 0;
        void Add(const ComponentCost& c, std::int64_t members, int levels);
    };

    // What a decode dropping some levels holds and does.
    struct LevelCost {
        std::int64_t bytes = 0, steps = 0;
        bool check = false;
    };

    bool Refuse(Refusal why);
    bool Judge(const ReadCost& cost);
    Refusal Fits(const ReadCost& cost, const LevelCost& level) const;
    std::int64_t maxBytes_ = 0;

    bool FindCodeStream(BufferedReader& in, bool codeStream);
    bool ReadHeaderBox(BufferedReader& in, std::int64_t end);
    static bool ReadMarker(BufferedReader& in, std::int64_t end, std::uint16_t& marker);
    static bool ReadSegmentBody(BufferedReader& in, std::int64_t end, Segment& segment);
    bool ReadSize(BufferedReader& in);
    bool ReadMainHeader(BufferedReader& in);
    bool ReadSiz(const std::vector<std::uint8_t>& body);
    bool ReadMainSegment(const Segment& segment);
    bool ApplyCoding(const Segment& segment, Coding& coding) const;
    bool ApplyProgressions(const std::vector<std::uint8_t>& body, Coding& coding) const;
    int LevelsOf(const Segment& segment) const;
    bool ReadTileParts(BufferedReader& in);
    bool WalkTileParts(BufferedReader& in);
    static bool ReadSot(BufferedReader& in, TilePart& sot);
    bool DecodesNow(BufferedReader& in, const TilePart& sot, bool& decodes);
    bool EndsAfterLastTile(BufferedReader& in) const;
    bool ReadTilePartHeader(BufferedReader& in, std::int64_t partEnd, TileHeader& tile);
    bool EndsWithoutMarker(std::size_t lastTile) const;

    Area TileArea(std::size_t tile) const;
    void CountGrid(std::int64_t perTileExtra);
    void CountImage();
    void Tally();
    std::int64_t ImageSamplesAt(int level, std::int64_t& largestComponent) const;
    void PictureAt(int level, std::int64_t& bytes, std::int64_t& steps) const;
    LevelCost CostAt(int level) const;
    void GroupComponents();
    bool EstimateTiles(const ReadCost& cost);
    bool TileCoding(const TileHeader& tile, Coding& coding) const;
    std::int64_t AddTile(const Area& area, const Coding& coding, bool ownComponents);
    ComponentCost CostOf(const Area& tile, std::uint32_t dx, std::uint32_t dy,
                         const ComponentCoding& coding) const;
    static void KeepSmallestStep(std::int64_t& smallest, std::uint32_t sampling, int exponent);
    std::int64_t IteratorSteps(const Coding& coding, const Area& area, const TileCost& tile) const;
    void Finish();
    static std::int64_t Bound(std::int64_t bytes);
    bool ChooseLevel(const ReadCost& cost);
    bool Transformed(int level) const;
    int TransformedLevel(int wanted, int least) const;

    std::int64_t streamEnd_ = 0;
    std::uint32_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    std::uint32_t tileWidth_ = 0, tileHeight_ = 0, tileX0_ = 0, tileY0_ = 0;
    std::uint64_t tileCount_ = 0;
    std::vector<Component> components_;
    Jp2Geometry geometry_;
    Coding coding_;
    bool codingRead_ = false;
    bool quantisationRead_ = false;
    std::vector<TileHeader> tiles_;
    bool correctionChecked_ = false;
    std::uint32_t partCountCorrection_ = 0;
    int paletteChannels_ = 0;
    bool imageIsTile_ = false;
    bool wholeDecode_ = false;
    int commonLevels_ = 0;
    int checkLevel_ = 0;
    int maxWidth_ = 0, maxHeight_ = 0;
    int threads_ = 1, threadsUsed_ = 1;
    int level_ = 0;

    // What the headers alone show: held for the grid of tiles, from the
    // main header on, and from the tile-parts' headers on.
    std::int64_t gridBytes_ = 0, gridSteps_ = 0;
    std::int64_t headerBytes_ = 0, headerSteps_ = 0;
    std::int64_t tileHeaderBytes_ = 0, tileHeaderSteps_ = 0;
    std::int64_t mctBytes_ = 0; // the main header's transform records, copied to every tile
    bool mctMatrix_ = false;    // and its transform matrix
    // What the samples cost at least, with kMostLevelsDropped levels
    // dropped, judged before the tiles are looked at.
    std::int64_t earlyBytes_ = 0, earlySteps_ = 0;

    // What the tiles decoded add up to.
    std::vector<ComponentClass> classes_;
    std::vector<std::size_t> classOf_;
    std::vector<std::int64_t> classStructures_; // the largest, by class and resolution
    std::vector<std::int64_t>
        componentStructures_; // by component and resolution, in tiles of their own coding
    // The largest tile's samples, by class and levels dropped, and all
    // tiles' by levels dropped, and the largest tile's of all components.
    std::vector<std::int64_t> classSamples_;
    std::int64_t tileSamples_[kResolutionSlots] = {};
    std::int64_t largestTileSamples_[kResolutionSlots] = {};
    // The levels dropped at which OpenJPEG fails a tile, a bit each.
    std::uint64_t untransformed_ = 0;
    std::int64_t tileSteps_ = 0; // besides the samples
    std::int64_t checkSteps_ = 0;
    std::int64_t transientBytes_ = 0; // the largest tile's packet iterator
    std::int64_t largestTile_ = 0;    // samples of the largest tile-component
    std::int64_t longestSide_ = 0;
    std::int64_t heldBytes_ = 0;  // held whatever the level
    std::int64_t checkBytes_ = 0; // held by the check decode

    std::int64_t bytes_ = 0;
    std::int64_t steps_ = 0;
    bool needsCheck_ = false;
    std::int64_t walkSteps_ = 0;
    Refusal refusal_ = Refusal::kNone;
};

} // namespace BrvImgUt
