/*
 * Runs a save dialog whose panel edits working copies of the library's save options. The
 * constructor copies the options out of imgOpts and saveExt, Run builds the panel and the dialog,
 * and OnInitDone fills the controls from the copies. User actions reach OnCommand through the
 * signals wired in the Add methods; it updates the copies and calls FollowFormat when the format
 * changes. The library gets nothing back until the destructor calls StoreOptions, which takes the
 * extension only if Run has set confirmed.
 */
#include "imagelib/TSvImgDlg.h"

#include "platform/LeBytes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cstring>

namespace BrvImgUt {

namespace {

// The TIFF compression list, in its order, and the code of each entry.
struct CompressionEntry {
    const char* name;
    int code;
};
// The position is also the index in the combo box: OnInitDone adds the entries in this order and
// OnCommand turns an index back into a code. "None" has to stay first, because CompressionIndex
// falls back to 0.
constexpr CompressionEntry kCompressions[] = {
    {"None", 1}, {"Deflate", 32946}, {"JPEG", 7}, {"Packbits", 32773}, {"PixarLog", 32909}, {"LZW", 5},
};
// The index of an entry is the value kept in scriptLocation and stored in the settings, so a new
// order would change what saved settings mean.
constexpr const char* kScriptLocations[] = {"Save With Image", "Prompt For Name", "In Remake Directory"};
// The longest extension the format list shows.
constexpr int kMaxListedExt = 21;

// Changes A to Z only and ignores the locale; bytes of UTF-8 characters beyond ASCII pass through
// as they are.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return text;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return Lower(a) == Lower(b);
}

// Code 5 gives index 5 (LZW). A code that is not in the table gives 0, so the list shows "None",
// while the compression member keeps the unknown code until the user picks an entry.
int CompressionIndex(int code) {
    for (int i = 0; i < int(std::size(kCompressions)); ++i) {
        if (i > 0 && kCompressions[i].code == code) return i;
    }
    return 0;
}

// The options are one byte block; whole numbers sit in it as four little-endian bytes starting at
// offset.
std::int32_t OptInt(const TImgIO& lib, int offset) {
    return std::int32_t(LeGetU32(lib.imgOpts.data(), offset));
}

void PutOptInt(TImgIO& lib, int offset, std::int32_t value) {
    LePut32(lib.imgOpts.data(), offset, std::uint32_t(value));
}

} // namespace

TSvImgDlg::TSvImgDlg(QWidget* ownerWindow, TImgIO* library, bool script)
    : TOpSvDlg(kPictureSave, ownerWindow, library), withScript(script) {
    background = kPanelColor;
    // From here on the panel works on these copies, so StoreOptions can compare them with the
    // library's values to see what changed.
    formatChoice = lib->imgOpts[TImgIO::kOptUseFormat];
    chosenExt = lib->saveExt;
    saveScript = lib->imgOpts[TImgIO::kOptRemakeScript];
    scriptLocation = lib->imgOpts[TImgIO::kOptRemakeWhere];
    quality = OptInt(*lib, TImgIO::kOptQuality);
    compression = OptInt(*lib, TImgIO::kOptTiffCompression);
}

// The library object must still exist here, since its options are compared and perhaps saved.
TSvImgDlg::~TSvImgDlg() {
    StoreOptions();
}

void TSvImgDlg::StoreOptions() {
    // This has to come before the general check below: the flag it sets is what forces the save
    // when the extension is the only change.
    if (confirmed && chosenExt != lib->saveExt) {
        lib->saveExt = chosenExt;
        std::uint8_t* ext = &lib->imgOpts[TImgIO::kOptExt];
        // The field is cleared first so that a shorter extension leaves no tail of the old one:
        // "jpg" over "jpeg" would otherwise read "jpgg". One that fills the field has no closing
        // zero.
        std::memset(ext, 0, TImgIO::kOptExtSize);
        std::memcpy(ext, chosenExt.data(), std::min<std::size_t>(chosenExt.size(), TImgIO::kOptExtSize));
        lib->settingsChanged = true;
    }
    const bool changed = formatChoice != lib->imgOpts[TImgIO::kOptUseFormat] ||
                         quality != OptInt(*lib, TImgIO::kOptQuality) ||
                         compression != OptInt(*lib, TImgIO::kOptTiffCompression) ||
                         saveScript != lib->imgOpts[TImgIO::kOptRemakeScript] ||
                         scriptLocation != lib->imgOpts[TImgIO::kOptRemakeWhere];
    // A flag already set elsewhere also leads to a save, so changes still waiting in the library
    // are written along with these.
    if (!changed && !lib->settingsChanged) return;
    lib->imgOpts[TImgIO::kOptUseFormat] = formatChoice;
    PutOptInt(*lib, TImgIO::kOptQuality, quality);
    PutOptInt(*lib, TImgIO::kOptTiffCompression, compression);
    lib->imgOpts[TImgIO::kOptRemakeScript] = saveScript;
    lib->imgOpts[TImgIO::kOptRemakeWhere] = scriptLocation;
    lib->settingsChanged = true;
    lib->SaveSettings();
}

namespace {

// The least width that shows every item of the list whole: the widest item
// plus what the style draws around the shown item (frame, arrow, the pixel
// the item is drawn inside its field).
int WidthForItems(const QComboBox& list) {
    // The style is asked to lay out a box of this trial width; what the text field does not get of
    // it is frame and arrow. With a field of 970 the surroundings take 30, so a widest item of 60
    // gives 60 + 30 + 2 = 92.
    constexpr int kProbe = 1000;
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.frame = list.hasFrame();
    option.rect = QRect(0, 0, kProbe, list.height());
    const QRect field =
        list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    int widest = 0;
    for (int item = 0; item < list.count(); ++item)
        widest = std::max(widest, QFontMetrics(list.font()).size(0, list.itemText(item)).width());
    return widest + kProbe - field.width() + 2;
}

// The lists are filled once the dialog shows: each widens to its items as
// they come, instead of keeping the width of an empty list.
QComboBox* ItemList() {
    auto* list = new QComboBox;
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The handler runs after each insertion, when the new item can already be measured. The list
    // is the context object, so the connection ends with it.
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                     [list] { list->setMinimumWidth(WidthForItems(*list)); });
    return list;
}

} // namespace

// The control numbers set while building are what Control and OnCtlColor go by later; a control
// without its number would not be found in OnInitDone.
QWidget* TSvImgDlg::MakePanel() {
    auto* box = new QWidget;
    SetControlId(box, kBackground);
    auto* row = new QHBoxLayout(box);
    AddFormatGroup(box, row);
    AddOptions(box, row);
    if (withScript) AddScriptGroup(box, row);
    return box;
}

void TSvImgDlg::AddFormatGroup(QWidget* box, QHBoxLayout* row) {
    auto* formatGroup = new QGroupBox(QStringLiteral("Default Image Format"));
    SetControlId(formatGroup, kFormatGroup);
    auto* formatGrid = new QGridLayout(formatGroup);
    // Both radio buttons end up with the group box as parent, so Qt unchecks one when the other is
    // checked.
    auto* useOwn = new QRadioButton(QStringLiteral("Use Orig Image Format"));
    SetControlId(useOwn, kUseOwnFormat);
    auto* useFormat = new QRadioButton(QStringLiteral("Use Format"));
    SetControlId(useFormat, kUseFormat);
    auto* formats = ItemList();
    SetControlId(formats, kFormatList);
    formatGrid->addWidget(useOwn, 0, 0, 1, 2);
    formatGrid->addWidget(useFormat, 1, 0);
    formatGrid->addWidget(formats, 1, 1);
    row->addWidget(formatGroup);
    // These signals report the user's actions only, not setChecked or setCurrentIndex, so filling
    // the panel in OnInitDone does not run OnCommand.
    QObject::connect(useOwn, &QRadioButton::clicked, box, [this] { OnCommand(kUseOwnFormat); });
    QObject::connect(useFormat, &QRadioButton::clicked, box, [this] { OnCommand(kUseFormat); });
    QObject::connect(formats, &QComboBox::activated, box, [this] { OnCommand(kFormatList); });
}

void TSvImgDlg::AddOptions(QWidget* box, QHBoxLayout* row) {
    auto* options = new QGridLayout;
    auto* qualityLabel =
        new QLabel(withScript ? QStringLiteral("JPEG Quality") : QStringLiteral("JPEG Quality (1 - 100)"));
    SetControlId(qualityLabel, kQualityLabel);
    auto* qualityEdit = new QLineEdit;
    qualityEdit->setMaxLength(3);
    qualityEdit->setFixedWidth(48);
    SetControlId(qualityEdit, kQualityEdit);
    auto* compressionLabel =
        new QLabel(withScript ? QStringLiteral("TIFF Compression") : QStringLiteral("TIFF Compression Type"));
    SetControlId(compressionLabel, kCompressionLabel);
    auto* compressions = ItemList();
    SetControlId(compressions, kCompressionList);
    options->addWidget(qualityLabel, 0, 0);
    options->addWidget(qualityEdit, 0, 1);
    if (withScript) {
        auto* range = new QLabel(QStringLiteral("(1 - 100)"));
        SetControlId(range, kQualityRange);
        options->addWidget(range, 0, 2);
    }
    options->addWidget(compressionLabel, 1, 0);
    options->addWidget(compressions, 1, 1, 1, 2);
    // The grid has no parent until it joins the row; this step makes box the parent of its
    // widgets.
    row->addLayout(options);
    // textEdited, unlike textChanged, stays silent when OnInitDone sets the stored quality with
    // setText.
    QObject::connect(qualityEdit, &QLineEdit::textEdited, box, [this] { OnCommand(kQualityEdit); });
    QObject::connect(compressions, &QComboBox::activated, box, [this] { OnCommand(kCompressionList); });
}

void TSvImgDlg::AddScriptGroup(QWidget* box, QHBoxLayout* row) {
    auto* scriptGroup = new QGroupBox(QStringLiteral("Quorella Script"));
    SetControlId(scriptGroup, kScriptGroup);
    auto* scriptGrid = new QGridLayout(scriptGroup);
    auto* saveBox = new QCheckBox(QStringLiteral("Save Remake Script"));
    SetControlId(saveBox, kSaveScriptBox);
    auto* whereLabel = new QLabel(QStringLiteral("Script Name/Location"));
    SetControlId(whereLabel, kScriptWhereLabel);
    auto* where = ItemList();
    SetControlId(where, kScriptWhereList);
    scriptGrid->addWidget(saveBox, 0, 0);
    scriptGrid->addWidget(whereLabel, 1, 0);
    scriptGrid->addWidget(where, 2, 0);
    row->addWidget(scriptGroup);
    QObject::connect(saveBox, &QCheckBox::clicked, box, [this] { OnCommand(kSaveScriptBox); });
    QObject::connect(where, &QComboBox::activated, box, [this] { OnCommand(kScriptWhereList); });
}

bool TSvImgDlg::Run(std::string& path, const std::string& title, const std::string& folder, char kind,
                    const std::string& defaultExt, const std::string& pictureExt) {
    // FollowFormat compares against this value, so it must match the suffix given to the dialog
    // below.
    currentDefaultExt = defaultExt;
    ownExt = pictureExt.empty() ? std::string("jpg") : pictureExt;
    HookedFileDialog& dialog = MakeDialog(MakePanel());
    dialog.setWindowTitle(QString::fromStdString(title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(PictureFilter(kind));
    dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    if (!path.empty()) dialog.selectFile(QString::fromStdString(path));
    if (!RunOpen(path, nullptr)) return false;
    // Reached only after a confirmed choice; it lets StoreOptions take over chosenExt.
    confirmed = true;
    return true;
}

void TSvImgDlg::OnInitDone() {
    CentreOverOwner();
    ColorPanel();
    qobject_cast<QRadioButton*>(Control(kUseOwnFormat))->setChecked(formatChoice == 0);
    qobject_cast<QRadioButton*>(Control(kUseFormat))->setChecked(formatChoice == 1);
    auto* formats = qobject_cast<QComboBox*>(Control(kFormatList));
    for (const std::string& extension : lib->extensions) {
        // Leaves out one leading dot: ".jpg" is listed as "jpg", "jpg" stays, and an empty entry
        // stays empty.
        const std::string listed = extension.substr(extension.empty() || extension[0] != '.' ? 0 : 1);
        formats->addItem(QString::fromStdString(listed.substr(0, kMaxListedExt)));
    }
    // An extension that is not in the list gives index -1: the box shows no choice, and chosenExt
    // keeps its value.
    formats->setCurrentIndex(formats->findText(QString::fromStdString(chosenExt), Qt::MatchExactly));
    qobject_cast<QLineEdit*>(Control(kQualityEdit))->setText(QString::number(quality));
    auto* compressions = qobject_cast<QComboBox*>(Control(kCompressionList));
    for (const CompressionEntry& entry : kCompressions)
        compressions->addItem(QString::fromLatin1(entry.name));
    compressions->setCurrentIndex(CompressionIndex(compression));
    if (withScript) {
        // The script controls exist only when MakePanel built their group, so they must not be
        // looked up without withScript.
        qobject_cast<QCheckBox*>(Control(kSaveScriptBox))->setChecked(saveScript != 0);
        auto* where = qobject_cast<QComboBox*>(Control(kScriptWhereList));
        for (const char* location : kScriptLocations)
            where->addItem(QString::fromLatin1(location));
        where->setCurrentIndex(scriptLocation >= std::size(kScriptLocations) ? 0 : scriptLocation);
    }
    panel->update();
}

bool TSvImgDlg::OnCtlColor(QWidget* control) {
    switch (ControlIdOf(control)) {
    case kCompressionLabel:
    case kQualityLabel:
    case kQualityRange:
    case kUseOwnFormat:
    case kUseFormat:
    case kFormatGroup:
    case kBackground:
    case kSaveScriptBox:
    case kScriptWhereLabel:
    case kScriptGroup:
        // True tells the caller that the control was painted here; the edit field and the lists
        // fall to the default and are not.
        PaintBackground(control, kLabelColor);
        return true;
    default:
        return false;
    }
}

void TSvImgDlg::OnCommand(int controlId) {
    switch (controlId) {
    case kCompressionList: {
        const int index = qobject_cast<QComboBox*>(Control(kCompressionList))->currentIndex();
        // The index is -1 when nothing is selected; the stored code then stays.
        if (index >= 0 && index < int(std::size(kCompressions))) compression = kCompressions[index].code;
        break;
    }
    case kQualityEdit: {
        const QString text = qobject_cast<QLineEdit*>(Control(kQualityEdit))->text();
        bool isNumber = false;
        const int value = text.toInt(&isNumber);
        // Runs at every keystroke, so typing 85 sets 8 and then 85. Empty text, letters, 0 or 101
        // leave the last accepted quality in place.
        if (text.size() >= 1 && text.size() <= 3 && isNumber && value >= 1 && value <= 100) quality = value;
        break;
    }
    case kUseOwnFormat:
    case kUseFormat:
        // Either button leads here, so the state of one of them decides for both.
        formatChoice = qobject_cast<QRadioButton*>(Control(kUseFormat))->isChecked() ? 1 : 0;
        FollowFormat();
        break;
    case kFormatList:
        // The choice is remembered even while the picture's own format is in use; FollowFormat
        // then still works with ownExt.
        chosenExt = qobject_cast<QComboBox*>(Control(kFormatList))->currentText().toStdString();
        FollowFormat();
        break;
    case kSaveScriptBox:
        saveScript = qobject_cast<QCheckBox*>(Control(kSaveScriptBox))->isChecked() ? 1 : 0;
        break;
    case kScriptWhereList: {
        const int index = qobject_cast<QComboBox*>(Control(kScriptWhereList))->currentIndex();
        if (index >= 0) scriptLocation = std::uint8_t(index);
        break;
    }
    default:
        break;
    }
}

// With formatChoice 1 and chosenExt "png", a typed "photo.jpg" becomes "photo.png" and the default
// suffix becomes "png".
void TSvImgDlg::FollowFormat() {
    const std::string ext = formatChoice == 1 ? chosenExt : ownExt;
    // A difference in case alone does not count, so "JPG" is not replaced by "jpg", here or in the
    // typed name below.
    if (!SameIgnoringCase(ext, currentDefaultExt)) {
        currentDefaultExt = ext;
        fileDialog->setDefaultSuffix(QString::fromStdString(ext));
    }
    QLineEdit* nameEdit = fileDialog->FileNameEdit();
    if (!nameEdit) return;
    const std::string typed = nameEdit->text().toStdString();
    const std::size_t dot = typed.rfind('.');
    // A name without a dot is left alone, because the dialog's default suffix completes it on
    // saving.
    if (dot == std::string::npos) return;
    if (SameIgnoringCase(typed.substr(dot + 1), currentDefaultExt)) return;
    nameEdit->setText(QString::fromStdString(typed.substr(0, dot) + "." + currentDefaultExt));
}

} // namespace BrvImgUt
