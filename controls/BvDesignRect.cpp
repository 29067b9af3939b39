#include "controls/BvDesignRect.h"

#include "platform/UiStyle.h"

// Design values are small positive pixel counts, so the product never leaves
// the int range and truncation after adding one half rounds to nearest.
int BvDesignRect::ScaleX(int value) {
    return static_cast<int>(static_cast<float>(value) * UiScaleX + 0.5f);
}

int BvDesignRect::ScaleY(int value) {
    return static_cast<int>(static_cast<float>(value) * UiScaleY + 0.5f);
}

QRect BvDesignRect::Scaled() const {
    return QRect(ScaleX(x), ScaleY(y), ScaleX(cx), ScaleY(cy));
}
