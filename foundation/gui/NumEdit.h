#pragma once
// The number editors of the program: single-line edits that take only number characters, keep
// a typed value with optional lower and upper limits, tell whether the text lies below, inside
// or above them, and show a grey cover when read-only (double-clicked, it opens an enlarged
// read-out). TFloatEdit keeps decimals, TIntEdit integers. Values and limits are doubles; a
// NaN limit is no limit. Values set from code never fire OnValue nor OnMinMaxViolation.

#include <QLineEdit>
#include <QPointer>

#include <cstdint>

#include "foundation/gui/ColorPanel.h"

namespace vsk {

class TNumEdit : public QLineEdit {
  Q_OBJECT
 public:
  // An editor without large view is the one of an error-value box.
  TNumEdit(QWidget* parent, bool isInteger, bool withLargeView = true);
  ~TNumEdit() override;

  bool IsInteger() const { return FIsInteger; }

  // The stored value clipped to the limits in use; integer editors clamp to ±2147483647 and
  // round halves to even.
  double Value() const;
  // Records the value as OriginalValue; while OnValue runs nothing more. Otherwise stores it
  // clipped and shows it (the shown text, rounded to Digits, becomes the stored value).
  void SetValue(double value);
  // The text as a number: "-" is NaN, text that does not parse gives the stored value.
  double UnclippedValue() const;
  // Stores and shows the value without clipping it.
  void SetUnclippedValue(double value);
  // The last value handed to SetValue, even when it was clipped or ignored.
  double OriginalValue() const { return FOriginalValue; }

  // Decimals shown: 3 for float editors at creation, always 0 for integer editors.
  uint32_t Digits() const { return FDigits; }
  void SetDigits(uint32_t digits);

  double MinValue() const { return FMinValue; }
  double MaxValue() const { return FMaxValue; }
  void SetMinValue(double value);
  void SetMaxValue(double value);
  bool UseMin() const;
  bool UseMax() const;
  // False switches the limit off; true turns a missing limit into 0 and keeps any other.
  void SetUseMin(bool use);
  void SetUseMax(bool use);

  // Text that reads as NaN counts as 0.
  bool NaNIsProhibited() const { return FNaNIsProhibited; }
  void SetNaNIsProhibited(bool prohibited) { FNaNIsProhibited = prohibited; }

  bool IsReadOnly() const { return FReadOnly; }
  // Shows or hides the cover; leaving read-only hides the large view.
  void SetReadOnly(bool readOnly);

  // -1 below the minimum, 0 inside, 1 above the maximum (-10 before the first evaluation).
  int32_t RangeState() const { return FRangeState; }
  // True while OnValue runs.
  bool IsEditLocked() const { return FIsEditLocked; }

  TColorPanel* ROPanel() const { return FROPanel; }
  // The enlarged read-out; null for editors without one.
  QWidget* LargeView() const { return FLargeView; }
  // Opens the enlarged read-out (what a double click on the cover does).
  void ShowLargeView();

  // Raises OnValue with the clipped value, as a change of the text by the user does.
  void FireValue();

 signals:
  // The user changed the value; `value` is the clipped value.
  void OnValue(QObject* sender, double value);
  void OnStateChange(QObject* sender);
  // Return was typed.
  void OnAccept(QObject* sender);
  // The user's text lies beyond a limit in use; raised before OnValue.
  void OnMinMaxViolation(QObject* sender);
  // The focus left the editor.
  void OnExit(QObject* sender);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Change();
  void EvaluateState();
  void ShowValue(double value);
  double Clip(double value) const;
  bool Violates(double value) const;

  TColorPanel* FROPanel = nullptr;
  int32_t FRangeState = -10;
  double FValue = 0;
  double FOriginalValue = 0;
  uint32_t FDigits = 3;
  bool FDoChange = true;
  double FMinValue;
  double FMaxValue;
  bool FIsInteger;
  bool FEditBlocked = false;
  bool FNaNIsProhibited = false;
  bool FReadOnly = false;
  QPointer<QWidget> FLargeView;
  bool FIsEditLocked = false;
};

class TFloatEdit : public TNumEdit {
  Q_OBJECT
 public:
  explicit TFloatEdit(QWidget* parent = nullptr, bool withLargeView = true)
      : TNumEdit(parent, false, withLargeView) {}
};

class TIntEdit : public TNumEdit {
  Q_OBJECT
 public:
  explicit TIntEdit(QWidget* parent = nullptr, bool withLargeView = true)
      : TNumEdit(parent, true, withLargeView) {}
};

// The enlarged read-out of a read-only editor: a tool window whose number fills it, its digits
// grouped in threes.
class TNumEditLargeView : public QWidget {
  Q_OBJECT
 public:
  explicit TNumEditLargeView(TNumEdit* editor);
  // The font size the number is drawn in at the current size.
  int NumberFontSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString ShownText() const;
  TNumEdit* FEditor;
};

}  // namespace vsk
