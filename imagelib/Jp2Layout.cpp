#include "imagelib/Jp2Layout.h"

#include "imagelib/FileReader.h"

#include <algorithm>

namespace BrvImgUt {

// Named, apart from the helpers of other readers compiled in the same batch.
namespace J2k {

// Markers of the code stream.
constexpr std::uint16_t kSoc = 0xFF4F, kSiz = 0xFF51, kCod = 0xFF52, kCoc = 0xFF53, kPoc = 0xFF5F,
                        kPpm = 0xFF60, kPpt = 0xFF61, kSot = 0xFF90, kSod = 0xFF93, kEoc = 0xFFD9;
// Markers without a segment (the range the format keeps for them).
constexpr std::uint16_t kBareMarkersFirst = 0xFF30, kBareMarkersLast = 0xFF3F;

// JP2 boxes: the code stream ('jp2c'), the header ('jp2h') and its palette
// ('pclr': entries (2 bytes), then columns (1 byte)).
constexpr std::uint32_t kCodeStreamBox = 0x6A703263, kHeaderBox = 0x6A703268, kPaletteBox = 0x70636C72;
constexpr std::int64_t kBoxHeaderBytes = 8, kLongBoxHeaderBytes = 16;
constexpr std::size_t kPaletteCountsBytes = 3;

// SIZ: capabilities, the reference grid, the tile grid, the component count
// and three bytes for each component (precision, horizontal and vertical
// step).
constexpr std::size_t kSizFixedBytes = 36;
constexpr std::size_t kSizComponentBytes = 3;
constexpr std::uint32_t kMaxComponents = 16384;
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
constexpr std::uint8_t kDefaultPrecinct = 0xFF; // 2^15 both ways

// OpenJPEG's packet iterator: a component of it, a resolution of that, and
// the include flag (two bytes) of every layer, resolution, component and
// precinct up to the largest of each.
constexpr std::int64_t kIteratorComponentBytes = 64;
constexpr std::int64_t kIteratorResolutionBytes = 24;
constexpr std::int64_t kIncludeBytes = 2;
// The inverse wavelet's working rows: a few columns of the longest side.
constexpr std::int64_t kWaveletBytesPerSide = 128;
// A decode of one sample of a tile: OpenJPEG's sparse samples around it.
constexpr std::int64_t kCornerBytesPerSide = 256;

std::uint32_t Be16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 8 | p[1];
}
std::uint32_t Be32(const std::uint8_t* p) {
    return Be16(p) << 16 | Be16(p + 2);
}
std::uint64_t Be64(const std::uint8_t* p) {
    return std::uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

std::int64_t FloorDiv(std::int64_t value, std::int64_t by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}
std::int64_t CeilDiv(std::int64_t value, std::int64_t by) {
    return -FloorDiv(-value, by);
}

} // namespace J2k

Jp2Layout::Span Jp2Layout::Span::Down(int levels, bool highPass) const {
    const std::int64_t step = std::int64_t(1) << levels;
    const std::int64_t shift = highPass ? step / 2 : 0;
    return {J2k::CeilDiv(start - shift, step), J2k::CeilDiv(end - shift, step)};
}

std::int64_t Jp2Layout::Span::Cells(int exponent) const {
    if (Empty()) return 0;
    const std::int64_t cell = std::int64_t(1) << exponent;
    return J2k::CeilDiv(end, cell) - J2k::FloorDiv(start, cell);
}

bool Jp2Layout::Read(FileReader& file, bool codeStream, std::int64_t maxBytes) {
    if (!FindCodeStream(file, codeStream) || !ReadMainHeader(file) || !SamplesFit(maxBytes)) return false;
    // OpenJPEG keeps the coding parameters of every tile from the moment it
    // reads SIZ, and every tile that holds a sample needs a tile-part.
    const std::uint64_t tiles = TileCount();
    const std::uint64_t headerBytes = std::uint64_t(kTileBytes) + components_.size() * kTileComponentBytes;
    if (tiles > std::uint64_t(maxBytes) / headerBytes) return false;
    GroupSamplings();
    if (!SampledTilesFit(tiles, std::uint64_t(streamEnd_ - file.Position()) / J2k::kLeastTilePartBytes))
        return false;
    tiles_.resize(std::size_t(tiles));
    if (!ReadTileParts(file) || !HeadersFit(maxBytes) || !Estimate()) return false;
    return decodeBytes_ <= maxBytes;
}

// ---- Container

bool Jp2Layout::FindCodeStream(FileReader& file, bool codeStream) {
    if (codeStream) {
        streamEnd_ = file.Size();
        return file.SeekTo(0);
    }
    // Boxes: length (4 bytes; 1: a length of 8 bytes follows the type, 0:
    // up to the end of the file), type (4 bytes).
    std::int64_t at = 0;
    while (at + J2k::kBoxHeaderBytes <= file.Size()) {
        std::uint8_t header[J2k::kLongBoxHeaderBytes];
        if (!file.SeekTo(at) || !file.Read(header, J2k::kBoxHeaderBytes)) return false;
        const std::uint32_t type = J2k::Be32(header + 4);
        std::uint64_t length = J2k::Be32(header);
        std::int64_t headerBytes = J2k::kBoxHeaderBytes;
        if (length == 1) {
            if (!file.Read(header + J2k::kBoxHeaderBytes, J2k::kLongBoxHeaderBytes - J2k::kBoxHeaderBytes))
                return false;
            length = J2k::Be64(header + J2k::kBoxHeaderBytes);
            headerBytes = J2k::kLongBoxHeaderBytes;
        } else if (length == 0) {
            length = std::uint64_t(file.Size() - at);
        }
        if (length < std::uint64_t(headerBytes)) return false;
        // OpenJPEG reads the code stream that is there when its box claims
        // more than the file holds.
        if (type == J2k::kCodeStreamBox) {
            streamEnd_ = at + std::int64_t(std::min(length, std::uint64_t(file.Size() - at)));
            return file.SeekTo(at + headerBytes);
        }
        if (length > std::uint64_t(file.Size() - at)) return false;
        const std::int64_t end = at + std::int64_t(length);
        if (type == J2k::kHeaderBox && !ReadPalette(file, end)) return false;
        at = end;
    }
    return false;
}

// The JP2 header box's palette (pclr): OpenJPEG makes a component of the
// picture's size for each of its columns.
bool Jp2Layout::ReadPalette(FileReader& file, std::int64_t end) {
    while (file.Position() + J2k::kBoxHeaderBytes <= end) {
        const std::int64_t at = file.Position();
        std::uint8_t header[J2k::kBoxHeaderBytes];
        if (!file.Read(header, sizeof header)) return false;
        const std::uint32_t length = J2k::Be32(header);
        // Other lengths are OpenJPEG's to judge; a palette is looked for in plain boxes only.
        if (length < J2k::kBoxHeaderBytes || length > std::uint64_t(end - at)) return true;
        if (J2k::Be32(header + 4) == J2k::kPaletteBox) {
            std::uint8_t counts[J2k::kPaletteCountsBytes];
            if (length < J2k::kBoxHeaderBytes + sizeof counts || !file.Read(counts, sizeof counts))
                return false;
            paletteChannels_ = counts[2];
        }
        if (!file.SeekTo(at + length)) return false;
    }
    return true;
}

// ---- Main header

bool Jp2Layout::ReadSegment(FileReader& file, std::int64_t end, Segment& segment) {
    std::uint8_t bytes[2];
    if (file.Position() + 2 > end || !file.Read(bytes, 2)) return false;
    segment.marker = std::uint16_t(J2k::Be16(bytes));
    segment.body.clear();
    if (segment.marker < 0xFF00) return false;
    if (segment.marker == J2k::kSoc || segment.marker == J2k::kSot || segment.marker == J2k::kSod ||
        segment.marker == J2k::kEoc ||
        (segment.marker >= J2k::kBareMarkersFirst && segment.marker <= J2k::kBareMarkersLast))
        return true;
    if (file.Position() + 2 > end || !file.Read(bytes, 2)) return false;
    const std::int64_t length = J2k::Be16(bytes);
    if (length < 2 || file.Position() + length - 2 > end) return false;
    segment.body.resize(std::size_t(length - 2));
    return file.Read(segment.body.data(), segment.body.size());
}

bool Jp2Layout::ReadMainHeader(FileReader& file) {
    Segment segment;
    if (!ReadSegment(file, streamEnd_, segment) || segment.marker != J2k::kSoc) return false;
    if (!ReadSegment(file, streamEnd_, segment) || segment.marker != J2k::kSiz || !ReadSiz(segment.body))
        return false;
    coding_.components.assign(components_.size(), ComponentCoding{});
    commonLevels_ = J2k::kMaxLevels;
    for (;;) {
        const std::int64_t at = file.Position();
        if (!ReadSegment(file, streamEnd_, segment)) return false;
        switch (segment.marker) {
        case J2k::kSot:
            // OpenJPEG needs the coding style of the main header.
            return codingRead_ && file.SeekTo(at);
        case J2k::kCod:
            codingRead_ = true;
            [[fallthrough]];
        case J2k::kCoc:
        case J2k::kPoc:
            if (!ApplyCoding(segment.marker, segment.body, coding_)) return false;
            commonLevels_ = std::min(commonLevels_, LevelsOf(segment.marker, segment.body));
            break;
        case J2k::kPpm:
            packedMainBytes_ += std::int64_t(segment.body.size());
            break;
        case J2k::kSoc:
        case J2k::kSiz:
        case J2k::kSod:
        case J2k::kEoc:
            return false;
        default:
            break;
        }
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
    // The same checks as OpenJPEG's: a picture, tiles, and a tile grid that starts at or before it.
    if (x0_ >= x1_ || y0_ >= y1_ || tileWidth_ == 0 || tileHeight_ == 0) return false;
    if (tileX0_ > x0_ || tileY0_ > y0_ || std::uint64_t(tileX0_) + tileWidth_ <= x0_ ||
        std::uint64_t(tileY0_) + tileHeight_ <= y0_)
        return false;
    components_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* c = p + J2k::kSizFixedBytes + J2k::kSizComponentBytes * i;
        components_[i].dx = c[1];
        components_[i].dy = c[2];
        if (components_[i].dx == 0 || components_[i].dy == 0) return false;
    }
    return true;
}

// The decomposition levels a COD or COC sets (for a POC, more than any).
int Jp2Layout::LevelsOf(std::uint16_t marker, const std::vector<std::uint8_t>& body) const {
    const std::size_t componentBytes = components_.size() <= 256 ? 1 : 2;
    const std::size_t at = marker == J2k::kCod   ? J2k::kCodStyleBytes
                           : marker == J2k::kCoc ? componentBytes + 1
                                                 : body.size();
    return at < body.size() ? body[at] : J2k::kMaxLevels;
}

std::uint64_t Jp2Layout::TileCount() const {
    const std::uint64_t across = (std::uint64_t(x1_) - tileX0_ + tileWidth_ - 1) / tileWidth_;
    const std::uint64_t down = (std::uint64_t(y1_) - tileY0_ + tileHeight_ - 1) / tileHeight_;
    return across * down;
}

// A COD sets the coding of every component and the layers, a COC that of
// one component; a POC adds progression changes (to the main header's, in a
// tile). Values that OpenJPEG refuses are refused here.
bool Jp2Layout::ApplyCoding(std::uint16_t marker, const std::vector<std::uint8_t>& body,
                            Coding& coding) const {
    const std::size_t componentBytes = components_.size() <= 256 ? 1 : 2;
    const std::uint8_t* p = body.data();
    if (marker == J2k::kPoc) {
        const std::size_t entryBytes = 5 + 2 * componentBytes;
        if (body.empty() || body.size() % entryBytes != 0) return false;
        coding.changes += body.size() / entryBytes;
        return coding.changes < J2k::kMaxProgressionChanges;
    }
    std::size_t at = 0;
    std::size_t first = 0, last = coding.components.size();
    std::uint8_t codingStyle = 0;
    if (marker == J2k::kCod) {
        if (body.size() < J2k::kCodStyleBytes) return false;
        codingStyle = p[0];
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

// ---- Tile-parts

bool Jp2Layout::ReadTileParts(FileReader& file) {
    Segment segment;
    std::size_t lastTile = 0;
    for (;;) {
        const std::int64_t partStart = file.Position();
        // Without an end marker the code stream ends where fewer than three
        // bytes are left: OpenJPEG takes two of any kind for its end.
        const std::int64_t left = streamEnd_ - partStart;
        if (left < J2k::kMarkerBytes) return EndsWithoutMarker(lastTile);
        if (left == J2k::kMarkerBytes) return true;
        if (!ReadSegment(file, streamEnd_, segment)) return false;
        if (segment.marker == J2k::kEoc) return true;
        if (segment.marker != J2k::kSot) return false;
        std::uint8_t sot[J2k::kSotSegmentLength];
        if (!file.Read(sot, sizeof sot) || J2k::Be16(sot) != J2k::kSotSegmentLength) return false;
        const std::uint32_t index = J2k::Be16(sot + 2);
        const std::uint32_t length = J2k::Be32(sot + 4);
        const std::uint32_t part = sot[8], parts = sot[9];
        if (index >= tiles_.size()) return false;
        // A length of 0: the last tile-part, up to the end marker that
        // OpenJPEG takes to be the code stream's last two bytes.
        const std::int64_t partEnd =
            length == 0 ? streamEnd_ - J2k::kMarkerBytes : partStart + std::int64_t(length);
        if (partEnd > streamEnd_ || partEnd - partStart < J2k::kLeastTilePartBytes) return false;
        TileHeader& tile = tiles_[index];
        if (parts != 0) tile.partCount = parts;
        tile.lastPart = int(part);
        lastTile = index;
        for (;;) {
            if (!ReadSegment(file, partEnd, segment)) return false;
            if (segment.marker == J2k::kSod) break;
            if (segment.marker == J2k::kCod || segment.marker == J2k::kCoc || segment.marker == J2k::kPoc) {
                std::vector<std::uint8_t> coding(2);
                coding[0] = std::uint8_t(segment.marker >> 8);
                coding[1] = std::uint8_t(segment.marker);
                coding.insert(coding.end(), segment.body.begin(), segment.body.end());
                tile.codings.push_back(std::move(coding));
                commonLevels_ = std::min(commonLevels_, LevelsOf(segment.marker, segment.body));
            } else if (segment.marker == J2k::kPpt) {
                tile.packedBytes += std::int64_t(segment.body.size());
            } else if (segment.marker == J2k::kSot || segment.marker == J2k::kEoc ||
                       segment.marker == J2k::kSoc || segment.marker == J2k::kSiz) {
                return false;
            }
        }
        tile.dataBytes += partEnd - file.Position();
        tile.seen = true;
        if (!file.SeekTo(partEnd)) return false;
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

Jp2Layout::ComponentCost Jp2Layout::CostOf(const Area& area, const ComponentCoding& coding, int dropped) {
    ComponentCost cost;
    const int levels = coding.levels;
    cost.resolutions = levels + 1;
    // Without a sample every resolution, precinct and band is empty.
    if (area.x.Empty() || area.y.Empty()) return cost;
    cost.samples = area.x.Size() * area.y.Size();
    cost.longestSide = std::max(area.x.Size(), area.y.Size());
    for (int r = 0; r <= levels; ++r) {
        const std::int64_t precincts = PrecinctsAt(area, coding, r);
        cost.precincts += precincts;
        cost.largestPrecincts = std::max(cost.largestPrecincts, precincts);
        if (r == levels - dropped)
            cost.lowestSamples = area.x.Down(levels - r).Size() * area.y.Down(levels - r).Size();
        // Code blocks do not cross precincts, which are half as wide in the
        // bands of a higher resolution.
        const int px = coding.precincts[r] & 0x0F, py = coding.precincts[r] >> 4;
        const int bw = std::min(coding.blockWidth, r == 0 ? px : px - 1);
        const int bh = std::min(coding.blockHeight, r == 0 ? py : py - 1);
        if (r == 0) {
            cost.codeBlocks += area.x.Down(levels).Cells(bw) * area.y.Down(levels).Cells(bh);
            continue;
        }
        const int level = levels - r + 1;
        for (const auto& [highX, highY] :
             {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
            cost.codeBlocks += area.x.Down(level, highX).Cells(bw) * area.y.Down(level, highY).Cells(bh);
    }
    return cost;
}

// The precincts of a resolution, each of which has a packet in every layer.
std::int64_t Jp2Layout::PrecinctsAt(const Area& area, const ComponentCoding& coding, int resolution) {
    const int below = coding.levels - resolution;
    const std::uint8_t sizes = coding.precincts[resolution];
    return area.x.Down(below).Cells(sizes & 0x0F) * area.y.Down(below).Cells(sizes >> 4);
}

Jp2Layout::Area Jp2Layout::TileArea(std::size_t tile) const {
    const std::uint64_t across = (std::uint64_t(x1_) - tileX0_ + tileWidth_ - 1) / tileWidth_;
    const std::int64_t column = std::int64_t(tile % across), row = std::int64_t(tile / across);
    return {{std::max<std::int64_t>(tileX0_ + column * tileWidth_, x0_),
             std::min<std::int64_t>(tileX0_ + (column + 1) * tileWidth_, x1_)},
            {std::max<std::int64_t>(tileY0_ + row * tileHeight_, y0_),
             std::min<std::int64_t>(tileY0_ + (row + 1) * tileHeight_, y1_)}};
}

Jp2Layout::Area Jp2Layout::ComponentArea(const Area& tile, std::size_t component) const {
    const Component& c = components_[component];
    return {{J2k::CeilDiv(tile.x.start, c.dx), J2k::CeilDiv(tile.x.end, c.dx)},
            {J2k::CeilDiv(tile.y.start, c.dy), J2k::CeilDiv(tile.y.end, c.dy)}};
}

bool Jp2Layout::SamplesFit(std::int64_t maxBytes) const {
    std::int64_t samples = 0;
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const Area area = ComponentArea({{x0_, x1_}, {y0_, y1_}}, c);
        if (area.x.Size() > maxBytes || area.y.Size() > maxBytes) return false;
        samples += area.x.Size() * area.y.Size();
        if (samples > maxBytes / kSampleBytes) return false;
    }
    return true;
}

// Components sampled alike have samples in the same tiles.
void Jp2Layout::GroupSamplings() {
    samplings_.clear();
    for (const Component& c : components_) {
        const auto same = [&](const SamplingGroup& g) { return g.dx == c.dx && g.dy == c.dy; };
        const auto group = std::find_if(samplings_.begin(), samplings_.end(), same);
        if (group != samplings_.end())
            ++group->components;
        else
            samplings_.push_back({c.dx, c.dy, 1});
    }
}

// The components with a sample in a tile: a component has none in a tile
// whose span on either axis holds no multiple of its step.
std::uint32_t Jp2Layout::SampledComponents(std::size_t tile) {
    const Area area = TileArea(tile);
    std::uint32_t sampled = 0;
    for (const SamplingGroup& g : samplings_) {
        const bool across = J2k::CeilDiv(area.x.start, g.dx) < J2k::CeilDiv(area.x.end, g.dx);
        const bool down = J2k::CeilDiv(area.y.start, g.dy) < J2k::CeilDiv(area.y.end, g.dy);
        if (across && down) sampled += g.components;
    }
    walkSteps_ += std::int64_t(samplings_.size());
    return sampled;
}

// Every tile that holds a sample has a tile-part: no more of them than the
// code stream has room for.
bool Jp2Layout::SampledTilesFit(std::uint64_t tiles, std::uint64_t mostTileParts) {
    std::uint64_t sampledTiles = 0;
    for (std::uint64_t t = 0; t < tiles; ++t)
        if (SampledComponents(std::size_t(t)) > 0 && ++sampledTiles > mostTileParts) return false;
    return true;
}

// What every tile's header alone shows, before any tile is looked at
// component by component: each component with a sample in the tile has a
// packet in every layer (its full resolution has a precinct), a tile with
// a sample has a tile-part, and OpenJPEG's structures for the tile's
// components, resolutions and progression changes (its packet iterator
// has every component and resolution once for each change and once more)
// fit beside the coding parameters it keeps for every tile.
bool Jp2Layout::HeadersFit(std::int64_t maxBytes) {
    const std::size_t componentBytes = components_.size() <= 256 ? 1 : 2;
    const std::size_t changeBytes = 5 + 2 * componentBytes;
    const double components = double(components_.size());
    const double resolutions = double(commonLevels_ + 1);
    double largestTile = 0;
    for (std::size_t t = 0; t < tiles_.size(); ++t) {
        const TileHeader& tile = tiles_[t];
        const std::uint32_t sampledComponents = SampledComponents(t);
        if (!tile.seen) {
            if (sampledComponents > 0) return false;
            continue;
        }
        int layers = coding_.layers;
        std::size_t changes = coding_.changes;
        for (const std::vector<std::uint8_t>& segment : tile.codings) {
            const std::uint16_t marker = std::uint16_t(segment[0] << 8 | segment[1]);
            const std::size_t bodyBytes = segment.size() - 2;
            if (marker == J2k::kCod && bodyBytes >= J2k::kCodStyleBytes) layers = int(J2k::Be16(&segment[4]));
            if (marker == J2k::kPoc) changes += bodyBytes / changeBytes;
        }
        if (changes >= J2k::kMaxProgressionChanges) return false;
        if (double(sampledComponents) * double(std::max(layers, 1)) >
            double(tile.dataBytes + tile.packedBytes + packedMainBytes_))
            return false;
        const double structures =
            double(changes + 1) * components *
                double(J2k::kIteratorComponentBytes + resolutions * J2k::kIteratorResolutionBytes) +
            components * resolutions * double(kResolutionBytes);
        largestTile = std::max(largestTile, structures);
    }
    const double held =
        double(tiles_.size()) * (double(kTileBytes) + components * double(kTileComponentBytes));
    return held + largestTile <= double(maxBytes);
}

// The tile's coding: the main header's, with its own segments applied in
// order to a copy.
const Jp2Layout::Coding& Jp2Layout::TileCoding(const TileHeader& tile, Coding& scratch, bool& valid) const {
    valid = true;
    if (tile.codings.empty()) return coding_;
    scratch = coding_;
    for (const std::vector<std::uint8_t>& segment : tile.codings) {
        const std::vector<std::uint8_t> body(segment.begin() + 2, segment.end());
        if (!ApplyCoding(std::uint16_t(segment[0] << 8 | segment[1]), body, scratch)) valid = false;
    }
    return scratch;
}

bool Jp2Layout::Estimate() {
    // OpenJPEG keeps the coding parameters of every tile, and the samples of
    // every component; it makes the structures of one tile at a time (and
    // with several tiles, its samples, which it then copies to the picture).
    const double components = double(components_.size());
    const double held = double(tiles_.size()) * (kTileBytes + components * kTileComponentBytes);
    const bool tiled = tiles_.size() > 1;
    double largestTile = 0, largestCheckTile = 0;
    std::int64_t samples = 0, lowestSamples = 0, largestComponent = 0, largestLowestComponent = 0;
    Coding scratch;
    for (std::size_t t = 0; t < tiles_.size(); ++t) {
        const TileHeader& header = tiles_[t];
        // OpenJPEG decodes no tile without a tile-part (one that holds no sample).
        if (!header.seen) continue;
        bool valid = true;
        const Coding& coding = TileCoding(header, scratch, valid);
        if (!valid) return false;
        const Area tile = TileArea(t);
        double structures = 0;
        std::int64_t tileSamples = 0, tileLowest = 0, largestPrecincts = 1, longestSide = 0;
        int resolutions = 0;
        // Every packet of the tile takes a byte.
        std::int64_t packets = 0;
        for (std::size_t c = 0; c < components_.size(); ++c) {
            const ComponentCost cost = CostOf(ComponentArea(tile, c), coding.components[c], commonLevels_);
            walkSteps_ += cost.samples > 0 ? cost.resolutions : 1;
            packets += cost.precincts;
            structures += double(cost.resolutions) * kResolutionBytes +
                          double(cost.precincts) * kPrecinctBytes + double(cost.codeBlocks) * kCodeBlockBytes;
            tileSamples += cost.samples;
            tileLowest += cost.lowestSamples;
            largestPrecincts = std::max(largestPrecincts, cost.largestPrecincts);
            longestSide = std::max(longestSide, cost.longestSide);
            resolutions = std::max(resolutions, cost.resolutions);
            largestComponent = std::max(largestComponent, cost.samples);
            largestLowestComponent = std::max(largestLowestComponent, cost.lowestSamples);
        }
        if (double(packets) * coding.layers >
            double(header.dataBytes + header.packedBytes + packedMainBytes_))
            return false;

        // The tile's packet iterator, and the wavelet's rows.
        structures += double(coding.changes + 1) * components *
                      (J2k::kIteratorComponentBytes + resolutions * J2k::kIteratorResolutionBytes);
        structures += double(J2k::kIncludeBytes) * (coding.layers + 1) * resolutions * components *
                      double(largestPrecincts);
        structures += double(longestSide) * J2k::kWaveletBytesPerSide;
        largestTile =
            std::max(largestTile, structures + (tiled ? double(kSampleBytes) * double(tileSamples) : 0));
        // The check decode of one tile makes the samples around its corner,
        // that of several the lowest resolution of every tile.
        largestCheckTile =
            std::max(largestCheckTile, structures + (tiled ? double(kSampleBytes) * double(tileLowest)
                                                           : double(longestSide) * J2k::kCornerBytesPerSide));
        samples += tileSamples;
        lowestSamples += tileLowest;
    }

    // A palette makes a component for each of its columns.
    const double palette = double(paletteChannels_) * kSampleBytes;
    const double decode =
        held + largestTile + double(kSampleBytes) * double(samples) + palette * double(largestComponent);
    const double check =
        held + largestCheckTile +
        (tiled ? double(kSampleBytes) * double(lowestSamples) + palette * double(largestLowestComponent)
               : palette);
    // A sixteenth more and a megabyte for what the measures left out.
    const auto bound = [](double bytes) {
        return std::int64_t(std::min(bytes * 17 / 16 + 1048576.0, 9.0e18));
    };
    decodeBytes_ = bound(decode);
    checkBytes_ = bound(check);
    return true;
}

} // namespace BrvImgUt
