#pragma once
// Label with its own ink and an optional opaque paper.
#include "controls/BvDesignRect.h"

#include <QColor>
#include <QLabel>

class BvText : public QLabel {
    Q_OBJECT
  public:
    explicit BvText(QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int cx, int cy);
    // Opaque with this paper; asNormal makes it the paper RestoreColors
    // returns to.
    void SetPaper(const QColor& newPaper, bool asNormal);
    // The ink the label paints in; the ink field stays as the own colour.
    void SetInk(const QColor& color);
    void SetFrameKind(int kind);
    int FrameKind() const { return frameKind; }
    QColor ShownInk() const { return frameworkInk; }

    // The colour passes: a framework ink, and the paper an opaque label
    // takes (a label that is not opaque stays transparent).
    void SetFrameworkColors(const QColor& ink, const QColor& opaquePaper);
    void RestoreColors();

    BvDesignRect design;
    int fontDelta = 0;
    bool opaque = false;
    QColor ink{192, 192, 192};
    QColor paper{0, 0, 0};
    QColor normalPaper{0, 0, 0};

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor frameworkInk{192, 192, 192};
    int frameKind = 0;
};
