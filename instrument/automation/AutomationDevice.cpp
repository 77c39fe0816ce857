#include "instrument/automation/AutomationDevice.h"

#include <QImage>
#include <QPainter>
#include <QString>
#include <QTimer>

#include "foundation/DVDCImport.h"
#include "foundation/XMLHelper.h"
#include "instrument/automation/Transactions.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/model/BDPainting.h"
#include "instrument/model/Container.h"
#include "instrument/model/DVDCDeviceList.h"
#include "platform/Text.h"

namespace vsk {
namespace {

constexpr TColor kErrorBoxColor = 0x0000FF;  // red

std::string ErrorTextOf(int32_t code) {
  std::string text;
  DVDC_GetErrorText(code, text);
  return text;
}

bool BoolValueOf(const TField& field) {
  return std::get<bool>(ConvertFieldValue(field.Value(), vtBool, false));
}

}  // namespace

TAutomationDevice::TAutomationDevice(const TBDCreateArgs& Args) : TDevice(Args) {
  FHasError = true;
  FPaintTimer = std::make_unique<QTimer>();
  FPaintTimer->setInterval(static_cast<int>(kPaintInterval));
  QObject::connect(FPaintTimer.get(), &QTimer::timeout, [this] { OnPaintTimer(); });
}

TAutomationDevice::~TAutomationDevice() {
  FFieldDialog.reset();
  FPaintTimer.reset();
  // The registry outlives the tree: its entry must not keep this device.
  if (TDVDCDeviceEntry* entry = GDVDCDeviceList.GetDeviceByName(FBoundName))
    entry->RemoveAutomationDevice(this);
}

void TAutomationDevice::LoadAttributes(pugi::xml_node xn) {
  TDevice::LoadAttributes(xn);
  FHasError = true;
  FErrorString.clear();
  FLastPaintEvent = 0;
  const pugi::xml_attribute name = xn.attribute("DBDeviceName");
  if (!name) {
    FErrorString = kErrNoDevice;
    return;
  }
  FConfiguredName = name.value();
  FHasConfiguredName = true;
  TDVDCDeviceEntry* entry = GDVDCDeviceList.GetDeviceByName(FConfiguredName);
  if (entry == nullptr) {
    FErrorString = kErrUnknownDevice;
    return;
  }
  FDescriptor = entry->Descriptor();
  SetStatus(GetDeviceStatus());
  FIsFake = entry->IsFake();
  entry->SetAutomationDevice(this);
  FBoundName = entry->Name();
  SetErrorFromDescriptor();
  FPopupMenu = {{"Reinit", [this] { OnReinitClick(); }}};
}

void TAutomationDevice::SetErrorFromDescriptor() {
  FHasError = true;
  FErrorString.clear();
  switch (GetDeviceStatus()) {
    case dsOk:
      FHasError = false;
      break;
    case dsError:
      FErrorString = "DVDC\r\n Error (" + std::to_string(GetLastErrorCode()) + ")";
      break;
    case dsMissing:
      FErrorString = "DVDC\r\nDevice\r\nmissing";
      break;
    case dsInitRunning:
      FErrorString = "DVDC\r\nInit\r\nrunning";
      break;
    case dsInitOmitted:
      FErrorString = "DVDC\r\nInit\r\nomitted";
      break;
  }
}

void TAutomationDevice::SetConfigError(const char* Text) {
  FHasError = true;
  FErrorString = Text;
}

std::string TAutomationDevice::GetDBDeviceName() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->Name) : std::string();
}

std::string TAutomationDevice::GetDBDeviceLabel() const {
  return FDescriptor != nullptr ? DescriptorText(FDescriptor->Caption) : std::string();
}

TDeviceStatus TAutomationDevice::GetDeviceStatus() const {
  return FDescriptor != nullptr ? FDescriptor->DeviceStatus : dsMissing;
}

int32_t TAutomationDevice::GetLastErrorCode() const {
  return FDescriptor != nullptr ? FDescriptor->LastErrorCode : 0;
}

bool TAutomationDevice::HasDBDeviceName(const char* Name) const {
  if (FDescriptor == nullptr || Name == nullptr) return false;
  const char(&own)[256] = FDescriptor->Name;
  for (size_t i = 0; i < sizeof own; ++i) {
    if (Name[i] != own[i]) return false;
    if (own[i] == '\0') return true;
  }
  return Name[sizeof own] == '\0';
}

TDVDCDeviceEntry* TAutomationDevice::RegistryEntry() const {
  return FDescriptor != nullptr ? GDVDCDeviceList.GetDeviceByName(GetDBDeviceName()) : nullptr;
}

void TAutomationDevice::SetHighlight(bool Value) {
  FIsHighlight = Value;
}

void TAutomationDevice::LeftMouseDown(TPoint ClickPnt) {
  TDevice::LeftMouseDown(ClickPnt);
  TField* main = GetMainField(0);
  if (main != nullptr && main->ValueType() == vtBool && !main->IsReadOnly())
    main->SetValue(!BoolValueOf(*main), 0);
}

void TAutomationDevice::LeftMouseUp() {
  TDevice::LeftMouseUp();
}

void TAutomationDevice::RightMouseDown(TPoint ClickPnt) {
  TDevice::RightMouseDown(ClickPnt);
  if (!FPopupMenu.empty())
    if (TAutomationUI* ui = AutomationUI()) ui->PopupMenu(*this, ClickPnt);
}

void TAutomationDevice::MouseMove(int32_t, int32_t, int32_t, int32_t) {}

void TAutomationDevice::DrawErrorBox(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  if (w <= 0 || h <= 0) return;
  QImage box(w, h, QImage::Format_RGB32);
  box.fill(ToQColor(kErrorBoxColor));
  {
    QPainter painter(&box);
    painter.setFont(DiagramFont());
    painter.setPen(Qt::white);
    const QString lines =
        QString::fromStdString(FErrorString).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    painter.drawText(QRect(2, 4, w - 2, h - 4), Qt::AlignLeft | Qt::AlignTop, lines);
  }
  ACanvas.drawImage(ToQRect(BoundsAt(xOff, yOff)), box);
}

void TAutomationDevice::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (FHasError) {
    DrawErrorBox(ACanvas, xOff, yOff);
    return;
  }
  const TField* main = GetMainField(0);
  if (FIconList.empty() || main == nullptr) return;
  const QRect place = ToQRect(BoundsAt(xOff, yOff));
  switch (main->ValueType()) {
    case vtInt:
    case vtFloat:
      ACanvas.drawImage(place, FIconList.front());
      break;
    case vtBool:
      if (FIconList.size() >= 2) ACanvas.drawImage(place, FIconList[BoolValueOf(*main) ? 1 : 0]);
      break;
    case vtString:
      break;
  }
}

pugi::xml_node TAutomationDevice::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = TDevice::PutToXML(xn);
  // A device the library does not know keeps the name it was configured with.
  if (FDescriptor != nullptr)
    SetAttribute(node, "DBDeviceName", GetDBDeviceName());
  else if (FHasConfiguredName)
    SetAttribute(node, "DBDeviceName", FConfiguredName);
  return node;
}

void TAutomationDevice::PutValuesToXML(pugi::xml_node xDev) {
  SetAttribute(xDev, "Name", GetName());
  SetAttribute(xDev, "DBDeviceName", GetDBDeviceName());
  for (const auto& child : FChildList) {
    auto* field = dynamic_cast<TAutomationField*>(child.get());
    if (field == nullptr || field->IsArray()) continue;
    field->PutValueToXML(xDev.append_child("Field"));
  }
}

void TAutomationDevice::AdjustFieldDialogWidth(QWidget*) {}

void TAutomationDevice::ShowFieldDialog() {
  if (FFieldDialog != nullptr) {
    FFieldDialog->BringToFront();
    return;
  }
  if (FieldCount() == 0 || dynamic_cast<TContainer*>(GetParent()) == nullptr || FHasError) return;
  if (TAutomationUI* ui = AutomationUI()) FFieldDialog = ui->CreateFieldDialog(*this);
}

void TAutomationDevice::OnClose() {
  FFieldDialog.reset();
}

void TAutomationDevice::PaintForMessage() {
  const auto now = static_cast<uint32_t>(AutomationWait().TickCount());
  if (now - FLastPaintEvent >= kPaintInterval) {
    FLastPaintEvent = now;
    DoPaint();
  } else if (!FPaintTimer->isActive()) {
    // Started once: a burst of messages must not keep postponing the repaint.
    FPaintTimer->start();
  }
}

void TAutomationDevice::OnPaintTimer() {
  FPaintTimer->stop();
  DoPaint();
}

void TAutomationDevice::OnReinitClick() {
  TDVDCDeviceEntry* entry = RegistryEntry();
  if (entry == nullptr) {
    ShowAutomationMessage("No DVDC device assigned to " + GetName() + " (" + GetDBDeviceName() + ")");
    return;
  }
  const TDeviceStatus status = GetDeviceStatus();
  if ((status != dsOk && status != dsInitOmitted) || FErrorString == kErrNoField ||
      FErrorString == kErrUnknownField || FErrorString == kErrFieldMissing) {
    ShowAutomationMessage("Device can not be reinitialized");
    return;
  }
  const int32_t index = entry->LibraryIndex();
  const std::string name = GetDBDeviceName();
  const auto initFailed = [&](int32_t result) {
    ShowAutomationMessage("Error starting InitDevice for Device " + name +
                          " Message: " + ErrorTextOf(result));
  };
  if (status == dsOk) {
    TFieldValueList values;
    for (const auto& field : entry->DVDCFieldList())
      if (field->AutomationField() != nullptr) values.Add(field->AutomationField());
    values.GetAllFieldValues();
    if (const int32_t result = DVDC_InitDevice(index); result != 0) {
      initFailed(result);
      return;
    }
    values.SetAllFieldValues();
    ShowAutomationMessage("Reinit for " + GetName() + " (" + name + ") done.");
    return;
  }
  if (const int32_t result = DVDC_InitDevice(index); result != 0) {
    initFailed(result);
    return;
  }
  PDeviceDescriptor descriptor = nullptr;
  if (DVDC_GetDeviceDescription(index, descriptor) != 0 || descriptor == nullptr) return;
  entry->SetDescriptor(descriptor);
  for (int32_t i = 0; i < entry->AutomationDeviceCount(); ++i) {
    TAutomationDevice* device = entry->GetAutomationDevice(i);
    device->FDescriptor = descriptor;
    device->SetStatus(device->GetDeviceStatus());
    device->SetErrorFromDescriptor();
    device->Finalize();
  }
  if (auto* top = dynamic_cast<TContainer*>(GetTopParent())) top->Reinit();
}

void TPositionDevice::Check() {
  FPosition = nullptr;
  if (FHasError) return;
  SetConfigError(kErrFieldMissing);
  if ((FPosition = FirstFieldOfClass<TPosition>()) != nullptr) {
    FHasError = false;
    FErrorString.clear();
  }
}

TPosition* TPositionDevice::GetPosition() {
  if (FPosition == nullptr) FPosition = FirstFieldOfClass<TPosition>();
  return FPosition;
}

std::string TPositionDevice::GetCurrentPositionString() {
  TPosition* position = GetPosition();
  TField* names = GetArrayField(position);
  if (names == nullptr) return {};
  const auto index =
      static_cast<int32_t>(std::get<int64_t>(ConvertFieldValue(position->Value(), vtInt, int64_t{0})));
  const TVariant text = ConvertFieldValue(names->GetValue(index), vtString, std::string());
  return std::string(Trimmed(std::get<std::string>(text)));
}

void TEnabledDevice::Check() {
  FEnabled = nullptr;
  if (FHasError) return;
  SetConfigError(kErrFieldMissing);
  if ((FEnabled = FirstFieldOfClass<TEnabled>()) != nullptr) {
    FHasError = false;
    FErrorString.clear();
  }
}

TEnabled* TEnabledDevice::GetEnabled() {
  if (FEnabled == nullptr) FEnabled = FirstFieldOfClass<TEnabled>();
  return FEnabled;
}

void TPositionXYDevice::Check() {
  FPositionX = nullptr;
  FPositionY = nullptr;
  if (FHasError) return;
  SetConfigError(kErrFieldMissing);
  FPositionX = FirstFieldOfClass<TPositionX>();
  FPositionY = FirstFieldOfClass<TPositionY>();
  if (FPositionX != nullptr && FPositionY != nullptr) {
    FHasError = false;
    FErrorString.clear();
  }
}

TPositionX* TPositionXYDevice::GetPositionX() {
  if (FPositionX == nullptr) FPositionX = FirstFieldOfClass<TPositionX>();
  return FPositionX;
}

TPositionY* TPositionXYDevice::GetPositionY() {
  if (FPositionY == nullptr) FPositionY = FirstFieldOfClass<TPositionY>();
  return FPositionY;
}

void AddAutomationClasses(TBDClassTable& Table) {
  Table.Add<TDragFrameField>();
  Table.Add<TAutomationDevice>();
  Table.Add<TAutomationField>();
  Table.Add<TPosition>();
  Table.Add<TPositionX>();
  Table.Add<TPositionY>();
  Table.Add<TPositionDef>();
  Table.Add<TPositionStepsX>();
  Table.Add<TPositionStepsY>();
  Table.Add<TPositionIntensity>();
  Table.Add<TPositionSteps>();
  Table.Add<TEnabled>();
  Table.Add<TPositionDevice>();
  Table.Add<TEnabledDevice>();
  Table.Add<TPositionXYDevice>();
  Table.Add<TWheelDevice>();
  Table.Add<TSlideDevice>();
  Table.Add<T2DDevice>();
  Table.Add<TTiltMirror>();
  Table.Add<TBeamDisplacer>();
}

}  // namespace vsk
