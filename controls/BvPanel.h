#pragma once
// Opaque container with its own paper. A window lays its panels out once at
// design size; Rescale then places the panel and its direct children at the
// interface size, and the colour passes recolour the children for a scheme.
#include "controls/BvDesignRect.h"

#include <QColor>
#include <QWidget>

class BvPanel : public QWidget {
    Q_OBJECT
  public:
    explicit BvPanel(QWidget* parent = nullptr);
    ~BvPanel() override;

    // Stores the design rectangle; place puts the panel there at once.
    void SetDesignRect(int x, int y, int cx, int cy, bool place = true);
    void SetFrameKind(int kind);
    int FrameKind() const { return frameKind; }

    virtual void RestoreColors();
    virtual void ApplySystemColors(const QColor& paper);
    virtual void ApplySchemeCColors(const QColor& paper);
    virtual void Rescale(bool placeSelf);

    BvDesignRect design;
    bool opaque = true;
    QColor paper{0, 0, 0};
    QColor normalPaper{0, 0, 0};

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    int frameKind = 0;
};
