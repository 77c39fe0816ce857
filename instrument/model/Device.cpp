#include "instrument/model/Device.h"

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <filesystem>

#include "foundation/XMLHelper.h"
#include "instrument/model/BDPainting.h"
#include "instrument/model/Container.h"
#include "instrument/model/Field.h"
#include "platform/Text.h"

namespace vsk {
namespace {

// In the order of TTagAlign, as TagAlignOf casts an index into this table to the enum and
// SetXMLAttributes indexes it by the enum.
constexpr const char* kTagAlignNames[] = {"Top", "Bottom", "Left", "Right"};

TTagAlign TagAlignOf(std::string_view text) {
  for (int i = 0; i < 4; ++i)
    if (EqualsIgnoreCase(text, kTagAlignNames[i])) return static_cast<TTagAlign>(i);
  return taBottom;
}

// The configuration writes paths with either separator.
std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void LoadIconInto(std::vector<QImage>& icons, const std::filesystem::path& file) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return;
  QImage icon;
  if (icon.load(QString::fromStdString(file.string()))) icons.push_back(std::move(icon));
}

}  // namespace

TDevice::TDevice(const TBDCreateArgs& Args) : TBDObj(Args) {}

TDevice::~TDevice() = default;

void TDevice::AddToParent() {
  TBDObj::AddToParent();
  if (auto* container = dynamic_cast<TContainer*>(GetParent())) container->AddDevice(this);
}

void TDevice::LoadAttributes(pugi::xml_node xn) {
  TBDObj::LoadAttributes(xn);
  FFieldTagAlign = TagAlignOf(GetStringAttribute(xn, "TagAlign", "Bottom"));
  // An empty "Image" (a device written without icon) names no file.
  if (const pugi::xml_attribute image = xn.attribute("Image"); image && *image.value() != '\0') {
    auto first = static_cast<int32_t>(GetIntAttribute(xn, "FirstImgIdx", -1));
    auto last = static_cast<int32_t>(GetIntAttribute(xn, "LastImgIdx", -1));
    // A missing number, a negative one or a reversed range such as 3 to 1 makes the image a single
    // icon; equal numbers are a series of one.
    if (first < 0 || last < 0 || last < first) first = last = -1;
    LoadImages(GConfigFilePath + GImagePath + image.value(), first, last);
  }
}

void TDevice::LoadImages(const std::string& Image, int32_t FirstImgIdx, int32_t LastImgIdx) {
  if (Image.empty()) return;
  // The old icons go even when no new file can be loaded. FIconName keeps the file name without
  // its folders, and that is what SetXMLAttributes writes.
  FIconList.clear();
  FFirstImgIdx = -1;
  FLastImgIdx = -1;
  const std::filesystem::path image(WithSlashes(Image));
  FIconName = image.filename().string();
  if (FirstImgIdx < 0 || LastImgIdx < 0 || LastImgIdx < FirstImgIdx) {
    LoadIconInto(FIconList, image);
    return;
  }
  FFirstImgIdx = FirstImgIdx;
  FLastImgIdx = LastImgIdx;
  const std::filesystem::path stem = image.parent_path() / image.stem();
  const std::string extension = image.extension().string();
  // "wheel.png" with 0 to 2 loads wheel0.png, wheel1.png and wheel2.png. A missing file leaves no
  // gap, so later icons move up one index. The 64-bit counter can pass the largest int32_t and so
  // end the loop.
  for (int64_t i = FirstImgIdx; i <= LastImgIdx; ++i)
    LoadIconInto(FIconList, stem.string() + std::to_string(i) + extension);
}

void TDevice::SetXMLAttributes(pugi::xml_node xn) const {
  if (GetWidth() != 48) SetAttribute(xn, "Width", std::to_string(GetWidth()));
  if (GetHeight() != 48) SetAttribute(xn, "Height", std::to_string(GetHeight()));
  // Values left out are the ones LoadAttributes falls back to: Bottom here, -1 for the image
  // numbers.
  if (FFieldTagAlign != taBottom) SetAttribute(xn, "TagAlign", kTagAlignNames[FFieldTagAlign]);
  SetAttribute(xn, "Image", FIconName);
  if (FFirstImgIdx >= 0) SetAttribute(xn, "FirstImgIdx", std::to_string(FFirstImgIdx));
  if (FLastImgIdx >= 0) SetAttribute(xn, "LastImgIdx", std::to_string(FLastImgIdx));
}

pugi::xml_node TDevice::PutToXML(pugi::xml_node xn) {
  pugi::xml_node node = CreateXMLNode(xn);
  SetXMLAttributes(node);
  for (TOpPath* path : FOpPathList) path->PutToXML(node);
  for (const auto& child : FChildList)
    if (auto* field = dynamic_cast<TField*>(child.get())) field->PutToXML(node);
  return node;
}

TOpPath* TDevice::GetOpPathByIdx(int32_t Idx) const {
  if (Idx < 0 || Idx >= OpPathCount()) return nullptr;
  return FOpPathList[static_cast<size_t>(Idx)];
}

TField* TDevice::GetFieldByIdx(int32_t Idx) const {
  if (Idx < 0) return nullptr;
  // Idx counts down at fields only: with the children path, field A, field B, index 1 passes over
  // the path, drops to 0 at A and returns B.
  for (const auto& child : FChildList)
    if (auto* field = dynamic_cast<TField*>(child.get()))
      if (Idx-- == 0) return field;
  return nullptr;
}

int32_t TDevice::FieldCount() const {
  int32_t count = 0;
  for (const auto& child : FChildList)
    if (dynamic_cast<const TField*>(child.get()) != nullptr) ++count;
  return count;
}

TField* TDevice::GetMainField(int32_t Idx) const {
  const std::vector<TField*> fields = MainFields();
  if (Idx < 0 || Idx >= static_cast<int32_t>(fields.size())) return nullptr;
  return fields[static_cast<size_t>(Idx)];
}

int32_t TDevice::MainFieldCount() const {
  return static_cast<int32_t>(MainFields().size());
}

TField* TDevice::GetArrayField(const TField* AFld) const {
  if (AFld == nullptr) return nullptr;
  const std::string name = AFld->FieldName();
  for (const auto& child : FChildList) {
    auto* field = dynamic_cast<TField*>(child.get());
    if (field != nullptr && field->IsArray() && field->ValueType() == vtString && field->ArrayIndex() == name)
      return field;
  }
  return nullptr;
}

// The tag grows to its widest line, adds up the heights and is placed anew each time. On a 48 by
// 48 device with the tag below, lines of 60 by 12 and 80 by 12 give (-6, 49, 54, 61), then (-16,
// 49, 64, 73). The sums are 64-bit and clamped at the end, so they cannot overflow.
void TDevice::SetFieldTagBounds(const TRect& Value) {
  const int64_t tw = std::max(FFieldTagBounds.Width(), Value.Width());
  const int64_t th = int64_t{FFieldTagBounds.Height()} + Value.Height();
  const int64_t w = GetWidth();
  const int64_t h = GetHeight();
  int64_t x = 0;
  int64_t y = 0;
  switch (FFieldTagAlign) {
    case taTop:
      x = (w - tw) / 2;
      y = -th - 1;
      break;
    case taBottom:
      x = (w - tw) / 2;
      y = h + 1;
      break;
    case taLeft:
      x = -tw - 1;
      break;
    case taRight:
      x = w + 1;
      break;
  }
  FFieldTagBounds = {ClampToInt32(x), ClampToInt32(y), ClampToInt32(x + tw), ClampToInt32(y + th)};
}

void TDevice::ClearFieldTagSize() {
  // Only the size matters, since SetFieldTagBounds works out the position anew; without this, new
  // lines would add to the old height.
  FFieldTagBounds.Right = FFieldTagBounds.Left;
  FFieldTagBounds.Bottom = FFieldTagBounds.Top;
}

std::vector<TField*> TDevice::MainFields() const {
  std::vector<TField*> fields;
  for (const auto& child : FChildList)
    if (auto* field = dynamic_cast<TField*>(child.get()); field != nullptr && field->FieldType() == ftMain)
      fields.push_back(field);
  return fields;
}

int32_t TDevice::ChangeState() const {
  int32_t state = 0;
  for (const TField* field : MainFields()) {
    // An unconfirmed write outranks a change and ends the search; a changed field does not, as a
    // later one may still be updating.
    if (field->FieldState() == fsUpdating) return 2;
    if (field->FieldState() == fsChanged) state = 1;
  }
  return state;
}

void TDevice::DoPaint() {
  PaintContainersAbove(*this);
}

void TDevice::UpdateOpPaths() {
  // The device's own paths come first, because devices downstream copy the visibility from them.
  for (TOpPath* path : FOpPathList) TakeLaserPathShow(path);
  UpdateDownstreamOpPaths();
}

void TDevice::TakeLaserPathShow(TOpPath* Path) {
  if (Path->PathType() != ptLaser || Path->FromDev() == nullptr) return;
  // The first match decides; without one the path keeps its visibility.
  for (const TOpPath* from : Path->FromDev()->OpPathList())
    if (from->PathType() == ptLaser && from->PathIdx() == Path->PathIdx() && from->ToDev() == this) {
      Path->SetPathShow(from->PathShow());
      return;
    }
}

void TDevice::UpdateDownstreamOpPaths() {
  // In a cycle A to B to A, the second visit to A still refreshes its laser paths but stops here,
  // which ends the recursion.
  if (FUpdatingDownstream) return;
  FUpdatingDownstream = true;
  for (TOpPath* path : FOpPathList)
    if (path->PathType() == ptSystem && path->ToDev() != nullptr) path->ToDev()->UpdateOpPaths();
  FUpdatingDownstream = false;
}

void TDevice::BeforeFieldChange(TField*, const TVariant&, uint64_t) {}
void TDevice::AfterFieldChange(TField*) {}
bool TDevice::AcceptFieldChange(TField*, const TVariant&) {
  return true;
}
void TDevice::Finalize() {}
void TDevice::Check() {}
void TDevice::ShowFieldDialog() {}

void TDevice::DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff) {
  if (!FIconList.empty()) ACanvas.drawImage(ToQRect(BoundsAt(xOff, yOff)), FIconList.front());
}

void TDevice::Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) {
  if (!FIconList.empty()) {
    DrawIcon(ACanvas, xOff, yOff);
  } else {
    // Without a picture of its own the device may still draw something (a wheel, a disc); where
    // it draws nothing at all its class's instrument symbol stands in for the empty square.
    const QRect place = ToQRect(BoundsAt(xOff, yOff));
    // At least one pixel each way, as an empty QImage cannot be painted on. It is then filled
    // because new pixels are uninitialised and would spoil the search for drawn ones.
    QImage probe(std::max(place.width(), 1), std::max(place.height(), 1),
                 QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    {
      QPainter painter(&probe);
      // Shifts the drawing so that the device's corner falls on pixel 0, 0: for a place at x 100
      // and an xOff of 10, DrawIcon gets -90.
      DrawIcon(painter, xOff - place.left(), yOff - place.top());
    }
    bool drawn = false;
    for (int y = 0; y < probe.height() && !drawn; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
      for (int x = 0; x < probe.width() && !drawn; ++x) drawn = qAlpha(line[x]) != 0;
    }
    if (drawn)
      ACanvas.drawImage(place.topLeft(), probe);
    else
      DrawDeviceSymbol(ACanvas, place, ClassName(), DispName());
  }
  if (FIsFake) {
    // Colours are written blue, green, red: 0xFF0000 is blue, while 0x00FFFF further down is
    // yellow and 0x0000FF red. This branch bypasses TBDObj::Draw, so it has to draw the children
    // itself.
    FrameRect(ACanvas, GetParent() != nullptr ? BoundsAt(xOff, yOff) : FBounds, 0xFF0000, 2);
    if (IncludeChilds)
      for (const auto& child : FChildList) child->Draw(ACanvas, true, xOff, yOff);
  } else {
    TBDObj::Draw(ACanvas, IncludeChilds, xOff, yOff);
  }
  const std::vector<TField*> mainFields = MainFields();
  if (mainFields.empty()) return;
  const int32_t state = ChangeState();
  if (state != 0) FrameRect(ACanvas, BoundsAt(xOff, yOff), state == 1 ? 0x00FFFF : 0x0000FF, 2);
  if (FShowFieldTag) DrawFieldTag(ACanvas, mainFields, state, xOff, yOff);
}

void TDevice::DrawFieldTag(QPainter& ACanvas, const std::vector<TField*>& MainFields, int32_t State,
                           int32_t xOff, int32_t yOff) {
  std::string text;
  for (TField* field : MainFields) {
    text += field->FieldLabel() + ":\r\n  " + field->GetValueString() + "\r\n";
  }
  const std::string_view shown = Trimmed(text);
  const int32_t width = FFieldTagBounds.Width();
  const int32_t height = FFieldTagBounds.Height();
  // After ClearFieldTagSize with no line added the size is zero, and nothing is drawn.
  if (shown.empty() || width <= 0 || height <= 0) return;
  QImage tag(width, height, QImage::Format_RGB32);
  const TColor background = State == 0 ? 0x357406 : State == 1 ? 0x00FFFF : 0x0000FF;
  tag.fill(ToQColor(background));
  {
    QPainter painter(&tag);
    FrameRect(painter, {0, 0, width, height}, 0, 1);
    painter.setFont(DiagramFont());
    painter.setPen(State == 1 ? Qt::black : Qt::white);
    const QString lines =
        QString::fromStdString(std::string(shown)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    painter.drawText(QRect(2, 2, width - 2, height - 2), Qt::AlignLeft | Qt::AlignTop, lines);
  }
  // FFieldTagBounds is relative to the device, so the device's absolute location and the offset
  // are added here.
  const TPoint abs = GetLocAbs();
  ACanvas.drawImage(QPoint(ClampToInt32(int64_t{FFieldTagBounds.Left} + abs.X + xOff),
                           ClampToInt32(int64_t{FFieldTagBounds.Top} + abs.Y + yOff)),
                    tag);
}

}  // namespace vsk
