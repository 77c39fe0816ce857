/*
 * Builds the modal dialogs around user settings: naming and saving one, choosing its icon,
 * listing, loading or deleting stored ones, and setting or asking for a password. A form's Execute
 * or AskForPass runs its event loop, and the slots keep the result in members that are read once
 * the loop ends. The save form and the icon form work on each other: the icon form hands back
 * colour, mode and picture, and draws its colour preview with the name typed in the save form. The
 * list form keeps its rows in one vector, sorts that, and rebuilds the visible view from it. The
 * accessors at the end create the forms on first use and hand out the same object afterwards.
 */
#include "app/gui/UserSettingsDialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>

#include "app/NavigationGeometry.h"
#include "data/TextFormats.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {

namespace {

// The glyph side is also written out as 128, 127 and 64 further down, in the font fitting, the
// centring of small images and the list's big icons, so a change here has to be carried there. The
// button is 17 pixels larger to leave a border around the glyph.
constexpr int kGlyphSide = 128;
constexpr int kButtonSide = 145;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

void Warn(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QApplication::applicationDisplayName(), text);
}

// Case-insensitive order with the letters A to Z folded, as the list sorts.
int CompareFolded(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Folding goes to upper case, which decides where the signs between the cases fall: '_' (95)
    // sorts after 'B' (66), so "ab" comes before "a_". Bytes are compared unsigned, so UTF-8 bytes
    // above 127 follow all ASCII characters.
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const int d = fold(static_cast<unsigned char>(a[i])) - fold(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  // With one text a prefix of the other, the shorter one comes first: "Lamp" before "Lamp 2".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Scales to a square without regard to the aspect ratio, so a 200 x 100 picture comes out twice as
// tall in proportion. The result has the requested size even for a null image, so callers may read
// its pixels without a check.
QImage Stretched(const QImage& image, int side) {
  // A setting without an icon shows the list's ground, not a black square.
  QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised memory; the fill also gives partly transparent pictures a
  // defined ground.
  out.fill(Qt::transparent);
  if (image.isNull()) return out;
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(0, 0, side, side), image);
  return out;
}

// The fixed width matters to the settings list, which sorts dates as text: equally long year-first
// texts sort in order of time.
QString DateText(double dateTime) {
  // Always with the time of day, "YYYY-MM-DD hh:mm:ss".
  std::string text = DateTimeToText(dateTime);
  // Ten characters are the date alone, so midnight is added: "2020-05-01" becomes "2020-05-01
  // 00:00:00".
  if (text.size() == 10) text += " 00:00:00";
  return Q(text);
}

}  // namespace

// Takes the first character and the one after the first blank: "My Setting" gives "MS", "Lamp"
// gives "L", "A B C" gives "AB". A blank at the very end adds nothing, and an empty name gives an
// empty text, which leaves the colour icon without letters.
QString InitialsOf(const QString& Name) {
  QString initials = Name.left(1);
  const qsizetype blank = Name.indexOf(QLatin1Char(' '));
  if (blank >= 0 && blank + 1 < Name.size()) initials += Name[blank + 1];
  return initials;
}

QImage BlankGlyph() {
  QImage glyph(kGlyphSide, kGlyphSide, QImage::Format_RGB32);
  glyph.fill(Qt::black);
  return glyph;
}

// ---- TImageButton ----------------------------------------------------------------------------

TImageButton::TImageButton(QWidget* Parent, int32_t Tag) : QToolButton(Parent), FTag(Tag) {
  // The size is fixed because the icon form places its picture buttons by their width and height,
  // without a layout.
  setFixedSize(kButtonSide, kButtonSide);
  setIconSize(QSize(kGlyphSide, kGlyphSide));
  SetGlyph(BlankGlyph());
}

void TImageButton::SetGlyph(const QImage& Glyph) {
  // The image is kept beside the icon because Glyph() hands it back as the chosen picture; an icon
  // would have to be rendered again for that.
  FGlyph = Glyph;
  setIcon(QIcon(QPixmap::fromImage(FGlyph)));
}

// ---- TCheckPassWin ---------------------------------------------------------------------------

TCheckPassWin::TCheckPassWin(QWidget* Parent)
    : QDialog(Parent),
      FPassEdit(new QLineEdit(this)),
      FOKButton(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral("User setting protected"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("User setting is protected, insert password to unlock"), this));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Password"), this));
  FPassEdit->setEchoMode(QLineEdit::Password);
  row->addWidget(FPassEdit);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addStretch();
  buttons->addWidget(FOKButton);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  FOKButton->setDefault(true);
  connect(FOKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// True means the caller may go on: at once for a null setting or one without a password, otherwise
// after the right password. Cancelling or closing the dialog gives false.
bool TCheckPassWin::AskForPass(TUserSetting* AUS) {
  if (!AUS || !AUS->GetHasPassword()) return true;
  FUS = AUS;
  const bool ok = exec() == QDialog::Accepted;
  // The setting is borrowed for the length of the dialog; dropping the pointer keeps a later click
  // from reaching a setting that may be gone.
  FUS = nullptr;
  return ok;
}

// A wrong password leaves the dialog open with an empty field, so the user can try again until
// Cancel. The field is emptied before the check, whatever its outcome.
void TCheckPassWin::OKClick() {
  const std::string text = FPassEdit->text().toStdString();
  FPassEdit->clear();
  if (FUS && FUS->IsCorrectPassword(text)) {
    accept();
    return;
  }
  Warn(this, QStringLiteral("Password not correct"));
}

// QDialog's accept and reject both end here, so overriding this one method empties the field on
// each way out. The form is reused, and the next question must not start with the old text.
void TCheckPassWin::done(int Result) {
  FPassEdit->clear();
  QDialog::done(Result);
}

// ---- TSettingsSaveWin ------------------------------------------------------------------------

TSettingsSaveWin::TSettingsSaveWin(QWidget* Parent)
    : QDialog(Parent),
      FSettingsList(new QListWidget(this)),
      FSettingsName(new QLineEdit(this)),
      FIconBtn(new TImageButton(this, 0)),
      FCommentMemo(new QPlainTextEdit(this)),
      FSaveButton(new QPushButton(QStringLiteral("Save"), this)),
      FCancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      FUseOldName(new QToolButton(this)),
      FOldNamesPopup(new QMenu(this)) {
  setWindowTitle(QStringLiteral("Create a new Settings entry"));
  setAcceptDrops(true);
  SetControlHint(FSettingsList, QStringLiteral("Types of setting to save|USERSETTING_TypeList@@MAIN"));
  SetControlHint(FSettingsName, QStringLiteral("Name for the user setting|USERSETTING_Name@@MAIN"));
  SetControlHint(FIconBtn,
                 QStringLiteral("Icon for the user setting, click to change|USERSETTING_Icon@@MAIN"));
  SetControlHint(FCommentMemo, QStringLiteral("Comment for the user setting|USERSETTING_Comment@@MAIN"));
  SetControlHint(FSaveButton,
                 QStringLiteral("Save or Update the settings and close requester|USERSETTING_Save@@MAIN"));
  SetControlHint(FCancelButton,
                 QStringLiteral("Cancel requester, no settings are saved|USERSETTING_Cancel@@MAIN"));
  SetControlHint(FUseOldName, QStringLiteral("Load name description, comment and icon from old user setting "
                                             "|USERSETTING_OldName@@MAIN"));
  FUseOldName->setText(QStringLiteral("..."));

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Name"), this), 0, 0);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(FSettingsName);
  nameRow->addWidget(FUseOldName);
  grid->addLayout(nameRow, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Icon"), this), 1, 0);
  grid->addWidget(FIconBtn, 1, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel(QStringLiteral("Settings to Save"), this), 2, 0, Qt::AlignTop);
  grid->addWidget(FSettingsList, 2, 1);
  grid->addWidget(FCommentMemo, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FSaveButton);
  buttons->addWidget(FCancelButton);
  grid->addLayout(buttons, 4, 0, 1, 2);

  connect(FSettingsName, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  connect(FUseOldName, &QToolButton::clicked, this, [this] { FOldNamesPopup->popup(QCursor::pos()); });
  connect(FIconBtn, &QToolButton::clicked, this, [this] { IconBtnClick(); });
  connect(FSaveButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Prepares the form for a new entry. The list of setting types is left empty, so AddSettingsType
// has to be called afterwards; the old names are kept and have their own ClearOldNames.
void TSettingsSaveWin::Reset() {
  // Mode and colour are set before the name, because setting the text may already run NameChanged,
  // which draws the icon from both.
  IsColorMode = true;
  MyColor = RandomColor ? RandomColor() : QRandomGenerator::global()->bounded(0xFFFFFFu);
  // Colour 0 is kept out because OldNameSelected takes it as the sign of an icon that is not a
  // simple colour. The test also covers a 0 returned by RandomColor.
  if (MyColor == 0) MyColor = 1;
  FSettingsList->clear();
  FCommentMemo->clear();
  FSettingsName->setText(QStringLiteral("My Setting"));
  // setText sends no signal when the name was "My Setting" already; this call makes sure that the
  // new colour is drawn in that case too.
  NameChanged();
}

// The menu entries and the vector both hold plain pointers to the settings, so both are emptied
// together. This has to happen before the settings are destroyed, since NameChanged reads their
// names.
void TSettingsSaveWin::ClearOldNames() {
  FOldNamesPopup->clear();
  FOldSettings.clear();
}

// The setting is not owned and must outlive its menu entry, whose action keeps the pointer. The
// Save or Update caption is worked out in NameChanged and not here, so names added before Reset
// count from the start.
void TSettingsSaveWin::AddOldName(TUserSetting* AOldSetting) {
  if (!AOldSetting) return;
  FOldSettings.push_back(AOldSetting);
  QAction* action = FOldNamesPopup->addAction(Q(AOldSetting->Name));
  connect(action, &QAction::triggered, this, [this, AOldSetting] { OldNameSelected(AOldSetting); });
}

// Runs the dialog and tells whether the user accepted. Nothing is stored here: after true, the
// caller reads the name, comment, icon and IsChecked from the form and does the saving.
bool TSettingsSaveWin::Execute() {
  adjustSize();
  const QPoint cursor = QCursor::pos();
  // Centres the window on the cursor, which needs the final size from adjustSize. The top left
  // corner is held at 0 or above: with the cursor at x = 100 and a width of 400, the window starts
  // at 0 and not at -100.
  move(std::max(0, cursor.x() - width() / 2), std::max(0, cursor.y() - height() / 2));
  return exec() == QDialog::Accepted;
}

// Fills the bitmap with the colour and writes the initials of the name now in the edit field over
// it. The icon form calls this as well, so its preview shows the same letters as the saved icon.
void TSettingsSaveWin::DrawIconAsSimpleColor(QImage& Bmp, TColor AColor) const {
  // The glyph may come from a stretched picture with an alpha channel; a bitmap of another size or
  // format is replaced by a fresh opaque one before painting.
  if (Bmp.size() != QSize(kGlyphSide, kGlyphSide) || Bmp.format() != QImage::Format_RGB32) Bmp = BlankGlyph();
  Bmp.fill(ToQColor(AColor));
  const QString initials = InitialsOf(FSettingsName->text());
  if (initials.isEmpty()) return;

  QFont font(QStringLiteral("Arial Black"));
  font.setPixelSize(64);
  const QFontMetrics start(font);
  const int h = start.height(), w = start.horizontalAdvance(initials);
  if (h > 0 && w > 0) {
    // The font is measured at 64 pixels and then scaled so that the tighter direction fills the
    // square. For a text 100 wide and 90 high the factors are 1.28 and 1.42; the smaller one gives
    // a font of about 82 pixels.
    const float factor = std::min(128.0f / static_cast<float>(h), 128.0f / static_cast<float>(w));
    font.setPixelSize(std::max(1, NavRound(64.0 * static_cast<double>(factor))));
  }
  QPainter p(&Bmp);
  p.setFont(font);
  // The letters take black or white by the mean of the three channels: yellow (255, 255, 0) has
  // 170 and gets black, pure blue has 85 and gets white.
  const int mean = (GetRValue(AColor) + GetGValue(AColor) + GetBValue(AColor)) / 3;
  p.setPen(mean >= 128 ? Qt::black : Qt::white);
  p.setClipRect(0, 0, kGlyphSide, kGlyphSide);
  const QFontMetrics fm(font);
  // Set against the right edge and centred vertically. This tends to leave the top left corner in
  // the plain colour, which OldNameSelected samples to recognise such an icon.
  TextOut(p, kGlyphSide - fm.horizontalAdvance(initials), (kGlyphSide - fm.height()) / 2, initials);
}

// Finds the entry by its text, so AddSettingsType must have been given exactly the label from
// UserSettingsCategoryLabel. A category that is not in the list counts as unchecked.
bool TSettingsSaveWin::IsChecked(TUserSettingsCategories UserSettCat) const {
  const QString label = QString::fromUtf8(UserSettingsCategoryLabel[UserSettCat]);
  for (int i = 0; i < FSettingsList->count(); ++i) {
    const QListWidgetItem* item = FSettingsList->item(i);
    if (item->text() == label) return item->checkState() == Qt::Checked;
  }
  return false;
}

void TSettingsSaveWin::AddSettingsType(const std::string& Label, bool Checked) {
  auto* item = new QListWidgetItem(Q(Label), FSettingsList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// Brings icon and button in line with the name. In colour mode the icon is redrawn with the new
// initials; otherwise a chosen picture stays as it is. The match with old names is exact,
// including upper and lower case.
void TSettingsSaveWin::NameChanged() {
  if (IsColorMode) {
    QImage glyph = FIconBtn->Glyph();
    DrawIconAsSimpleColor(glyph, MyColor);
    FIconBtn->SetGlyph(glyph);
  }
  const std::string name = FSettingsName->text().toStdString();
  const bool old = std::any_of(FOldSettings.begin(), FOldSettings.end(),
                               [&](const TUserSetting* s) { return s->Name == name; });
  FSaveButton->setText(old ? QStringLiteral("Update") : QStringLiteral("Save"));
}

// Takes over comment, icon and name of an old setting. The stored setting itself is only read.
void TSettingsSaveWin::OldNameSelected(TUserSetting* Setting) {
  if (!Setting) return;
  FCommentMemo->setPlainText(Q(Setting->Comment));
  const QImage icon = Stretched(Setting->Icon, kGlyphSide);
  FIconBtn->SetGlyph(icon);
  const QRgb corner = icon.pixel(0, 0);
  MyColor = ToTColor(QColor(corner));
  // Three equal pixels on the diagonal at the top left are taken as a simple colour icon, whose
  // initials may be redrawn in that colour. A setting without an icon is stretched to a
  // transparent square, reads as black and so falls out by the colour test; its empty icon is then
  // not painted over.
  IsColorMode = icon.pixel(1, 1) == corner && icon.pixel(2, 2) == corner && MyColor != 0;
  // The name is set after colour and mode, because the text signal redraws the icon from them.
  FSettingsName->setText(Q(Setting->Name));
  // The same name does not change the text: run the change once more for the icon and button.
  NameChanged();
}

// Colour and mode are passed by reference and change only when the user picks an icon. Choosing a
// picture turns colour mode off, so later edits of the name leave the picture alone.
void TSettingsSaveWin::IconBtnClick() {
  QImage bitmap;
  if (USIconEditWin().Execute(MyColor, IsColorMode, bitmap) && !bitmap.isNull())
    FIconBtn->SetGlyph(bitmap.copy());
}

// On failure the present icon and mode stay, and the reason goes to Error if one is given.
bool TSettingsSaveWin::LoadIconFile(const QString& FileName, std::string* Error) {
  QImage glyph;
  if (!TUSIconEditWin::LoadToBMP(FileName, glyph, Error)) return false;
  FIconBtn->SetGlyph(glyph);
  // Without this the next change of the name would paint the colour and initials over the loaded
  // picture.
  IsColorMode = false;
  return true;
}

// Anything with URLs is let in here; whether the first one is a local file is decided in
// dropEvent. Further files in the same drop are ignored.
void TSettingsSaveWin::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TSettingsSaveWin::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return;
  std::string error;
  if (!LoadIconFile(urls.first().toLocalFile(), &error)) Warn(this, Q(error));
}

// ---- TUSIconEditWin --------------------------------------------------------------------------

TUSIconEditWin::TUSIconEditWin(QWidget* Parent)
    : QDialog(Parent),
      FSimpleColorBtn(new TImageButton(this, -1)),
      FFileSystemBtn(new TImageButton(this, -2)),
      FColorPick(new QColorDialog(this)),
      FChooseImgType(new QTabBar(this)),
      FScrollBox1(new QScrollArea(this)),
      FSizePanel(new QWidget) {
  // The tags -1 and -2 of the two fixed buttons tell them from the picture buttons, which have 0.
  // Execute tests for -1 to recognise the simple colour.
  setWindowTitle(QStringLiteral("Choose settings icon"));
  setMinimumSize(700, 430);
  SetControlHint(FSimpleColorBtn,
                 QStringLiteral("Single color image. Click to use as icon.|USERSETTING_SingleColor@@MAIN"));
  SetControlHint(
      FFileSystemBtn,
      QStringLiteral("Loaded image as icon. Click to use this icon|USERSETTING_LoadingImage@@MAIN"));
  auto* loadButton = new QPushButton(QStringLiteral("Load Image file"), this);
  SetControlHint(loadButton,
                 QStringLiteral("Loaded image as icon from filesystem.|USERSETTING_LoadImage@@MAIN"));

  // The picker lives inside the dialog, without buttons of its own.
  FColorPick->setWindowFlags(Qt::Widget);
  FColorPick->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);

  FChooseImgType->addTab(QStringLiteral("Build-In"));
  FChooseImgType->addTab(QStringLiteral("Data browser"));
  FChooseImgType->addTab(QStringLiteral("Over views"));
  FScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FScrollBox1->setWidgetResizable(false);
  // The scroll area takes ownership of the panel, which is why the panel was created without a
  // parent.
  FScrollBox1->setWidget(FSizePanel);
  // A whole row of buttons in sight, whatever room the colour picker takes.
  FScrollBox1->setMinimumHeight(kButtonSide + 2 * FScrollBox1->frameWidth() + 2);
  FScrollBox1->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Choose a new icon for your setting"), this));
  auto* top = new QHBoxLayout;
  auto* simple = new QVBoxLayout;
  simple->addWidget(new QLabel(QStringLiteral("Simple color"), this));
  simple->addWidget(FSimpleColorBtn);
  simple->addStretch();
  top->addLayout(simple);
  top->addWidget(FColorPick, 1);
  auto* file = new QVBoxLayout;
  file->addWidget(new QLabel(QStringLiteral("File system image"), this));
  file->addWidget(FFileSystemBtn);
  file->addWidget(loadButton);
  file->addStretch();
  top->addLayout(file);
  layout->addLayout(top);
  layout->addWidget(FChooseImgType);
  layout->addWidget(FScrollBox1, 1);

  connect(FColorPick, &QColorDialog::currentColorChanged, this,
          [this](const QColor& c) { RedrawSimpleColor(c); });
  connect(loadButton, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(
        this, {}, {},
        QStringLiteral(
            "Alle (*.gif;*.png;*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.tif;*.tiff) (*.gif *.png *.jpg *.jpeg "
            "*.bmp);;GIF-Bild (*.gif) (*.gif);;Portable Network Graphics (*.png) (*.png);;JPEG-Grafikdatei "
            "(*.jpg) (*.jpg);;JPEG-Grafikdatei (*.jpeg) (*.jpeg);;Bitmaps (*.bmp) (*.bmp)"));
    if (name.isEmpty()) return;
    std::string error;
    if (!LoadImageFile(name, &error)) Warn(this, Q(error));
  });
  connect(FSimpleColorBtn, &QToolButton::clicked, this, [this] { ImageButtonClicked(FSimpleColorBtn); });
  connect(FFileSystemBtn, &QToolButton::clicked, this, [this] { ImageButtonClicked(FFileSystemBtn); });
  // Connected after the tabs are in place: adding the first tab already changes the current index
  // and would otherwise load the images during construction.
  connect(FChooseImgType, &QTabBar::currentChanged, this, [this] { GetAllImages(); });
}

// Shows the form and returns the chosen icon. DefColor is the start colour and is overwritten only
// when the simple colour was chosen. If the user cancels, all three arguments keep their values.
bool TUSIconEditWin::Execute(TColor& DefColor, bool& ColorMode, QImage& Bitmap) {
  GetAllImages();
  FColorPick->setCurrentColor(ToQColor(DefColor));
  // Drawn explicitly because the picker sends no change when it already has this colour, while the
  // name, and with it the initials, may have changed since the last run.
  RedrawSimpleColor(ToQColor(DefColor));
  FFileSystemBtn->SetGlyph(BlankGlyph());
  // Stays disabled until LoadImageFile succeeds, so the black placeholder cannot be picked as an
  // icon.
  FFileSystemBtn->setEnabled(false);
  // The forms live on between runs, so the last choice is cleared. It may point to a picture
  // button that GetAllImages has just deleted.
  FClickedButton = nullptr;
  const bool ok = exec() == QDialog::Accepted && FClickedButton;
  if (!ok) return false;
  ColorMode = FClickedButton->Tag() == -1;
  if (ColorMode) DefColor = ToTColor(FColorPick->currentColor());
  Bitmap = FClickedButton->Glyph();
  return true;
}

void TUSIconEditWin::RedrawSimpleColor(const QColor& Color) {
  QImage glyph = BlankGlyph();
  SettingsSaveWin().DrawIconAsSimpleColor(glyph, ToTColor(Color));
  FSimpleColorBtn->SetGlyph(glyph);
}

bool TUSIconEditWin::LoadToBMP(const QString& Name, QImage& Bit, std::string* Error) {
  QImageReader reader(Name);
  // The format is read from the file's content, so a PNG named ".jpg" still loads.
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  if (image.isNull()) {
    if (Error)
      *Error = "Cannot read the image \"" + Name.toStdString() + "\": " + reader.errorString().toStdString();
    return false;
  }
  // Bit is written on success only; a caller's image survives a failed read.
  Bit = Stretched(image, kGlyphSide);
  return true;
}

bool TUSIconEditWin::LoadImageFile(const QString& Name, std::string* Error) {
  QImage glyph;
  if (!LoadToBMP(Name, glyph, Error)) return false;
  FFileSystemBtn->SetGlyph(glyph);
  FFileSystemBtn->setEnabled(true);
  return true;
}

// Rebuilds the picture buttons for the current tab. The two handlers that receive this form add
// their pictures through its own methods, while the overviews handler returns a list of images. A
// tab whose handler is not set stays empty.
void TUSIconEditWin::GetAllImages() {
  FScrollBox1->verticalScrollBar()->setValue(0);
  FScrollBox1->hide();
  // This list owns the buttons in practice: they are deleted here and the list is emptied at once,
  // so that no dead pointer reaches RearrangeBtns.
  for (TImageButton* button : FListOfButtons) delete button;
  FListOfButtons.clear();
  switch (FChooseImgType->currentIndex()) {
    case 0:
      if (FOnImgsFromMainGUI) FOnImgsFromMainGUI(this);
      SetControlHint(FScrollBox1,
                     QStringLiteral("Build-in images. Click one to use a icon|USERSETTING_ImgBuildin@@MAIN"));
      break;
    case 1:
      if (FOnImgsFromShowOV) FOnImgsFromShowOV(this);
      SetControlHint(FScrollBox1, QStringLiteral("Images from open databrowsers. Click one to use a "
                                                 "icon|USERSETTING_ImgDataBrowsers@@MAIN"));
      break;
    default:
      if (FOnImgsFromOverviews)
        for (const QImage& image : FOnImgsFromOverviews()) CreateBitButton(image, true);
      SetControlHint(
          FScrollBox1,
          QStringLiteral(
              "Images from open overviews. Click one to use a icon|USERSETTING_ImgOverviews@@MAIN"));
      break;
  }
  FScrollBox1->show();
  // The panel has no layout, so new buttons all lie at its origin until this call.
  RearrangeBtns();
}

// Adds one picture button; null images are skipped. Pictures above 127 pixels in either direction,
// or with Scale set, are stretched over the whole glyph. Smaller ones keep their size and are
// centred: 100 x 50 is drawn at (14, 39).
void TUSIconEditWin::CreateBitButton(const QImage& Image, bool Scale) {
  if (Image.isNull() || Image.width() <= 0) return;
  auto* button = new TImageButton(FSizePanel, 0);
  button->setFixedSize(FSimpleColorBtn->size());
  QImage glyph = BlankGlyph();
  QPainter p(&glyph);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (Image.width() > 127 || Image.height() > 127 || Scale)
    p.drawImage(QRect(0, 0, kGlyphSide, kGlyphSide), Image);
  else
    p.drawImage(64 - Image.width() / 2, 64 - Image.height() / 2, Image);
  // The painter has to let go of the image before the button takes its copy.
  p.end();
  button->SetGlyph(glyph);
  connect(button, &QToolButton::clicked, this, [this, button] { ImageButtonClicked(button); });
  // A child added to a panel that has already been shown stays hidden until it is shown itself.
  button->show();
  FListOfButtons.push_back(button);
}

void TUSIconEditWin::GetImagesfromImageList(std::span<const QImage> ImgList, bool ScaleIfSmall) {
  for (const QImage& image : ImgList) CreateBitButton(image, ScaleIfSmall);
}

// Treats the image as a vertical strip of square tiles as wide as the strip. A strip of 32 x 100
// gives three tiles and the last four rows are dropped; an image lower than it is wide gives none.
void TUSIconEditWin::GetImagesFromImage(const QImage& Img) {
  if (Img.isNull() || Img.width() <= 0) return;
  const int side = Img.width();
  for (int i = 0; i < Img.height() / side; ++i)
    CreateBitButton(Stretched(Img.copy(0, i * side, side, side), kGlyphSide), false);
}

void TUSIconEditWin::RearrangeBtns() {
  RearrangeBtns(FScrollBox1->viewport()->width());
}

// Flows the buttons into rows with gaps of 2 pixels. With a width of 300 and buttons of 145, they
// go to x = 0 and 147, since 145 + 147 + 2 = 294 is below 300; the third starts a new row at y =
// 147. The panel becomes 300 x 292.
void TUSIconEditWin::RearrangeBtns(int Width) {
  const int w = Width;
  int x = 0, y = 0, bottom = 0, right = 0;
  for (TImageButton* button : FListOfButtons) {
    // The first button of a row stays in it, however narrow the row.
    if (x == 0 || button->width() + x + 2 < w) {
      button->move(x, y);
      x += button->width() + 2;
    } else {
      y += button->height() + 2;
      button->move(0, y);
      x = button->width() + 2;
    }
    bottom = y + button->height();
    // x already includes the gap after the button, which does not count towards the row's width.
    right = std::max(right, x - 2);
  }
  // As wide as the widest row at least: no button lies outside the panel.
  FSizePanel->resize(std::max(w, right), bottom);
}

bool TUSIconEditWin::eventFilter(QObject* watched, QEvent* event) {
  // The rows follow the box's room, which its layout gives it after the dialog's own resize.
  if (watched == FScrollBox1->viewport() && event->type() == QEvent::Resize) RearrangeBtns();
  // The resize is observed and passed on, so the scroll area still handles it.
  return QDialog::eventFilter(watched, event);
}

// The button is noted before accept, because Execute reads its tag and glyph as soon as the event
// loop ends.
void TUSIconEditWin::ImageButtonClicked(TImageButton* Button) {
  FClickedButton = Button;
  accept();
}

// ---- TSettingsListWin ------------------------------------------------------------------------

TSettingsListWin::TSettingsListWin(QWidget* Parent, TUserSettingsStore* Store)
    : QDialog(Parent),
      FStore(Store ? Store : &UserSettings()),
      FSettListStyle(new QComboBox(this)),
      FStack(new QStackedWidget(this)),
      FReport(new QTreeWidget(this)),
      FIcons(new QListWidget(this)) {
  setWindowTitle(QStringLiteral("Settings list"));
  setSizeGripEnabled(true);
  // The order of these entries is used by index: 2 selects the report in SettView and ShowRows, 0
  // the large icons, 1 the list mode. They are added before the signal is connected, so no sort
  // runs during construction.
  FSettListStyle->addItems({QStringLiteral("Icon"), QStringLiteral("List"), QStringLiteral("Report"),
                            QStringLiteral("SmallIcons")});
  // The nine headings follow the order in which Fill appends a row's texts, and a heading's index
  // is the sort column.
  FReport->setHeaderLabels(
      {QStringLiteral("Name"), QStringLiteral("Creation Date"), QStringLiteral("Last used"),
       QStringLiteral("Comment"), QStringLiteral("Chromophore"), QStringLiteral("Device Status"),
       QStringLiteral("GUI Setting"), QStringLiteral("Measurement"), QStringLiteral("Online Analyses")});
  FReport->setRootIsDecorated(false);
  FReport->setColumnWidth(1, 150);
  FReport->setColumnWidth(2, 150);
  FReport->setColumnWidth(3, 150);
  FReport->header()->setSectionsClickable(true);
  FReport->setIconSize(QSize(32, 32));
  FIcons->setResizeMode(QListView::Adjust);
  FStack->addWidget(FIcons);
  FStack->addWidget(FReport);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(FSettListStyle);
  top->addStretch();
  layout->addLayout(top);
  layout->addWidget(FStack, 1);
  resize(900, 500);

  connect(FSettListStyle, &QComboBox::currentIndexChanged, this, [this] { SortAndShow(); });
  connect(FReport->header(), &QHeaderView::sectionClicked, this, [this](int c) { SettViewColumnClick(c); });
  connect(FReport, &QTreeWidget::itemDoubleClicked, this, [this] { SettViewDblClick(); });
  connect(FIcons, &QListWidget::itemDoubleClicked, this, [this] { SettViewDblClick(); });
  FReport->installEventFilter(this);
  FIcons->installEventFilter(this);
}

QAbstractItemView* TSettingsListWin::SettView() const {
  return FSettListStyle->currentIndex() == 2 ? static_cast<QAbstractItemView*>(FReport) : FIcons;
}

// Reads the settings from the store into FRows. Without a frame the store is asked with an empty
// class name, and a double click then goes to FOnSelectUserSetting. The rows hold plain pointers,
// so they have to be filled again when settings are replaced in the store.
void TSettingsListWin::Fill(IUserSettingsFrame* MeasClass) {
  FMeasGUI = MeasClass;
  FRows.clear();
  std::vector<TUserSetting*> settings;
  FStore->GetUserSettingList(MeasClass ? MeasClass->MeasClassName() : std::string(), settings);
  const TGUIDTimeSetting* times = FStore->LastUsedTimes();
  for (TUserSetting* setting : settings) {
    // Both icon sizes are made once here, so a change of style or sort order needs no new scaling.
    TRow row{setting, {}, Stretched(setting->Icon, 128), Stretched(setting->Icon, 32)};
    row.Texts.push_back(setting->Name);
    row.Texts.push_back(DateText(setting->CreationTime).toStdString());
    const double used = times ? times->GetDateTime(setting->GUID()) : 0;
    // A missing time table and a time of 0 both read "Never". As text it sorts after the dates,
    // since 'N' is greater than a digit.
    row.Texts.push_back(used == 0 ? "Never" : DateText(used).toStdString());
    row.Texts.push_back(setting->Comment);
    const pugi::xml_node node = setting->GetSettingsNode();
    // A setting without a settings node shows "-" in all five columns: pugixml lets child() be
    // called on an empty node and gives an empty one back.
    for (int c = 0; c < 5; ++c)
      row.Texts.push_back(node.child(UserSettingsCategoryElement[c]) ? "present" : "-");
    FRows.push_back(std::move(row));
  }
  SortAndShow();
}

void TSettingsListWin::Execute(IUserSettingsFrame* MeasClass) {
  Fill(MeasClass);
  exec();
}

void TSettingsListWin::SortAndShow() {
  // Keeps the index within the nine texts of a row.
  const size_t column = static_cast<size_t>(std::clamp(FSortByColumn, 0, 8));
  // The stable sort keeps rows with equal texts in their earlier order, so sorting by name and
  // then by device status leaves the names ordered within each status. The descending case
  // reverses the comparison, not the result, so it holds there too.
  std::stable_sort(FRows.begin(), FRows.end(), [&](const TRow& a, const TRow& b) {
    const int c = CompareFolded(a.Texts[column], b.Texts[column]);
    return FForwardSort ? c < 0 : c > 0;
  });
  ShowRows();
}

// Fills the view that belongs to the chosen style. Both views are emptied first, so the hidden one
// keeps no pointer to a setting that has been deleted; the selection is lost with it.
void TSettingsListWin::ShowRows() {
  const int style = FSettListStyle->currentIndex();
  FReport->clear();
  FIcons->clear();
  if (style == 2) {
    for (const TRow& row : FRows) {
      auto* item = new QTreeWidgetItem(FReport);
      for (size_t c = 0; c < row.Texts.size(); ++c) item->setText(static_cast<int>(c), Q(row.Texts[c]));
      item->setIcon(0, QIcon(QPixmap::fromImage(row.Small)));
      // The setting travels with its item as an untyped pointer, and SelectedSetting reads it back
      // from the same role and column.
      item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(row.Setting)));
    }
    // The names are what the user looks for: their column is as wide as the longest one.
    FReport->resizeColumnToContents(0);
    FReport->setColumnWidth(0, std::max(FReport->columnWidth(0), 200));
    FReport->header()->setSortIndicatorShown(true);
    // The indicator is only a mark in the header. The order comes from FRows, as the tree's own
    // sorting is not switched on.
    FReport->header()->setSortIndicator(FSortByColumn,
                                        FForwardSort ? Qt::AscendingOrder : Qt::DescendingOrder);
    FStack->setCurrentWidget(FReport);
    return;
  }
  const bool large = style == 0;
  FIcons->setViewMode(style == 1 ? QListView::ListMode : QListView::IconMode);
  FIcons->setIconSize(large ? QSize(128, 128) : QSize(32, 32));
  for (const TRow& row : FRows) {
    auto* item =
        new QListWidgetItem(QIcon(QPixmap::fromImage(large ? row.Big : row.Small)), Q(row.Texts[0]), FIcons);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(row.Setting)));
  }
  FStack->setCurrentWidget(FIcons);
}

std::vector<std::string> TSettingsListWin::ColumnTexts(int32_t Column) const {
  std::vector<std::string> texts;
  for (const TRow& row : FRows)
    if (Column >= 0 && static_cast<size_t>(Column) < row.Texts.size())
      texts.push_back(row.Texts[static_cast<size_t>(Column)]);
  return texts;
}

// A second click on the same heading turns the direction round. A new column keeps the present
// direction: after names in descending order, the comments are sorted descending as well.
void TSettingsListWin::SettViewColumnClick(int32_t Column) {
  if (Column == FSortByColumn)
    FForwardSort = !FForwardSort;
  else
    FSortByColumn = Column;
  SortAndShow();
}

// Looks in the visible view only, and gives null when it has no current item, for example just
// after the rows were rebuilt.
TUserSetting* TSettingsListWin::SelectedSetting() const {
  if (SettView() == FReport) {
    const QTreeWidgetItem* item = FReport->currentItem();
    return item ? static_cast<TUserSetting*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
  }
  const QListWidgetItem* item = FIcons->currentItem();
  return item ? static_cast<TUserSetting*>(item->data(Qt::UserRole).value<void*>()) : nullptr;
}

void TSettingsListWin::SettViewDblClick() {
  TUserSetting* setting = SelectedSetting();
  if (!setting) return;
  // The frame given to Fill comes first; the general handler is the way for a list opened without
  // one.
  if (FMeasGUI)
    FMeasGUI->LoadUserSettings(setting);
  else if (FOnSelectUserSetting)
    FOnSelectUserSetting(setting);
  accept();
}

// Deletes the current setting after a question, with No as the default, and for a protected
// setting after its password. If the store has no password handler, a protected setting is not
// deleted.
void TSettingsListWin::DeleteSelected() {
  TUserSetting* setting = SelectedSetting();
  if (!setting) return;
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, windowTitle(), QStringLiteral("Delete setting \"%1\"?").arg(Q(setting->Name)),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  if (setting->GetHasPassword() && !(FStore->AskForPass && FStore->AskForPass(*setting))) return;
  // Copied before the deletion, since the setting may no longer be read afterwards. Below, its
  // pointer is only compared with those in the rows.
  const TGUID guid = setting->GUID();
  if (!FStore->DeleteUserSetting(setting)) {
    Warn(this, Q(FStore->LastError()));
    return;
  }
  // The frame's entry and the row go only once the store has deleted the setting; after a failure
  // all three still agree.
  if (FMeasGUI) FMeasGUI->RemoveUserSettingEntry(guid);
  std::erase_if(FRows, [&](const TRow& row) { return row.Setting == setting; });
  SortAndShow();
}

bool TSettingsListWin::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == FReport || watched == FIcons) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteSelected();
    // The key counts as handled, so the view does not act on it as well.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---- TSetPassWin -----------------------------------------------------------------------------

TSetPassWin::TSetPassWin(QWidget* Parent)
    : QDialog(Parent),
      FPassEdit1(new QLineEdit(this)),
      FPassEdit2(new QLineEdit(this)),
      FOKButton(new QPushButton(QStringLiteral("OK"), this)) {
  setWindowTitle(QStringLiteral("Set Password"));
  FPassEdit1->setEchoMode(QLineEdit::Password);
  FPassEdit2->setEchoMode(QLineEdit::Password);
  auto* layout = new QGridLayout(this);
  layout->addWidget(
      new QLabel(QStringLiteral("Set Password to protect the Setting against accidental deletion"), this), 0,
      0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Password:"), this), 1, 0);
  layout->addWidget(FPassEdit1, 1, 1);
  layout->addWidget(new QLabel(QStringLiteral("Enter again"), this), 2, 0);
  layout->addWidget(FPassEdit2, 2, 1);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addStretch();
  buttons->addWidget(FOKButton);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 3, 0, 1, 2);
  FOKButton->setDefault(true);
  connect(FOKButton, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// NewPass is empty after a cancel, and the form's own copy is wiped once it has been handed over.
bool TSetPassWin::Execute(std::string& NewPass) {
  NewPass.clear();
  const bool ok = exec() == QDialog::Accepted;
  if (ok) NewPass = FNewPass;
  FNewPass.clear();
  return ok;
}

void TSetPassWin::OKClick() {
  // The comparison comes first, so two empty fields pass it and get the message about the missing
  // password. On a mismatch only the repetition is cleared, and the first entry stays for another
  // try.
  if (FPassEdit1->text() != FPassEdit2->text()) {
    FPassEdit2->clear();
    Warn(this, QStringLiteral("The two entered passwords are not the same."));
    return;
  }
  if (FPassEdit1->text().isEmpty()) {
    Warn(this, QStringLiteral("No password entered."));
    return;
  }
  // Taken before accept, because done empties both fields while the dialog closes.
  FNewPass = FPassEdit1->text().toStdString();
  accept();
}

void TSetPassWin::done(int Result) {
  FPassEdit1->clear();
  FPassEdit2->clear();
  QDialog::done(Result);
}

// ---- the program's forms ---------------------------------------------------------------------

namespace {
// One form of its kind for the program's life; Qt frees it with the application.
template <class T>
T& ProgramForm() {
  // Each form type has its own static pointer. QPointer turns null when its form is destroyed, so
  // a later call creates a new one instead of returning a dead object.
  static QPointer<T> form;
  if (!form) form = new T;
  return *form;
}
}  // namespace

TCheckPassWin& CheckPassWin() {
  static QPointer<TCheckPassWin> win;
  if (!win) {
    win = new TCheckPassWin;
    // Creating the form also gives the program's settings store its way to ask for a password,
    // which DeleteSelected relies on. The handler calls CheckPassWin() again and does not keep a
    // pointer, so it still works if the form has been created anew.
    UserSettings().AskForPass = [](TUserSetting& setting) { return CheckPassWin().AskForPass(&setting); };
  }
  return *win;
}

TSettingsSaveWin& SettingsSaveWin() {
  return ProgramForm<TSettingsSaveWin>();
}

TUSIconEditWin& USIconEditWin() {
  return ProgramForm<TUSIconEditWin>();
}

TSettingsListWin& SettingsListWin() {
  return ProgramForm<TSettingsListWin>();
}

TSetPassWin& SetPassWin() {
  return ProgramForm<TSetPassWin>();
}

}  // namespace vsk
