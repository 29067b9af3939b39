#pragma once
// Horizontal slider placed by its panel.
#include "controls/BvDesignRect.h"

#include <QSlider>

class BvSlider : public QSlider {
    Q_OBJECT
  public:
    explicit BvSlider(QWidget* parent = nullptr);
    void SetDesignRect(int x, int y, int cx, int cy);

    BvDesignRect design;
};
