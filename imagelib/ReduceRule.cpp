/*
 * Plans how a picture shrinks while it is read and turns the plan into index tables. Plan or
 * PlanFromCopy fixes sizes and steps, and CreatePicture makes the destination from them. Targets
 * walks the source indices once to say where they go, and Sources inverts that same walk, so both
 * tables agree on which rows and columns survive.
 */
#include "imagelib/ReduceRule.h"

#include "imagelib/TDibImg.h"

#include "platform/CheckedMath.h"

#include <algorithm>

namespace BrvImgUt {

ReduceRule ReduceRule::Plan(int width, int height, int maxWidth, int maxHeight) {
    ReduceRule rule;
    rule.srcWidth = rule.storedWidth = rule.width = width;
    rule.srcHeight = rule.storedHeight = rule.height = height;
    // One side within its maximum is enough to keep the full size: 5000 x 500 stays as it is under
    // 1000 x 800.
    if (maxWidth <= 0 || maxHeight <= 0 || width <= maxWidth || height <= maxHeight) return rule;

    const float ratio = float(width) / float(height);
    // The relatively wider shape is bound by the width: 4000 x 2000 under 1000 x 800 has ratio 2
    // against 1.25, giving 1000 x 500 and steps of 4.
    if (ratio >= float(maxWidth) / float(maxHeight)) {
        rule.width = maxWidth;
        rule.height = TruncToInt(float(maxWidth) / ratio + 0.5f);
    } else {
        rule.height = maxHeight;
        rule.width = TruncToInt(float(maxHeight) * ratio + 0.5f);
    }
    // A very long, thin picture would round to nothing.
    rule.width = std::max(rule.width, 1);
    rule.height = std::max(rule.height, 1);
    rule.stepX = std::max(1.0f, float(width) / float(rule.width));
    rule.stepY = std::max(1.0f, float(height) / float(rule.height));
    rule.reduced = true;
    return rule;
}

ReduceRule ReduceRule::PlanFromCopy(int width, int height, int copyWidth, int copyHeight, int maxWidth,
                                    int maxHeight) {
    const ReduceRule whole = Plan(width, height, maxWidth, maxHeight);
    ReduceRule rule;
    // With 4000 x 2000 planned as 1000 x 500, a 2000 x 1000 copy is thinned with step 2, while a
    // 500 x 250 copy is too small and is planned by itself.
    if (copyWidth >= whole.width && copyHeight >= whole.height) {
        rule = whole;
        rule.srcWidth = copyWidth;
        rule.srcHeight = copyHeight;
        rule.stepX = std::max(1.0f, float(copyWidth) / float(rule.width));
        rule.stepY = std::max(1.0f, float(copyHeight) / float(rule.height));
        rule.reduced = copyWidth != rule.width || copyHeight != rule.height;
    } else {
        rule = Plan(copyWidth, copyHeight, maxWidth, maxHeight);
    }
    rule.storedWidth = width;
    rule.storedHeight = height;
    return rule;
}

bool ReduceRule::CreatePicture(TDibImg& pic, int dpiX, int dpiY) const {
    if (!pic.Create(width, height, dpiX, dpiY)) return false;
    pic.origWidth = storedWidth;
    pic.origHeight = storedHeight;
    return true;
}

std::vector<int> ReduceRule::Targets(int srcCount, int dstCount, float step) {
    std::vector<int> targets(std::size_t(std::max(srcCount, 0)), -1);
    if (dstCount < 1) return targets;
    int wanted = 0;
    int target = 0;
    float accumulator = 0.0f;
    // Five sources for two destinations with step 2.5: source 0 goes to 0 and wanted becomes 3,
    // source 3 goes to 1, the others stay -1.
    for (int source = 0; source < srcCount; ++source) {
        if (source < wanted) continue;
        targets[std::size_t(source)] = target;
        if (target < dstCount - 1) ++target;
        accumulator += step;
        wanted = TruncToInt(accumulator + 0.5f);
    }
    return targets;
}

std::vector<int> ReduceRule::Sources(int srcCount, int dstCount, float step) {
    std::vector<int> sources(std::size_t(std::max(dstCount, 0)), -1);
    const std::vector<int> targets = Targets(srcCount, dstCount, step);
    for (int source = 0; source < srcCount; ++source) {
        const int target = targets[std::size_t(source)];
        // Ascending order lets a later source replace an earlier one: 4 sources, 3 destinations
        // and step 1 give 0, 1, 3.
        if (target >= 0) sources[std::size_t(target)] = source;
    }
    return sources;
}

} // namespace BrvImgUt
