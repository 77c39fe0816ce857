#pragma once
// The drag frames of actions and choices (DragFrame.h): a button, a check box, three named check
// boxes, a drop-down list (or a read-only label of its choice), a group of radio buttons, and
// the script control with run and abort buttons and a "Reload" box. All but the three boxes are
// operated by a game-pad button: it presses, toggles or advances them. The check frame and the
// script frame tell the owner of a toggle 25 ms after every copy has followed, once.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/widgets/gui/DragFrame.h"

namespace vsk {

class TDragButtonFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragButtonFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragButtonFrame(parent); }
  // Caption and enabled state of the button.
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitClick; }
  // Presses the button.
  void Perform_dfitClick() override;

  // The button was pressed; the sender is the pressed button (a copy's when pressed there).
  const TNotifyEvent& OnButtonClick() const { return FOnButtonClick; }
  void SetOnButtonClick(TNotifyEvent e) { FOnButtonClick = std::move(e); }
  bool ButtonEnabled() const;
  // On a copy the main frame's; on a main frame its own and every copy's.
  void SetButtonEnabled(bool value);

  // The owner sets the caption here ("Action" until then).
  QPushButton* Button1() const { return FButton1; }
  void Button1Click(QObject* sender);

 private:
  QPushButton* FButton1;
  TNotifyEvent FOnButtonClick;
};

class TDragCheckFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragCheckFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragCheckFrame(parent); }
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitClick; }
  // Toggles the box, as a click would.
  void Perform_dfitClick() override;

  bool IsChecked() const;
  // Sets the box here and on the copies; on a main frame nothing is reported, on a copy the main
  // frame follows and reports.
  void SetIsChecked(bool value);

  QCheckBox* CheckBox() const { return FCheckBox; }
  QTimer* EventTimer() const { return FEventTimer; }
  void CheckBoxClick();
  void EventTimerTimer();

 private:
  QCheckBox* FCheckBox;
  QTimer* FEventTimer;
};

class TDrag3CheckFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDrag3CheckFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDrag3CheckFrame(parent); }
  // The three captions and states.
  void Assign(const TDragFrame* src) override;

  // Box 0, 1 or 2; false outside.
  bool IsChecked(int32_t idx) const;
  // Sets box idx here and on the copies; a change of a main frame's box is reported at once.
  void SetIsChecked(int32_t idx, bool value);
  // The caption of box idx ("AA", "BB", "AB" until named); set on this frame only.
  QString CheckName(int32_t idx) const;
  void SetCheckNames(int32_t idx, const QString& value);

  QCheckBox* CheckBoxN(int32_t idx) const { return idx >= 0 && idx < 3 ? FCheckBoxes[idx] : nullptr; }
  void CheckBoxClick(int32_t idx);

 private:
  std::array<QCheckBox*, 3> FCheckBoxes;
};

class TDragComboFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragComboFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragComboFrame(parent); }
  // Entries, selection and read-only state.
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitClick; }
  // Selects the next entry (from none to the first, from the last to the first) and reports
  // it; nothing for an empty list.
  void Perform_dfitClick() override;

  int32_t ItemIndex() const;
  // Selects from code, here and on copies whose list is not open; reports nothing.
  void SetItemIndex(int32_t value);
  bool ReadOnly() const { return FReadOnly; }
  // Shows the label of the choice instead of the list, here and on the copies.
  void SetReadOnly(bool value);
  // Gives the copies the main frame's entries and selection: call it after filling ComboBox.
  void ItemStringsChanged();

  QComboBox* ComboBox() const { return FComboBox; }
  QLabel* ComboLabel() const { return FComboLabel; }
  // The user chose an entry.
  void ComboBoxClick();

 protected:
  void LayoutValuePanel() override;

 private:
  bool ListOpen() const;
  QString EntryText(int32_t idx) const;

  QComboBox* FComboBox;
  QLabel* FComboLabel;
  bool FReadOnly = false;
};

class TDragRadioGroupFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragRadioGroupFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragRadioGroupFrame(parent); }
  // Entries per line, items and selection.
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitClick; }
  // Checks the button after the last checked one (the first after the last or when none is);
  // nothing without buttons.
  void Perform_dfitClick() override;

  // The captions; owners fill them, set EntriesPerLine, call CreateRadioBoxes and SetItemIndex.
  const QStringList& Items() const { return FItems; }
  void SetItems(const QStringList& items) { FItems = items; }
  int32_t ItemIndex() const;
  // Checks button `value` (nothing outside the buttons) and passes it to the copies; a changed
  // selection of a main frame is reported.
  void SetItemIndex(int32_t value);
  int32_t EntriesPerLine() const { return FEntriesPerLine; }
  // 1 for a value below 1; here and on the copies; the buttons move at the next layout.
  void SetEntriesPerLine(int32_t value);
  // Makes one button per item and lays them out in rows of EntriesPerLine.
  void CreateRadioBoxes();

  const std::vector<QRadioButton*>& RadioBoxList() const { return FRadioBoxList; }
  void RadioClick(QObject* sender);

 protected:
  void LayoutValuePanel() override;

 private:
  void LayOut(int rowHeight);

  QStringList FItems;
  int32_t FEntriesPerLine = 3;
  std::vector<QRadioButton*> FRadioBoxList;
  bool FLayingOut = false;
};

class TDragPyButtonFrame : public TDragFrame {
  Q_OBJECT
 public:
  explicit TDragPyButtonFrame(QWidget* parent = nullptr);
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TDragPyButtonFrame(parent); }
  // Captions and enabled states of both buttons, the box's state and caption.
  void Assign(const TDragFrame* src) override;
  TDragFrameInteractionType GetInteractionType() const override { return dfitClick; }
  // Presses the run button.
  void Perform_dfitClick() override;

  // Run and abort pressed (sender: the pressed button); the box toggled (sender: the timer,
  // 25 ms after every copy has followed). The frame reports no content change.
  void SetOnButton1Click(TNotifyEvent e) { FOnButton1Click = std::move(e); }
  void SetOnButton2Click(TNotifyEvent e) { FOnButton2Click = std::move(e); }
  void SetOnCheckBox1Click(TNotifyEvent e) { FOnCheckBox1Click = std::move(e); }
  bool CheckBox1IsChecked() const;
  void SetCheckBox1IsChecked(bool value);
  bool Button1Enabled() const;
  void SetButton1Enabled(bool value);

  QPushButton* Button1() const { return FButton1; }
  QPushButton* Button2() const { return FButton2; }
  QCheckBox* CheckBox1() const { return FCheckBox1; }
  QTimer* EventTimer() const { return FEventTimer; }
  void Button1Click(QObject* sender);
  void Button2Click(QObject* sender);
  void CheckBox1Click();
  void EventTimerTimer();

 protected:
  void LayoutValuePanel() override;

 private:
  QPushButton* FButton1;
  QPushButton* FButton2;
  QCheckBox* FCheckBox1;
  QTimer* FEventTimer;
  TNotifyEvent FOnButton1Click;
  TNotifyEvent FOnButton2Click;
  TNotifyEvent FOnCheckBox1Click;
};

}  // namespace vsk
