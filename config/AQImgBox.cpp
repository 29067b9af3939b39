/*
 * A click starts or stops a timer whose ticks rewrite the shown picture's pixels from an untouched
 * copy, so colour changes do not pile up. A tick turns the phase into three channel offsets,
 * recolours and repaints; the last one stops the timer and puts the copy's pixels back.
 */
#include "config/AQImgBox.h"

#include "controls/DrawPictureInBox.h"
#include "imagelib/TDibImg.h"

#include <QMouseEvent>
#include <QPainter>

using BrvImgUt::TDibImg;

AQImgBox::AQImgBox(TEngine* owner, QWidget* parent) : BvPanel(parent), engine(owner) {
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &AQImgBox::AnimateTick);
}

AQImgBox::~AQImgBox() = default;

int AQImgBox::ChannelOffset(int multiplier, int step) {
    const int offset = multiplier * step;
    return offset > 255 ? offset % 255 : offset;
}

// One subtraction is enough, as base and offset are at most 255 each. Base 200 with offset 100
// makes 300, wraps to 45 and gives 62; with offset 0 it folds to 272 - 200 = 72.
std::uint8_t AQImgBox::CycleValue(int base, int offset) {
    int value = base + offset;
    if (value > 255) value -= 255;
    return std::uint8_t(value > 127 ? 272 - value : value + 17);
}

void AQImgBox::ToggleAnimation() {
    if (animating) {
        timer.stop();
        animating = false;
        return;
    }
    if (!picture || !picture->HasPixels()) return;
    // The copy is taken at the first start only, so a restart after a click still works from the
    // true colours, not from cycled ones.
    if (!base) {
        base = std::make_unique<TDibImg>();
        if (!base->CopyFrom(*picture)) {
            base.reset();
            return;
        }
    }
    // Phase and tick counters carry on from where a stopped animation left.
    timer.start();
    animating = true;
}

void AQImgBox::AnimateTick() {
    if (!animating || !picture || !base || !picture->HasPixels() || !base->HasPixels()) return;
    const int cycle = 3 * kStepsPerPhase;
    ++phase;
    if (phase > cycle) phase = 1;
    if (phase < 1) phase = cycle;
    // Phase 129 gives k 1 and step 0; blue then takes multiplier 2, green 4 and red 8.
    int k = (phase - 1) / kStepsPerPhase;
    if (k > 2) k = 0;
    const int step = phase - kStepsPerPhase * k - 1;
    const int k1 = k + 1 > 2 ? 0 : k + 1;
    const int k2 = k1 + 1 > 2 ? 0 : k1 + 1;
    RecolorFromBase(ChannelOffset(kMultipliers[k], step), ChannelOffset(kMultipliers[k1], step),
                    ChannelOffset(kMultipliers[k2], step));
    ++ticks;
    if (ticks > kTickLimit) {
        ToggleAnimation();
        picture->CopyFrom(*base);
        ticks = 0;
    }
    repaint();
}

void AQImgBox::RecolorFromBase(int blueOffset, int greenOffset, int redOffset) {
    if (base->width != picture->width || base->height != picture->height) return;
    const int offsets[3] = {blueOffset, greenOffset, redOffset};
    for (int row = 0; row < picture->height; ++row) {
        const std::uint8_t* in = base->MemRow(row);
        std::uint8_t* out = picture->MemRow(row);
        for (int i = 0; i < 3 * picture->width; ++i)
            out[i] = CycleValue(in[i], offsets[i % 3]);
    }
}

void AQImgBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!engine || !DrawPictureInBox(painter, rect(), picture.get(), margin)) painter.fillRect(rect(), paper);
}

void AQImgBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    ToggleAnimation();
    update();
}
