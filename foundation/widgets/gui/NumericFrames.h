#pragma once
// The drag frames of numbers (DragFrame.h), each holding a parameter edit box with unit, limits
// and arrow steps: an integer setting, a floating-point setting with an apply event (Return, an
// arrow step, the game pad's step), and a floating-point setting that may instead be found
// automatically ("Auto": the edit gives way to a label with the value the owner sets). All three
// are stepped by the game pad's hat switch. Which properties reach the copies:
//
//   property                         integer frame    float frame      scaling frame
//   Value (get: main frame's)        own + copies     own + copies     own, label + copies
//   UseAuto (get: main frame's)      -                -                own + copies
//   ValueUnit, Digits, Increment     own (unit only)  own + copies     own
//   Min, Max, UseMin, UseMax         own              own + copies     own + copies

#include <QCheckBox>
#include <QLabel>

#include <cstdint>

#include "foundation/gui/ParamEdit.h"
#include "foundation/widgets/gui/DragFrame.h"

namespace vsk {

// Places a control of a frame's value area across the area's width from `left` to `right` from
// its right edge, with margins of 5 pixels above and below (a control of fixed height is centred
// between them).
void FillValueArea(QWidget* control, int left = 0, int right = 0);

class TDragIntEditFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragIntEditFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragIntEditFrame(parent); }
  // Unit, value, limits and the violation handler of another integer frame (not its increment).
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitStep; }
  // Adds delta steps of the increment (1); no apply event follows.
  void Perform_dfitStep(int32_t delta) override;

  int32_t Value() const;
  void SetValue(int32_t value);
  QString ValueUnit() const { return FValueEdit->ParamUnit(); }
  void SetValueUnit(const QString& unit) { FValueEdit->SetParamUnit(unit); }
  int32_t Min() const;
  int32_t Max() const;
  void SetMin(int32_t value) { FValueEdit->SetMinValue(value); }
  void SetMax(int32_t value) { FValueEdit->SetMaxValue(value); }
  bool UseMin() const { return FValueEdit->UseMin(); }
  bool UseMax() const { return FValueEdit->UseMax(); }
  void SetUseMin(bool use) { FValueEdit->SetUseMin(use); }
  void SetUseMax(bool use) { FValueEdit->SetUseMax(use); }
  // A typed value beyond an active limit; the sender is the edit box.
  const TNotifyEvent& OnMinMaxViolation() const { return FOnMinMaxViolation; }
  void SetOnMinMaxViolation(TNotifyEvent e) { FOnMinMaxViolation = std::move(e); }
  // Return, an arrow step or the release of the arrow buttons; the sender is the main frame.
  const TNotifyEvent& OnApply() const { return FOnApply; }
  void SetOnApply(TNotifyEvent e) { FOnApply = std::move(e); }

  TIntParamEdit* ValueEdit() const { return FValueEdit; }
  void ValueEditChange(QObject* sender, double value);
  void ValueApply(QObject* sender);

 protected:
  void LayoutValuePanel() override { FillValueArea(FValueEdit); }

 private:
  TIntParamEdit* FValueEdit;
  TNotifyEvent FOnMinMaxViolation;
  TNotifyEvent FOnApply;
};

class TDragFloatEditFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragFloatEditFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragFloatEditFrame(parent); }
  // Value, limits, digits, unit and increment of another float frame.
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitStep; }
  // Adds delta steps of the increment and applies (the owner's OnApply follows every step).
  void Perform_dfitStep(int32_t delta) override;

  double Value() const;
  void SetValue(double value);
  QString ValueUnit() const { return FValueEdit->ParamUnit(); }
  void SetValueUnit(const QString& unit);
  int32_t Digits() const { return static_cast<int32_t>(FValueEdit->Digits()); }
  void SetDigits(int32_t digits);
  double Min() const { return FValueEdit->MinValue(); }
  double Max() const { return FValueEdit->MaxValue(); }
  void SetMin(double value);
  void SetMax(double value);
  bool UseMin() const { return FValueEdit->UseMin(); }
  bool UseMax() const { return FValueEdit->UseMax(); }
  void SetUseMin(bool use);
  void SetUseMax(bool use);
  double Increment() const { return FValueEdit->Increment(); }
  void SetIncrement(double increment);
  const TNotifyEvent& OnApply() const { return FOnApply; }
  void SetOnApply(TNotifyEvent e) { FOnApply = std::move(e); }

  TFloatParamEdit* ValueEdit() const { return FValueEdit; }
  void ValueEditChange(QObject* sender, double value);
  void ValueApply(QObject* sender);

 protected:
  void LayoutValuePanel() override { FillValueArea(FValueEdit); }

 private:
  // Applies `set` to this frame's edit and to the edit of every float copy.
  template <class F>
  void SetEdits(F set);

  TFloatParamEdit* FValueEdit;
  TNotifyEvent FOnApply;
};

class TDragScalingFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragScalingFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragScalingFrame(parent); }
  // "Auto", value, unit, digits, increment and label text of another scaling frame (not its
  // limits).
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitStep; }
  // Leaves automatic mode everywhere, then adds delta steps of the increment.
  void Perform_dfitStep(int32_t delta) override;

  bool UseAuto() const;
  // Sets "Auto" here and on the copies; a change of state is reported.
  void SetIsAuto(bool value);
  double Value() const;
  // The edit (clamped to its limits) and the label (the value as passed), here and on copies.
  void SetValue(double value);
  QString ValueUnit() const { return FNonAutoValue->ParamUnit(); }
  void SetValueUnit(const QString& unit) { FNonAutoValue->SetParamUnit(unit); }
  int32_t Digits() const { return static_cast<int32_t>(FNonAutoValue->Digits()); }
  void SetDigits(int32_t digits) { FNonAutoValue->SetDigits(static_cast<uint32_t>(std::max(0, digits))); }
  double Min() const { return FNonAutoValue->MinValue(); }
  double Max() const { return FNonAutoValue->MaxValue(); }
  void SetMin(double value);
  void SetMax(double value);
  bool UseMin() const { return FNonAutoValue->UseMin(); }
  bool UseMax() const { return FNonAutoValue->UseMax(); }
  void SetUseMin(bool use);
  void SetUseMax(bool use);
  double Increment() const { return FNonAutoValue->Increment(); }
  void SetIncrement(double increment) { FNonAutoValue->SetIncrement(increment); }

  // Shows or hides the "Auto" switch; without it the edit takes the whole value area.
  void SetAutoVisible(bool value);
  QCheckBox* AutoMode() const { return FAutoMode; }
  QLabel* ValueLabel() const { return FValueLabel; }
  TFloatParamEdit* NonAutoValue() const { return FNonAutoValue; }
  // The label's text for a value, in this frame's digits and unit.
  QString ValueText(double value) const;

  void AutoModeClick();
  void ValueEditChange(QObject* sender, double value);

 protected:
  void LayoutValuePanel() override;

 private:
  // The edit shows exactly when "Auto" is off, the label when it is on.
  void ShowMode();

  QCheckBox* FAutoMode;
  QLabel* FValueLabel;
  TFloatParamEdit* FNonAutoValue;
};

}  // namespace vsk
