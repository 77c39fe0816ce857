#include "instrument/system/AlignmentFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "foundation/XMLHelper.h"
#include "instrument/automation/WheelDevices.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/system/SystemContext.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace vsk {
namespace {

bool EqualsAttr(pugi::xml_node Node, const char* Name, std::string_view Value) {
  return Node.attribute(Name) && std::string_view(Node.attribute(Name).value()) == Value;
}

pugi::xml_node FirstChildOfType(pugi::xml_node Parent, const char* Name, std::string_view Type) {
  for (pugi::xml_node child = Parent.child(Name); child; child = child.next_sibling(Name))
    if (EqualsAttr(child, "Type", Type)) return child;
  return {};
}

bool ParseInt(pugi::xml_node Node, const char* Name, int32_t& Value) {
  const pugi::xml_attribute attr = Node.attribute(Name);
  return attr && TryParseInt32(attr.value(), Value);
}

bool ParseSingle(pugi::xml_node Node, const char* Name, float& Value) {
  const pugi::xml_attribute attr = Node.attribute(Name);
  return attr && TryParseXMLSingle(attr.value(), Value);
}

// The stored wavelength, rounded to the nearest nm (halfway cases to even).
bool ParseWavelength(pugi::xml_node Node, int32_t& WL) {
  double value = 0;
  const pugi::xml_attribute attr = Node.attribute("Wavelength");
  if (!attr || !TryParseXMLFloat(attr.value(), value) || !std::isfinite(value)) return false;
  const double rounded = std::nearbyint(value);
  if (rounded < INT32_MIN || rounded > INT32_MAX) return false;
  WL = static_cast<int32_t>(rounded);
  return true;
}

bool HasXY(pugi::xml_node Node) {
  return Node.attribute("XValue") && Node.attribute("YValue");
}

void Set(pugi::xml_node Node, const char* Name, const std::string& Value) {
  pugi::xml_attribute attr = Node.attribute(Name);
  if (!attr) attr = Node.append_attribute(Name);
  attr.set_value(Value.c_str());
}

// The parameters of the "Parameter" element: a value is taken when its element and attribute
// exist and the text parses, then clamped into its range.
class TParamReader {
 public:
  explicit TParamReader(pugi::xml_node Params) : FParams(Params) {}

  void Int(const char* Path, const char* Attr, int32_t& Value, int32_t Lo, int32_t Hi) const {
    int32_t parsed = 0;
    if (ParseInt(Node(Path), Attr, parsed)) Value = std::clamp(parsed, Lo, Hi);
  }
  template <class T>
  void Float(const char* Path, const char* Attr, T& Value, double Lo, double Hi) const {
    double parsed = 0;
    const pugi::xml_attribute attr = Node(Path).attribute(Attr);
    if (attr && TryParseXMLFloat(attr.value(), parsed) && !std::isnan(parsed))
      Value = static_cast<T>(std::clamp(parsed, Lo, Hi));
  }
  void Point(const char* Path, TAlignPoint& Value, double Lo, double Hi) const {
    Float(Path, "XValue", Value.X, Lo, Hi);
    Float(Path, "YValue", Value.Y, Lo, Hi);
  }
  void Errors(const std::string& Base, TErrorParams& Value, double LimCoarse, double LimFine,
              bool IntegerSteps) const {
    Float((Base + "/ErrorLimCoarse").c_str(), "Value", Value.ErrorLimCoarse, 0, LimCoarse);
    Float((Base + "/ErrorLimFine").c_str(), "Value", Value.ErrorLimFine, 0, LimFine);
    if (IntegerSteps) {
      for (auto [name, field] : {std::pair{"/StepIncCoarse", &Value.StepIncCoarse},
                                 std::pair{"/StepIncFine", &Value.StepIncFine}}) {
        int32_t steps = 0;
        if (ParseInt(Node((Base + name).c_str()), "Value", steps)) *field = std::clamp(steps, 1, 1000);
      }
    } else {
      Float((Base + "/StepIncCoarse").c_str(), "Value", Value.StepIncCoarse, 0.1, 20);
      Float((Base + "/StepIncFine").c_str(), "Value", Value.StepIncFine, 0.1, 20);
    }
  }

 private:
  pugi::xml_node Node(const char* Path) const {
    pugi::xml_node node = FParams;
    std::string_view rest = Path;
    while (node && !rest.empty()) {
      const size_t slash = rest.find('/');
      node = node.child(std::string(rest.substr(0, slash)).c_str());
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return node;
  }
  pugi::xml_node FParams;
};

void ReadParams(pugi::xml_node Params, TAlignParams& P) {
  const TParamReader r(Params);
  r.Int("NumFrames", "Value", P.NumFrames, 1, 20);
  r.Point("Tiltmirror", P.CalibTM, 0.01, 10);
  r.Point("Beamdisplacer", P.CalibBD, 0.01, 10);
  r.Float("FocusFromSample/ProfThres", "Value", P.FocSample.ProfThres, 0, 1);
  r.Float("FocusFromSample/ProfThres450", "Value", P.FocSample.ProfThres450, 0, 1);
  r.Int("FocusFromSample/AiryBinning", "Value", P.FocSample.AiryBinning, 1, 64);
  r.Int("FocusFromSample/AiryIterations", "Value", P.FocSample.AiryIterations, 1, 10000);
  r.Int("FocusFromSample/AiryRadiusTovasel", "Value", P.FocSample.AiryRadiusTovasel, 50, 500);
  r.Int("FocusFromSample/AiryRadiusPiezo", "Value", P.FocSample.AiryRadiusPiezo, 50, 500);
  r.Point("FocusFromSample/TovaselOffset", P.FocSample.TovaselOffset, -0.0001, 0.0001);
  r.Errors("FocusFromSample/ErrorParams", P.FocSample.ErrorParams, 1, 0.1, false);
  r.Float("FocusFromSetpoint/ProfThres", "Value", P.FocSetPnt.ProfThres, 0, 1);
  r.Errors("FocusFromSetpoint/ErrorParams", P.FocSetPnt.ErrorParams, 1, 0.1, false);
  r.Float("Pinhole/ProfThresLaser", "Value", P.Pinhole.ProfThresLaser, 0, 1);
  r.Float("Pinhole/ProfThresLED", "Value", P.Pinhole.ProfThresLED, 0, 1);
  r.Float("Pinhole/LEDIntensity", "Value", P.Pinhole.LEDIntensity, 0, 1);
  r.Errors("Pinhole/ErrorParams", P.Pinhole.ErrorParams, 1, 0.1, true);
}

}  // namespace

std::string AlignmentDateText(int64_t UnixMs) {
  const time_t seconds = static_cast<time_t>(UnixMs >= 0 ? UnixMs / 1000 : (UnixMs - 999) / 1000);
  const int millis = static_cast<int>(UnixMs - static_cast<int64_t>(seconds) * 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string result = text;
  std::snprintf(text, sizeof text, ".%03d", millis);
  result += text;
  const long offset = local.tm_gmtoff / 60;
  if (offset == 0) return result + "Z";
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return result + text;
}

TAlignmentFile::TAlignmentFile(std::string Folder, TConfigurationQuery Configuration)
    : FFolder(std::move(Folder)), FConfiguration(std::move(Configuration)) {}

std::string TAlignmentFile::Path() const {
  return (std::filesystem::path(FFolder) / kAlignmentFileName).string();
}

std::string TAlignmentFile::BackupPath() const {
  return (std::filesystem::path(FFolder) / kAlignmentBackupName).string();
}

bool TAlignmentFile::Load(TAlignParams& Params, std::string& Error) {
  FDoc.reset();
  FHasDocument = false;
  const std::string path = Path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  std::string reason;
  if (!LoadXMLFile(path, FDoc, reason)) {
    // The set points must not come from a document that was read only in part.
    FDoc.reset();
    Error = "Cannot load " + path + ": " + reason;
    return false;
  }
  const pugi::xml_node root = FDoc.document_element();
  if (std::string_view(root.name()) != "DVAutoAlignment" || !EqualsAttr(root, "Version", "1.0")) {
    FDoc.reset();
    return true;
  }
  FHasDocument = true;
  if (const pugi::xml_node params = root.child("Parameter")) {
    TAlignParams read = Params;
    ReadParams(params, read);
    Params = read;
  }
  return true;
}

pugi::xml_node TAlignmentFile::GetAlignMDNode() const {
  if (!FHasDocument) return {};
  const std::string md = FConfiguration().MajorDichroic;
  if (md.empty()) return {};
  return FirstChildOfType(FDoc.document_element(), "MajorDichroic", md);
}

pugi::xml_node TAlignmentFile::GetAlignScannerNode(pugi::xml_node MDNode) const {
  if (!MDNode) return {};
  return FirstChildOfType(MDNode, "Scanner", FConfiguration().Scanner);
}

pugi::xml_node TAlignmentFile::GetAlignObjectiveNode(pugi::xml_node ScannerNode) const {
  if (!ScannerNode) return {};
  const std::string objective = FConfiguration().Objective;
  if (objective.empty()) return {};
  return FirstChildOfType(ScannerNode, "Objective", objective);
}

pugi::xml_node TAlignmentFile::GetAlignSPNode(pugi::xml_node ObjectiveNode, int32_t WL,
                                              int32_t InputChanIdx) {
  for (pugi::xml_node sp = ObjectiveNode.child("Setpoint"); sp; sp = sp.next_sibling("Setpoint")) {
    int32_t wl = 0;
    if (!HasXY(sp) || !ParseWavelength(sp, wl) || wl != WL) continue;
    int32_t index = 0;
    if (InputChanIdx >= 0 && (!ParseInt(sp, "Index", index) || index != InputChanIdx)) continue;
    return sp;
  }
  return {};
}

namespace {
pugi::xml_node IndexedChild(pugi::xml_node Parent, const char* Name, int32_t Idx) {
  for (pugi::xml_node node = Parent.child(Name); node; node = node.next_sibling(Name)) {
    int32_t index = 0;
    if (HasXY(node) && ParseInt(node, "Index", index) && index == Idx) return node;
  }
  return {};
}
}  // namespace

pugi::xml_node TAlignmentFile::GetAlignTMNode(pugi::xml_node MDNode, int32_t Idx) {
  return IndexedChild(MDNode, "Tiltmirror", Idx);
}

pugi::xml_node TAlignmentFile::GetAlignBDNode(pugi::xml_node ObjectiveNode, int32_t Idx) {
  return IndexedChild(ObjectiveNode, "Beamdisplacer", Idx);
}

bool TAlignmentFile::GetAlignSetpoint(int32_t WL, int32_t InputChanIdx, float& X, float& Y) const {
  X = Y = -1;
  const pugi::xml_node sp =
      GetAlignSPNode(GetAlignObjectiveNode(GetAlignScannerNode(GetAlignMDNode())), WL, InputChanIdx);
  float x = 0, y = 0;
  if (!sp || !ParseSingle(sp, "XValue", x) || !ParseSingle(sp, "YValue", y) || !(x >= 0) || !(y >= 0))
    return false;
  X = x;
  Y = y;
  return true;
}

void TAlignmentFile::GetAlignSetPointWLs(std::vector<TSetpointInfo>& List) const {
  const pugi::xml_node objective = GetAlignObjectiveNode(GetAlignScannerNode(GetAlignMDNode()));
  for (pugi::xml_node sp = objective.child("Setpoint"); sp; sp = sp.next_sibling("Setpoint")) {
    int32_t wl = 0;
    if (!HasXY(sp) || !ParseWavelength(sp, wl)) continue;
    int32_t channel = -1;
    if (!ParseInt(sp, "Index", channel)) channel = -1;
    List.push_back({wl, channel});
  }
}

bool TAlignmentFile::GetAlignTiltmirror(int32_t& X, int32_t& Y, int32_t Idx) const {
  X = Y = -1;
  const pugi::xml_node tm = GetAlignTMNode(GetAlignMDNode(), Idx);
  int32_t x = 0, y = 0;
  if (!tm || !ParseInt(tm, "XValue", x) || !ParseInt(tm, "YValue", y) || x < 0 || y < 0) return false;
  X = x;
  Y = y;
  return true;
}

bool TAlignmentFile::GetAlignBeamdisplacer(float& X, float& Y, int32_t Idx) const {
  X = Y = -1;
  const pugi::xml_node bd = GetAlignBDNode(GetAlignObjectiveNode(GetAlignScannerNode(GetAlignMDNode())), Idx);
  float x = 0, y = 0;
  if (!bd || !ParseSingle(bd, "XValue", x) || !ParseSingle(bd, "YValue", y) || !(x >= 0) || !(y >= 0))
    return false;
  X = x;
  Y = y;
  return true;
}

pugi::xml_node TAlignmentFile::PrepareForSaveToObjectiveNode() {
  if (!FHasDocument) return {};
  const TAlignConfiguration config = FConfiguration();
  pugi::xml_node root = FDoc.document_element();
  pugi::xml_node md = FirstChildOfType(root, "MajorDichroic", config.MajorDichroic);
  if (!md) {
    if (config.MajorDichroic.empty()) return {};
    md = root.append_child("MajorDichroic");
    md.append_attribute("Type") = config.MajorDichroic.c_str();
  }
  pugi::xml_node scanner = FirstChildOfType(md, "Scanner", config.Scanner);
  if (!scanner) {
    scanner = md.append_child("Scanner");
    scanner.append_attribute("Type") = config.Scanner.c_str();
  }
  if (config.Objective.empty()) return {};
  pugi::xml_node objective = FirstChildOfType(scanner, "Objective", config.Objective);
  if (!objective) {
    objective = scanner.append_child("Objective");
    objective.append_attribute("Type") = config.Objective.c_str();
  }
  return objective;
}

bool TAlignmentFile::SaveAlignSetPoint(float X, float Y, int32_t WL, int32_t InputChanIdx,
                                       std::string& Error) {
  if (InputChanIdx > FConfiguration().InputChannelCount - 1) return false;
  pugi::xml_node objective = PrepareForSaveToObjectiveNode();
  if (!objective) return false;
  pugi::xml_node sp = GetAlignSPNode(objective, WL, InputChanIdx);
  if (!sp) {
    sp = objective.append_child("Setpoint");
    sp.append_attribute("Wavelength") = std::to_string(WL).c_str();
    sp.append_attribute("Index") = std::to_string(InputChanIdx).c_str();
  }
  Set(sp, "XValue", FixedText(X, 2));
  Set(sp, "YValue", FixedText(Y, 2));
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  Set(sp, "Date", AlignmentDateText(now.count()));
  return Save(false, Error);
}

bool TAlignmentFile::SaveAlignInputChannel(int32_t Idx, const TInputChannelAlignment& Positions,
                                           std::string& Error) {
  if (Idx > FConfiguration().InputChannelCount - 1) return false;
  pugi::xml_node objective = PrepareForSaveToObjectiveNode();
  if (!objective) return false;
  pugi::xml_node bd = GetAlignBDNode(objective, Idx);
  if (!bd) bd = objective.append_child("Beamdisplacer");
  Set(bd, "XValue", FixedText(Positions.BeamX, 2));
  Set(bd, "YValue", FixedText(Positions.BeamY, 2));
  Set(bd, "Index", std::to_string(Idx));
  // The dichroic's element exists now: PrepareForSaveToObjectiveNode made it where missing.
  pugi::xml_node md = objective.parent().parent();
  pugi::xml_node tm = GetAlignTMNode(md, Idx);
  if (!tm) tm = md.append_child("Tiltmirror");
  Set(tm, "XValue", std::to_string(Positions.TiltX));
  Set(tm, "YValue", std::to_string(Positions.TiltY));
  Set(tm, "Index", std::to_string(Idx));

  const std::string path = Path();
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    // The backup is replaced atomically too, so that a failed copy leaves the old one whole.
    std::string previous;
    std::string reason;
    if (!ReadFileBytes(path, previous) || !WriteFileAtomically(BackupPath(), previous, &reason)) {
      Error = "Cannot save " + path + ": " + (reason.empty() ? "the file cannot be read" : reason);
      return false;
    }
  }
  return Save(true, Error);
}

bool TAlignmentFile::Save(bool Indented, std::string& Error) {
  std::ostringstream out;
  FDoc.save(out, "  ", Indented ? pugi::format_indent : pugi::format_raw, pugi::encoding_utf8);
  std::string reason;
  if (!WriteFileAtomically(Path(), out.str(), &reason)) {
    Error = "Cannot save " + Path() + ": " + reason;
    return false;
  }
  return true;
}

TAlignConfiguration CurrentAlignConfiguration(TSystem& System) {
  const TSystemContext context(System);
  TAlignConfiguration config{context.MajorDichroicPosition(), context.CurrentScanner(),
                             context.ObjectiveName(), 0};
  TMOU* mou = System.GetMOU();
  if (TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr)
    config.InputChannelCount = excitation->GetInputChannelCount();
  return config;
}

bool InputChannelAlignment(TSystem& System, int32_t Idx, TInputChannelAlignment& Positions) {
  TMOU* mou = System.GetMOU();
  TExcitationUnit* excitation = mou != nullptr ? mou->GetExcitationUnit() : nullptr;
  if (excitation == nullptr || Idx < 0 || Idx >= excitation->GetInputChannelCount()) return false;
  TInputChannel* channel = excitation->GetInputChannelByIdx(Idx);
  TTiltMirror* tilt = channel != nullptr ? channel->GetTiltMirror() : nullptr;
  TBeamDisplacer* beam = channel != nullptr ? channel->GetBeamDisplacer() : nullptr;
  if (tilt == nullptr || beam == nullptr || tilt->GetPositionX() == nullptr ||
      tilt->GetPositionY() == nullptr || beam->GetPositionX() == nullptr || beam->GetPositionY() == nullptr)
    return false;
  Positions.TiltX = static_cast<int32_t>(std::lround(FieldNumber(tilt->GetPositionX())));
  Positions.TiltY = static_cast<int32_t>(std::lround(FieldNumber(tilt->GetPositionY())));
  Positions.BeamX = static_cast<float>(FieldNumber(beam->GetPositionX()));
  Positions.BeamY = static_cast<float>(FieldNumber(beam->GetPositionY()));
  return true;
}

}  // namespace vsk
