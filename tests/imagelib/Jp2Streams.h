#pragma once
// JPEG-2000 code streams written marker by marker, for the reader's tests
// and its bench: small files whose headers claim a decode far beyond what
// their bytes justify, whole or with parts missing, and the files fuzzing
// found.
#include "imagelib/Jp2Layout.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace Jp2Streams {

using Bytes = std::vector<std::uint8_t>;

inline void AppendBe16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void AppendBe32(Bytes& b, std::uint32_t v) {
    AppendBe16(b, v >> 16);
    AppendBe16(b, v & 0xFFFF);
}
inline void AppendSegment(Bytes& b, std::uint16_t marker, const Bytes& body) {
    AppendBe16(b, marker);
    AppendBe16(b, std::uint32_t(body.size() + 2));
    b.insert(b.end(), body.begin(), body.end());
}

// Grey 8-bit components, reversible wavelet unless asked, one layer; every packet an
// empty one (a zero byte), which a decoder reads as a flat picture.
struct StreamRecipe {
    std::uint32_t width = 64, height = 64;
    std::uint32_t tileSide = 0;   // 0: one tile
    std::uint32_t tileHeight = 0; // 0: tileSide
    // The picture's and the tile grid's offsets on the reference grid, and
    // the components' sampling steps there.
    std::uint32_t x0 = 0, y0 = 0, tileX0 = 0, tileY0 = 0;
    std::uint8_t dx = 1, dy = 1;
    std::uint32_t components = 1;
    int levels = 5;
    // The 9/7 wavelet rather than the 5/3 (the quantisation stays that of
    // the 5/3, which a decoder takes for either).
    bool irreversible = false;
    int blockExponent = 6;
    int precinctExponent = 0; // 0: the largest precincts; else at every resolution but the lowest
    std::uint16_t layers = 1;
    std::uint32_t packets = 6;      // in each tile
    std::uint32_t tilesWritten = 0; // 0: every tile that holds a sample (the others have no tile-part)
    Bytes lastPackets;              // after the empty ones, in each tile
    // Progression changes of the main header, each over every resolution and
    // component, up to this layer.
    std::uint32_t changes = 0;
    std::uint32_t changeLayerEnd = 1;
    // Quantisation (QCD) segments repeated after the first.
    std::uint32_t quantisationRepeats = 0;
    // Comment (COM) bytes in the main header, in as many segments as they take.
    std::uint32_t commentBytes = 0;
};

inline Bytes MakeStream(const StreamRecipe& s) {
    Bytes b = {0xFF, 0x4F};
    const std::uint32_t x1 = s.x0 + s.width, y1 = s.y0 + s.height;
    const std::uint32_t tileWidth = s.tileSide ? s.tileSide : std::max(x1, y1);
    const std::uint32_t tileHeight = s.tileHeight ? s.tileHeight : tileWidth;
    Bytes siz;
    AppendBe16(siz, 0);
    for (std::uint32_t v : {x1, y1, s.x0, s.y0, tileWidth, tileHeight, s.tileX0, s.tileY0})
        AppendBe32(siz, v);
    AppendBe16(siz, s.components);
    for (std::uint32_t c = 0; c < s.components; ++c)
        siz.insert(siz.end(), {7, s.dx, s.dy});
    AppendSegment(b, 0xFF51, siz);
    Bytes cod = {std::uint8_t(s.precinctExponent ? 1 : 0), 0, std::uint8_t(s.layers >> 8),
                 std::uint8_t(s.layers), 0};
    cod.insert(cod.end(), {std::uint8_t(s.levels), std::uint8_t(s.blockExponent - 2),
                           std::uint8_t(s.blockExponent - 2), 0, std::uint8_t(s.irreversible ? 0 : 1)});
    if (s.precinctExponent)
        for (int r = 0; r <= s.levels; ++r)
            cod.push_back(r == 0 ? 0 : std::uint8_t(s.precinctExponent * 0x11));
    AppendSegment(b, 0xFF52, cod);
    // Exponents of 8-bit samples: the gain of each band.
    Bytes qcd = {0x40, 8 << 3};
    for (int r = 0; r < s.levels; ++r)
        qcd.insert(qcd.end(), {9 << 3, 9 << 3, 10 << 3});
    for (std::uint32_t i = 0; i <= s.quantisationRepeats; ++i)
        AppendSegment(b, 0xFF5C, qcd);
    // POC: resolution start, component start, layer end, resolution end,
    // component end, order; components in two bytes beyond 256 of them.
    Bytes poc;
    const auto appendComponent = [&](std::uint32_t c) {
        if (s.components > 256)
            AppendBe16(poc, c);
        else
            poc.push_back(std::uint8_t(c));
    };
    for (std::uint32_t i = 0; i < s.changes; ++i) {
        poc.push_back(0);
        appendComponent(0);
        AppendBe16(poc, s.changeLayerEnd);
        poc.push_back(std::uint8_t(s.levels + 1));
        appendComponent(s.components);
        poc.push_back(0);
    }
    if (s.changes) AppendSegment(b, 0xFF5F, poc);
    for (std::uint32_t left = s.commentBytes; left > 0;) {
        const std::uint32_t bytes = std::min<std::uint32_t>(left, 65000);
        Bytes comment = {0, 1}; // Latin text
        comment.resize(bytes, 'x');
        AppendSegment(b, 0xFF64, comment);
        left -= bytes;
    }
    const std::uint32_t across = (x1 - s.tileX0 + tileWidth - 1) / tileWidth;
    const std::uint32_t down = (y1 - s.tileY0 + tileHeight - 1) / tileHeight;
    // Whether [start, end) holds a multiple of step.
    const auto holdsSample = [](std::uint32_t start, std::uint32_t end, std::uint32_t step) {
        return (end + step - 1) / step > (start + step - 1) / step;
    };
    for (std::uint32_t t = 0; t < (s.tilesWritten ? s.tilesWritten : across * down); ++t) {
        const std::uint32_t left = std::max(s.tileX0 + t % across * tileWidth, s.x0);
        const std::uint32_t top = std::max(s.tileY0 + t / across * tileHeight, s.y0);
        const std::uint32_t right = std::min(s.tileX0 + (t % across + 1) * tileWidth, x1);
        const std::uint32_t bottom = std::min(s.tileY0 + (t / across + 1) * tileHeight, y1);
        if (!holdsSample(left, right, s.dx) || !holdsSample(top, bottom, s.dy)) continue;
        Bytes data(s.packets, 0);
        data.insert(data.end(), s.lastPackets.begin(), s.lastPackets.end());
        Bytes sot;
        AppendBe16(sot, t);
        AppendBe32(sot, std::uint32_t(12 + 2 + data.size()));
        sot.insert(sot.end(), {0, 1});
        AppendSegment(b, 0xFF90, sot);
        b.insert(b.end(), {0xFF, 0x93});
        b.insert(b.end(), data.begin(), data.end());
    }
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// Packets of one tile of a square picture of `side` with precincts of
// 2^exponent above the lowest resolution, whose precincts are single samples.
inline std::uint32_t SmallPrecinctPackets(std::uint32_t side, int levels, int exponent) {
    std::uint32_t packets = 0;
    for (int r = 0; r <= levels; ++r) {
        const std::uint32_t resolution = (side + (1u << (levels - r)) - 1) >> (levels - r);
        const std::uint32_t cell = r == 0 ? 1 : 1u << exponent;
        const std::uint32_t across = (resolution + cell - 1) / cell;
        packets += across * across;
    }
    return packets;
}

// Found by fuzzing: a 9 x 7 code stream whose picture and tile grid make
// 37,451 tiles of 9 x 7 (Ysiz 262,151, a COD marker broken); OpenJPEG made
// the coding parameters of every tile, 213 MB, as it read the header.
inline const Bytes kFoundManyTiles = {
    0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x04, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0B, 0x01, 0x01, 0x1B, 0x52, 0x00, //
    0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, //
    0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0xE3, 0x01, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, //
    0x00, 0x07, 0x40, 0x60, 0x68, 0x68, 0x70, 0xFF, 0x64, 0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, //
    0x61, 0x74, 0x65, 0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65, 0x6E, 0x4A, 0x50, 0x45, 0x47, //
    0x20, 0x76, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E, 0x30, 0xFF, 0x90, //
    0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x01, 0xFF, 0x93, 0xDF, 0xE0, 0x6C, 0x12, //
    0x11, 0x53, 0xC3, 0x59, 0x99, 0xF1, 0x56, 0x38, 0x1B, 0xC1, 0xBB, 0x0A, 0xE1, 0x41, 0x1C, 0xD5, //
    0xAE, 0x9C, 0x94, 0x60, 0xCD, 0xDA, 0x26, 0xFF, 0x39, 0x7E, 0x7F, 0x80, 0xFF, 0xD9};

// Found by fuzzing: Xsiz 524,297 with tiles of 9 x 7, 58,256 tiles in one
// tile-part's bytes; 331 MB of tile parameters.
inline const Bytes kFoundWideTiles = {
    0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x08, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0B, 0x01, 0x01, 0xFF, 0x52, 0x00, //
    0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, 0x00, 0x07, 0x40, //
    0x60, 0x68, 0x68, 0x70, 0xFF, 0x64, 0x00, 0x25, 0x00, 0x01, 0x43, 0x72, 0x65, 0x61, 0x74, 0x65, //
    0x64, 0x20, 0x62, 0x79, 0x20, 0x4F, 0x70, 0x65, 0x6E, 0x4A, 0x50, 0x45, 0x47, 0x20, 0x76, 0x65, //
    0x72, 0x73, 0x69, 0x6F, 0x6E, 0x20, 0x32, 0x2E, 0x35, 0x2E, 0x30, 0xFF, 0x90, 0x00, 0x0A, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x01, 0xFF, 0x93, 0xDF, 0xE0, 0x6C, 0x12, 0x11, 0x53, 0xC3, //
    0x59, 0x99, 0xF1, 0x56, 0x38, 0x1B, 0xC1, 0xBB, 0x0A, 0x41, 0x1C, 0xD5, 0xAE, 0x9C, 0x94, 0x60, //
    0xCD, 0xDA, 0x26, 0xFF, 0x39, 0x7E, 0x7F, 0x80, 0xFF, 0xD9};

struct HostileFile {
    const char* name;
    std::function<Bytes()> make;
    BrvImgUt::Jp2Layout::Refusal refusal; // why the reader refuses it
};

constexpr auto kMemory = BrvImgUt::Jp2Layout::Refusal::kMemory;
constexpr auto kWork = BrvImgUt::Jp2Layout::Refusal::kWork;

inline StreamRecipe Claim16000() {
    StreamRecipe s;
    s.width = s.height = 16000;
    return s;
}

// 16,384 components of one sample in each of 38 tiles of one sample, 32
// levels, and 31 progression changes that all end at layer 0, so that no
// packet is read: each tile holds a byte where it has 16,384 packets.
// OpenJPEG makes its structures for every component and resolution of each
// tile (and for every change), and looking at them one by one once took the
// reader itself most of a minute.
inline StreamRecipe ChangesWithoutLayers(std::uint32_t components) {
    StreamRecipe s;
    s.width = 38;
    s.height = 1;
    s.tileSide = 1;
    s.components = components;
    s.levels = 32;
    s.packets = 1;
    s.changes = 31;
    s.changeLayerEnd = 0;
    return s;
}

// A flat side x side picture in one tile, every packet there, the last one's
// header broken (its code block would take 66 length bits).
inline StreamRecipe LastPacketDamaged(std::uint32_t side) {
    StreamRecipe s;
    s.width = s.height = side;
    s.levels = 8;
    s.packets = 8;
    s.lastPackets = Bytes(12, 0xFF);
    for (std::size_t i = 1; i < s.lastPackets.size(); i += 2)
        s.lastPackets[i] = 0x7F;
    return s;
}

// A 255 x 255 picture in tiles of one sample, its components sampled every
// 255 x 255: the tile at the origin alone holds a sample.
inline StreamRecipe SampleLessTiles(std::uint32_t components) {
    StreamRecipe s;
    s.width = s.height = 255;
    s.tileSide = 1;
    s.dx = s.dy = 255;
    s.components = components;
    s.levels = 0;
    s.packets = components;
    return s;
}

inline const HostileFile kHostileFiles[] = {
    {"foundManyTiles", [] { return kFoundManyTiles; }, kMemory},
    {"foundWideTiles", [] { return kFoundWideTiles; }, kMemory},
    // 16000 x 16000 in one tile with 1 of its 6 packets: OpenJPEG reads the
    // rest as empty and makes a flat gigabyte picture.
    {"packetsMissing",
     [] {
         StreamRecipe s = Claim16000();
         s.packets = 1;
         return MakeStream(s);
     },
     kMemory},
    // 62,500 tiles of 64 x 64, one of them in the file.
    {"tilesMissing",
     [] {
         StreamRecipe s = Claim16000();
         s.tileSide = 64;
         s.tilesWritten = 1;
         return MakeStream(s);
     },
     kMemory},
    // Precincts of 2 x 2 samples: 334,142 packets, 6 of them in the file;
    // OpenJPEG's structures for them take half a gigabyte.
    {"precinctsMissing",
     [] {
         StreamRecipe s;
         s.width = s.height = 1000;
         s.precinctExponent = 1;
         return MakeStream(s);
     },
     kMemory},
    // Every packet there, the last one's header broken: OpenJPEG finds that
    // only after it has asked for the tile's gigabyte of samples.
    {"packetHeaderDamaged", [] { return MakeStream(LastPacketDamaged(16000)); }, kMemory},
    // A whole code stream, but code blocks of 4 x 4 samples: OpenJPEG's
    // structures for its 4 million code blocks take 1.7 GB.
    {"codeBlocksBeyondTheLimit",
     [] {
         StreamRecipe s;
         s.width = s.height = 8000;
         s.blockExponent = 2;
         return MakeStream(s);
     },
     kMemory},
    {"changesWithoutLayers", [] { return MakeStream(ChangesWithoutLayers(16384)); }, kMemory},
    // The same with 4,000 components in 13 KB: OpenJPEG decodes it, a flat
    // picture, after holding some 300 MB for minutes.
    {"changesWithoutLayers4000", [] { return MakeStream(ChangesWithoutLayers(4000)); }, kMemory},
    // 82 bytes: a 255 x 255 grid of tiles of one sample, the component
    // sampled every 255 so that one tile holds a sample and has a tile-part.
    // OpenJPEG keeps the coding parameters of all 65,025 tiles: 650 MB,
    // seconds.
    {"sampleLessTiles", [] { return MakeStream(SampleLessTiles(1)); }, kMemory},
    // The same in 98 bytes with 5 components: 920 MB.
    {"sampleLessTilesFiveComponents", [] { return MakeStream(SampleLessTiles(5)); }, kMemory},
    // A flat 4000 x 4000 picture in 102 bytes, every packet there, in code
    // blocks of 4 x 4: a million code blocks, 470 MB and seconds.
    {"flatInSmallCodeBlocks",
     [] {
         StreamRecipe s;
         s.width = s.height = 4000;
         s.blockExponent = 2;
         return MakeStream(s);
     },
     kMemory},
    // 1 KB: 1024 x 1024 in code blocks of 4 x 4, in 998 layers each of a
    // packet that says it is there but includes no code block. OpenJPEG
    // looks at each of the 65,536 code blocks in every layer: seconds.
    {"layersOverCodeBlocks",
     [] {
         StreamRecipe s;
         s.width = s.height = 1024;
         s.levels = 0;
         s.blockExponent = 2;
         s.layers = 998;
         s.packets = 0;
         s.lastPackets = Bytes(998, 0x80);
         return MakeStream(s);
     },
     kWork},
    // 5,400 quantisation segments over 8,192 components of one sample in
    // 65 KB: OpenJPEG copies each to every component, 44 million copies.
    {"quantisationCopies",
     [] {
         StreamRecipe s;
         s.width = s.height = 1;
         s.components = 8192;
         s.levels = 0;
         s.packets = 8192;
         s.quantisationRepeats = 5399;
         return MakeStream(s);
     },
     kWork},
};

} // namespace Jp2Streams
