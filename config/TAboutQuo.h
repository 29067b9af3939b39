#pragma once
// The configuration program's about box: the product name, version and the
// maker's notice beside the picture the program carries; a click on the
// picture starts or stops its colour cycling, the link opens the maker's
// web page.
#include "config/AQImgBox.h"
#include "controls/BvButton.h"
#include "controls/BvPanel.h"
#include "controls/BvText.h"

#include <QDialog>
#include <QString>

class TEngine;

class TAboutQuo : public QDialog {
    Q_OBJECT
  public:
    // Where the picture is kept among the program's resources.
    static constexpr char kPictureResource[] = ":/QSSABT/3773.jpg";
    static constexpr char kMakerWebPage[] = "https://brontive.test/";

    explicit TAboutQuo(TEngine* engine, QWidget* parent = nullptr);
    ~TAboutQuo() override;

    // Decodes the resource's JPEG bytes in memory into the box's picture;
    // false (the box keeps no picture) when the resource is missing or does
    // not decode.
    bool LoadPicture(const QString& resource);
    static void OpenMakerWebPage();

    TEngine* engine;
    BvPanel framePanel;
    BvPanel buttonPanel;
    AQImgBox pictureBox;
    BvButton linkButton;
    BvButton doneButton;
    BvText titleText, tmText, versionText, noticeText, creditText, siteLabel;
    QColor background{36, 36, 36};

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildTexts();
    void BuildButtons();
    void ApplyInterfaceSize();
    void ApplySchemeS();
};
