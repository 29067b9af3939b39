#pragma once
// Group box: a panel with a caption label in its top edge.
#include "controls/BvPanel.h"

class BvText;

class BvTitleBox : public BvPanel {
    Q_OBJECT
  public:
    explicit BvTitleBox(QWidget* parent = nullptr);

    // frameAlign = alignment x 100 + caption frame kind (alignment 1 left,
    // 2 right, else centred); fontCode = size delta x 100 + style (1 and 3
    // bold, 2 underlined).
    void SetTitle(const QString& text, const QColor& captionPaper, const QColor& captionInk, int frameAlign,
                  int fontCode);
    void Rescale(bool placeSelf) override;

    BvText* Caption() const { return caption; }
    int captionStyle = 0;

  private:
    QFont CaptionFont(int height) const;

    BvText* caption;
};
