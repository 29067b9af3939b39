#pragma once
// Integer edit field that takes only digits, the minus sign and the editing
// keys (Home, End and select-all among them); letters, Up, Down and the
// clipboard keys do nothing. Enter confirms the number without reaching the
// window's default button, and Tab moves on to the next field.
#include "controls/BvDesignRect.h"

#include <QColor>
#include <QLineEdit>
#include <optional>

class BvEditNo : public QLineEdit {
    Q_OBJECT
  public:
    explicit BvEditNo(QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int cx, int cy);
    // With noBackground false the edit paints its background in paper.
    void SetPaper(const QColor& newPaper, bool noBackground);
    // The value; empty when the text is no whole number of the int range.
    std::optional<int> GetValue() const;
    void SetValue(int value);
    // Whether Key passes this key on to the edit (a pure test of the filter).
    static bool AcceptsKey(int key, const QString& text, Qt::KeyboardModifiers modifiers);

    // The colour passes.
    void UseFrameworkStyle();
    void RestoreOwnStyle();

    BvDesignRect design;
    QColor paper{192, 192, 192};
    bool noBackground = true;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ApplyColors(bool paintBackground, const QColor& background);
};
