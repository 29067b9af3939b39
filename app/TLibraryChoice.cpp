/*
 * Draws a stored effect and adapts it to the scene: DrawEffect reads a record with its head,
 * DrawPoint picks a spot, and the head's switches tell FitToScene whether to scale the record,
 * move it there, or both.
 */
#include "app/TLibraryChoice.h"

#include "data/TEngineLibrary.h"
#include "engine/TEffStr.h"
#include "engine/TScene.h"
#include "platform/Random.h"

#include <algorithm>

namespace {
// The effect sections of the library; the sections after them hold other
// kinds of items.
constexpr int kEffectSections = 4;

int DrawBelow(float limit) {
    return int(Random(std::uint32_t(std::max(1, int(limit)))));
}
} // namespace

std::unique_ptr<TEffStr> TLibraryChoice::DrawEffect(TEngineLibrary& library, TLibItemHead& head) {
    if (library.effectItemTotal <= 0) return nullptr;
    // r counts through the sections laid end to end: with 5, 0 and 7 items, r = 6 leaves 1 after
    // the first, passes the empty second and stops in the third at item 1.
    int r = int(Random(std::uint32_t(library.effectItemTotal)));
    int section = 0;
    for (; section < kEffectSections; ++section) {
        const int items = std::max(0, int(library.sections[std::size_t(section)].ItemCount()));
        if (r < items) break;
        r -= items;
    }
    if (section >= kEffectSections) return nullptr;
    library.LoadLibrarySection(section);
    const auto& offsets = library.itemOffsets[std::size_t(section)];
    if (offsets.empty()) return nullptr;
    // The offsets loaded can be fewer than ItemCount told; the item is then drawn anew among those
    // present.
    if (r >= int(offsets.size())) r = int(Random(std::uint32_t(offsets.size())));
    std::unique_ptr<TActStr> item(library.ReadLibraryItem(section, r, &head, nullptr, 0));
    auto* record = dynamic_cast<TEffStr*>(item.get());
    if (!record) return nullptr;
    item.release();
    return std::unique_ptr<TEffStr>(record);
}

void TLibraryChoice::DrawPoint(const TScene& s, int outputWidth, int outputHeight, int& x, int& y) {
    if (s.reflect) {
        x = DrawBelow(0.8f * outputWidth);
        y = DrawBelow(0.8f * outputHeight);
    } else {
        x = DrawBelow(0.8f * s.sourceWidth) + s.sourceX;
        y = DrawBelow(0.8f * s.sourceHeight) + s.sourceY;
    }
}

void TLibraryChoice::FitToScene(TEffStr& record, const TLibItemHead& head, const TScene& s, int pointX,
                                int pointY) {
    // The size tests also keep the divisions from zero. A record from a 400 wide source shown at
    // 800 gets a horizontal factor of 2.
    if (head.Byte(TLibItemHead::kFitSwitch) && head.SourceWidth() > 0 && head.SourceHeight() > 0) {
        record.Scale(false, float(s.sourceWidth) / head.SourceWidth(), float(s.sourceHeight) / head.SourceHeight(),
                     head.SourceX(), head.SourceY(), s.sourceX, s.sourceY);
    }
    // Set after Scale, so the drawn point stands unscaled.
    if (head.Byte(TLibItemHead::kPositionSwitch)) {
        record.positionX = pointX;
        record.positionY = pointY;
    }
}
