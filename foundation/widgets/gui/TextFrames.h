#pragma once
// The drag frames of texts and progress (DragFrame.h): a text in an edit box or, read-only, in a
// right-aligned label whose double click opens a large view of it; an export folder with a
// folder chooser that accepts only existing folders; a text with a "Default" choice; and a
// progress bar with a counter such as "3 / 10". None is operated by the game pad.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>

#include "foundation/widgets/gui/DragFrame.h"

namespace vsk {

class TDragEditFrame;

// The large view of an edit frame's text: the text as big as the window allows, right-aligned
// and centred vertically.
class TEditLargeView : public QWidget {
  Q_OBJECT
 public:
  explicit TEditLargeView(TDragEditFrame* frame);
  // The point size the text was last drawn in.
  int TextPointSize() const { return FFont.pointSize(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TDragEditFrame* FFrame;
  // Kept between paints, so the size settles where the text just fits.
  QFont FFont;
};

class TDragEditFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragEditFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragEditFrame(parent); }
  // Box and label text, which of them shows, and the box colour.
  void Assign(const TDragFrame* src) override;

  // A copy reads its main frame's box.
  virtual QString GetText() const;
  // Box and label here and on every copy; a new text on a main frame is reported (the box
  // reports every change of its text).
  virtual void SetText(const QString& value);
  QString Text() const { return GetText(); }
  // The text as an integer, 0 when it is none.
  int32_t IntValue() const;
  void SetIntValue(int32_t value);
  // The label instead of the box; this frame only.
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  // Hides the large view (it is shown again by the next double click).
  virtual void CloseLargeView();

  QLineEdit* EditBox() const { return FEditBox; }
  QLabel* TextLabel() const { return FTextLabel; }
  // Null until the first double click.
  TEditLargeView* LargeView() const { return FLargeView; }
  void EditBoxChange();
  void TextLabelDblClick();

 protected:
  void LayoutValuePanel() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetBoxAndLabel(const QString& value);

  QLineEdit* FEditBox = nullptr;
  QLabel* FTextLabel = nullptr;
  QPointer<TEditLargeView> FLargeView;
};

class TDragEditFPathFrame : public TDragEditFrame {
  Q_OBJECT
 public:
  explicit TDragEditFPathFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragEditFPathFrame(parent); }
  // As an edit frame, the caret at the end; the last accepted folder is not copied.
  void Assign(const TDragFrame* src) override;
  void SetText(const QString& value) override;

  // The last folder that passed the existence check.
  const QString& ExportFilePath() const { return FExportFilePath; }
  // Takes only an existing folder (links followed) whose name holds only valid path
  // characters; anything else is ignored.
  void SetExportFilePath(const QString& value);
  // Whether a text names such a folder.
  static bool IsExistingFolder(const QString& path);

  QPushButton* Button1() const { return FButton1; }
  // Opens the folder chooser.
  void Button1Click();
  // The focus left the box: an existing folder is taken, anything else is set back with the
  // message "Folder does not exist".
  void EditBoxExit();
  // Shows the end of a long path.
  void DoResize();

 protected:
  void LayoutValuePanel() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* FButton1 = nullptr;
  QString FExportFilePath;
};

class TDragDefEditFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragDefEditFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragDefEditFrame(parent); }
  // Default text, "Default" state, box text, enabled state and colour.
  void Assign(const TDragFrame* src) override;

  const QString& DefaultText() const { return FDefaultText; }
  // Stored here and on the copies; also put into the box while "Default" is off.
  void SetDefaultText(const QString& value);
  bool UseDefault() const;
  void SetUseDefault(bool value);
  // The default text while "Default" is checked, else the box text.
  QString Text() const;
  // Into the box only while "Default" is off; here and on the copies.
  void SetText(const QString& value);

  QCheckBox* ChooseDefault() const { return FChooseDefault; }
  QLineEdit* EditBox() const { return FEditBox; }
  void ChooseDefaultClick();
  void EditBoxChange();

 protected:
  void LayoutValuePanel() override;

 private:
  QCheckBox* FChooseDefault;
  QLineEdit* FEditBox = nullptr;
  QString FDefaultText;
};

class TDragProgress : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragProgress(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragProgress(parent); }
  // Range, position, AutoText and text (any range, whatever the copy's was).
  void Assign(const TDragFrame* src) override;

  // The frame's own bar, label and flag, also on a copy; setters reach the copies.
  int32_t Min() const { return FProgress->minimum(); }
  int32_t Max() const { return FProgress->maximum(); }
  int32_t Position() const { return FProgress->value(); }
  void SetMin(int32_t value);
  void SetMax(int32_t value);
  // Clamped to the range; rebuilds the counter with AutoText.
  void SetPosition(int32_t value);
  bool AutoText() const { return FAutoText; }
  void SetAutoText(bool value);
  QString Text() const { return FPGLabel->text(); }
  void SetText(const QString& value);
  // "position − min + 1 / max + 1" here and on the copies.
  void UpdateText();

  QProgressBar* Progress() const { return FProgress; }
  QLabel* PGLabel() const { return FPGLabel; }

 protected:
  void LayoutValuePanel() override;

 private:
  QProgressBar* FProgress = nullptr;
  QLabel* FPGLabel = nullptr;
  bool FAutoText = false;
};

}  // namespace vsk
