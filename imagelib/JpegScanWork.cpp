#include "imagelib/JpegScanWork.h"

#include <algorithm>

namespace BrvImgUt {

namespace {

constexpr std::uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;
constexpr std::uint8_t kFirstRst = 0xD0, kLastRst = 0xD7;

// Frame header: precision 1, height 2, width 2, component count 1, then per
// component its id, sampling factors (horizontal in the high nibble) and
// quantisation table.
constexpr std::size_t kFrameHeight = 1, kFrameWidth = 3, kFrameComponents = 5, kFrameFirst = 6;
constexpr std::size_t kFrameComponentBytes = 3;
// Scan header: component count 1, then per component its id and tables.
constexpr std::size_t kScanComponents = 0, kScanFirst = 1, kScanComponentBytes = 2;

// Start-of-frame markers: 0xC0 to 0xCF but the tables (0xC4, 0xCC) and the
// JPEG extension (0xC8).
bool IsFrame(std::uint8_t code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

std::int64_t CeilDiv(std::int64_t value, std::int64_t by) {
    return (value + by - 1) / by;
}

struct Component {
    int id = 0;
    int h = 1, v = 1;
};

struct Frame {
    bool seen = false;
    std::int64_t width = 0, height = 0;
    int count = 0;
    Component components[JpegScanWork::kMaxComponents];
    int hMax = 1, vMax = 1;

    // Blocks of component c, as a decoder sizes it.
    std::int64_t WidthInBlocks(const Component& c) const {
        return CeilDiv(width * c.h, std::int64_t(hMax) * JpegScanWork::kBlockSide);
    }
    std::int64_t HeightInBlocks(const Component& c) const {
        return CeilDiv(height * c.v, std::int64_t(vMax) * JpegScanWork::kBlockSide);
    }
    const Component* Find(int id) const {
        for (int i = 0; i < count; ++i)
            if (components[i].id == id) return &components[i];
        return nullptr;
    }
};

bool ReadFrame(const std::uint8_t* body, std::size_t length, Frame& frame) {
    if (length < kFrameFirst) return false;
    frame.height = body[kFrameHeight] << 8 | body[kFrameHeight + 1];
    frame.width = body[kFrameWidth] << 8 | body[kFrameWidth + 1];
    frame.count = body[kFrameComponents];
    if (frame.count < 1 || frame.count > JpegScanWork::kMaxComponents ||
        length < kFrameFirst + kFrameComponentBytes * std::size_t(frame.count))
        return false;
    for (int i = 0; i < frame.count; ++i) {
        const std::uint8_t* c = body + kFrameFirst + kFrameComponentBytes * std::size_t(i);
        frame.components[i] = {c[0], std::max(1, c[1] >> 4), std::max(1, c[1] & 0x0F)};
        frame.hMax = std::max(frame.hMax, frame.components[i].h);
        frame.vMax = std::max(frame.vMax, frame.components[i].v);
    }
    frame.seen = true;
    return true;
}

// The blocks a scan decodes: every block of its one component, or every MCU
// of an interleaved scan with the blocks each of its components has there.
std::int64_t ScanBlocks(const std::uint8_t* body, std::size_t length, const Frame& frame) {
    if (!frame.seen || length <= kScanComponents) return 0;
    const int count = body[kScanComponents];
    if (count < 1 || length < kScanFirst + kScanComponentBytes * std::size_t(count)) return 0;
    std::int64_t blocksInMcu = 0;
    const Component* only = nullptr;
    for (int i = 0; i < count; ++i) {
        only = frame.Find(body[kScanFirst + kScanComponentBytes * std::size_t(i)]);
        if (!only) return 0;
        blocksInMcu += std::int64_t(only->h) * only->v;
    }
    if (count == 1) return frame.WidthInBlocks(*only) * frame.HeightInBlocks(*only);
    const std::int64_t mcus = CeilDiv(frame.width, std::int64_t(frame.hMax) * JpegScanWork::kBlockSide) *
                              CeilDiv(frame.height, std::int64_t(frame.vMax) * JpegScanWork::kBlockSide);
    return mcus * blocksInMcu;
}

// Past a scan's coded data: to the first marker that is not a stuffed byte
// or a restart marker.
std::size_t SkipCodedData(const std::uint8_t* data, std::size_t size, std::size_t at) {
    for (; at + 1 < size; ++at) {
        if (data[at] != 0xFF) continue;
        const std::uint8_t next = data[at + 1];
        if (next != 0x00 && next != 0xFF && (next < kFirstRst || next > kLastRst)) return at;
    }
    return size;
}

} // namespace

std::int64_t JpegScanWork::Steps(const std::uint8_t* data, std::size_t size) {
    Frame frame;
    std::int64_t steps = 0;
    std::size_t at = 0;
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            ++at; // bytes between segments, which decoders pass over
            continue;
        }
        const std::uint8_t code = data[at + 1];
        at += 2;
        if (code == 0xFF) {
            --at; // a fill byte before the marker
            continue;
        }
        if (code == kEoi) break;
        if (code == kSoi || code == kTem || (code >= kFirstRst && code <= kLastRst)) continue;
        if (at + 2 > size) break;
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        if (length < 2 || length > size - at) break;
        const std::uint8_t* body = data + at + 2;
        const std::size_t bodyLength = length - 2;
        at += length;
        if (IsFrame(code)) {
            if (frame.seen || !ReadFrame(body, bodyLength, frame)) break;
            // The output pass transforms every block of every component once.
            for (int i = 0; i < frame.count; ++i)
                steps += frame.WidthInBlocks(frame.components[i]) * frame.HeightInBlocks(frame.components[i]);
        } else if (code == kSos) {
            steps += ScanBlocks(body, bodyLength, frame);
            at = SkipCodedData(data, size, at);
        }
    }
    return steps;
}

} // namespace BrvImgUt
