#include "imagelib/Jp2Layout.h"

#include "imagelib/BufferedReader.h"
#include "imagelib/FileReader.h"
#include "imagelib/ReduceRule.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

namespace BrvImgUt {

// Named, apart from the helpers of other readers compiled in the same batch.
namespace J2k {

// Markers of the code stream.
constexpr std::uint16_t kSoc = 0xFF4F, kSiz = 0xFF51, kCod = 0xFF52, kCoc = 0xFF53, kQcd = 0xFF5C,
                        kQcc = 0xFF5D, kRgn = 0xFF5E, kPoc = 0xFF5F, kTlm = 0xFF55, kPlm = 0xFF57,
                        kPlt = 0xFF58, kPpm = 0xFF60, kPpt = 0xFF61, kSop = 0xFF91, kCrg = 0xFF63,
                        kCom = 0xFF64, kMct = 0xFF74, kMcc = 0xFF75, kMco = 0xFF77, kCbd = 0xFF78,
                        kCap = 0xFF50, kCpf = 0xFF59, kSot = 0xFF90, kSod = 0xFF93, kEoc = 0xFFD9;
constexpr std::uint16_t kFirstMarker = 0xFF00;

// JP2 boxes: the code stream ('jp2c'), the header ('jp2h') and in it the
// palette ('pclr': entries (2 bytes), then columns (1 byte)), the component
// mapping ('cmap') and the channel definitions ('cdef').
constexpr std::uint32_t kCodeStreamBox = 0x6A703263, kHeaderBox = 0x6A703268, kPaletteBox = 0x70636C72,
                        kMappingBox = 0x636D6170, kChannelsBox = 0x63646566;
constexpr std::int64_t kBoxHeaderBytes = 8, kLongBoxHeaderBytes = 16;
constexpr std::size_t kPaletteCountsBytes = 3;

// SIZ: capabilities, the reference grid, the tile grid, the component count
// and three bytes for each component (precision, horizontal and vertical
// step).
constexpr std::size_t kSizFixedBytes = 36;
constexpr std::size_t kSizComponentBytes = 3;
constexpr std::uint32_t kMaxComponents = 16384;
constexpr int kMaxPrecision = 31;
constexpr std::uint64_t kMaxTiles = 65535;
// SOT: its marker and segment (tile, length, part, parts), and SOD.
constexpr std::uint16_t kSotSegmentLength = 10;
constexpr std::int64_t kLeastTilePartBytes = 2 + 10 + 2;
constexpr std::int64_t kMarkerBytes = 2;
// COD and COC: style, then (COD only) progression, layers and colour
// transform, then levels, code block width and height, block style,
// wavelet, and with the style's first bit a precinct size a resolution.
constexpr std::size_t kCodStyleBytes = 5;
constexpr std::size_t kCodingBytes = 5;
constexpr int kMaxLevels = 32;
// OpenJPEG takes fewer progression changes than this in a tile.
constexpr std::size_t kMaxProgressionChanges = 32;
constexpr int kMaxBlockExponent = 10, kMaxBlockExponents = 12;
constexpr std::uint8_t kIrreversibleWavelet = 0; // the 9/7 wavelet; 1 is the reversible 5/3
constexpr std::uint8_t kDefaultPrecinct = 0xFF;  // 2^15 both ways
// Progression orders: those of position first walk the tile's positions.
constexpr int kLayerFirst = 0, kResolutionLayerFirst = 1;
// A transform's record (MCT, MCC) as OpenJPEG keeps it, besides its data.
constexpr std::int64_t kMctRecordBytes = 32;

// What OpenJPEG 2.5 holds besides its structures (bytes, with the
// allocator's share): an entry of its index for a marker, the packet
// iterator (for each progression, and a component and resolution of it),
// its scratch for a component, the include flag of every layer,
// resolution, component and precinct, a tile-part's entry of the index, the
// inverse wavelet's rows (a few columns of the longest side, and as many
// again for each job a thread takes), and around a sample the check decode
// makes.
constexpr std::int64_t kIndexMarkerBytes = 48;
constexpr std::int64_t kIteratorBytes = 272;
constexpr std::int64_t kIteratorComponentBytes = 40;
constexpr std::int64_t kIteratorResolutionBytes = 16;
constexpr std::int64_t kIteratorScratchBytes = 544;
constexpr std::int64_t kIncludeBytes = 2;
constexpr std::int64_t kTilePartIndexBytes = 24;
constexpr std::int64_t kLeastTilePartIndexEntries = 10;
constexpr std::int64_t kWaveletBytesPerSide = 128;
constexpr std::int64_t kWaveletJobBytesPerSide = 64;
// A thread is given a tile-component at least this many times as wide as
// its longest side, so that its wavelet job holds less than the samples.
constexpr std::int64_t kSidesPerThread = 16;
constexpr std::int64_t kCornerBytesPerSide = 256;
// A megabyte for what the measures left out, and a sixteenth more.
constexpr double kSlackBytes = 1048576.0;

// The steps of its work, about ten nanoseconds each, as timed: keeping the
// parameters of a tile of the grid, and of each of its components; copying
// a quantisation (QCD) or coding (COD) segment to a component; reading a
// tile-part; decoding a tile, and for each resolution of a component in it,
// each precinct of a band, each code block, each sample; a packet; a code
// block looked at in a packet of a layer; a step of the packet iterator;
// copying a pixel into the reader's picture.
constexpr std::int64_t kGridTileSteps = 2500;
constexpr std::int64_t kGridComponentSteps = 300;
constexpr std::int64_t kQuantisationCopySteps = 3;
constexpr std::int64_t kCodingCopySteps = 1;
constexpr std::int64_t kTilePartSteps = 200;
constexpr std::int64_t kTileSteps = 500;
constexpr std::int64_t kResolutionSteps = 50;
constexpr std::int64_t kPrecinctSteps = 300;
constexpr std::int64_t kCodeBlockSteps = 150;
constexpr std::int64_t kSampleSteps = 2;
constexpr std::int64_t kPacketSteps = 10;
constexpr std::int64_t kCodeBlockLayerSteps = 3;
constexpr std::int64_t kIteratorSteps = 1;
constexpr std::int64_t kPixelSteps = 2;

inline std::uint32_t Be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}
inline std::uint32_t Be32(const std::uint8_t* p) {
    return Be16(p) << 16 | Be16(p + 2);
}
inline std::uint64_t Be64(const std::uint8_t* p) {
    return std::uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

inline std::int64_t FloorDiv(std::int64_t value, std::int64_t by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}
inline std::int64_t CeilDiv(std::int64_t value, std::int64_t by) {
    return -FloorDiv(-value, by);
}

// Sums and products that stop at a bound far beyond any allowance, so that
// a claim of many huge things cannot overflow.
constexpr std::int64_t kHuge = std::int64_t(1) << 60;
inline std::int64_t Add(std::int64_t a, std::int64_t b) {
    return std::min(a + b, kHuge);
}
inline std::int64_t Times(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? kHuge : std::min(product, kHuge);
}

// The markers OpenJPEG knows, and whether it takes them in the main header
// (SOT ends it, SIZ opens it) and in a tile-part's header.
struct MarkerPlace {
    std::uint16_t marker;
    bool mainHeader, tilePartHeader;
};
constexpr MarkerPlace kMarkerPlaces[] = {
    {kSot, true, false}, {kSiz, false, false}, {kCod, true, true},  {kCoc, true, true},   {kRgn, true, true},
    {kQcd, true, true},  {kQcc, true, true},   {kPoc, true, true},  {kTlm, true, false},  {kPlm, true, false},
    {kPlt, false, true}, {kPpm, true, false},  {kPpt, false, true}, {kSop, false, false}, {kCrg, true, false},
    {kCom, true, true},  {kMct, true, true},   {kCbd, true, false}, {kCap, true, false},  {kCpf, true, false},
    {kMcc, true, true},  {kMco, true, true},
};

const MarkerPlace* PlaceOf(std::uint16_t marker) {
    for (const MarkerPlace& place : kMarkerPlaces)
        if (place.marker == marker) return &place;
    return nullptr;
}
bool KnownMarker(std::uint16_t marker) {
    return PlaceOf(marker) != nullptr;
}
bool InMainHeader(std::uint16_t marker) {
    const MarkerPlace* place = PlaceOf(marker);
    return place && place->mainHeader;
}
bool InTilePartHeader(std::uint16_t marker) {
    const MarkerPlace* place = PlaceOf(marker);
    return place && place->tilePartHeader;
}

} // namespace J2k

bool Jp2Layout::Refuse(Refusal why) {
    refusal_ = why;
    return false;
}

// The costs known so far, judged by the rule.
bool Jp2Layout::Judge(const ReadCost& cost) {
    const Refusal refusal = Fits(cost, LevelCost{bytes_, steps_, false});
    return refusal == Refusal::kNone || Refuse(refusal);
}

bool Jp2Layout::Read(FileReader& file, bool codeStream, const ReadCost& cost, std::int64_t maxBytes,
                     int maxWidth, int maxHeight, int threads) {
    maxBytes_ = maxBytes;
    maxWidth_ = maxWidth;
    maxHeight_ = maxHeight;
    threads_ = std::max(threads, 1);
    BufferedReader in(file);
    if (!FindCodeStream(in, codeStream) || !ReadSize(in)) return Refuse(Refusal::kDamaged);
    // What the image and tile size imply, judged before OpenJPEG would read
    // on: the parameters of every tile, and the least the samples cost.
    CountImage();
    CountGrid(0);
    if (!Judge(cost)) return false;
    // What the main header adds: copies of its segments, and of its
    // transform records for every tile.
    if (!ReadMainHeader(in)) return Refuse(Refusal::kDamaged);
    CountGrid(mctBytes_ +
              (mctMatrix_ ? J2k::Times(std::int64_t(components_.size()), 4 * components_.size()) : 0));
    if (!Judge(cost)) return false;
    tiles_.resize(std::size_t(tileCount_));
    if (!ReadTileParts(in)) return Refuse(Refusal::kDamaged);
    Tally();
    if (!Judge(cost)) return false;
    GroupComponents();
    if (!EstimateTiles(cost)) return false;
    Finish();
    return ChooseLevel(cost);
}

// Whether a decode's costs fit: kNone, or why not.
Jp2Layout::Refusal Jp2Layout::Fits(const ReadCost& cost, const LevelCost& level) const {
    if (level.bytes > maxBytes_) return Refusal::kMemory;
    switch (cost.Judge(level.bytes, level.steps)) {
    case ReadCost::Reason::kNone:
        return Refusal::kNone;
    case ReadCost::Reason::kMemory:
        return Refusal::kMemory;
    case ReadCost::Reason::kWork:
        return Refusal::kWork;
    }
    return Refusal::kNone;
}

// The file is read when its decode fits with at most kMostLevelsDropped
// levels dropped (and no more than every component has); the levels the
// reader's picture leaves out are dropped besides, which costs less still.
bool Jp2Layout::ChooseLevel(const ReadCost& cost) {
    const int deepest = std::min(kMostLevelsDropped, commonLevels_);
    for (int level = 0; level <= deepest; ++level) {
        const LevelCost at = CostAt(level);
        bytes_ = at.bytes;
        steps_ = at.steps;
        const Refusal refusal = Fits(cost, at);
        if (refusal != Refusal::kNone) {
            if (level == deepest) return Refuse(refusal);
            continue;
        }
        level_ = TransformedLevel(
            std::max(level, geometry_.PreviewLevel(maxWidth_, maxHeight_, commonLevels_)), level);
        if (level_ < 0) return Refuse(Refusal::kDamaged);
        const LevelCost chosen = level_ == level ? at : CostAt(level_);
        bytes_ = chosen.bytes;
        steps_ = chosen.steps;
        needsCheck_ = chosen.check;
        return true;
    }
    return Refuse(Refusal::kMemory);
}

bool Jp2Layout::Transformed(int level) const {
    return (untransformed_ >> level & 1) == 0;
}

// The level nearest `wanted` at which OpenJPEG transforms every tile back:
// the next deeper one, else the deepest shallower one down to `least`; -1
// where there is none.
int Jp2Layout::TransformedLevel(int wanted, int least) const {
    for (int level = wanted; level <= commonLevels_; ++level)
        if (Transformed(level)) return level;
    for (int level = wanted - 1; level >= least; --level)
        if (Transformed(level)) return level;
    return -1;
}

// ---- Container

bool Jp2Layout::FindCodeStream(BufferedReader& in, bool codeStream) {
    if (codeStream) {
        streamEnd_ = in.Size();
        return in.SeekTo(0);
    }
    // Boxes: length (4 bytes; 1: a length of 8 bytes follows the type, 0:
    // up to the end of the file), type (4 bytes).
    std::int64_t at = 0;
    while (at + J2k::kBoxHeaderBytes <= in.Size()) {
        std::uint8_t header[J2k::kLongBoxHeaderBytes];
        if (!in.SeekTo(at) || !in.Read(header, J2k::kBoxHeaderBytes)) return false;
        const std::uint32_t type = J2k::Be32(header + 4);
        std::uint64_t length = J2k::Be32(header);
        std::int64_t headerBytes = J2k::kBoxHeaderBytes;
        if (length == 1) {
            if (!in.Read(header + J2k::kBoxHeaderBytes, J2k::kLongBoxHeaderBytes - J2k::kBoxHeaderBytes))
                return false;
            length = J2k::Be64(header + J2k::kBoxHeaderBytes);
            headerBytes = J2k::kLongBoxHeaderBytes;
        } else if (length == 0) {
            length = std::uint64_t(in.Size() - at);
        }
        if (length < std::uint64_t(headerBytes)) return false;
        // OpenJPEG reads the code stream that is there when its box claims
        // more than the file holds.
        if (type == J2k::kCodeStreamBox) {
            streamEnd_ = at + std::int64_t(std::min(length, std::uint64_t(in.Size() - at)));
            return in.SeekTo(at + headerBytes);
        }
        if (length > std::uint64_t(in.Size() - at)) return false;
        const std::int64_t end = at + std::int64_t(length);
        if (type == J2k::kHeaderBox && !ReadHeaderBox(in, end)) return false;
        at = end;
    }
    return false;
}

// The JP2 header box's palette (pclr): OpenJPEG makes a component of the
// picture's size for each of its columns. It, a component mapping (cmap)
// and channel definitions (cdef) are applied to a whole image only.
bool Jp2Layout::ReadHeaderBox(BufferedReader& in, std::int64_t end) {
    while (in.Position() + J2k::kBoxHeaderBytes <= end) {
        const std::int64_t at = in.Position();
        std::uint8_t header[J2k::kBoxHeaderBytes];
        if (!in.Read(header, sizeof header)) return false;
        const std::uint32_t length = J2k::Be32(header);
        // Other lengths are OpenJPEG's to judge; a palette is looked for in plain boxes only.
        if (length < J2k::kBoxHeaderBytes || length > std::uint64_t(end - at)) return true;
        const std::uint32_t type = J2k::Be32(header + 4);
        if (type == J2k::kPaletteBox || type == J2k::kMappingBox || type == J2k::kChannelsBox)
            wholeDecode_ = true;
        if (type == J2k::kPaletteBox) {
            std::uint8_t counts[J2k::kPaletteCountsBytes];
            if (length < J2k::kBoxHeaderBytes + sizeof counts || !in.Read(counts, sizeof counts))
                return false;
            paletteChannels_ = counts[2];
        }
        if (!in.SeekTo(at + length)) return false;
    }
    return true;
}

// ---- Main header

bool Jp2Layout::ReadMarker(BufferedReader& in, std::int64_t end, std::uint16_t& marker) {
    std::uint8_t bytes[2];
    if (in.Position() + 2 > end || !in.Read(bytes, 2)) return false;
    marker = std::uint16_t(J2k::Be16(bytes));
    return true;
}

// The segment of a marker just read: its length (which counts itself),
// then its body, all before `end`.
bool Jp2Layout::ReadSegmentBody(BufferedReader& in, std::int64_t end, Segment& segment) {
    std::uint8_t bytes[2];
    if (in.Position() + 2 > end || !in.Read(bytes, 2)) return false;
    const std::int64_t length = J2k::Be16(bytes);
    if (length < 2 || in.Position() + length - 2 > end) return false;
    segment.body.resize(std::size_t(length - 2));
    return in.Read(segment.body.data(), segment.body.size());
}

// The code stream's start (SOC) and the image and tile size (SIZ).
bool Jp2Layout::ReadSize(BufferedReader& in) {
    Segment segment;
    if (!ReadMarker(in, streamEnd_, segment.marker) || segment.marker != J2k::kSoc) return false;
    if (!ReadMarker(in, streamEnd_, segment.marker) || segment.marker != J2k::kSiz ||
        !ReadSegmentBody(in, streamEnd_, segment) || !ReadSiz(segment.body))
        return false;
    coding_.components.assign(components_.size(), ComponentCoding{});
    // No decode drops a level at which a component has no sample left:
    // OpenJPEG refuses it.
    commonLevels_ = std::min(J2k::kMaxLevels, geometry_.LevelsWithSamples());
    // A picture that is its one tile OpenJPEG decodes into its image without
    // a copy.
    imageIsTile_ = tileCount_ == 1 && tileX0_ == 0 && tileY0_ == 0 && x0_ == 0 && y0_ == 0 &&
                   x1_ == tileWidth_ && y1_ == tileHeight_;
    wholeDecode_ = wholeDecode_ || imageIsTile_;
    return true;
}

// The rest of the main header, up to the first tile-part.
bool Jp2Layout::ReadMainHeader(BufferedReader& in) {
    Segment segment;
    if (!ReadMarker(in, streamEnd_, segment.marker)) return false;
    for (;;) {
        if (segment.marker < J2k::kFirstMarker) return false;
        // After a marker it does not know, OpenJPEG looks for the next one it
        // knows two bytes at a time, whatever the length said.
        if (!J2k::KnownMarker(segment.marker)) {
            headerBytes_ += J2k::kIndexMarkerBytes;
            do {
                if (!ReadMarker(in, streamEnd_, segment.marker)) return false;
            } while (segment.marker < J2k::kFirstMarker || !J2k::KnownMarker(segment.marker));
        }
        if (segment.marker == J2k::kSot)
            return codingRead_ && quantisationRead_ && in.SeekTo(in.Position() - J2k::kMarkerBytes);
        if (!J2k::InMainHeader(segment.marker) || !ReadSegmentBody(in, streamEnd_, segment) ||
            !ReadMainSegment(segment) || !ReadMarker(in, streamEnd_, segment.marker))
            return false;
    }
}

bool Jp2Layout::ReadSiz(const std::vector<std::uint8_t>& body) {
    if (body.size() < J2k::kSizFixedBytes) return false;
    const std::uint8_t* p = body.data();
    x1_ = J2k::Be32(p + 2);
    y1_ = J2k::Be32(p + 6);
    x0_ = J2k::Be32(p + 10);
    y0_ = J2k::Be32(p + 14);
    tileWidth_ = J2k::Be32(p + 18);
    tileHeight_ = J2k::Be32(p + 22);
    tileX0_ = J2k::Be32(p + 26);
    tileY0_ = J2k::Be32(p + 30);
    const std::uint32_t count = J2k::Be16(p + 34);
    if (count < 1 || count > J2k::kMaxComponents ||
        body.size() != J2k::kSizFixedBytes + J2k::kSizComponentBytes * count)
        return false;
    // The same checks as OpenJPEG's: a picture, tiles, a tile grid that
    // starts at or before it, and no more tiles than it takes.
    if (x0_ >= x1_ || y0_ >= y1_ || tileWidth_ == 0 || tileHeight_ == 0) return false;
    if (tileX0_ > x0_ || tileY0_ > y0_ || std::uint64_t(tileX0_) + tileWidth_ <= x0_ ||
        std::uint64_t(tileY0_) + tileHeight_ <= y0_)
        return false;
    const std::uint64_t across = (std::uint64_t(x1_) - tileX0_ + tileWidth_ - 1) / tileWidth_;
    const std::uint64_t down = (std::uint64_t(y1_) - tileY0_ + tileHeight_ - 1) / tileHeight_;
    tileCount_ = across * down;
    if (tileCount_ > J2k::kMaxTiles) return false;
    components_.resize(count);
    std::vector<Jp2Geometry::Sampling> sampling(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* c = p + J2k::kSizFixedBytes + J2k::kSizComponentBytes * i;
        const int precision = (c[0] & 0x7F) + 1;
        components_[i].dx = c[1];
        components_[i].dy = c[2];
        if (components_[i].dx == 0 || components_[i].dy == 0 || precision > J2k::kMaxPrecision) return false;
        const std::uint32_t bytes = std::uint32_t(precision + 7) / 8;
        components_[i].copyBytes = bytes == 3 ? 4 : bytes;
        sampling[i] = {components_[i].dx, components_[i].dy};
    }
    geometry_ = Jp2Geometry({{x0_, x1_}, {y0_, y1_}}, std::move(sampling));
    return true;
}

// A main header segment: the coding it sets, and what OpenJPEG keeps of it
// and does with it. A COD's coding and a QCD's quantisation are copied to
// every component; a transform's records (MCT) and matrix (MCO) to every
// tile; the packed packet headers (PPM) kept twice.
bool Jp2Layout::ReadMainSegment(const Segment& segment) {
    const std::int64_t components = std::int64_t(components_.size());
    headerBytes_ += J2k::kIndexMarkerBytes;
    switch (segment.marker) {
    case J2k::kCod:
        codingRead_ = true;
        headerSteps_ = J2k::Add(headerSteps_, components * J2k::kCodingCopySteps);
        [[fallthrough]];
    case J2k::kCoc:
    case J2k::kPoc:
        wholeDecode_ = wholeDecode_ || segment.marker == J2k::kPoc;
        if (!ApplyCoding(segment, coding_)) return false;
        commonLevels_ = std::min(commonLevels_, LevelsOf(segment));
        return true;
    case J2k::kQcd:
        quantisationRead_ = true;
        headerSteps_ = J2k::Add(headerSteps_, components * J2k::kQuantisationCopySteps);
        return true;
    case J2k::kPpm:
        headerBytes_ += 2 * std::int64_t(segment.body.size());
        return true;
    case J2k::kMct:
    case J2k::kMcc:
        mctBytes_ += J2k::kMctRecordBytes + std::int64_t(segment.body.size());
        return true;
    case J2k::kMco:
        mctMatrix_ = true;
        return true;
    default:
        return true;
    }
}

// The decomposition levels a COD or COC sets (for a POC, more than any).
int Jp2Layout::LevelsOf(const Segment& segment) const {
    const std::size_t componentBytes = components_.size() <= 256 ? 1 : 2;
    const std::size_t at = segment.marker == J2k::kCod   ? J2k::kCodStyleBytes
                           : segment.marker == J2k::kCoc ? componentBytes + 1
                                                         : segment.body.size();
    return at < segment.body.size() ? segment.body[at] : J2k::kMaxLevels;
}

// A COD sets the coding of every component, the layers and the
// progression, a COC that of one component; a POC adds progression changes.
// Values that OpenJPEG refuses are refused here.
bool Jp2Layout::ApplyCoding(const Segment& segment, Coding& coding) const {
    if (segment.marker == J2k::kPoc) return ApplyProgressions(segment.body, coding);
    const std::vector<std::uint8_t>& body = segment.body;
    const std::size_t componentBytes = components_.size() <= 256 ? 1 : 2;
    const std::uint8_t* p = body.data();
    std::size_t at = 0;
    std::size_t first = 0, last = coding.components.size();
    std::uint8_t codingStyle = 0;
    if (segment.marker == J2k::kCod) {
        if (body.size() < J2k::kCodStyleBytes) return false;
        codingStyle = p[0];
        coding.order = p[1];
        coding.layers = int(J2k::Be16(p + 2));
        if (coding.layers < 1) return false;
        at = J2k::kCodStyleBytes;
    } else {
        if (body.size() < componentBytes + 1) return false;
        first = componentBytes == 1 ? p[0] : J2k::Be16(p);
        if (first >= coding.components.size()) return false;
        last = first + 1;
        codingStyle = p[componentBytes];
        at = componentBytes + 1;
    }
    if (body.size() < at + J2k::kCodingBytes) return false;
    ComponentCoding style;
    style.levels = p[at];
    style.blockWidth = p[at + 1] + 2;
    style.blockHeight = p[at + 2] + 2;
    if (style.levels > J2k::kMaxLevels || style.blockWidth > J2k::kMaxBlockExponent ||
        style.blockHeight > J2k::kMaxBlockExponent ||
        style.blockWidth + style.blockHeight > J2k::kMaxBlockExponents)
        return false;
    style.irreversible = p[at + 4] == J2k::kIrreversibleWavelet;
    at += J2k::kCodingBytes;
    const std::size_t resolutions = std::size_t(style.levels) + 1;
    for (std::size_t r = 0; r < resolutions; ++r)
        style.precincts[r] = J2k::kDefaultPrecinct;
    if (codingStyle & 1) {
        if (body.size() < at + resolutions) return false;
        for (std::size_t r = 0; r < resolutions; ++r) {
            const std::uint8_t sizes = p[at + r];
            if (r > 0 && ((sizes & 0x0F) == 0 || (sizes >> 4) == 0)) return false;
            style.precincts[r] = sizes;
        }
    }
    std::fill(coding.components.begin() + std::ptrdiff_t(first),
              coding.components.begin() + std::ptrdiff_t(last), style);
    return true;
}

// POC: resolution start, component start, layer end, resolution end,
// component end, order; components in two bytes beyond 256 of them. The
// ends are clamped to the layers and components there are, as OpenJPEG
// clamps them.
bool Jp2Layout::ApplyProgressions(const std::vector<std::uint8_t>& body, Coding& coding) const {
    const std::size_t componentBytes = components_.size() <= 256 ? 1 : 2;
    const std::size_t entryBytes = 5 + 2 * componentBytes;
    if (body.empty() || body.size() % entryBytes != 0) return false;
    if (coding.changes.size() + body.size() / entryBytes >= J2k::kMaxProgressionChanges) return false;
    const auto component = [&](std::size_t at) {
        return componentBytes == 1 ? std::uint32_t(body[at]) : J2k::Be16(&body[at]);
    };
    for (std::size_t at = 0; at < body.size(); at += entryBytes) {
        Progression change;
        change.resolutionStart = body[at];
        change.componentStart = component(at + 1);
        change.layerEnd =
            std::min<std::uint32_t>(J2k::Be16(&body[at + 1 + componentBytes]), std::uint32_t(coding.layers));
        change.resolutionEnd = body[at + 3 + componentBytes];
        change.componentEnd =
            std::min<std::uint32_t>(component(at + 4 + componentBytes), std::uint32_t(components_.size()));
        change.order = body[at + 4 + 2 * componentBytes];
        coding.changes.push_back(change);
    }
    return true;
}

// ---- Tile-parts

bool Jp2Layout::ReadTileParts(BufferedReader& in) {
    if (!WalkTileParts(in)) return false;
    // Each tile's index of its tile-parts.
    for (const TileHeader& tile : tiles_)
        if (tile.partsRead > 0)
            tileHeaderBytes_ += J2k::kTilePartIndexBytes *
                                std::max({J2k::kLeastTilePartIndexEntries, std::int64_t(tile.partCount),
                                          std::int64_t(tile.partsRead)});
    return true;
}

// The tile-parts OpenJPEG reads, in order, up to the end of the code
// stream, or up to the one after which it has decoded as many tiles as the
// grid has (it reads no further then).
bool Jp2Layout::WalkTileParts(BufferedReader& in) {
    std::size_t lastTile = 0;
    std::uint64_t decodedTiles = 0;
    for (;;) {
        const std::int64_t partStart = in.Position();
        // Without an end marker the code stream ends where fewer than three
        // bytes are left: OpenJPEG takes two of any kind for its end.
        const std::int64_t left = streamEnd_ - partStart;
        if (left < J2k::kMarkerBytes) return EndsWithoutMarker(lastTile);
        if (left == J2k::kMarkerBytes) return true;
        std::uint16_t marker = 0;
        if (!ReadMarker(in, streamEnd_, marker)) return false;
        if (marker == J2k::kEoc) return true;
        if (marker != J2k::kSot) return false;
        TilePart sot;
        if (!ReadSot(in, sot) || sot.tile >= tiles_.size()) return false;
        // A length of 0: the last tile-part, up to the end marker that
        // OpenJPEG takes to be the code stream's last two bytes.
        const std::int64_t partEnd =
            sot.length == 0 ? streamEnd_ - J2k::kMarkerBytes : partStart + std::int64_t(sot.length);
        if (partEnd > streamEnd_ || partEnd - partStart < J2k::kLeastTilePartBytes) return false;
        TileHeader& tile = tiles_[sot.tile];
        if (sot.parts != 0) tile.partCount = sot.parts;
        tile.lastPart = int(sot.part);
        ++tile.partsRead;
        lastTile = sot.tile;
        tileHeaderBytes_ += J2k::kIndexMarkerBytes;
        tileHeaderSteps_ = J2k::Add(tileHeaderSteps_, J2k::kTilePartSteps);
        if (!ReadTilePartHeader(in, partEnd, tile)) return false;
        // OpenJPEG keeps a tile's data until it decodes the tile.
        tile.dataBytes += partEnd - in.Position();
        tileHeaderBytes_ += partEnd - in.Position();
        if (!in.SeekTo(partEnd)) return false;
        bool decodes = false;
        if (!DecodesNow(in, sot, decodes)) return false;
        if (decodes && ++decodedTiles == tileCount_) return EndsAfterLastTile(in);
    }
}

// SOT: its length (10), then the tile, the tile-part's length, its number
// (TPsot) and the count of the tile's tile-parts (TNsot, 0: not given).
bool Jp2Layout::ReadSot(BufferedReader& in, TilePart& sot) {
    std::uint8_t bytes[J2k::kSotSegmentLength];
    if (!in.Read(bytes, sizeof bytes) || J2k::Be16(bytes) != J2k::kSotSegmentLength) return false;
    sot.tile = J2k::Be16(bytes + 2);
    sot.length = J2k::Be32(bytes + 4);
    sot.part = bytes[8];
    sot.parts = bytes[9];
    return true;
}

// Whether OpenJPEG decodes the tile right after this tile-part: its count
// of tile-parts is given and reached. The first time that happens, OpenJPEG
// looks ahead for the tile's next tile-part: one numbered as the count says
// the writer counted from 1 (TPsot == TNsot), and from then on OpenJPEG
// takes every tile to have one tile-part more than its count says. False
// where that look fails OpenJPEG's decode.
bool Jp2Layout::DecodesNow(BufferedReader& in, const TilePart& sot, bool& decodes) {
    const TileHeader& tile = tiles_[sot.tile];
    decodes = tile.partCount != 0 && sot.part + 1 == tile.partCount + partCountCorrection_;
    if (!decodes || correctionChecked_) return true;
    correctionChecked_ = true;
    const std::int64_t resume = in.Position();
    for (;;) {
        std::uint16_t marker = 0;
        if (!ReadMarker(in, streamEnd_, marker) || marker != J2k::kSot) break;
        TilePart next;
        if (!ReadSot(in, next)) return false;
        if (next.tile == sot.tile) {
            if (next.part == next.parts) {
                partCountCorrection_ = 1;
                decodes = false;
            }
            break;
        }
        if (next.length < J2k::kLeastTilePartBytes ||
            !in.SeekTo(in.Position() - J2k::kMarkerBytes - J2k::kSotSegmentLength + next.length))
            break;
    }
    return in.SeekTo(resume);
}

// After decoding a tile OpenJPEG reads the next marker, which must be a
// tile-part's or the end marker, or the code stream's last two bytes.
bool Jp2Layout::EndsAfterLastTile(BufferedReader& in) const {
    std::uint16_t marker = 0;
    if (!ReadMarker(in, streamEnd_, marker)) return false;
    return marker == J2k::kSot || marker == J2k::kEoc || in.Position() == streamEnd_;
}

// A tile-part's header up to its data (SOD), with the segments OpenJPEG
// takes there; any other marker it refuses. What each segment costs is as
// in the main header, for this tile alone.
bool Jp2Layout::ReadTilePartHeader(BufferedReader& in, std::int64_t partEnd, TileHeader& tile) {
    const std::int64_t components = std::int64_t(components_.size());
    Segment segment;
    for (;;) {
        if (!ReadMarker(in, partEnd, segment.marker)) return false;
        if (segment.marker == J2k::kSod) return true;
        if (!J2k::InTilePartHeader(segment.marker) || !ReadSegmentBody(in, partEnd, segment)) return false;
        tileHeaderBytes_ += J2k::kIndexMarkerBytes;
        switch (segment.marker) {
        case J2k::kCod:
            tileHeaderSteps_ = J2k::Add(tileHeaderSteps_, components * J2k::kCodingCopySteps);
            [[fallthrough]];
        case J2k::kCoc:
        case J2k::kPoc:
            wholeDecode_ = wholeDecode_ || segment.marker == J2k::kPoc;
            commonLevels_ = std::min(commonLevels_, LevelsOf(segment));
            tile.codings.push_back(segment);
            break;
        case J2k::kQcd:
            tileHeaderSteps_ = J2k::Add(tileHeaderSteps_, components * J2k::kQuantisationCopySteps);
            break;
        case J2k::kPpt:
            tileHeaderBytes_ += 2 * std::int64_t(segment.body.size());
            break;
        case J2k::kMct:
        case J2k::kMcc:
            tileHeaderBytes_ += J2k::kMctRecordBytes + std::int64_t(segment.body.size());
            break;
        case J2k::kMco:
            tileHeaderBytes_ = J2k::Add(tileHeaderBytes_, J2k::Times(components * components, 4));
            break;
        default:
            break;
        }
    }
}

// A code stream that stops right after a tile-part, as OpenJPEG takes it.
// Where that tile-part was the last of a tile whose count of tile-parts was
// given, OpenJPEG decodes the tile at once and then fails to read the next
// marker. Otherwise it finds the stream cut short, unless the tile-part was
// one of the last tile and a tile has so far just its first tile-part, with
// no count given (as some writers end their files).
bool Jp2Layout::EndsWithoutMarker(std::size_t lastTile) const {
    const TileHeader& last = tiles_[lastTile];
    if (last.partCount != 0 && last.lastPart + 1 == int(last.partCount)) return false;
    if (lastTile + 1 != tiles_.size()) return false;
    return std::any_of(tiles_.begin(), tiles_.end(),
                       [](const TileHeader& t) { return t.lastPart == 0 && t.partCount == 0; });
}

// ---- What decoding asks for

Jp2Layout::Area Jp2Layout::TileArea(std::size_t tile) const {
    const std::uint64_t across = (std::uint64_t(x1_) - tileX0_ + tileWidth_ - 1) / tileWidth_;
    const std::int64_t column = std::int64_t(tile % across), row = std::int64_t(tile / across);
    return {{std::max<std::int64_t>(tileX0_ + column * tileWidth_, x0_),
             std::min<std::int64_t>(tileX0_ + (column + 1) * std::int64_t(tileWidth_), x1_)},
            {std::max<std::int64_t>(tileY0_ + row * tileHeight_, y0_),
             std::min<std::int64_t>(tileY0_ + (row + 1) * std::int64_t(tileHeight_), y1_)}};
}

// OpenJPEG keeps the coding parameters of every tile of the grid, and of
// each of its components, from the moment it reads the image and tile size,
// with copies of the main header's transform records (perTileExtra); and
// three copies of each component's header. What is known so far.
void Jp2Layout::CountGrid(std::int64_t perTileExtra) {
    const std::int64_t components = std::int64_t(components_.size());
    const std::int64_t perTile = J2k::Add(kGridTileBytes + components * kGridComponentBytes, perTileExtra);
    gridBytes_ = J2k::Add(J2k::Times(std::int64_t(tileCount_), perTile), components * kComponentBytes);
    gridSteps_ =
        J2k::Times(std::int64_t(tileCount_), J2k::kGridTileSteps + components * J2k::kGridComponentSteps);
    Tally();
}

// What is known so far, with the least the samples cost.
void Jp2Layout::Tally() {
    bytes_ = J2k::Add(J2k::Add(J2k::Add(gridBytes_, headerBytes_), tileHeaderBytes_), earlyBytes_);
    steps_ = J2k::Add(J2k::Add(J2k::Add(gridSteps_, headerSteps_), tileHeaderSteps_), earlySteps_);
}

// The least the samples cost, before the tiles are known: the picture the
// reader makes, and a whole decode's image, with as many levels dropped as
// a decode may drop to fit.
void Jp2Layout::CountImage() {
    const int level = std::min(kMostLevelsDropped, commonLevels_);
    PictureAt(level, earlyBytes_, earlySteps_);
    if (wholeDecode_) {
        std::int64_t largestComponent = 0;
        const std::int64_t image = ImageSamplesAt(level, largestComponent);
        earlyBytes_ = J2k::Add(earlyBytes_, J2k::Times(image, kSampleBytes));
    }
}

// The samples of every component of the image at a level, and of the
// largest.
std::int64_t Jp2Layout::ImageSamplesAt(int level, std::int64_t& largestComponent) const {
    std::int64_t samples = 0;
    largestComponent = 0;
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const Area area = geometry_.ComponentAt(c, level);
        const std::int64_t count = J2k::Times(area.x.Size(), area.y.Size());
        samples = J2k::Add(samples, count);
        largestComponent = std::max(largestComponent, count);
    }
    return samples;
}

// The picture the reader makes from the image at a level, of its first
// component, and the steps of filling it.
void Jp2Layout::PictureAt(int level, std::int64_t& bytes, std::int64_t& steps) const {
    const ReduceRule rule = geometry_.PictureAt(level, maxWidth_, maxHeight_);
    const std::int64_t rowBytes = (std::int64_t(rule.width) * 3 + 3) & ~std::int64_t(3);
    bytes = J2k::Times(rowBytes, rule.height);
    steps = J2k::Times(J2k::Times(rule.width, rule.height), J2k::kPixelSteps);
}

// Components sampled alike and coded alike in the main header cost alike
// in every tile that does not code them its own way.
void Jp2Layout::GroupComponents() {
    std::unordered_map<std::string, std::size_t> classByKey;
    classOf_.resize(components_.size());
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const ComponentCoding& coding = coding_.components[c];
        std::string key(reinterpret_cast<const char*>(&components_[c]), sizeof(Component));
        key.append(reinterpret_cast<const char*>(&coding.levels), sizeof coding.levels);
        key.append(reinterpret_cast<const char*>(&coding.blockWidth), sizeof coding.blockWidth);
        key.append(reinterpret_cast<const char*>(&coding.blockHeight), sizeof coding.blockHeight);
        key.append(reinterpret_cast<const char*>(coding.precincts), std::size_t(coding.levels) + 1);
        key.push_back(coding.irreversible ? 'i' : 'r');
        const auto [found, added] = classByKey.try_emplace(key, classes_.size());
        if (added) classes_.push_back({components_[c].dx, components_[c].dy, components_[c].copyBytes, c, 0});
        ++classes_[found->second].members;
        classOf_[c] = found->second;
    }
    classStructures_.assign(classes_.size() * kResolutionSlots, 0);
    classSamples_.assign(classes_.size() * kResolutionSlots, 0);
}

// The tile's coding: the main header's, with its own segments applied in
// order to a copy.
bool Jp2Layout::TileCoding(const TileHeader& tile, Coding& coding) const {
    coding = coding_;
    for (const Segment& segment : tile.codings)
        if (!ApplyCoding(segment, coding)) return false;
    return true;
}

// Every tile OpenJPEG decodes (one with a tile-part), one at a time: its
// structures, packet iterator and samples. Looked at class by class, or,
// in a tile that codes its components its own way, component by component.
// Each is judged at once, with its samples at the deepest level a decode
// may drop to fit.
bool Jp2Layout::EstimateTiles(const ReadCost& cost) {
    const int deepest = std::min(kMostLevelsDropped, commonLevels_);
    Coding scratch;
    for (std::size_t t = 0; t < tiles_.size(); ++t) {
        const TileHeader& tile = tiles_[t];
        if (tile.partsRead == 0) continue;
        const Coding* coding = &coding_;
        bool ownComponents = false;
        if (!tile.codings.empty()) {
            if (!TileCoding(tile, scratch)) return Refuse(Refusal::kDamaged);
            coding = &scratch;
            ownComponents = std::any_of(tile.codings.begin(), tile.codings.end(),
                                        [](const Segment& s) { return s.marker != J2k::kPoc; });
        }
        // The tile's own structures are held at once, with all before them.
        const std::int64_t structures = AddTile(TileArea(t), *coding, ownComponents);
        if (cost.Outsized(J2k::Add(bytes_, J2k::Add(structures, transientBytes_))))
            return Refuse(Refusal::kMemory);
        if (cost.Outsized(
                J2k::Add(J2k::Add(steps_, tileSteps_), J2k::Times(tileSamples_[deepest], J2k::kSampleSteps))))
            return Refuse(Refusal::kWork);
    }
    return true;
}

void Jp2Layout::TileCost::Add(const ComponentCost& c, std::int64_t members, int levels) {
    for (int r = 0; r < c.resolutions; ++r)
        structureBytes = J2k::Add(structureBytes, J2k::Times(c.structureBytes[r], members));
    for (int level = 0; level <= levels; ++level)
        levelSamples[level] = J2k::Add(levelSamples[level], J2k::Times(c.levelSamples[level], members));
    longestSide = std::max(longestSide, c.longestSide);
    packets = J2k::Add(packets, J2k::Times(c.packets, members));
    bandPrecincts = J2k::Add(bandPrecincts, J2k::Times(c.bandPrecincts, members));
    largestPrecincts = std::max(largestPrecincts, c.largestPrecincts);
    codeBlocks = J2k::Add(codeBlocks, J2k::Times(c.codeBlocks, members));
    resolutions = J2k::Add(resolutions, J2k::Times(c.resolutions, members));
    mostResolutions = std::max<std::int64_t>(mostResolutions, c.resolutions);
    if (c.stepX > 0) stepX = stepX > 0 ? std::min(stepX, c.stepX) : c.stepX;
    if (c.stepY > 0) stepY = stepY > 0 ? std::min(stepY, c.stepY) : c.stepY;
}

std::int64_t Jp2Layout::AddTile(const Area& area, const Coding& coding, bool ownComponents) {
    const auto keep = [](std::int64_t* largest, const ComponentCost& c) {
        for (int r = 0; r < c.resolutions; ++r)
            largest[r] = std::max(largest[r], c.structureBytes[r]);
    };
    const auto keepSamples = [this](std::size_t k, const ComponentCost& c) {
        std::int64_t* largest = &classSamples_[k * kResolutionSlots];
        for (int level = 0; level <= commonLevels_; ++level)
            largest[level] = std::max(largest[level], c.levelSamples[level]);
        largestTile_ = std::max(largestTile_, c.samples);
    };
    TileCost tile;
    if (!ownComponents) {
        for (std::size_t k = 0; k < classes_.size(); ++k) {
            const ComponentClass& group = classes_[k];
            const ComponentCost c = CostOf(area, group.dx, group.dy, coding.components[group.coding]);
            keep(&classStructures_[k * kResolutionSlots], c);
            keepSamples(k, c);
            tile.Add(c, group.members, commonLevels_);
            untransformed_ |= c.untransformed;
            walkSteps_ += c.resolutions;
        }
    } else {
        if (componentStructures_.empty())
            componentStructures_.assign(components_.size() * kResolutionSlots, 0);
        ComponentCost c;
        const ComponentCoding* costed = nullptr;
        std::size_t costedClass = 0;
        for (std::size_t i = 0; i < components_.size(); ++i) {
            const std::size_t k = classOf_[i];
            const ComponentCoding& own = coding.components[i];
            if (!costed || costedClass != k || !(*costed == own)) {
                c = CostOf(area, classes_[k].dx, classes_[k].dy, own);
                costed = &own;
                costedClass = k;
                walkSteps_ += c.resolutions;
            }
            keep(&componentStructures_[i * kResolutionSlots], c);
            keepSamples(k, c);
            tile.Add(c, 1, commonLevels_);
            untransformed_ |= c.untransformed;
        }
    }
    const std::int64_t components = std::int64_t(components_.size());
    const std::int64_t layers = coding.layers;
    std::int64_t steps = J2k::kTileSteps + J2k::Times(tile.resolutions, J2k::kResolutionSteps);
    steps = J2k::Add(steps, J2k::Times(tile.bandPrecincts, J2k::kPrecinctSteps));
    steps = J2k::Add(steps, J2k::Times(tile.codeBlocks, J2k::kCodeBlockSteps));
    steps =
        J2k::Add(steps, J2k::Times(layers, J2k::Add(J2k::Times(tile.packets, J2k::kPacketSteps),
                                                    J2k::Times(tile.codeBlocks, J2k::kCodeBlockLayerSteps))));
    steps = J2k::Add(steps, IteratorSteps(coding, area, tile));
    tileSteps_ = J2k::Add(tileSteps_, steps);
    for (int level = 0; level <= commonLevels_; ++level) {
        tileSamples_[level] = J2k::Add(tileSamples_[level], tile.levelSamples[level]);
        largestTileSamples_[level] = std::max(largestTileSamples_[level], tile.levelSamples[level]);
    }

    // The packet iterator of each progression, with a flag for every layer,
    // resolution, component and precinct.
    const std::int64_t progressions = std::max<std::int64_t>(1, std::int64_t(coding.changes.size()));
    std::int64_t transient =
        J2k::Times(progressions, J2k::kIteratorBytes + components * J2k::kIteratorComponentBytes +
                                     J2k::Times(tile.resolutions, J2k::kIteratorResolutionBytes));
    transient = J2k::Add(transient, components * J2k::kIteratorScratchBytes);
    transient = J2k::Add(
        transient, J2k::Times(J2k::Times(layers + 1, tile.mostResolutions),
                              J2k::Times(J2k::Times(components, tile.largestPrecincts), J2k::kIncludeBytes)));
    transientBytes_ = std::max(transientBytes_, transient);

    longestSide_ = std::max(longestSide_, tile.longestSide);
    return tile.structureBytes;
}

// What OpenJPEG makes for one component of a tile, resolution by
// resolution, as its tile decoder lays it out: the precincts of each
// resolution, in each of its bands (one at the lowest resolution, three
// above), and the code blocks of each band, which do not cross precincts
// (half as wide in the bands of a higher resolution).
Jp2Layout::ComponentCost Jp2Layout::CostOf(const Area& tile, std::uint32_t dx, std::uint32_t dy,
                                           const ComponentCoding& coding) const {
    ComponentCost cost;
    const Area area = Jp2Geometry::AtLevel(tile, {dx, dy}, 0);
    const int levels = coding.levels;
    cost.resolutions = levels + 1;
    cost.samples = J2k::Times(area.x.Size(), area.y.Size());
    cost.longestSide = std::max(area.x.Size(), area.y.Size());
    for (int level = 0; level <= commonLevels_; ++level) {
        cost.levelSamples[level] = J2k::Times(area.x.Down(level).Size(), area.y.Down(level).Size());
        if (!Jp2Geometry::Transforms(area, levels, coding.irreversible, level))
            cost.untransformed |= std::uint64_t(1) << level;
    }
    for (int r = 0; r <= levels; ++r) {
        const int below = levels - r;
        const int px = coding.precincts[r] & 0x0F, py = coding.precincts[r] >> 4;
        const Span x = area.x.Down(below), y = area.y.Down(below);
        const std::int64_t precincts = x.Empty() || y.Empty() ? 0 : J2k::Times(x.Cells(px), y.Cells(py));
        const int bands = r == 0 ? 1 : 3;
        std::int64_t blocks = 0;
        if (r == 0) {
            blocks = J2k::Times(x.Cells(std::min(coding.blockWidth, px)),
                                y.Cells(std::min(coding.blockHeight, py)));
        } else {
            const int bw = std::min(coding.blockWidth, px - 1), bh = std::min(coding.blockHeight, py - 1);
            for (const auto& [highX, highY] :
                 {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
                const Span bx = area.x.Down(below + 1, highX), by = area.y.Down(below + 1, highY);
                // An empty band's precincts may still be given a code block each.
                blocks = J2k::Add(blocks, bx.Empty() || by.Empty() ? precincts
                                                                   : J2k::Times(bx.Cells(bw), by.Cells(bh)));
            }
        }
        const std::int64_t bandPrecincts = J2k::Times(bands, precincts);
        cost.packets = J2k::Add(cost.packets, precincts);
        cost.bandPrecincts = J2k::Add(cost.bandPrecincts, bandPrecincts);
        cost.largestPrecincts = std::max(cost.largestPrecincts, precincts);
        cost.codeBlocks = J2k::Add(cost.codeBlocks, blocks);
        cost.structureBytes[r] = J2k::Add(kResolutionBytes + J2k::Times(bandPrecincts, kPrecinctBytes),
                                          J2k::Times(blocks, kCodeBlockBytes));
        KeepSmallestStep(cost.stepX, dx, px + below);
        KeepSmallestStep(cost.stepY, dy, py + below);
    }
    return cost;
}

// The packet iterator steps over the reference grid by the smallest
// precinct of any component and resolution, where it can say it (in 32
// bits); 0 while there is none.
void Jp2Layout::KeepSmallestStep(std::int64_t& smallest, std::uint32_t sampling, int exponent) {
    if (exponent >= 32) return;
    const std::int64_t step = std::int64_t(sampling) << exponent;
    if (step > std::numeric_limits<std::uint32_t>::max()) return;
    smallest = smallest > 0 ? std::min(smallest, step) : step;
}

// The steps of the tile's packet iterator over each progression: the
// layers, resolutions and components it names, and the positions of the
// tile it walks in an order of position first, each checked for every
// component and resolution; and in each, every packet it names looked up.
std::int64_t Jp2Layout::IteratorSteps(const Coding& coding, const Area& area, const TileCost& tile) const {
    const std::int64_t components = std::int64_t(components_.size());
    std::int64_t positions = 0;
    if (tile.stepX > 0 && tile.stepY > 0)
        positions =
            J2k::Times(J2k::CeilDiv(area.x.end, tile.stepX) - J2k::FloorDiv(area.x.start, tile.stepX),
                       J2k::CeilDiv(area.y.end, tile.stepY) - J2k::FloorDiv(area.y.start, tile.stepY));
    std::vector<Progression> progressions = coding.changes;
    if (progressions.empty())
        progressions.push_back({coding.order, 0, 0, std::uint32_t(coding.layers),
                                std::uint32_t(tile.mostResolutions), std::uint32_t(components)});
    std::int64_t steps = 0;
    for (const Progression& p : progressions) {
        const std::int64_t layers = std::min<std::int64_t>(p.layerEnd, coding.layers);
        const std::int64_t resolutions =
            std::max<std::int64_t>(std::int64_t(p.resolutionEnd) - std::int64_t(p.resolutionStart), 0);
        const std::int64_t named =
            p.componentStart >= components_.size()
                ? 0
                : std::max<std::int64_t>(std::int64_t(p.componentEnd) - std::int64_t(p.componentStart), 0);
        const bool layersFirst = p.order == J2k::kLayerFirst || p.order == J2k::kResolutionLayerFirst;
        const std::int64_t loops = layersFirst ? J2k::Times(J2k::Times(layers, resolutions), named)
                                               : J2k::Times(J2k::Times(resolutions, named), positions);
        steps = J2k::Add(steps, J2k::Add(loops, J2k::Times(layers, tile.packets)));
    }
    return J2k::Times(steps, J2k::kIteratorSteps);
}

// What the decode holds whatever the level: what the headers hold, the
// largest structures of any tile in each place OpenJPEG keeps them (it
// reuses them from tile to tile, growing them as needed), the largest
// tile's iterator, the inverse wavelet's rows for the threads it is given
// and their code block decoders; and what the check decode holds.
void Jp2Layout::Finish() {
    std::int64_t structures = 0;
    if (componentStructures_.empty()) {
        for (std::size_t k = 0; k < classes_.size(); ++k)
            for (std::size_t r = 0; r < kResolutionSlots; ++r)
                structures = J2k::Add(
                    structures, J2k::Times(classStructures_[k * kResolutionSlots + r], classes_[k].members));
    } else {
        for (std::size_t c = 0; c < components_.size(); ++c)
            for (std::size_t r = 0; r < kResolutionSlots; ++r)
                structures =
                    J2k::Add(structures, std::max(classStructures_[classOf_[c] * kResolutionSlots + r],
                                                  componentStructures_[c * kResolutionSlots + r]));
    }
    threadsUsed_ = 1;
    if (longestSide_ > 0)
        threadsUsed_ = int(std::clamp<std::int64_t>(
            largestTile_ / J2k::Times(longestSide_, J2k::kSidesPerThread), 1, threads_));
    const std::int64_t wavelet =
        J2k::Times(longestSide_, J2k::kWaveletBytesPerSide + J2k::kWaveletJobBytesPerSide * threadsUsed_);
    heldBytes_ = J2k::Add(J2k::Add(J2k::Add(gridBytes_, headerBytes_), tileHeaderBytes_),
                          J2k::Add(J2k::Add(structures, transientBytes_),
                                   J2k::Add(wavelet, J2k::Times(threadsUsed_, kThreadBytes))));
    // The check decodes every tile at its lowest resolution OpenJPEG
    // transforms back: the largest tile's samples and the image's.
    checkLevel_ = commonLevels_;
    while (checkLevel_ > 0 && !Transformed(checkLevel_))
        --checkLevel_;
    const std::int64_t checkSamples = J2k::Add(largestTileSamples_[checkLevel_], tileSamples_[checkLevel_]);
    checkSteps_ = J2k::Add(tileSteps_, J2k::Times(tileSamples_[checkLevel_], J2k::kSampleSteps));
    checkBytes_ = Bound(J2k::Add(heldBytes_, OneTile() ? J2k::Times(longestSide_, J2k::kCornerBytesPerSide)
                                                       : J2k::Times(checkSamples, kSampleBytes)));
}

// The most the estimate allows for: a sixteenth more, and a megabyte for
// what the measures left out.
std::int64_t Jp2Layout::Bound(std::int64_t bytes) {
    return std::int64_t(std::min(double(bytes) * 17 / 16 + J2k::kSlackBytes, double(J2k::kHuge)));
}

// The decode with `level` levels dropped: what it holds besides the rest,
// the largest tile's samples in OpenJPEG's tile and in the copy it hands
// over, tile by tile, or for a whole decode its image (which takes over the
// samples of a tile that is the image, and holds them besides any other
// tile's) and a palette's components; and the picture. A decode that holds much asks for a check decode
// first, which its steps count.
Jp2Layout::LevelCost Jp2Layout::CostAt(int level) const {
    std::int64_t samples = 0;
    for (std::size_t k = 0; k < classes_.size(); ++k) {
        const std::int64_t largest =
            J2k::Times(classSamples_[k * kResolutionSlots + std::size_t(level)], classes_[k].members);
        if (!wholeDecode_)
            samples = J2k::Add(samples, J2k::Times(largest, kSampleBytes + classes_[k].copyBytes));
        else if (!imageIsTile_)
            samples = J2k::Add(samples, J2k::Times(largest, kSampleBytes));
    }
    if (wholeDecode_) {
        std::int64_t largestComponent = 0;
        const std::int64_t image = ImageSamplesAt(level, largestComponent);
        samples =
            J2k::Add(samples, J2k::Times(J2k::Add(image, J2k::Times(paletteChannels_, largestComponent)),
                                         kSampleBytes));
    }
    std::int64_t pictureBytes = 0, pictureSteps = 0;
    PictureAt(level, pictureBytes, pictureSteps);
    LevelCost cost;
    cost.bytes = Bound(J2k::Add(heldBytes_, J2k::Add(samples, pictureBytes)));
    cost.check =
        cost.bytes > ReadCost::kTrusted && checkBytes_ <= cost.bytes / 2 && (OneTile() || checkLevel_ > 0);
    cost.steps = J2k::Add(J2k::Add(J2k::Add(gridSteps_, headerSteps_), tileHeaderSteps_),
                          J2k::Add(J2k::Add(tileSteps_, J2k::Times(tileSamples_[level], J2k::kSampleSteps)),
                                   J2k::Add(pictureSteps, cost.check ? checkSteps_ : 0)));
    return cost;
}

} // namespace BrvImgUt
