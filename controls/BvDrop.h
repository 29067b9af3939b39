#pragma once
// Drop-down list painted by two BvDisplay painters: the shown value and the
// rows of the opened list.
#include "controls/BvDesignRect.h"
#include "controls/BvDisplay.h"

#include <QComboBox>

class BvDrop : public QComboBox {
    Q_OBJECT
  public:
    explicit BvDrop(QWidget* parent = nullptr);
    ~BvDrop() override;

    void SetDesignRect(int x, int y, int cx, int cy);
    // Adds (key, text); callers add keys 0, 1, 2, ... in list order, so the
    // key is also the row.
    void AddItem(int key, const QString& text);
    void SetColors(const QColor& ink, const QColor& paper, const QFont& font);
    // The key of the shown row; -1 when none.
    int GetKey() const;
    // Shows the row of that key; a key outside the list shows no row.
    void SetKey(int key);

    // The colour passes.
    void SetPainterFont(const QFont& font, int lineHeight);
    void SetPainterColors(const QColor& ink, const QColor& paper);
    void UseFrameworkColors();
    void RestorePainterColors();

    BvDisplay& ValuePainter() { return valueDisplay; }
    // Where the shown value is drawn: inside the frame, left of the arrow.
    QRect ValueRect() const;
    BvDisplay& ListPainter() { return listDisplay; }

    BvDesignRect design;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    BvDisplay valueDisplay;
    BvDisplay listDisplay;
};
