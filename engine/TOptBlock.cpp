/*
 * Fills the constant sampling tables when the options block is created.
 */
#include "engine/TOptBlock.h"

TOptBlock::TOptBlock(QWidget* owner) : ownerWindow(owner) {
    // Entry 0 is set apart because 1/0 has no usable value.
    reciprocals[0] = 1.0f;
    for (int n = 1; n < int(reciprocals.size()); ++n)
        reciprocals[n] = 1.0f / float(n);

    constexpr float third = 1.0f / 3.0f;
    subPixelX = {0.0f, -third, third, -third, third, 0.0f, -third, third, 0.0f};
    subPixelY = {0.0f, -third, -third, third, third, -third, 0.0f, 0.0f, third};
}

TOptBlock::~TOptBlock() = default;
