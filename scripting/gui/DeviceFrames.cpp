/*
 * Builds the side bar widgets that show and edit script device parameters. A device list asks
 * TSidebarTab for a chooser, adds device panels to it, and fills each panel with field frames.
 * SetValueProps creates the edit control that fits a parameter's type, and SetValue then shows
 * values in it. User input goes the other way: it reaches Send and from there the OnSetValue
 * callback. The chooser ties the device names to the panels by position, so names and panels have
 * to be added in the same order.
 */
#include "scripting/gui/DeviceFrames.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/gui/ParamEdit.h"

namespace vsk {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A value divided by the order of magnitude, to single precision: 1 / 0.001f is 1000, not the
// 999.99995 that would show as 999.99.
double Scaled(double Value, float OoM) {
  // Seven significant digits with sign and exponent fit well within 32 characters. Writing and
  // reading back both follow the C locale's decimal sign, so they agree with each other.
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", Value / static_cast<double>(OoM));
  return std::strtod(text, nullptr);
}

// Enter in the text edit sends its text.
class TEnterFilter : public QObject {
 public:
  // The filter is a child of the object passed as Parent, so it is deleted together with the edit
  // it watches.
  TEnterFilter(QObject* Parent, std::function<void()> OnEnter) : QObject(Parent), FOnEnter(std::move(OnEnter)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) FOnEnter();
    }
    // The key is only observed: returning false lets the edit handle it as usual.
    return false;
  }

 private:
  std::function<void()> FOnEnter;
};
}  // namespace

// --- one parameter -----------------------------------------------------------------------------

TFieldFrame::TFieldFrame(QWidget* Owner) : QFrame(Owner) {
  resize(713, 41);
  setFixedHeight(41);
  auto* row = new QHBoxLayout(this);
  // The 2 pixels kept free at the bottom are where paintEvent draws the separating line.
  row->setContentsMargins(0, 0, 0, 2);
  row->setSpacing(0);
  lbl_Name = new QLabel(this);
  lbl_Name->setFixedWidth(140);
  lbl_Name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  pnl_Value = new QWidget(this);
  auto* value = new QHBoxLayout(pnl_Value);
  value->setContentsMargins(8, 8, 8, 8);
  lbl_Unit = new QLabel(this);
  row->addWidget(lbl_Name);
  row->addWidget(pnl_Value, 1);
  row->addWidget(lbl_Unit);
  setFrameShape(QFrame::NoFrame);
}

void TFieldFrame::paintEvent(QPaintEvent* Event) {
  QFrame::paintEvent(Event);
  QPainter p(this);
  p.fillRect(QRect(0, height() - 2, width(), 2), QColor(0xc0, 0xc0, 0xc0));  // the line along the bottom
}

// The tooltip shows the field name, so SetFieldName has to be called before this; AddFieldFrame
// keeps that order.
void TFieldFrame::SetDisplayName(const std::string& Value) {
  FDisplayName = Value;
  lbl_Name->setText(Q(Value));
  setToolTip(Q(FFieldName));
}

QWidget* TFieldFrame::Place(QWidget* Control) {
  pnl_Value->layout()->addWidget(Control);
  return Control;
}

// May be called again for the same frame: a control is created on first use of its type, and later
// calls only renew its limits, unit, entries and read-only state. SetValue, Send and the click
// handlers read the stored FValueProps, so it is replaced first.
void TFieldFrame::SetValueProps(const TValueProps& Value) {
  FValueProps = Value;
  // An order of magnitude of 0 counts as 1 here, since the limits below are divided by it.
  const float oom = Value.OoM != 0 ? Value.OoM : 1.0f;
  switch (Value.ValueType) {
    case vtfInt:
    case vtfFloat: {
      TParamEdit* edit;
      if (Value.ValueType == vtfInt) {
        if (FIntEdit == nullptr) FIntEdit = new TIntParamEdit(pnl_Value), Place(FIntEdit);
        edit = FIntEdit;
      } else {
        if (FFloatEdit == nullptr) FFloatEdit = new TFloatParamEdit(pnl_Value), Place(FFloatEdit);
        edit = FFloatEdit;
      }
      // A negative count is raised to 0 before the cast; -1 would otherwise become 4294967295
      // digits.
      edit->SetDigits(static_cast<uint32_t>(std::max(Value.Digits, 0)));
      edit->SetIncrement(Value.Increment);
      // The limits are given in the base unit and shown in the scaled one: a maximum of 0.5 with
      // an OoM of 0.001 becomes 500 in the edit.
      edit->SetMinValue(Scaled(Value.MinValue, oom));
      edit->SetMaxValue(Scaled(Value.MaxValue, oom));
      edit->SetUseMin(true);
      edit->SetUseMax(true);
      edit->SetParamUnit(Q(Value.VUnit));
      edit->SetUnitWidth(Value.VUnit.empty() ? 0 : 50);
      edit->SetReadOnly(Value.IsReadOnly);
      // The edit survives repeated calls, so the old connections are dropped first. Without this,
      // a second call would make one Enter send the value twice.
      QObject::disconnect(edit, &TParamEdit::OnApply, nullptr, nullptr);
      QObject::disconnect(edit, &TParamEdit::OnReturn, nullptr, nullptr);
      connect(edit, &TParamEdit::OnApply, this, [this] { OnApply(); });
      connect(edit, &TParamEdit::OnReturn, this, [this] { OnApply(); });
      break;
    }
    case vtfString:
      if (FStringEdit == nullptr) {
        FStringEdit = new QLineEdit(pnl_Value);
        Place(FStringEdit);
        // The lambda reads FValueProps when Enter is pressed, so a later change of the read-only
        // state takes effect without installing the filter again.
        FStringEdit->installEventFilter(new TEnterFilter(FStringEdit, [this] {
          if (!FValueProps.IsReadOnly) Send(FStringEdit->text().toStdString());
        }));
      }
      FStringEdit->setReadOnly(Value.IsReadOnly);
      break;
    case vtfBool:
      if (FBoolEdit == nullptr) {
        FBoolEdit = new QWidget(pnl_Value);
        auto* two = new QHBoxLayout(FBoolEdit);
        two->setContentsMargins(0, 0, 0, 0);
        FBoolGroup = new QButtonGroup(FBoolEdit);
        for (int i = 0; i < 2; ++i) {
          auto* b = new QRadioButton(i == 0 ? "False" : "True", FBoolEdit);
          // The button ids 0 and 1 are the values themselves: OnBoolClick sends the id, and
          // SetValue looks the button up by it.
          FBoolGroup->addButton(b, i);
          two->addWidget(b);
        }
        connect(FBoolGroup, &QButtonGroup::idClicked, this, [this](int id) { OnBoolClick(id); });
        Place(FBoolEdit);
      }
      FBoolEdit->setEnabled(!Value.IsReadOnly);
      break;
    case vtfIndex:
      if (FIndexEdit == nullptr) {
        FIndexEdit = new QComboBox(pnl_Value);
        Place(FIndexEdit);
        // QComboBox emits activated only for a choice of the user, so refilling the list or
        // setting the index in SetValue sends nothing back.
        connect(FIndexEdit, &QComboBox::activated, this, [this](int i) { OnIndexChange(i); });
      }
      // The entries are rebuilt on each call, which loses the selected one; SetValue has to follow
      // to show the device's value again.
      FIndexEdit->clear();
      if (Value.HasArray)
        for (const std::string& v : Value.ArrayValues) FIndexEdit->addItem(Q(v));
      FIndexEdit->setEnabled(!Value.IsReadOnly);
      break;
  }
}

// Shows a value coming from the device in the control of the current type, and colours the name
// black when it is up to date or red when it is not. A control that does not exist yet is skipped,
// but the colour is still set.
void TFieldFrame::SetValue(const TScriptValue& AValue, bool IsUpToDate) {
  const float oom = FValueProps.OoM != 0 ? FValueProps.OoM : 1.0f;
  switch (FValueProps.ValueType) {
    case vtfInt:
      if (FIntEdit != nullptr) {
        const double v = static_cast<double>(ScriptValueAsInt(AValue));
        if (FIntEdit->Value() != v) FIntEdit->SetValue(v);
      }
      break;
    case vtfFloat:
      // A text is not converted for a float field: the edit keeps its number and only the label
      // colour changes. A number is divided by the order of magnitude, so 0.0025 with an OoM of
      // 0.001 shows as 2.5.
      if (FFloatEdit != nullptr && !std::holds_alternative<std::string>(AValue))
        FFloatEdit->SetValue(Scaled(static_cast<float>(ScriptValueAsDouble(AValue)), oom));
      break;
    case vtfString:
      if (FStringEdit != nullptr) FStringEdit->setText(Q(ScriptValueAsText(AValue)));
      break;
    case vtfBool:
      if (FBoolGroup != nullptr) {
        // Setting the group's button must not send the value back.
        FBlockBoolEvent = true;
        const int id = ScriptValueAsBool(AValue) ? 1 : 0;
        // With no button checked yet, checkedId() is -1, so the first value checks a button
        // whether it is true or false.
        if (FBoolGroup->checkedId() != id) FBoolGroup->button(id)->setChecked(true);
        FBlockBoolEvent = false;
      }
      break;
    case vtfIndex:
      if (FValueProps.HasArray && FIndexEdit != nullptr) {
        const int i = static_cast<int>(ScriptValueAsInt(AValue));
        if (FIndexEdit->currentIndex() != i) FIndexEdit->setCurrentIndex(i);
      }
      break;
    default:
      // An unknown type leaves the label colour alone too.
      return;
  }
  QPalette p = lbl_Name->palette();
  p.setColor(QPalette::WindowText, IsUpToDate ? Qt::black : Qt::red);
  lbl_Name->setPalette(p);
}

// User input of each type passes through here, so this one test keeps read-only fields and frames
// without a callback from sending.
void TFieldFrame::Send(const TScriptValue& Value) {
  if (FValueProps.IsReadOnly || !OnSetValue) return;
  OnSetValue(Value);
}

void TFieldFrame::OnApply() {
  if (FValueProps.ValueType == vtfInt && FIntEdit != nullptr) {
    Send(FIntEdit->Value());
  } else if (FValueProps.ValueType == vtfFloat && FFloatEdit != nullptr) {
    // Undoes the scaling of SetValue: 2.5 in the edit with an OoM of 0.001 is sent as 0.0025,
    // rounded to single precision before it is widened again.
    Send(static_cast<double>(static_cast<float>(FFloatEdit->Value() * FValueProps.OoM)));
  }
}

void TFieldFrame::OnBoolClick(int Index) {
  // A bool is sent as the integer 0 or 1, not as a bool.
  if (!FBlockBoolEvent) Send(static_cast<int64_t>(Index));
}

void TFieldFrame::OnIndexChange(int Index) {
  // What is sent is the entry's position in ArrayValues, not its text.
  if (FValueProps.HasArray) Send(static_cast<int64_t>(Index));
}

// --- one device --------------------------------------------------------------------------------

TDeviceFrame::TDeviceFrame(QWidget* Owner) : QFrame(Owner) {
  resize(310, 82);
  setFrameShape(QFrame::Box);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  pnl_Title = new QWidget(this);
  pnl_Title->setFixedHeight(24);
  pnl_Title->setAutoFillBackground(true);
  QPalette pal = pnl_Title->palette();
  pal.setColor(QPalette::Window, QColor(0x2d, 0x4e, 0x6e));
  pal.setColor(QPalette::WindowText, Qt::white);
  pnl_Title->setPalette(pal);
  auto* title = new QHBoxLayout(pnl_Title);
  title->setContentsMargins(2, 0, 2, 0);
  // The two arrows also hold the panel's state: a hidden img_Col means expanded. IsExpanded,
  // imgClick and mousePressEvent all read it from there, so the arrows must not be shown or hidden
  // for any other reason.
  img_Col = new QLabel("\u25B8", pnl_Title);
  img_Exp = new QLabel("\u25BE", pnl_Title);
  for (QLabel* img : {img_Col, img_Exp}) {
    img->setFixedSize(20, 16);
    img->setCursor(Qt::PointingHandCursor);
    title->addWidget(img);
  }
  img_Exp->hide();
  lbl_Title = new QLabel(pnl_Title);
  title->addWidget(lbl_Title, 1);
  pnl_Body = new QWidget(this);
  FBodyLayout = new QVBoxLayout(pnl_Body);
  FBodyLayout->setContentsMargins(0, 0, 0, 0);
  FBodyLayout->setSpacing(0);
  column->addWidget(pnl_Title);
  column->addWidget(pnl_Body);
  // The panel stays hidden until ShowFrame is called, so fields can be added to it first.
  hide();
}

// The new frame belongs to pnl_Body; the returned pointer is only for setting values and
// properties later.
TFieldFrameView* TDeviceFrame::AddFieldFrame(const std::string& ComponentName, const std::string& FieldName,
                                             const std::string& DisplayName, const TValueProps& Props,
                                             TOnSetValue OnSetValue) {
  auto* f = new TFieldFrame(pnl_Body);
  f->setObjectName(Q(ComponentName));
  // The field name goes first because SetDisplayName copies it into the tooltip.
  f->SetFieldName(FieldName);
  f->SetDisplayName(DisplayName);
  f->SetValueProps(Props);
  f->OnSetValue = std::move(OnSetValue);
  FBodyLayout->addWidget(f);
  // Only the sum is kept here; the panel takes its new height at the next Collapse, Expande or
  // click. Three fields of 41 pixels add up to 123.
  FBodyHeight += f->height();
  return f;
}

// Hidden, not visible: the frame itself may not be shown yet.
bool TDeviceFrame::IsExpanded() const { return img_Col->isHidden(); }

// Toggles the panel: a visible img_Col means it is collapsed now and will be expanded.
void TDeviceFrame::imgClick() {
  const bool expand = !img_Col->isHidden();
  pnl_Body->setVisible(expand);
  img_Col->setVisible(!expand);
  img_Exp->setVisible(expand);
  // The height is fixed by sum, not left to the layout: 24 for the title plus 2 for the column's
  // margins gives 26 collapsed, and 149 expanded with three fields.
  setFixedHeight(pnl_Title->height() + 2 + (expand ? FBodyHeight : 0));
  if (expand) pnl_Body->setFocus();
}

// Puts the arrow into the opposite state first, so that the toggle in imgClick ends up collapsed
// whatever the state was before. Expande does the same the other way round.
void TDeviceFrame::Collapse() {
  img_Col->hide();
  imgClick();
}

void TDeviceFrame::Expande() {
  img_Col->show();
  imgClick();
}

void TDeviceFrame::mousePressEvent(QMouseEvent* Event) {
  // The arrows' geometry is relative to the title bar while the event position is relative to the
  // whole frame, hence the mapping.
  const QPoint p = pnl_Title->mapFrom(this, Event->position().toPoint());
  // Only the arrow now shown reacts; the rest of the title bar does not toggle the panel.
  const QLabel* img = img_Col->isHidden() ? img_Exp : img_Col;
  if (img->geometry().contains(p)) imgClick();
}

void TDeviceFrame::SetDisplayName(const std::string& Value) {
  FDisplayName = Value;
  lbl_Title->setText(Q(Value));
  pnl_Title->setToolTip(Q(FDeviceName));
}

// --- the chooser -------------------------------------------------------------------------------

TMultiDevicesFrame::TMultiDevicesFrame(QWidget* Owner) : QFrame(Owner) {
  resize(349, 480);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setEditable(false);
  ComboBox1->setPlaceholderText("Select device ...");
  sbx_Devices = new QScrollArea(this);
  sbx_Devices->setWidgetResizable(true);
  auto* inner = new QWidget;
  FStack = new QVBoxLayout(inner);
  FStack->setContentsMargins(0, 0, 0, 0);
  FStack->setSpacing(2);
  // The stretch at the end takes up spare height, so the panels stay at the top instead of
  // spreading out.
  FStack->addStretch(1);
  sbx_Devices->setWidget(inner);
  column->addWidget(ComboBox1);
  column->addWidget(sbx_Devices, 1);
  // This fires for a user's choice only, also when the same entry is picked again, so a panel that
  // was collapsed by its arrow can be opened again here. SelectFirstDevice changes the entry
  // without expanding anything.
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
}

TDeviceFrameView* TMultiDevicesFrame::AddDeviceFrame(const std::string& ComponentName, const std::string& DeviceName,
                                                     const std::string& DisplayName) {
  auto* d = new TDeviceFrame(sbx_Devices->widget());
  d->setObjectName(Q(ComponentName));
  d->SetDeviceName(DeviceName);
  d->SetDisplayName(DisplayName);
  // Inserted before the closing stretch: with two panels the layout holds three items and the new
  // panel goes to position 2.
  FStack->insertWidget(FStack->count() - 1, d);
  FFrames.push_back(d);
  return d;
}

void TMultiDevicesFrame::AddDeviceName(const std::string& Name) { ComboBox1->addItem(Q(Name)); }

void TMultiDevicesFrame::SelectFirstDevice() {
  if (ComboBox1->count() > 0) ComboBox1->setCurrentIndex(0);
}

// Expands the chosen panel and collapses the others. The entry's index is used directly as the
// index in FFrames; an entry without a panel changes nothing.
void TMultiDevicesFrame::ComboBox1Change() {
  const int i = ComboBox1->currentIndex();
  if (i < 0 || i >= static_cast<int>(FFrames.size())) return;
  for (int k = 0; k < static_cast<int>(FFrames.size()); ++k) {
    // Panels already in the wanted state are skipped, so they are not resized and do not take the
    // focus again.
    if (k == i && !FFrames[static_cast<size_t>(k)]->IsExpanded())
      FFrames[static_cast<size_t>(k)]->Expande();
    else if (k != i && FFrames[static_cast<size_t>(k)]->IsExpanded())
      FFrames[static_cast<size_t>(k)]->Collapse();
  }
}

TMultiDevicesFrameView* TSidebarTab::CreateMultiDevicesFrame(const std::string& ComponentName) {
  FFrame = new TMultiDevicesFrame(FTab);
  FFrame->setObjectName(Q(ComponentName));
  // A layout constructed on a widget installs itself there, so this happens once per tab and later
  // calls reuse it.
  if (FTab->layout() == nullptr) new QVBoxLayout(FTab);
  FTab->layout()->setContentsMargins(0, 0, 0, 0);
  FTab->layout()->addWidget(FFrame);
  return FFrame;
}

}  // namespace vsk
