#pragma once
// Check box with its own ink and paper; its box picture follows the
// interface size.
#include "controls/BvDesignRect.h"

#include <QCheckBox>
#include <QColor>

class BvOpt : public QCheckBox {
    Q_OBJECT
  public:
    explicit BvOpt(QWidget* parent = nullptr);
    explicit BvOpt(const QString& caption, QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int cx, int cy);
    // Drawn as a switch (a round box) instead of a square check box.
    void SetSwitchLook(bool on);
    // Side of the box picture at the current interface size.
    static int BoxSize();
    // Where the label is drawn: right of the box, as high as the text block,
    // centred on the control's height.
    QRect LabelRect() const;
    // Where the box is drawn: at the left of the contents, centred on the
    // label (on the contents without one), never higher than the contents,
    // so a box in a list row keeps clear of the rows beside it.
    QRect BoxRect() const;

    BvDesignRect design;
    QColor ink{192, 192, 192};
    QColor normalInk{192, 192, 192};
    QColor paper{0, 0, 0};
    bool transparent = true;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

  private:
    bool switchLook = false;
};
