/*
 * Keeps one calibration file in memory as an XML document and turns its Property elements into
 * curves that can be read in both directions. InitCalibrationFile has to run first; a curve list
 * then loads its curves from the shared document and puts them back into it, while only
 * SaveCalibrationFile writes to disk. A curve holds either pairs of x and y, or y values with a
 * start and a step for x, and this form decides how a lookup works. The list selects a curve by
 * wavelength and channel and can interpolate y between two wavelengths. A lookup without an answer
 * returns NaN.
 */
#include "instrument/devices/CalibCurve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string_view>

#include "foundation/Logging.h"
#include "foundation/XMLHelper.h"
#include "platform/AtomicFile.h"
#include "platform/FloatText.h"
#include "platform/Text.h"

namespace vsk {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr char kRootName[] = "DVCalibrationFile";
constexpr char kLoadFailed[] = "Could not load calibration file.";

// Path and MessageHandler outlive the document. Generation grows with each load and each release,
// so a holder of nodes can tell that they are outdated.
struct TCalibrationFileState {
  std::unique_ptr<pugi::xml_document> Doc;
  std::string Path;
  uint64_t Generation = 0;
  std::function<void(const std::string&)> MessageHandler;
};

// A local static is built at its first use, so the state also works for callers that run during
// static initialisation.
TCalibrationFileState& State() {
  static TCalibrationFileState state;
  return state;
}

// The log gets the text in any case; the handler is optional.
void ReportToUser(const std::string& text) {
  LogError(GUILogSource(), text);
  if (State().MessageHandler) State().MessageHandler(text);
}

bool ParseInt(pugi::xml_attribute attribute, int32_t& value) {
  return attribute && TryParseInt32(attribute.value(), value);
}

// NaN makes an unreadable start or step fail StepFormUsable, where a default number would pass
// unnoticed.
float ParseFloatOrNaN(pugi::xml_attribute attribute) {
  float value;
  return TryParseXMLSingle(attribute.value(), value) ? value : kNaN;
}

void SetIntAttribute(pugi::xml_node node, const char* name, int32_t value) {
  SetAttribute(node, name, std::to_string(value));
}

// The nearest key to `value`, the first of equally near ones; npos when there is none (NaN).
size_t Nearest(const std::vector<float>& keys, float value) {
  // This is also the limit of the search: a key 1e12 or further away is not found. A NaN distance
  // fails the comparison, so NaN keys are passed over. For the keys 1, 2, 4 and the value 3 the
  // result is index 1, the first of two equally near keys.
  double best = 1e12;
  size_t found = std::string::npos;
  for (size_t i = 0; i < keys.size(); ++i) {
    const double distance = std::fabs(static_cast<double>(keys[i]) - value);
    if (distance < best) best = distance, found = i;
  }
  return found;
}

bool Within(double a, double b, float epsilon) {
  return std::fabs(a - b) <= epsilon;
}

// The linear value at `at` of the line through (k[c], v[c]) and (k[e], v[e]), with the slope
// rounded to single precision as the calibration tools compute it. Two points at the same key
// give no slope: their value is that of point c.
float Linear(const std::vector<float>& k, const std::vector<float>& v, size_t c, size_t e, float at,
             float epsilon) {
  const double dk = static_cast<double>(k[c]) - k[e];
  // Keeps the division below from running on a zero or tiny difference.
  if (Within(k[c], k[e], epsilon)) return v[c];
  const auto slope = static_cast<float>((static_cast<double>(v[c]) - v[e]) / dk);
  // For the points (2, 10) and (4, 20) the slope is 5, so at 3 the result is 10 + 5 * 1 = 15.
  // Outside the two points the same line is extended.
  return static_cast<float>(v[c] + static_cast<double>(slope) * (static_cast<double>(at) - k[c]));
}

}  // namespace

// ---- the calibration file -------------------------------------------------------------------

pugi::xml_document* DVCalibrationFile() {
  return State().Doc.get();
}

pugi::xml_node CalibrationRoot() {
  return State().Doc ? State().Doc->child(kRootName) : pugi::xml_node();
}

uint64_t CalibrationFileGeneration() {
  return State().Generation;
}

void InitCalibrationFile(const std::string& DataFolder) {
  TCalibrationFileState& state = State();
  // Nodes taken from the old document are invalid from here on, so the generation changes even if
  // nothing is loaded below.
  state.Doc.reset();
  ++state.Generation;
  // The two parts are joined as they are, with no separator added.
  state.Path = DataFolder + kCalibrationFileName;
  std::error_code ec;
  // A missing file gives no message; there is simply no document, and loading or saving curves
  // returns false.
  if (!std::filesystem::exists(state.Path, ec)) return;
  auto doc = std::make_unique<pugi::xml_document>();
  std::string error;
  // parse_declaration keeps the XML declaration as a node, which SaveCalibrationFile looks for.
  if (!LoadXMLFile(state.Path, *doc, error, pugi::parse_default | pugi::parse_declaration)) {
    // Without a document nothing is written over the file, which may still be mended by hand.
    ReportToUser(kLoadFailed);
    LogError(GUILogSource(), "Calibration file " + state.Path + ": " + error);
    return;
  }
  state.Doc = std::move(doc);
  const pugi::xml_node root = CalibrationRoot();
  const pugi::xml_attribute version = root.attribute("Version");
  // Only a message: the document stays loaded. Version "1.4" passes, "2.0" and "10.0" are
  // reported.
  if (!root || !version || std::string_view(version.value()).substr(0, 2) != "1.") ReportToUser(kLoadFailed);
}

bool SaveCalibrationFile() {
  TCalibrationFileState& state = State();
  if (!state.Doc) return false;
  // A declaration has to be the first node of an XML file. The test keeps repeated saves from
  // adding a second one.
  if (state.Doc->first_child().type() != pugi::node_declaration) {
    pugi::xml_node declaration = state.Doc->prepend_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
  }
  std::ostringstream out;
  state.Doc->save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
  std::string error;
  if (!WriteFileAtomically(state.Path, out.str(), &error)) {
    LogError(GUILogSource(), "Could not save calibration file: " + error);
    return false;
  }
  return true;
}

// Changes that were not saved are lost, and nodes still held become invalid.
void FreeCalibrationFile() {
  State().Doc.reset();
  ++State().Generation;
}

void SetCalibrationMessageHandler(std::function<void(const std::string&)> Handler) {
  State().MessageHandler = std::move(Handler);
}

std::string FormatCalibFloat(float Value) {
  // Non-finite values have no exponent to widen, so they take their own text.
  if (!std::isfinite(Value)) return NonFiniteFloatText(Value);
  char text[32];
  std::snprintf(text, sizeof text, "%.4E", static_cast<double>(Value));
  // The C library writes at least two exponent digits; the file has at least three.
  std::string result(text);
  // 1.5 is printed as 1.5000E+00; the digits "00" start after the E and its sign and are padded,
  // giving 1.5000E+000.
  const size_t e = result.find('E');
  const std::string digits = result.substr(e + 2);
  if (digits.size() < 3) result = result.substr(0, e + 2) + std::string(3 - digits.size(), '0') + digits;
  return result;
}

std::string CalibDateNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // Minutes east of UTC. The sign is printed separately from the absolute hours and minutes, as it
  // would vanish for offsets below one hour: -210 becomes -03:30.
  const long offset = local.tm_gmtoff / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms), offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

// ---- TCalibCurve ----------------------------------------------------------------------------

TCalibCurve::TCalibCurve() {
  // The derived part does not exist yet at this point, so the class names its own Init;
  // TCalibCurveXY runs its Init afterwards.
  TCalibCurve::Init();
}

void TCalibCurve::Init() {
  // A curve counts as faulty until GetFromXML has accepted a whole element, which clears the flag
  // as its last step.
  FHasError = true;
  FEpsilon = 1e-5f;
  FWavelength = -1;
  FInputChanIdx = -1;
  FXMin = 0;
  FXDelta = 1.0f;
  FDateStr.clear();
  FXData.clear();
  FYData.clear();
}

// Lookups divide by the step, so its size must exceed the tolerance. A negative step is accepted.
bool TCalibCurve::StepFormUsable() const {
  return !std::isnan(FXMin) && !std::isnan(FXDelta) && std::fabs(FXDelta) > FEpsilon;
}

// Reads the attributes, then the rows of Data. The first number of a row becomes y and the second
// x: "3.0, 7.0" gives y = 3 and x = 7. Every early exit leaves the curve empty and marked as
// faulty.
void TCalibCurve::GetFromXML(pugi::xml_node Node) {
  Init();
  if (std::string_view(Node.name()) != "Property" || !Node.child("Data")) return;

  // Held back until the data is accepted. A missing attribute gives 0, an unreadable one -1.
  int32_t wavelength = 0;
  if (const pugi::xml_attribute attribute = Node.attribute("Wavelength"))
    if (!TryParseInt32(attribute.value(), wavelength)) wavelength = FWavelength;
  int32_t index;
  if (ParseInt(Node.attribute("Index"), index)) FInputChanIdx = index;
  if (const pugi::xml_attribute date = Node.attribute("Date")) FDateStr = date.value();
  if (const pugi::xml_attribute start = Node.attribute("PosMin")) FXMin = ParseFloatOrNaN(start);
  if (const pugi::xml_attribute step = Node.attribute("PosDelta")) FXDelta = ParseFloatOrNaN(step);

  const std::string_view text = Trimmed(Node.child("Data").child_value());
  int32_t columns = 0;
  // The bound includes the end of the text, so an empty text still makes one pass; start then
  // moves past the end and the loop stops.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;

    float values[2] = {0, 0};
    int32_t items = 0;
    bool numbers = true;
    for (size_t from = 0; from <= line.size() && numbers;) {
      size_t comma = line.find(',', from);
      if (comma == std::string_view::npos) comma = line.size();
      float value;
      if (!TryParseXMLSingle(Trimmed(line.substr(from, comma - from)), value))
        numbers = false;
      else if (items < 2)
        values[items] = value;
      ++items;
      from = comma + 1;
    }
    // A row with an unreadable item is dropped whole, which keeps x and y equally long.
    if (!numbers) continue;
    // The first readable row decides the form of the whole curve; numbers after the second only
    // count as columns.
    if (columns == 0) columns = items;
    FYData.push_back(values[0]);
    FXData.push_back(values[1]);
  }

  if (columns < 1) {
    Init();
    return;
  }
  if (columns == 1) {
    // Empty x data is what marks the start-and-step form, so the values collected for the absent
    // column have to go.
    FXData.clear();
    if (!StepFormUsable()) {
      Init();
      return;
    }
  }
  FWavelength = wavelength;
  FHasError = false;
}

// Writes y only; x is expressed by start and step. The element should have no Data child yet,
// because one is appended.
bool TCalibCurve::PutYDataToXML(pugi::xml_node Node) const {
  if (std::string_view(Node.name()) != "Property" || !StepFormUsable() || FYData.empty()) return false;
  SetIntAttribute(Node, "Wavelength", FWavelength);
  // NaN was refused above, so this test leaves out the attributes only for an infinite step.
  if (std::isfinite(FXDelta)) {
    SetAttribute(Node, "PosMin", FormatCalibFloat(FXMin));
    SetAttribute(Node, "PosDelta", FormatCalibFloat(FXDelta));
  }
  if (FInputChanIdx >= 0) SetIntAttribute(Node, "Index", FInputChanIdx);
  if (!FDateStr.empty()) SetAttribute(Node, "Date", FDateStr);
  std::string data = "\r\n";
  for (float y : FYData) data += "        " + FormatCalibFloat(y) + "\r\n";
  Node.append_child("Data").text().set(data.c_str());
  return true;
}

// Chooses the second point of the line so that Value lies between it and point C, for rising and
// falling keys alike. With the keys 1, 2, 4 and C = 1, the value 1.8 gives 0 and 2.5 gives 2. It
// needs at least two keys that run in one direction. At either end only one neighbour exists, so
// values beyond the data are extrapolated.
size_t TCalibCurve::Neighbour(const std::vector<float>& Keys, size_t C, float Value) {
  const size_t n = Keys.size();
  if (C == 0) return 1;
  if (C == n - 1) return C - 1;
  if (Value > Keys[C]) return Keys[C - 1] > Keys[C] ? C - 1 : C + 1;
  return Keys[C] > Keys[C - 1] ? C - 1 : C + 1;
}

float TCalibCurve::GetYValueFromX(float X) const {
  const size_t n = FYData.size();
  if (n == 0) return kNaN;
  if (FXData.size() == n) {
    const size_t c = Nearest(FXData, X);
    if (c == std::string::npos) return kNaN;
    // A curve of a single pair answers with its one y whatever the x.
    if (Within(X, FXData[c], FEpsilon) || n < 2) return FYData[c];
    return Linear(FXData, FYData, c, Neighbour(FXData, c, X), X, FEpsilon);
  }
  if (!StepFormUsable()) return kNaN;
  // The start-and-step form takes the nearest step and does not interpolate: with start 10 and
  // step 0.5, x = 11.2 gives 2.4 and so index 2.
  const double position = std::nearbyint((static_cast<double>(X) - FXMin) / FXDelta);
  // Written as a negation so that NaN is refused too, before the conversion to an index.
  if (!(position >= 0 && position < static_cast<double>(n))) return kNaN;
  return FYData[static_cast<size_t>(position)];
}

float TCalibCurve::GetXValueFromY(float Y) const {
  const size_t n = FYData.size();
  if (n == 0) return kNaN;
  const bool pointForm = FXData.size() == n;
  const size_t c = Nearest(FYData, Y);
  if (c == std::string::npos) return kNaN;
  if (Within(Y, FYData[c], FEpsilon) || n < 2) {
    if (pointForm) return FXData[c];
    // Index 2 with start 10 and step 0.5 gives x = 11.
    return StepFormUsable() ? static_cast<float>(static_cast<double>(c) * FXDelta + FXMin) : kNaN;
  }
  // Without pairs, only a y that is stored within the tolerance has an x.
  if (!pointForm) return kNaN;
  // The same line as for y, with the two axes exchanged.
  return Linear(FYData, FXData, c, Neighbour(FYData, c, Y), Y, FEpsilon);
}

void TCalibCurve::SetXData(std::vector<float> Data) {
  FXData = std::move(Data);
  // Either setter renews the date that is written with the curve.
  FDateStr = CalibDateNow();
}

void TCalibCurve::SetYData(std::vector<float> Data) {
  FYData = std::move(Data);
  FDateStr = CalibDateNow();
}

// ---- TCalibCurveXY --------------------------------------------------------------------------

TCalibCurveXY::TCalibCurveXY() {
  TCalibCurveXY::Init();
}

void TCalibCurveXY::Init() {
  TCalibCurve::Init();
  // Replaces the tolerance that the base Init has just set, so the order of the two matters.
  FEpsilon = 5e-7f;
}

void TCalibCurveXY::GetFromXML(pugi::xml_node Node) {
  TCalibCurve::GetFromXML(Node);
  // Only pairs change places: exchanging the single column of a start-and-step curve would
  // leave it without y values.
  if (IsPointForm()) std::swap(FXData, FYData);
}

bool TCalibCurveXY::PutDataToXML(pugi::xml_node Node) const {
  if (std::string_view(Node.name()) != "Property") return false;
  if (FXData.empty() && !StepFormUsable()) return false;
  // Pairs need equal lengths, as the loop below indexes both vectors by the size of FYData.
  if (!FXData.empty() && FXData.size() != FYData.size()) return false;
  if (FYData.empty()) return false;
  SetIntAttribute(Node, "Wavelength", FWavelength);
  if (FInputChanIdx >= 0) SetIntAttribute(Node, "Index", FInputChanIdx);
  if (FXData.empty()) {
    SetAttribute(Node, "PosMin", FormatCalibFloat(FXMin));
    SetAttribute(Node, "PosDelta", FormatCalibFloat(FXDelta));
  }
  if (!FDateStr.empty()) SetAttribute(Node, "Date", FDateStr);
  std::string data;
  for (size_t i = 0; i < FYData.size(); ++i) {
    data += "\r\n        ";
    // x is written before y, the column order that GetFromXML of this class expects.
    if (!FXData.empty()) data += FormatCalibFloat(FXData[i]) + ", ";
    data += FormatCalibFloat(FYData[i]);
  }
  data += "\r\n      ";
  Node.append_child("Data").text().set(data.c_str());
  return true;
}

// ---- TCalibCurveList ------------------------------------------------------------------------

TCalibCurveList::TCalibCurveList(std::string CalibType) : FCalibType(std::move(CalibType)) {}

TCalibCurve* TCalibCurveList::Items(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? FItems[static_cast<size_t>(Idx)].get() : nullptr;
}

// An index out of range is ignored. The list owns its curves, so pointers to the deleted one
// become invalid.
void TCalibCurveList::Delete(int32_t Idx) {
  if (Idx >= 0 && Idx < Count()) FItems.erase(FItems.begin() + Idx);
}

// WL -1 loads every wavelength and a negative ChanIdx every channel. With a given wavelength the
// first match ends the search and must be readable. With -1 faulty curves are kept too, for
// HasError to report, and the result only says whether anything matched.
bool TCalibCurveList::LoadCalib(int32_t WL, int32_t ChanIdx, bool IsXY) {
  const pugi::xml_node root = CalibrationRoot();
  if (!root) return false;
  bool any = false;
  for (pugi::xml_node calibration : root.children("Calibration")) {
    if (FCalibType != calibration.attribute("Type").value()) continue;
    for (pugi::xml_node property : calibration.children("Property")) {
      const pugi::xml_attribute wavelength = property.attribute("Wavelength");
      if (!wavelength) continue;
      int32_t w = 0, idx = -1;
      if (!TryParseInt32(wavelength.value(), w)) w = 0;
      if (!ParseInt(property.attribute("Index"), idx)) idx = -1;
      // An unreadable wavelength counts as 0 as well; only the type PinholePos has entries for 0.
      if (w == 0 && FCalibType != "PinholePos") continue;
      if (WL != -1 && w != WL) continue;
      if (ChanIdx >= 0 && idx != ChanIdx) continue;
      any = true;

      // The curve read anew replaces the one of its wavelength and channel; loading every
      // channel keeps the other channels of the wavelength.
      for (size_t i = FItems.size(); i-- > 0;)
        if (FItems[i]->Wavelength() == w && FItems[i]->InputChanIdx() == idx)
          FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
      // IsXY decides which column is x: from the row "3.0, 7.0" a TCalibCurve takes x = 7, a
      // TCalibCurveXY x = 3.
      std::unique_ptr<TCalibCurve> curve =
          IsXY ? std::make_unique<TCalibCurveXY>() : std::make_unique<TCalibCurve>();
      curve->GetFromXML(property);
      if (WL != -1) {
        if (curve->HasError()) return false;
        FItems.push_back(std::move(curve));
        return true;
      }
      FItems.push_back(std::move(curve));
    }
  }
  return any;
}

// Changes the document in memory only; SaveCalibrationFile has to follow. The result is also false
// when some curves were refused, although the others are then in the document.
bool TCalibCurveList::SaveCalib() {
  pugi::xml_node root = CalibrationRoot();
  if (!root || FItems.empty()) return false;

  // Every curve is written into a scratch element first; only what could be written replaces
  // anything in the document.
  pugi::xml_document scratch;
  std::vector<const TCalibCurve*> written;
  bool all = true;
  for (const auto& curve : FItems) {
    pugi::xml_node property = scratch.append_child("Property");
    const auto* xy = dynamic_cast<const TCalibCurveXY*>(curve.get());
    if (xy != nullptr ? xy->PutDataToXML(property) : curve->PutYDataToXML(property)) {
      written.push_back(curve.get());
    } else {
      // Left in place, the refused element would be copied into the document as an empty Property.
      scratch.remove_child(property);
      all = false;
    }
  }
  if (written.empty()) return false;

  pugi::xml_node calibration;
  for (pugi::xml_node node : root.children("Calibration")) {
    const pugi::xml_attribute type = node.attribute("Type");
    if (type && FCalibType == type.value()) {
      calibration = node;
      break;
    }
  }
  if (calibration) {
    for (pugi::xml_node property = calibration.last_child(); property;) {
      // Fetched before a possible removal, after which the node can no longer lead to its
      // siblings.
      const pugi::xml_node previous = property.previous_sibling();
      int32_t w = 0, idx = -1;
      if (std::string_view(property.name()) == "Property" && ParseInt(property.attribute("Wavelength"), w) &&
          w != 0) {
        if (!ParseInt(property.attribute("Index"), idx)) idx = -1;
        // Channels keep entries apart only if both sides name one: a curve for 488 on channel 1
        // replaces the 488 entries with index 1 or without index, and leaves index 2 alone.
        const bool replaced = std::any_of(written.begin(), written.end(), [&](const TCalibCurve* curve) {
          return curve->Wavelength() == w &&
                 !(curve->InputChanIdx() >= 0 && idx >= 0 && curve->InputChanIdx() != idx);
        });
        if (replaced) calibration.remove_child(property);
      }
      property = previous;
    }
  } else {
    calibration = root.append_child("Calibration");
    calibration.append_attribute("Type") = FCalibType.c_str();
  }
  // The elements belong to the scratch document, which ends with this method, so they have to be
  // copied.
  for (pugi::xml_node property : scratch.children("Property")) calibration.append_copy(property);
  return all;
}

// The first match in list order, faulty or not; a negative ChanIdx accepts any channel. The list
// keeps ownership.
const TCalibCurve* TCalibCurveList::FindCurve(int32_t WL, int32_t ChanIdx) const {
  for (const auto& curve : FItems)
    if (curve->Wavelength() == WL && (ChanIdx < 0 || curve->InputChanIdx() == ChanIdx)) return curve.get();
  return nullptr;
}

bool TCalibCurveList::HasError(int32_t WL, int32_t ChanIdx) const {
  if (FItems.empty()) return true;
  // A negative wavelength asks about all curves of the channel, and a channel without curves then
  // counts as no error. For a given wavelength a missing curve is an error.
  if (WL < 0) {
    return std::any_of(FItems.begin(), FItems.end(), [&](const auto& curve) {
      return (ChanIdx < 0 || curve->InputChanIdx() == ChanIdx) && curve->HasError();
    });
  }
  const TCalibCurve* curve = FindCurve(WL, ChanIdx);
  return curve == nullptr || curve->HasError();
}

std::vector<int32_t> TCalibCurveList::GetAllWavelength() const {
  std::vector<int32_t> wavelengths;
  for (const auto& curve : FItems)
    if (!curve->HasError()) wavelengths.push_back(curve->Wavelength());
  // GetYValue searches this list by bisection and needs the order. A wavelength shared by several
  // channels appears several times.
  std::sort(wavelengths.begin(), wavelengths.end());
  return wavelengths;
}

float TCalibCurveList::GetYValue(float XVal, int32_t WL, int32_t ChanIdx) const {
  if (FItems.empty()) return kNaN;
  const std::vector<int32_t> all = GetAllWavelength();
  // Below -1 stands for the smallest wavelength that has a usable curve.
  if (WL < -1) {
    if (all.empty()) return kNaN;
    WL = all.front();
  }
  if (!HasError(WL, ChanIdx)) {
    const TCalibCurve* curve = FindCurve(WL, ChanIdx);
    return curve != nullptr ? curve->GetYValueFromX(XVal) : kNaN;
  }

  // Between wavelengths. Several channels may share a wavelength: the two ends of the line are
  // always two different wavelengths.
  if (FItems.size() < 2 || all.size() < 2) return kNaN;
  int32_t lower, upper;
  bool fromUpper = false;
  if (WL > all.back()) {
    upper = all.back();
    // Steps over repeated entries: with 405, 488, 488 and WL 600, upper is 488, the search finds
    // its first entry, and the one before it is 405.
    auto below = std::lower_bound(all.begin(), all.end(), upper);
    if (below == all.begin()) return kNaN;
    lower = *(below - 1);
    fromUpper = true;
  } else if (WL < all.front()) {
    lower = all.front();
    auto above = std::upper_bound(all.begin(), all.end(), lower);
    if (above == all.end()) return kNaN;
    upper = *above;
  } else {
    // WL itself may be in the list when only the wanted channel lacks it. The two bounds then pass
    // over it: with 405, 488, 561 and WL 488, the line runs from 405 to 561.
    auto above = std::upper_bound(all.begin(), all.end(), WL);
    auto below = std::lower_bound(all.begin(), all.end(), WL);
    if (above == all.end() || below == all.begin()) return kNaN;
    lower = *(below - 1);
    upper = *above;
  }
  if (HasError(lower, -1) || HasError(upper, -1)) return kNaN;
  const TCalibCurve* lowerCurve = FindCurve(lower, ChanIdx);
  const TCalibCurve* upperCurve = FindCurve(upper, ChanIdx);
  if (lowerCurve == nullptr || upperCurve == nullptr) return kNaN;
  const float yl = lowerCurve->GetYValueFromX(XVal);
  const float yu = upperCurve->GetYValueFromX(XVal);
  // Both curves must have a y at this x; one end alone gives no line.
  if (std::isnan(yl) || std::isnan(yu)) return kNaN;
  const auto slope =
      static_cast<float>((static_cast<double>(yl) - yu) / (static_cast<double>(lower) - upper));
  // Starts from the end nearer to WL. Between 400 with y = 1 and 500 with y = 3 the slope is 0.02,
  // so 450 gives 1 + 0.02 * 50 = 2, and 550 gives 3 + 0.02 * 50 = 4.
  if (fromUpper) return static_cast<float>(yu + static_cast<double>(slope) * (WL - upper));
  return static_cast<float>(yl + static_cast<double>(slope) * (WL - lower));
}

// Unlike GetYValue, this does not interpolate between wavelengths. For WL below -1 the first curve
// of the channel in list order answers, not the one of the smallest wavelength.
float TCalibCurveList::GetXValue(float YVal, int32_t WL, int32_t ChanIdx) const {
  if (FItems.empty()) return kNaN;
  if (WL < -1) {
    for (const auto& curve : FItems)
      if (ChanIdx < 0 || curve->InputChanIdx() == ChanIdx) return curve->GetXValueFromY(YVal);
    return kNaN;
  }
  const TCalibCurve* curve = FindCurve(WL, ChanIdx);
  return curve != nullptr ? curve->GetXValueFromY(YVal) : kNaN;
}

}  // namespace vsk
