/*
 * Turns the samples OpenJPEG decodes into the 8-bit channels of a picture with three bytes a
 * pixel. The constructor settles everything that stays the same for the image: each component's
 * scaling, and the list pairing picture rows and columns with the samples they take. Painting then
 * only looks up those lists, so tiles may come in any order and each fills just the pixels whose
 * samples it holds. CreatePicture has to come first, since both paint methods write into a picture
 * of the planned size. PaintTile and PaintImage differ only in how they describe their source as
 * blocks; PaintBlock does the work for both.
 */
#include "imagelib/Jp2Painter.h"

#include "imagelib/TDibImg.h"
#include "platform/TWorkerPool.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace BrvImgUt {

// Named, apart from the helpers of other readers compiled in the same batch.
namespace J2kPaint {

// A block of at least this many pixels is shared out over the threads.
constexpr std::int64_t kParallelPixels = std::int64_t(1) << 16;
// Samples up to this precision are scaled through a table.
constexpr int kTablePrecision = 16;

// A tile's copy holds a sample in the fewest whole bytes of 1, 2 and 4.
inline int CopyBytes(int precision) {
    // Precision 12 gives 2 bytes; precision 20 gives 3, which is widened to 4.
    const int bytes = (precision + 7) / 8;
    return bytes == 3 ? 4 : bytes;
}

// Copied out rather than read through a cast pointer, because a sample may stand at an unaligned
// address: an odd number of 1-byte samples can come before a component of 2-byte ones.
template <class Sample> inline std::int64_t Load(const std::uint8_t* at) {
    Sample sample;
    std::memcpy(&sample, at, sizeof sample);
    return std::int64_t(sample);
}

} // namespace J2kPaint

// Shifts, clamps, then scales with rounding to the nearest. A signed 12-bit 0 becomes 2048, and
// (2048 * 255 + 2047) / 4095 gives 128. The clamp also keeps the table index in range when a
// decoded value overshoots its precision.
std::uint8_t Jp2Painter::Component::ToByte(std::int64_t value) const {
    const std::int64_t v = std::clamp<std::int64_t>(value + offset, 0, maxValue);
    if (!bytes.empty()) return bytes[std::size_t(v)];
    return std::uint8_t((v * 255 + maxValue / 2) / maxValue);
}

Jp2Painter::Jp2Painter(const opj_image_t& image, int level, int maxWidth, int maxHeight)
    : level_(level), geometry_(Jp2Geometry::Of(image)) {
    // Components past the third are neither described nor painted.
    const std::size_t used = std::min<std::size_t>(image.numcomps, 3);
    for (std::size_t c = 0; c < used; ++c)
        components_.push_back(Describe(c, image.comps[c]));
    // The pairs are component and byte within a pixel. Pixels are stored blue, green, red, so
    // component 0 goes to byte 2. With two components the second is still described, because
    // PaintTile must account for its bytes, but no channel takes it.
    if (used == 3)
        channels_ = {{0, 2}, {1, 1}, {2, 0}};
    else if (used > 0)
        channels_ = {{0, 2}, {0, 1}, {0, 0}};
    // Planned only after all components are described, as every component's lists are derived from
    // component 0. With no components there is no plan, and CreatePicture fails.
    if (used > 0) PlanPicture(maxWidth, maxHeight);
}

// A component's sampling and precision, and its samples at the level.
Jp2Painter::Component Jp2Painter::Describe(std::size_t index, const opj_image_comp_t& from) const {
    Component to;
    to.dx = geometry_.SamplingOf(index).dx;
    to.dy = geometry_.SamplingOf(index).dy;
    // At least 1 keeps maxValue above zero, as it is a divisor; at most 31 lets every sample value
    // fit in a signed 32-bit integer.
    to.precision = std::clamp(int(from.prec), 1, 31);
    to.sgnd = from.sgnd != 0;
    to.copyBytes = J2kPaint::CopyBytes(to.precision);
    to.maxValue = (std::int64_t(1) << to.precision) - 1;
    to.offset = to.sgnd ? std::int64_t(1) << (to.precision - 1) : 0;
    // At most 65536 entries, filled by the same formula ToByte uses without a table; the two must
    // stay alike.
    if (to.precision <= J2kPaint::kTablePrecision) {
        to.bytes.resize(std::size_t(to.maxValue) + 1);
        for (std::int64_t v = 0; v <= to.maxValue; ++v)
            to.bytes[std::size_t(v)] = std::uint8_t((v * 255 + to.maxValue / 2) / to.maxValue);
    }
    const Jp2Geometry::Area area = geometry_.ComponentAt(index, level_);
    to.x = area.x;
    to.y = area.y;
    return to;
}

// The picture of component 0 within the maxima, and the samples each
// component gives its rows and columns.
void Jp2Painter::PlanPicture(int maxWidth, int maxHeight) {
    const Component& first = components_[0];
    rule_ = geometry_.PictureAt(level_, maxWidth, maxHeight);
    const std::vector<int> rowSources = rule_.RowSources(), columnSources = rule_.ColumnSources();
    for (Component& c : components_) {
        c.rows = Pick(rowSources, first.y.start, first.dy, c.y, c.dy);
        c.columns = Pick(columnSources, first.x.start, first.dx, c.x, c.dx);
    }
}

// For each picture row (or column) the rule fills, the sample of a
// component whose cell holds the component 0 sample the rule takes for it.
Jp2Painter::Picks Jp2Painter::Pick(const std::vector<int>& sources, std::int64_t firstStart,
                                   std::uint32_t firstStep, const Span& span, std::uint32_t step) const {
    Picks picks;
    // An empty span would give the clamp below an upper bound under its lower one, which
    // std::clamp does not allow.
    if (span.Size() == 0) return picks;
    picks.reserve(sources.size());
    for (std::size_t at = 0; at < sources.size(); ++at) {
        // A negative source marks a row or column the rule leaves unfilled, so no paint call
        // touches it.
        if (sources[at] < 0) continue;
        // Component 0's sample is taken to the grid and from there to this component's cell. With
        // steps 1 and 2 and a start of 0, source 5 lies at grid 5 and takes sample 5 / 2 = 2. At
        // the edges the cell can fall outside the component, and the nearest sample stands in.
        const std::int64_t grid = (firstStart + sources[at]) * std::int64_t(firstStep);
        picks.emplace_back(int(at), std::clamp<std::int64_t>(grid / step, span.start, span.end - 1));
    }
    return picks;
}

bool Jp2Painter::CreatePicture(TDibImg& pic) const {
    if (components_.empty() || !rule_.CreatePicture(pic)) return false;
    for (const Channel& channel : channels_) {
        // Only a signed component gives anything but 0 here: a signed 8-bit 0 becomes 128, so
        // undecoded areas show mid-grey in that channel.
        const std::uint8_t zero = components_[channel.component].ToByte(0);
        if (zero == 0) continue;
        for (int y = 0; y < pic.height; ++y) {
            std::uint8_t* row = pic.PixelAt(0, y) + channel.byte;
            for (int x = 0; x < pic.width; ++x)
                row[3 * x] = zero;
        }
    }
    return true;
}

bool Jp2Painter::PaintTile(const Region& tile, const std::uint8_t* copy, std::size_t bytes,
                           TDibImg& pic) const {
    std::vector<Block> blocks(components_.size());
    std::size_t at = 0;
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const Component& component = components_[c];
        Block& block = blocks[c];
        const Jp2Geometry::Area area =
            Jp2Geometry::AtLevel({{tile.x0, tile.x1}, {tile.y0, tile.y1}}, geometry_.SamplingOf(c), level_);
        block.x = area.x;
        block.y = area.y;
        block.sampleBytes = component.copyBytes;
        block.sgnd = component.sgnd;
        const std::uint64_t size =
            std::uint64_t(block.x.Size()) * std::uint64_t(block.y.Size()) * std::uint64_t(block.sampleBytes);
        // Since at never passes bytes, the subtraction cannot wrap. All components are measured
        // before any is painted, so a short copy leaves the picture untouched.
        if (size > bytes - at) return false;
        block.data = copy + at;
        at += std::size_t(size);
    }
    for (const Channel& channel : channels_)
        PaintBlock(components_[channel.component], blocks[channel.component], channel.byte, pic);
    return true;
}

bool Jp2Painter::PaintImage(const opj_image_t& image, TDibImg& pic) const {
    if (image.numcomps < components_.size()) return false;
    for (const Channel& channel : channels_) {
        const Component& component = components_[channel.component];
        const opj_image_comp_t& decoded = image.comps[channel.component];
        // Checked channel by channel, so a false return can leave earlier channels already
        // painted.
        if (!decoded.data || std::int64_t(decoded.w) != component.x.Size() ||
            std::int64_t(decoded.h) != component.y.Size())
            return false;
        Block block;
        block.data = reinterpret_cast<const std::uint8_t*>(decoded.data);
        block.x = component.x;
        block.y = component.y;
        // OpenJPEG's image holds 32-bit signed integers whatever the precision; the shift for
        // signed components still comes from the component's own offset.
        block.sampleBytes = 4;
        block.sgnd = true;
        PaintBlock(component, block, channel.byte, pic);
    }
    return true;
}

// The picture's pixels whose samples of the component lie in the block,
// one channel of them; rows shared out over the threads when there are
// many.
void Jp2Painter::PaintBlock(const Component& component, const Block& block, int channelByte,
                            TDibImg& pic) const {
    // Finds the half-open range of picks whose samples lie in the span, by binary search, which
    // relies on the picks being in rising order of sample. Picks of samples 0, 2, 4, 6 and a span
    // from 2 to 6 give entries 1 up to but not including 3.
    const auto within = [](const Picks& picks, const Span& span) {
        const auto bySample = [](const std::pair<int, std::int64_t>& pick, std::int64_t sample) {
            return pick.second < sample;
        };
        const auto first = std::lower_bound(picks.begin(), picks.end(), span.start, bySample);
        const auto last = std::lower_bound(first, picks.end(), span.end, bySample);
        return std::pair{std::size_t(first - picks.begin()), std::size_t(last - picks.begin())};
    };
    // Variables, not bindings: the lambdas below capture them, which older
    // compilers allow of variables only.
    const std::pair<std::size_t, std::size_t> rowRange = within(component.rows, block.y);
    const std::pair<std::size_t, std::size_t> columnRange = within(component.columns, block.x);
    const std::size_t firstRow = rowRange.first, lastRow = rowRange.second;
    const std::size_t firstColumn = columnRange.first, lastColumn = columnRange.second;
    // A small tile of a much reduced picture may hold no sample that any pixel takes.
    if (firstRow >= lastRow || firstColumn >= lastColumn) return;
    const std::size_t rowBytes = std::size_t(block.x.Size()) * std::size_t(block.sampleBytes);

    const auto paintRows = [&](std::size_t from, std::size_t to) {
        for (std::size_t r = from; r < to; ++r) {
            const auto& [pictureRow, sampleRow] = component.rows[r];
            // Picks number samples over the whole component, so the block's start is taken off to
            // index its data.
            const std::uint8_t* samples = block.data + std::size_t(sampleRow - block.y.start) * rowBytes;
            std::uint8_t* out = pic.PixelAt(0, pictureRow) + channelByte;
            // The sample type is chosen once a row, which keeps the switch out of the loop over
            // pixels.
            const auto paint = [&](auto sampleType) {
                using Sample = typename decltype(sampleType)::type;
                for (std::size_t c = firstColumn; c < lastColumn; ++c) {
                    const auto& [pictureColumn, sampleColumn] = component.columns[c];
                    const std::size_t at = std::size_t(sampleColumn - block.x.start) * sizeof(Sample);
                    out[3 * std::size_t(pictureColumn)] =
                        component.ToByte(J2kPaint::Load<Sample>(samples + at));
                }
            };
            switch (block.sampleBytes) {
            case 1:
                block.sgnd ? paint(std::type_identity<std::int8_t>{})
                           : paint(std::type_identity<std::uint8_t>{});
                break;
            case 2:
                block.sgnd ? paint(std::type_identity<std::int16_t>{})
                           : paint(std::type_identity<std::uint16_t>{});
                break;
            default:
                paint(std::type_identity<std::int32_t>{});
                break;
            }
        }
    };
    const std::size_t rows = lastRow - firstRow;
    TWorkerPool& pool = TWorkerPool::Current();
    if (pool.ThreadCount() < 2 ||
        std::int64_t(rows) * std::int64_t(lastColumn - firstColumn) < J2kPaint::kParallelPixels) {
        paintRows(firstRow, lastRow);
        return;
    }
    // Several bands a thread even out the load; no more bands than rows, so none is empty.
    const int bands = int(std::min<std::size_t>(rows, std::size_t(pool.ThreadCount()) * 4));
    pool.Run(bands, [&](int band) {
        // Neighbouring bands share their boundary, so each row is painted once: 10 rows in 4 bands
        // split at 2, 5 and 7. Bands write different picture rows and need no lock.
        paintRows(firstRow + rows * std::size_t(band) / std::size_t(bands),
                  firstRow + rows * std::size_t(band + 1) / std::size_t(bands));
    });
}

} // namespace BrvImgUt
