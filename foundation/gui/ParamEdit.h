#pragma once
// The parameter edit boxes of every parameter window: a number editor (foundation/gui/NumEdit.h)
// in a frame that turns magenta below and red above the limits, a unit label to the right of
// the number and up/down arrow buttons. TFloatParamEdit and TIntParamEdit count a lone "-" as
// 0; TErrorValEdit shows a value with its error ("1.234 ± 0.012") and has no arrow steps of its
// own beyond the common ones.
//
// Events: OnValue (the user changed the value; sender the editor) fires for typing, cutting,
// pasting and deleting, for the Up and Down keys, Ctrl+V and Ctrl+X, and once when the mouse is
// released on the arrow buttons; OnMinMaxViolation (sender the box) just before an OnValue whose
// text lies beyond a limit; OnApply (sender the box) for Return, each Up or Down key step and
// the release of the arrow buttons; OnReturn for Return while nothing is connected to OnApply;
// OnSpin for each step of the arrow buttons; OnCtrlC for Ctrl+C while nothing is selected;
// OnExit when the focus leaves the editor, after the clipped value was written back.

#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "foundation/gui/ColorPanel.h"
#include "foundation/gui/NumEdit.h"

namespace vsk {

// The arrow buttons of a parameter edit box: a press steps once and, held, repeats.
class TUpDownButtons : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDownButtons(QWidget* parent = nullptr);
  // +1 while the upper arrow is held, -1 for the lower one, 0 otherwise.
  int PressedDirection() const { return FDirection; }

 signals:
  void OnStep(int direction);
  void OnReleased();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int FDirection = 0;
  QTimer FRepeat;
};

class TParamEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TParamEdit(QWidget* parent = nullptr) : TParamEdit(parent, false, false) {}

  // Takes the place of a placeholder control: its parent, geometry, hint and tool tip; then
  // hides it.
  void PlasterOver(QWidget* control);

  uint32_t Digits() const { return FEditor->Digits(); }
  void SetDigits(uint32_t digits);
  double Value() const { return FEditor->Value(); }
  void SetValue(double value) { FEditor->SetValue(value); }
  double OriginalValue() const { return FEditor->OriginalValue(); }
  double MinValue() const { return FEditor->MinValue(); }
  double MaxValue() const { return FEditor->MaxValue(); }
  // The limit rounded to Digits decimals, up for the minimum and down for the maximum (limits of
  // 2147483647 and above and NaN unchanged), so that a value shown inside the limits is inside.
  void SetMinValue(double value);
  void SetMaxValue(double value);
  bool UseMin() const { return FEditor->UseMin(); }
  bool UseMax() const { return FEditor->UseMax(); }
  void SetUseMin(bool use) { FEditor->SetUseMin(use); }
  void SetUseMax(bool use) { FEditor->SetUseMax(use); }

  // The step of arrows and arrow keys, 1 at creation; integer boxes round it halves to even, and
  // a step of 0 becomes 1.
  double Increment() const { return FIncrement; }
  void SetIncrement(double increment);
  // A fixed width of the unit label when above 0, else the unit text's width.
  int32_t UnitWidth() const { return FUnitWidth; }
  void SetUnitWidth(int32_t width);
  QString ParamUnit() const;
  // The label shows one blank and the trimmed unit.
  void SetParamUnit(const QString& unit);
  bool IsReadOnly() const { return FReadOnly; }
  // No arrow buttons, the grey cover over the editor, frame and label in the button face.
  void SetReadOnly(bool readOnly);
  // The height follows the minimum height; true at creation.
  bool AutoHeight() const { return FAutoHeight; }
  void SetAutoHeight(bool autoHeight);

  // The height the font needs: text height plus a quarter of it plus one, plus four border
  // lines with a single frame border.
  int MinHeight() const;

  TNumEdit* Editor() const { return FEditor; }
  TColorPanel* Frame() const { return FPanel; }
  QLineEdit* UnitLabel() const { return FUnitLabel; }
  TUpDownButtons* UpDown() const { return FUpDown; }

 signals:
  void OnValue(QObject* sender, double value);
  void OnExit(QObject* sender);
  void OnApply(QObject* sender);
  void OnSpin(QObject* sender);
  void OnReturn(QObject* sender);
  void OnCtrlC(QObject* sender);
  void OnMinMaxViolation(QObject* sender);

 protected:
  TParamEdit(QWidget* parent, bool isInteger, bool errorValue);
  void SetSingleBorder(bool single);
  // Sets the unit label's text and lays the box out again.
  void SetUnitText(const QString& text);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool EditorKeyDown(QKeyEvent* event);
  void Step(double delta);
  void ApplyOrReturn();
  void UpdateColors();
  void Relayout();

  bool BlockKey = false;
  TColorPanel* FPanel;
  TNumEdit* FEditor;
  QLineEdit* FUnitLabel;
  TUpDownButtons* FUpDown;
  double FIncrement = 1;
  int32_t FUnitWidth = 0;
  bool FIsInteger;
  bool FReadOnly = false;
  bool FAutoHeight = true;
  bool FSingleBorder = true;
  bool FLayingOut = false;
};

class TFloatParamEdit : public TParamEdit {
  Q_OBJECT
 public:
  explicit TFloatParamEdit(QWidget* parent = nullptr);
};

class TIntParamEdit : public TParamEdit {
  Q_OBJECT
 public:
  explicit TIntParamEdit(QWidget* parent = nullptr);
};

class TErrorValEdit : public TParamEdit {
  Q_OBJECT
 public:
  explicit TErrorValEdit(QWidget* parent = nullptr);

  double Error() const { return FError; }
  // The value gets as many decimals as the error shows (two significant digits of the error);
  // the label reads " ± " and the error, " ± ------" for NaN.
  void SetError(double error);

 private:
  double FError = 0;
};

}  // namespace vsk
