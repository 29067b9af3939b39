#pragma once
// Flat push button with its own style built from four colours and the
// colour scheme; it can carry a picture of the image list.
#include "controls/BvDesignRect.h"
#include "controls/UiLook.h"

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <array>

class BvButton : public QPushButton {
    Q_OBJECT
  public:
    // One face of the style: a colour, nothing (the parent shows through),
    // or the framework's own face for that state.
    struct Face {
        enum Kind { kColor, kTrans, kFramework };
        Kind kind = kFramework;
        QColor color;
    };
    // The four visual states, in the order the style keeps them.
    enum Visual { kNormal = 0, kHot = 1, kPressed = 2, kDisabled = 3 };
    struct Style {
        std::array<Face, 4> face;
        std::array<QColor, 4> text;
        // The edge-button base draws a raised edge around its faces.
        bool edge = false;
    };

    explicit BvButton(QWidget* parent = nullptr);
    explicit BvButton(const QString& caption, QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int cx, int cy);
    void SetColors(const QColor& newInk, const QColor& second, const QColor& newSelectedFace,
                   const QColor& newHotFace);
    void SetSelected(bool isSelected);
    bool IsSelected() const { return selected; }
    void SetPicture(const QString& name, char mode);
    void SetFrameKind(int kind);
    int FrameKind() const { return frameKind; }

    void ApplyLookDefault();
    void ApplyLookC();
    void ApplyLookS();
    // A panel's colour restore: the faces every button of the dark look
    // shares, whatever SetColors gave this one, then the scheme's look.
    void RestoreFaces();

    const Style& OwnStyle() const { return ownStyle; }
    // The state the button would paint now.
    Visual CurrentVisual() const;
    // The face colour painted in a state; invalid for a transparent face.
    QColor FaceColor(Visual visual) const;
    QImage Picture() const { return picture; }

    BvDesignRect design;
    int fontDelta = 0;
    bool selected = false;
    QColor ink{192, 192, 192};
    QColor secondColor{0, 0, 0};
    QColor selectedFace{101, 44, 44};
    QColor hotFace = UiHotFace;
    QColor pressedFace{188, 56, 56};

    // Where the caption (and a picture) is drawn: inside a one-pixel margin
    // above and below and two at the sides.
    QRect TextRect() const { return rect().adjusted(2, 1, -2, -1); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void ApplySchemeLook();
    static Style FrameworkStyle(bool edge);
    // The framework's flat style with the given faces, rest when normal or
    // disabled.
    static Style FlatStyle(const Face& rest, const Face& hot, const Face& pressed);

    Style ownStyle;
    QImage picture;
    bool monoPicture = false;
    int frameKind = 0;
};
