/*
 * Declares widgets that also implement the view interfaces through which device lists drive them,
 * so a list can work without knowing the widget types. Calls go down from chooser to panel to
 * field, and user input comes back through each field's OnSetValue. Child widgets are held as
 * plain pointers because their Qt parents delete them.
 */
#pragma once
// The side bar's frames of the script device lists: one parameter with its label and edit
// control, a collapsible device panel that stacks them, and a device chooser above a scrolling
// stack of device panels.

#include <QFrame>
#include <QWidget>

#include "scripting/DVBaseClasses.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vsk {

class TIntParamEdit;
class TFloatParamEdit;

class TFieldFrame : public QFrame, public TFieldFrameView {
 public:
  explicit TFieldFrame(QWidget* Owner = nullptr);

  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& V) { FFieldName = V; }
  void SetDisplayName(const std::string& Value);
  const TValueProps& ValueProps() const { return FValueProps; }
  void SetValueProps(const TValueProps& Value) override;
  void SetValue(const TScriptValue& AValue, bool IsUpToDate) override;
  // Receives what the user enters, already scaled back to the base unit for float fields. When it
  // is empty, input is dropped.
  TOnSetValue OnSetValue;

  QLabel* lbl_Name;
  QLabel* lbl_Unit;
  QWidget* pnl_Value;
  // The edit controls stay null until SetValueProps first needs their type, so code reading them
  // has to test for null.
  TIntParamEdit* FIntEdit = nullptr;
  TFloatParamEdit* FFloatEdit = nullptr;
  QLineEdit* FStringEdit = nullptr;
  QWidget* FBoolEdit = nullptr;  // the two radio buttons "False" and "True"
  QButtonGroup* FBoolGroup = nullptr;
  QComboBox* FIndexEdit = nullptr;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  void Send(const TScriptValue& Value);
  void OnApply();
  void OnBoolClick(int Index);
  void OnIndexChange(int Index);
  QWidget* Place(QWidget* Control);

  std::string FFieldName, FDisplayName;
  TValueProps FValueProps;
  // True while SetValue checks a radio button, so that OnBoolClick does not send a device's own
  // value back to it.
  bool FBlockBoolEvent = false;
};

class TDeviceFrame : public QFrame, public TDeviceFrameView {
 public:
  explicit TDeviceFrame(QWidget* Owner = nullptr);

  TFieldFrameView* AddFieldFrame(const std::string& ComponentName, const std::string& FieldName,
                                 const std::string& DisplayName, const TValueProps& Props,
                                 TOnSetValue OnSetValue) override;
  void Collapse() override;
  void Expande();
  void ShowFrame() override { show(); }
  void imgClick();
  // Reads the state from the arrows, so it is also right while the panel or its window is hidden.
  bool IsExpanded() const;
  void SetDisplayName(const std::string& Value);
  const std::string& DeviceName() const { return FDeviceName; }
  void SetDeviceName(const std::string& V) { FDeviceName = V; }
  QWidget* FieldFrameParent() const { return pnl_Body; }

  QWidget* pnl_Title;
  QLabel* lbl_Title;
  QLabel* img_Col;
  QLabel* img_Exp;
  QWidget* pnl_Body;

 protected:
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  QVBoxLayout* FBodyLayout;
  std::string FDeviceName, FDisplayName;
  // Sum of the heights of the added fields, used for the expanded height. It only grows, as there
  // is no call for removing a field.
  int32_t FBodyHeight = 0;
};

class TMultiDevicesFrame : public QFrame, public TMultiDevicesFrameView {
 public:
  explicit TMultiDevicesFrame(QWidget* Owner = nullptr);

  TDeviceFrameView* AddDeviceFrame(const std::string& ComponentName, const std::string& DeviceName,
                                   const std::string& DisplayName) override;
  void AddDeviceName(const std::string& Name) override;
  void SelectFirstDevice() override;
  void ComboBox1Change();
  const std::vector<TDeviceFrame*>& DeviceFrames() const { return FFrames; }

  QComboBox* ComboBox1;
  QScrollArea* sbx_Devices;

 private:
  QVBoxLayout* FStack;
  // In the order of adding, which has to match the names in ComboBox1. The panels belong to the
  // scroll area's inner widget, not to this vector.
  std::vector<TDeviceFrame*> FFrames;
};

// A side-bar tab that a device list fills with its chooser frame.
class TSidebarTab : public TFrameParent {
 public:
  explicit TSidebarTab(QWidget* Tab) : FTab(Tab) {}
  TMultiDevicesFrameView* CreateMultiDevicesFrame(const std::string& ComponentName) override;
  TMultiDevicesFrame* Frame() const { return FFrame; }

 private:
  QWidget* FTab;
  // The chooser made last, or null before the first call; the tab widget owns it.
  TMultiDevicesFrame* FFrame = nullptr;
};

}  // namespace vsk
