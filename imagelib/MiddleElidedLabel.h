#pragma once
// A label for a path that may be longer than any window: it asks for no more
// than the screen's width, and whatever width it gets it shows the path with
// its middle left out, so both the start and the last name stay readable.
// The whole path stays in its tool tip.
#include <QLabel>

namespace BrvImgUt {

class MiddleElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Elide();

    QString fullText;
};

} // namespace BrvImgUt
