#pragma once
// The windows through which the user works with user settings: the password prompt that guards
// overwriting and deleting, the save dialog that names a new setting and picks its icon and the
// kinds of settings to store, the icon editor, the list window that sorts, loads and deletes
// settings, and the set-password dialog. Each is created once and reused; between uses they keep
// their state (the list its sort, the save dialog its colour until the next Reset).

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/ColorHelper.h"
#include "ui/measurement/UserSettings.h"

namespace vsk {

// A measurement-type frame as the list window needs it.
class IUserSettingsFrame {
 public:
  virtual ~IUserSettingsFrame() = default;
  // The type its settings are saved under.
  virtual std::string MeasClassName() const = 0;
  // Applies the setting (and records its use).
  virtual void LoadUserSettings(TUserSetting* Setting) = 0;
  // Removes the frame's own list entry of a setting that was deleted.
  virtual void RemoveUserSettingEntry(const TGUID& Setting) = 0;
};

// The password prompt of a protected setting.
class TCheckPassWin : public QDialog {
 public:
  explicit TCheckPassWin(QWidget* Parent = nullptr);
  // True at once for a setting without password; otherwise asks and is true only when the
  // right password was given.
  bool AskForPass(TUserSetting* AUS);
  QLineEdit* PassEdit() const { return FPassEdit; }
  QPushButton* OKButton() const { return FOKButton; }
  void done(int Result) override;

 private:
  void OKClick();
  TUserSetting* FUS = nullptr;
  QLineEdit* FPassEdit;
  QPushButton* FOKButton;
};

// A square button showing a 128 × 128 glyph.
class TImageButton : public QToolButton {
 public:
  TImageButton(QWidget* Parent, int32_t Tag);
  void SetGlyph(const QImage& Glyph);
  const QImage& Glyph() const { return FGlyph; }
  int32_t Tag() const { return FTag; }

 private:
  QImage FGlyph;
  int32_t FTag;
};

// A blank glyph: 128 × 128, black.
QImage BlankGlyph();
// The initials a plain-colour icon shows: the first character, and the one after the first
// blank when a character follows it ("My Setting" gives "MS").
QString InitialsOf(const QString& Name);

class TSettingsSaveWin : public QDialog {
 public:
  explicit TSettingsSaveWin(QWidget* Parent = nullptr);

  // Plain-colour mode with a random colour that is never black, the name "My Setting", the
  // icon redrawn, the type list and the comment emptied.
  void Reset();
  void ClearOldNames();
  void AddOldName(TUserSetting* AOldSetting);
  // Shows the dialog modally, centred on the mouse cursor; true when closed with OK.
  bool Execute();
  // A plain-colour icon of the colour with the initials of the current name.
  void DrawIconAsSimpleColor(QImage& Bmp, TColor AColor) const;
  // Whether the category's label is in the type list and ticked.
  bool IsChecked(TUserSettingsCategories UserSettCat) const;
  // Adds a label to the type list (ticked).
  void AddSettingsType(const std::string& Label, bool Checked = true);
  void OldNameSelected(TUserSetting* Setting);
  // Loads an image file as the icon (plain-colour mode goes off); false with the reason.
  bool LoadIconFile(const QString& FileName, std::string* Error = nullptr);

  QListWidget* SettingsList() const { return FSettingsList; }
  QLineEdit* SettingsName() const { return FSettingsName; }
  TImageButton* IconBtn() const { return FIconBtn; }
  QPlainTextEdit* CommentMemo() const { return FCommentMemo; }
  QPushButton* SaveButton() const { return FSaveButton; }
  QToolButton* UseOldName() const { return FUseOldName; }
  QMenu* OldNamesPopup() const { return FOldNamesPopup; }
  bool IsColorMode = true;
  TColor MyColor = 1;
  // The colour source of Reset, 0 to 0xFFFFFE (tests replace it).
  std::function<TColor()> RandomColor;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void NameChanged();
  void IconBtnClick();

  QListWidget* FSettingsList;
  QLineEdit* FSettingsName;
  TImageButton* FIconBtn;
  QPlainTextEdit* FCommentMemo;
  QPushButton* FSaveButton;
  QPushButton* FCancelButton;
  QToolButton* FUseOldName;
  QMenu* FOldNamesPopup;
  std::vector<TUserSetting*> FOldSettings;
};

class TUSIconEditWin : public QDialog {
 public:
  explicit TUSIconEditWin(QWidget* Parent = nullptr);

  // DefColor and ColorMode are read and written, Bitmap is written; true when an image button
  // closed the dialog.
  bool Execute(TColor& DefColor, bool& ColorMode, QImage& Bitmap);
  // Image buttons of the current tab: one per image, or one per square of a vertical strip.
  void GetImagesfromImageList(std::span<const QImage> ImgList, bool ScaleIfSmall);
  void GetImagesFromImage(const QImage& Img);
  // Reads an image file of any format the platform reads into a 128 × 128 bitmap.
  static bool LoadToBMP(const QString& Name, QImage& Bit, std::string* Error = nullptr);
  // Loads a file into the file-system button and enables it; false with the reason.
  bool LoadImageFile(const QString& Name, std::string* Error = nullptr);

  // Add the images of the first ("Build-In") and the second ("Data browser") tab.
  std::function<void(TUSIconEditWin*)> FOnImgsFromMainGUI;
  std::function<void(TUSIconEditWin*)> FOnImgsFromShowOV;
  // The images of the open overviews' measurement entries (the third tab).
  std::function<std::vector<QImage>()> FOnImgsFromOverviews;

  TImageButton* SimpleColorBtn() const { return FSimpleColorBtn; }
  TImageButton* FileSystemBtn() const { return FFileSystemBtn; }
  QColorDialog* ColorPick() const { return FColorPick; }
  QTabBar* ChooseImgType() const { return FChooseImgType; }
  QScrollArea* ScrollBox() const { return FScrollBox1; }
  const std::vector<TImageButton*>& ListOfButtons() const { return FListOfButtons; }
  // Places the buttons in rows that fit the scroll box's width, or the given width.
  void RearrangeBtns();
  void RearrangeBtns(int Width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void GetAllImages();
  void CreateBitButton(const QImage& Image, bool Scale);
  void ImageButtonClicked(TImageButton* Button);
  void RedrawSimpleColor(const QColor& Color);

  TImageButton* FSimpleColorBtn;
  TImageButton* FFileSystemBtn;
  QColorDialog* FColorPick;
  QTabBar* FChooseImgType;
  QScrollArea* FScrollBox1;
  QWidget* FSizePanel;
  std::vector<TImageButton*> FListOfButtons;
  TImageButton* FClickedButton = nullptr;
};

class TSettingsListWin : public QDialog {
 public:
  explicit TSettingsListWin(QWidget* Parent = nullptr, TUserSettingsStore* Store = nullptr);

  // Lists the frame's settings (all without a frame), sorted, and shows the window modally.
  void Execute(IUserSettingsFrame* MeasClass);
  // Fills the view without showing the window.
  void Fill(IUserSettingsFrame* MeasClass);
  std::function<void(TUserSetting*)> FOnSelectUserSetting;

  QComboBox* SettListStyle() const { return FSettListStyle; }
  QTreeWidget* ReportView() const { return FReport; }
  QListWidget* IconView() const { return FIcons; }
  // The view of the current style.
  QAbstractItemView* SettView() const;
  int32_t SortByColumn() const { return FSortByColumn; }
  bool ForwardSort() const { return FForwardSort; }
  // The shown rows' texts of a column (0: name) in display order.
  std::vector<std::string> ColumnTexts(int32_t Column) const;

  void SettViewColumnClick(int32_t Column);
  void SettViewDblClick();
  void DeleteSelected();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TRow {
    TUserSetting* Setting;
    std::vector<std::string> Texts;  // caption, then the sub-items
    QImage Big, Small;
  };
  void SortAndShow();
  void ShowRows();
  TUserSetting* SelectedSetting() const;

  TUserSettingsStore* FStore;
  QComboBox* FSettListStyle;
  QStackedWidget* FStack;
  QTreeWidget* FReport;
  QListWidget* FIcons;
  int32_t FSortByColumn = 0;
  bool FForwardSort = true;
  IUserSettingsFrame* FMeasGUI = nullptr;
  std::vector<TRow> FRows;
};

class TSetPassWin : public QDialog {
 public:
  explicit TSetPassWin(QWidget* Parent = nullptr);
  // NewPass receives the entered password when the dialog closes with OK.
  bool Execute(std::string& NewPass);
  QLineEdit* PassEdit1() const { return FPassEdit1; }
  QLineEdit* PassEdit2() const { return FPassEdit2; }
  QPushButton* OKButton() const { return FOKButton; }
  void done(int Result) override;

 private:
  void OKClick();
  QLineEdit* FPassEdit1;
  QLineEdit* FPassEdit2;
  QPushButton* FOKButton;
  std::string FNewPass;
};

// The four forms and the prompt of the program, created on first use; the prompt is the store's
// password hook from then on.
TCheckPassWin& CheckPassWin();
TSettingsSaveWin& SettingsSaveWin();
TUSIconEditWin& USIconEditWin();
TSettingsListWin& SettingsListWin();
TSetPassWin& SetPassWin();

}  // namespace vsk
