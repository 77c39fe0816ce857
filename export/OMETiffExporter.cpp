/*
 * Turns the frames and layers of an image set into OME-TIFF files and fills the metadata elements
 * of their XML from a measurement object. SaveTIFF picks one file or a whole set, hands the pages
 * to a TMultiTiffWriter and passes FillOMETags as the writer's callback, so the metadata is filled
 * while a file is being written. FillOMETags reads the object's parameters and its stored device
 * state, and goes on to FillOMETagsNIS when a NIS annotation is present; that second pass corrects
 * and extends what the first one wrote, so the order matters. Errors thrown on the way surface in
 * SaveTIFF, which logs them and keeps the text in FLastError. AddLayerToFrame is the way in for
 * plain pixel matrices, which become layers of either kind of frame container.
 */
#include "export/OMETiffExporter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "foundation/ColorHelper.h"
#include "foundation/Logging.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"

namespace vsk {

namespace {

// The micro sign as its two UTF-8 bytes, spelled out so that unit texts such as "µW" and "µm" do
// not depend on the encoding the source is read in.
constexpr const char* kMicro = "\xC2\xB5";

// The match is case-sensitive. An empty part matches nothing, although find would report it at
// position 0; otherwise a search for an empty text would pick the first node at hand.
bool Contains(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

// pugixml reads through null handles, so a missing node and a missing attribute both give an empty
// text. Lookups can therefore be chained without checks; HasAttr is there for callers that must
// tell absent from empty.
std::string Attr(pugi::xml_node node, const char* name) {
  return node.attribute(name).as_string();
}
bool HasAttr(pugi::xml_node node, const char* name) {
  return static_cast<bool>(node.attribute(name));
}

// append_attribute does not look for an attribute of the same name, so an existing one is reused
// here. That lets the NIS pass overwrite values of the first pass without producing a duplicate
// attribute, which would make the XML ill-formed.
void Set(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

// A number as the user typed it (point or the locale's separator) or as the device state holds it.
bool ReadNumber(std::string_view text, double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Empty or all-blank text is no number, so a missing attribute, read as an empty text, ends here
  // as false.
  if (text.empty()) return false;
  // The XML form is tried first and the locale's form only when that fails, so a text both could
  // read gets its XML meaning.
  return TryParseXMLFloat(text, value) || TryParseFloatLocale(text, value);
}

// Sets the attribute to the number in XML form when the text is one; leaves it out otherwise.
bool SetNumber(pugi::xml_node node, const char* name, std::string_view text) {
  double value = 0;
  // NaN and infinities count as failure too. The result tells the caller whether to write the
  // matching unit attribute; on false an attribute that already exists keeps its old value.
  if (!ReadNumber(text, value) || !std::isfinite(value)) return false;
  Set(node, name, FormatXMLFloat(value));
  return true;
}

// The field of a device: the first child whose "DBFieldName" contains `field`.
pugi::xml_node Field(pugi::xml_node device, std::string_view field, int32_t rank = 0) {
  // The rank counts matches from 0, so rank 1 is the second field whose name contains the text. No
  // match gives a null node, which Attr and HasAttr accept.
  return SearchChildNode(ChildElements(device), field, "DBFieldName", rank);
}

// Gives an empty text when the device has no such field or the field lacks the attribute.
std::string FieldAttr(pugi::xml_node device, std::string_view field, const char* attr) {
  return Attr(Field(device, field), attr);
}

// The first child element named `name`, or a new one placed where the schema's `order` of
// element names wants it (names of one rank may mix).
pugi::xml_node ChildInOrder(pugi::xml_node parent, const char* name,
                            std::initializer_list<std::initializer_list<const char*>> order) {
  // An element that is already there is returned wherever it stands; its place is not corrected.
  if (pugi::xml_node existing = parent.child(name)) return existing;
  auto rankOf = [&](std::string_view n) {
    int r = 0;
    for (const auto& group : order) {
      for (const char* member : group)
        if (n == member) return r;
      ++r;
    }
    // A name in none of the groups ranks behind all of them, so a listed element is placed ahead
    // of unlisted ones.
    return r;
  };
  const int rank = rankOf(name);
  // The new element goes before the first one of a higher rank, hence behind siblings of its own
  // rank. With Microscope (0), Laser (1) and Filter (5) present, a new Objective (3) skips the
  // first two and lands before Filter. Text and comment nodes are passed over, as they have no
  // rank.
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && rankOf(child.name()) > rank)
      return parent.insert_child_before(name, child);
  return parent.append_child(name);
}

// Needed when an instrument is already populated: a plain append would put a late Objective or
// Detector behind the filters and break the element sequence. The light source kinds share one
// group because they may follow each other in any order.
pugi::xml_node InstrumentChild(pugi::xml_node instrument, const char* name) {
  return ChildInOrder(instrument, name,
                      {{"Microscope"},
                       {"Laser", "Arc", "Filament", "LightEmittingDiode", "GenericExcitationSource"},
                       {"Detector"},
                       {"Objective"},
                       {"FilterSet"},
                       {"Filter"},
                       {"Dichroic"},
                       {"AnnotationRef"}});
}

// Pixels is among the ranks, so a description or date added to an image that already has its
// Pixels element still ends up in front of it.
pugi::xml_node ImageChild(pugi::xml_node image, const char* name) {
  return ChildInOrder(image, name,
                      {{"AcquisitionDate"},
                       {"ExperimenterRef"},
                       {"Description"},
                       {"ExperimentRef"},
                       {"ExperimenterGroupRef"},
                       {"InstrumentRef"},
                       {"ObjectiveSettings"},
                       {"ImagingEnvironment"},
                       {"StageLabel"},
                       {"Pixels"},
                       {"ROIRef"},
                       {"MicrobeamManipulationRef"},
                       {"AnnotationRef"}});
}

// Keeps LightSourceSettings ahead of DetectorSettings, and both ahead of anything of a later rank
// already in the channel.
pugi::xml_node ChannelChild(pugi::xml_node channel, const char* name) {
  return ChildInOrder(
      channel, name,
      {{"LightSourceSettings"}, {"DetectorSettings"}, {"FilterSetRef"}, {"AnnotationRef"}, {"LightPath"}});
}

// Used before a channel refers to a light source or detector, so that no reference is written to
// an ID the instrument lacks. Only direct children are looked at.
bool HasChildWithID(pugi::xml_node parent, const std::string& id) {
  for (pugi::xml_node child : parent.children())
    if (Attr(child, "ID") == id) return true;
  return false;
}

// The root element of a stored XML text; the error names what was parsed.
pugi::xml_node ParseRoot(pugi::xml_document& doc, const std::string& text, const char* what) {
  // The returned node is a handle into doc, so the caller must keep the document alive for as long
  // as the root or anything below it is used.
  const pugi::xml_parse_result parsed = doc.load_string(text.c_str());
  if (!parsed) throw std::runtime_error(std::string(what) + " is no valid XML: " + parsed.description());
  pugi::xml_node root = doc.document_element();
  if (!root) throw std::runtime_error(std::string(what) + " has no root element");
  return root;
}

// An element without attributes and children says nothing and is left out.
void RemoveIfEmpty(pugi::xml_node parent, const char* name) {
  pugi::xml_node node = parent.child(name);
  if (node && !node.first_attribute() && !node.first_child()) parent.remove_child(node);
}

// For example "BeamSplitter 2" with "Beamsplitter" replaced by "EmissionDichroic" gives
// "EmissionDichroic 2"; the rest of the text keeps its case. Text without a match comes back
// unchanged.
std::string ReplaceFirstNoCase(std::string text, std::string_view what, std::string_view by) {
  auto it = std::search(text.begin(), text.end(), what.begin(), what.end(), [](char a, char b) {
    // tolower is defined only for unsigned char values and EOF, so the bytes of UTF-8 characters,
    // negative where char is signed, must be cast first.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  if (it != text.end()) text.replace(static_cast<size_t>(it - text.begin()), what.size(), by);
  return text;
}

// The dates a date-time value can hold: years 1 to 9999.
bool ValidDateTime(double dateTime) {
  // The finite test comes first and also rejects NaN. Values are checked with this before
  // DateTimeToISO8601, whose four-digit year field relies on the range.
  return std::isfinite(dateTime) && dateTime >= EncodeDateTime(1, 1, 1, 0, 0, 0, 0) &&
         dateTime <= EncodeDateTime(9999, 12, 31, 23, 59, 59, 999);
}

}  // namespace

// --- frames of their own -------------------------------------------------------------------

TOwnedExportFrames::TOwnedExportFrames(int32_t numFrames) {
  // A negative count gives a set without numbered frames; resize would otherwise see a huge
  // unsigned size.
  FView.Frames.resize(static_cast<size_t>(std::max(numFrames, 0)));
}
// Defined here, where TImageLayer is a complete type: destroying the owned layers needs its full
// definition.
TOwnedExportFrames::~TOwnedExportFrames() = default;

// Any negative number means the integrated frame. On a frame number that is too high the layer is
// destroyed with the parameter and the set stays as it was.
bool TOwnedExportFrames::Add(int32_t frameNo, std::unique_ptr<TImageLayer> layer) {
  if (frameNo >= Count()) return false;
  TExportFrame& frame = frameNo < 0 ? FView.Integrated : FView.Frames[static_cast<size_t>(frameNo)];
  // The view keeps a plain pointer and FLayers the ownership. The pointer has to be taken before
  // the move, which leaves `layer` null; it stays valid because moving a unique_ptr does not move
  // the layer itself.
  frame.push_back(layer.get());
  FLayers.push_back(std::move(layer));
  return true;
}

// --- XML utilities -------------------------------------------------------------------------

std::string ConvToValidOMEID(std::string_view text) {
  // Control characters and blanks are trimmed. Without the cast, bytes above 127 would compare as
  // negative where char is signed, and a trailing "µ" would lose its last byte.
  auto weak = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && weak(text.front())) text.remove_prefix(1);
  while (!text.empty() && weak(text.back())) text.remove_suffix(1);
  std::string result(text);
  // Only inner blanks change: " Laser Head 1 " becomes "Laser_Head_1". Converting a result again
  // leaves it as it is, so an ID built in one place matches the same name converted in another.
  std::replace(result.begin(), result.end(), ' ', '_');
  return result;
}

// Matches by part of the name, in list order, so one device can belong to several kinds:
// "AttenuatorLCU" is found under "Attenuator" as well. Callers that want a single device take the
// first hit.
TPlainNodeList GetChildNodesByName(const TPlainNodeList& nodes, std::string_view name) {
  TPlainNodeList found;
  for (const pugi::xml_node& node : nodes)
    if (Contains(node.attribute("Name").as_string(), name)) found.push_back(node);
  return found;
}

pugi::xml_node SearchChildNode(const TPlainNodeList& list, std::string_view text, const char* attrName,
                               int32_t count) {
  int32_t seen = 0;
  for (const pugi::xml_node& node : list) {
    const pugi::xml_attribute a = node.attribute(attrName);
    // Nodes without the attribute do not count as matches and do not use up a position.
    if (!node || !a || !Contains(a.as_string(), text)) continue;
    // `count` is the zero-based position among the matches: with 2 the first two hits raise `seen`
    // to 2 and the third is returned. A position past the last hit falls through to the null node.
    if (seen++ == count) return node;
  }
  return {};
}

// pugixml also lists text and comment nodes as children; leaving them out gives the searches a
// list of elements alone.
TPlainNodeList ChildElements(pugi::xml_node parent) {
  TPlainNodeList list;
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element) list.push_back(child);
  return list;
}

std::string DateTimeToISO8601(double dateTime) {
  const TDateTimeParts p = DecodeDateTime(dateTime);
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  local.tm_year = p.Year - 1900;
  local.tm_mon = p.Month - 1;
  local.tm_mday = p.Day;
  local.tm_hour = p.Hour;
  local.tm_min = p.Minute;
  local.tm_sec = p.Second;
  // A negative value lets mktime work out whether daylight saving time applies on that date; 0 or
  // 1 would impose an answer and could shift the offset by an hour.
  local.tm_isdst = -1;
  long offset = 0;
  // mktime fills in tm_gmtoff, the seconds east of UTC on that date. The printed fields come from
  // `p`, not from `local`, so any normalising mktime does cannot alter the time shown. If the
  // conversion fails the offset stays 0.
  if (std::mktime(&local) != static_cast<std::time_t>(-1)) offset = local.tm_gmtoff;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour,
                p.Minute, p.Second, p.MSec);
  std::string result = text;
  // A zero offset is written as "Z" rather than "+00:00".
  if (offset == 0) return result + "Z";
  // The sign is printed separately, so the parts are computed from the absolute value. An offset
  // of -12600 seconds gives 210 minutes and the suffix "-03:30"; dividing the negative number
  // would put a minus sign into both parts.
  const long minutes = std::labs(offset) / 60;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return result + text;
}

// --- exporter ------------------------------------------------------------------------------

TOME_Tiff_Exporter::TOME_Tiff_Exporter(TVMRObject* vmrObj)
    : FCat(vmrObj != nullptr ? vmrObj->Catalog() : nullptr), FVMRObj(vmrObj) {}

namespace {

// FrameCount and AddTo are overloaded for both containers, so that the template AddLayer can have
// a single body for them.
int32_t FrameCount(const TOwnedExportFrames& frames) {
  return frames.Count();
}
int32_t FrameCount(const TImageFrames& frames) {
  return frames.Count();
}
void AddTo(TOwnedExportFrames& frames, int32_t frameNo, std::unique_ptr<TImageLayer> layer) {
  frames.Add(frameNo, std::move(layer));
}
// The layer goes to the frame. If the requested frame does not exist, the layer is dropped when
// the parameter goes out of scope.
void AddTo(TImageFrames& frames, int32_t frameNo, std::unique_ptr<TImageLayer> layer) {
  TImageFrame* frame = frameNo < 0 ? frames.IntegratedFrame() : frames.Items(frameNo);
  if (frame != nullptr) frame->Add(std::move(layer));
}

}  // namespace

// The outer index of the matrix is x and the inner one y, so img.size() is the width and the
// length of the first column the height. An empty matrix, a null container or a frame number at or
// above the count is ignored silently; a negative number selects the integrated frame. Failures
// while building the layer are logged, not passed on, so a caller gets no sign of them.
template <class Matrix, class Frames>
void TOME_Tiff_Exporter::AddLayer(const Matrix& img, const TImageProps& props, const std::string& name,
                                  int32_t frameNo, Frames* frames) {
  if (frames == nullptr || img.empty() || img.front().empty()) return;
  if (frameNo >= FrameCount(*frames)) return;
  try {
    auto layer = std::make_unique<TImageLayer>();
    layer->SetX0(props.X0);
    layer->SetY0(props.Y0);
    layer->SetZ0(props.Z0);
    layer->SetPixelResolution(props.PixRes);
    layer->SetName(name);
    const size_t height = img.front().size();
    layer->SetDataLength(static_cast<int32_t>(img.size()), static_cast<int32_t>(height));
    TSingleMatrix& data = layer->Data();
    for (size_t x = 0; x < img.size(); ++x) {
      // Checked before the column is read, since the copy below runs to the height of the first
      // column and would read past the end of a shorter one.
      if (img[x].size() != height) throw std::invalid_argument("the columns of the image differ in length");
      for (size_t y = 0; y < height; ++y) data[x][y] = static_cast<float>(img[x][y]);
    }
    // The layer joins the frame last, after all pixels are copied. An exception before this point
    // destroys the half-filled layer and leaves the frames untouched.
    AddTo(*frames, frameNo, std::move(layer));
  } catch (const std::exception& e) {
    ExceptionToLog(kAddLayerFailed, e);
  }
}

void TOME_Tiff_Exporter::AddLayerToFrame(const TFLTImage& img, const TImageProps& props,
                                         const std::string& name, int32_t frameNo,
                                         TOwnedExportFrames* frames) {
  AddLayer(img, props, name, frameNo, frames);
}

void TOME_Tiff_Exporter::AddLayerToFrame(const TIntImage& img, const TImageProps& props,
                                         const std::string& name, int32_t frameNo,
                                         TOwnedExportFrames* frames) {
  AddLayer(img, props, name, frameNo, frames);
}

void TOME_Tiff_Exporter::AddLayerToFrame(const TFLTImage& img, const TImageProps& props,
                                         const std::string& name, int32_t frameNo, TImageFrames* frames) {
  AddLayer(img, props, name, frameNo, frames);
}

void TOME_Tiff_Exporter::AddLayerToFrame(const TIntImage& img, const TImageProps& props,
                                         const std::string& name, int32_t frameNo, TImageFrames* frames) {
  AddLayer(img, props, name, frameNo, frames);
}

// ExportFramesOf gives a set of plain layer pointers, so `frames` must keep its layers until the
// save has finished.
bool TOME_Tiff_Exporter::SaveTIFF(std::string& fileName, const TImageFrames& frames, int32_t useFrame,
                                  std::vector<std::string>* imgIDs, const TProgressUpdate& progress) {
  return SaveTIFF(fileName, ExportFramesOf(frames), useFrame, imgIDs, progress);
}

// A useFrame of -1 or above writes one file, where -1 is the integrated frame; anything lower
// writes the whole set. In the single case fileName comes back with its extension changed to
// ".ome.tif". False means an exception was caught, with its message in FLastError.
bool TOME_Tiff_Exporter::SaveTIFF(std::string& fileName, const TExportFrames& frames, int32_t useFrame,
                                  std::vector<std::string>* imgIDs, const TProgressUpdate& progress) {
  FLastError.clear();
  // The identifiers are converted in the caller's own list, before the writer gets a pointer to
  // it. The writer does not copy the list, so it must stay alive during the save.
  if (imgIDs != nullptr)
    for (std::string& id : *imgIDs) id = ConvToValidOMEID(id);
  try {
    const std::string nameTemplate = OMEStem(fileName);
    // Captures `this` by pointer; the writers that hold it are local to this function and cannot
    // outlive the exporter's call.
    auto fill = [this](TVMRObject* obj, pugi::xml_node ome) { FillOMETags(obj, ome); };
    if (useFrame >= -1) {
      TMultiTiffWriter writer(1, 1, nameTemplate, fill);
      writer.SetDoMultiTiff(false);
      writer.SetImgIDs(imgIDs);
      writer.SaveFramesToSingleTIFF(fileName, frames, useFrame);
    } else {
      const int32_t count = static_cast<int32_t>(frames.Frames.size());
      // One file per frame plus one for the integrated frame. The same writer must serve the whole
      // set, as it holds the file names and GUIDs by which the files refer to each other.
      TMultiTiffWriter writer(count + 1, count + 1, nameTemplate, fill);
      writer.SetDoMultiTiff(true);
      writer.SetVMRCatalog(FCat);
      writer.SetImgIDs(imgIDs);
      // File i belongs to frame i - 1. With three frames, i runs from 0 to 3 and the frames from
      // -1 to 2; progress is reported after each file and ends with (3, 3).
      for (int32_t i = 0; i <= count; ++i) {
        writer.SaveFrameToMultiTIFF(fileName, frames, i - 1);
        if (progress) progress(i, count);
      }
    }
    return true;
  } catch (const std::exception& e) {
    FLastError = std::string(kExportFailed) + e.what();
    ExceptionToLog(kExportFailed, e);
    return false;
  }
}

void TOME_Tiff_Exporter::FillOMETags(TVMRObject* vmrObj, pugi::xml_node omeElement) {
  // The object passed by the writer may be null, for instance when a frame has no raw file; then
  // the object given to the exporter describes the images.
  TVMRObject* s = vmrObj != nullptr ? vmrObj : FVMRObj;
  if (!omeElement) return;
  if (s == nullptr) {
    // Nothing describes the images: the empty sections of the template go.
    for (const char* name : {"Experiment", "Screen", "Instrument"}) RemoveIfEmpty(omeElement, name);
    return;
  }
  std::string text;
  int64_t count = 0;

  // Experiment: its one statement is the kind of measurement.
  if (pugi::xml_node experiment = omeElement.child("Experiment")) {
    // The element stays only when there is a non-empty measurement type to put into it; otherwise
    // it is removed instead of being left without content.
    if (s->GetParameterAsString("MeasurementType", text, -1, true) && !text.empty()) {
      Set(experiment, "ID", "Experiment:0");
      experiment.append_child("Description").text().set(text.c_str());
    } else {
      omeElement.remove_child(experiment);
    }
  }

  if (pugi::xml_node screen = omeElement.child("Screen")) {
    if (s->GetParameterAsInt("ChromophoreCount", count, -1, true)) {
      Set(screen, "ID", "Screen:0");
      pugi::xml_node reagent = screen.append_child("Reagent");
      Set(reagent, "ID", "Reagent:Fluorophore");
      std::string names;
      for (int64_t i = 0; i < count; ++i) {
        // Declared inside the loop so that it starts empty for each index and an earlier dye is
        // not carried over. Two dyes "A" and "B" are joined to "A;B".
        std::string dye;
        s->GetParameterAsString("Chromophore", dye, static_cast<int32_t>(i), true);
        names += (i > 0 ? ";" : "") + dye;
      }
      Set(reagent, "Name", names);
    } else {
      omeElement.remove_child(screen);
    }
  }

  if (pugi::xml_node image = omeElement.child("Image")) {
    // A creation time that is missing or outside the printable range is replaced by the current
    // time, so the image gets a date in either case.
    double created = 0;
    if (!s->GetParameterAsFloat("File_CreatingTime", created, -1, true) || !ValidDateTime(created))
      created = NowAsDateTime();
    // AcquisitionDate has the lowest rank among the image's children, so it can simply be put in
    // front. The description below has to go through ImageChild, because Pixels may already be
    // there.
    image.prepend_child("AcquisitionDate").text().set(DateTimeToISO8601(created).c_str());
    std::string description = "Analysis GUID: " + GUIDToString(s->GUID()) + "\r\n";
    if (s->Catalog() != nullptr) description += s->Catalog()->Comment();
    ImageChild(image, "Description").text().set(description.c_str());
  }

  pugi::xml_node instrument = omeElement.child("Instrument");
  if (!instrument) return;
  Set(instrument, "ID", "Instrument:0");
  // From here on the instrument's children are appended, not sorted in. The order of the blocks
  // below, microscope, light sources, detectors, objective, filters, dichroics, is the element
  // order InstrumentChild lists, so moving a block would break it.
  pugi::xml_node microscope = instrument.append_child("Microscope");
  Set(microscope, "Manufacturer", "Dravelund");
  Set(microscope, "Model", CreatorSoftware().Name);
  if (s->GetParameterAsString("SystemSerial", text, -1, true))
    Set(microscope, "SerialNumber", ConvToValidOMEID(text));

  std::string deviceXML;
  // Without a device state the instrument keeps just its microscope. The NIS pass is skipped as
  // well, since it needs the device root.
  if (!s->GetParameterAsString("VMRDevice", deviceXML, -1, true)) return;
  pugi::xml_document deviceDoc;
  pugi::xml_node deviceRoot = ParseRoot(deviceDoc, deviceXML, "The device state");
  TPlainNodeList devices;
  for (pugi::xml_node d : deviceRoot.children("Device")) devices.push_back(d);
  auto kind = [&](std::string_view k) { return GetChildNodesByName(devices, k); };

  if (TPlainNodeList lamps = kind("TransIllumination"); !lamps.empty()) {
    pugi::xml_node lamp = instrument.append_child("GenericExcitationSource");
    Set(lamp, "ID", "LightSource:Tungsten/Halogen_Transmission_Lamp");
    SetNumber(lamp, "Power", FieldAttr(lamps[0], "BRIGHTNESS", "Value"));
  }

  // Rate and mode belong to the laser driver but are written to the laser heads, so both are kept
  // beyond the driver's block. A mode of -1 stands for one that is absent or unreadable.
  std::string rateText;
  int64_t mode = -1;
  if (TPlainNodeList drivers = kind("VUX"); !drivers.empty()) {
    pugi::xml_node driver = instrument.append_child("Laser");
    Set(driver, "ID", "LightSource:Laser_Driver");
    if (HasAttr(drivers[0], "DBDeviceName")) Set(driver, "Model", Attr(drivers[0], "DBDeviceName"));
    rateText = FieldAttr(drivers[0], "Frequency", "Value");
    if (pugi::xml_node m = Field(drivers[0], "Mode"); m && !TryStrToInt64(Attr(m, "Value"), mode)) mode = -1;
  }

  for (pugi::xml_node head : kind("LaserHead")) {
    pugi::xml_node enabled = Field(head, "OutputEnabled");
    // A head counts only if its OutputEnabled field exists and is true. Heads left out here have
    // no ID in the instrument, which the NIS pass checks before it refers to one.
    if (!enabled || !GetBoolAttribute(enabled, "Value", false)) continue;
    pugi::xml_node laser = instrument.append_child("Laser");
    Set(laser, "ID", "LightSource:" + ConvToValidOMEID(Attr(head, "Name")));
    if (HasAttr(head, "Model")) Set(laser, "Model", ConvToValidOMEID(Attr(head, "Model")));
    if (!rateText.empty()) SetNumber(laser, "RepetitionRate", rateText);
    Set(laser, "RepetitionRateUnit", "Hz");
    if (pugi::xml_node wl = Field(head, "Wavelength"); HasAttr(wl, "Value"))
      SetNumber(laser, "Wavelength", ConvToValidOMEID(Attr(wl, "Value")));
    if (pugi::xml_node intensity = Field(head, "Intensity"); HasAttr(intensity, "ValueString")) {
      const std::string value = Attr(intensity, "ValueString");
      // "1.5 mW" is split at the first blank into the number "1.5" and the unit part "mW". Without
      // a blank, substr takes the whole text as the number and the unit part is empty.
      const size_t blank = value.find(' ');
      const std::string number = value.substr(0, blank);
      const std::string unitPart = blank == std::string::npos ? std::string() : value.substr(blank + 1);
      if (SetNumber(laser, "Power", number)) {
        // Used when none of the known units occurs in the text.
        std::string unit = std::string(kMicro) + "W";
        // The plain "W" must be tried last: it is also contained in "mW", "nW" and "µW", so an
        // earlier test would take 5 mW for 5 W.
        for (std::string u :
             {std::string(kMicro) + "W", std::string("mW"), std::string("nW"), std::string("W")})
          if (Contains(unitPart, u)) {
            unit = u;
            break;
          }
        Set(laser, "PowerUnit", unit);
      }
    }
    // A true CW field decides first, whatever the driver's mode. Otherwise a mode below 2 gives
    // "Repetitive", which includes the -1 of an unknown mode, and 2 or more gives "Other".
    pugi::xml_node cw = Field(head, "CW");
    Set(laser, "Pulse",
        cw && GetBoolAttribute(cw, "Value", false) ? "CW"
        : mode < 2                                 ? "Repetitive"
                                                   : "Other");
  }

  if (TPlainNodeList leds = kind("EpiIllumination"); !leds.empty()) {
    pugi::xml_node led = instrument.append_child("LightEmittingDiode");
    Set(led, "ID", "LightSource:EpiIllumination_LED");
    Set(led, "Model", "CoolLED pi300");
    pugi::xml_node enabled = Field(leds[0], "Enabled");
    // Only an Enabled field that has a value and reads as false switches the LED off and sets its
    // power to 0; when the field is missing the intensities are read.
    if (enabled && HasAttr(enabled, "Value") && !GetBoolAttribute(enabled, "Value", true)) {
      Set(led, "Power", "0");
    } else {
      const TPlainNodeList fields = ChildElements(leds[0]);
      // Walks through the fields whose name contains "Intensity" by rising rank and stops at the
      // first rank without a match. Each readable non-zero value replaces the one before: 0, 40, 0
      // leaves a power of 40, and all zeros leave the attribute out.
      for (int32_t k = 0; k < static_cast<int32_t>(fields.size()); ++k) {
        pugi::xml_node f = SearchChildNode(fields, "Intensity", "DBFieldName", k);
        if (!f) break;
        double value = 0;
        if (ReadNumber(Attr(f, "Value"), value) && value != 0) Set(led, "Power", FormatXMLFloat(value));
      }
    }
  }

  const TPlainNodeList detectors = kind("Detector");
  for (size_t k = 0; k < detectors.size(); ++k) {
    pugi::xml_node detector = instrument.append_child("Detector");
    Set(detector, "ID", "Detector:" + ConvToValidOMEID(Attr(detectors[k], "Name")));
    std::string type;
    // The type is looked up by the position in the device list, so detector k in the list takes
    // its type from entry k of the parameter. A type that matches neither group leaves the
    // attribute out.
    s->GetParameterAsString("Detector", type, static_cast<int32_t>(k), true);
    if (Contains(type, "SPAD") || Contains(type, "APD"))
      Set(detector, "Type", "APD");
    else if (Contains(type, "HPD") || Contains(type, "PMT"))
      Set(detector, "Type", "PMT");
  }

  if (TPlainNodeList objectives = kind("Objective"); !objectives.empty()) {
    pugi::xml_node objective = instrument.append_child("Objective");
    Set(objective, "ID", "Objective:0");
    Set(objective, "Manufacturer", "Olympus");
    if (pugi::xml_node pos = Field(objectives[0], "Position"); HasAttr(pos, "ValueString"))
      Set(objective, "Model", Attr(pos, "ValueString"));
  }

  // Returns the new element so that callers can add a model or wheel name to it.
  auto addFilter = [&](const std::string& name, const char* type) {
    pugi::xml_node filter = instrument.append_child("Filter");
    Set(filter, "ID", "Filter:" + ConvToValidOMEID(name));
    Set(filter, "Type", type);
    return filter;
  };
  for (pugi::xml_node att : kind("Attenuator")) {
    std::string name = Attr(att, "Name");
    // Puts "LaserHead" before the last character, which turns "Attenuator1" into
    // "AttenuatorLaserHead1". The test for an empty name keeps size() - 1 from wrapping around.
    if (!Contains(name, "LCU") && !name.empty()) name.insert(name.size() - 1, "LaserHead");
    Set(addFilter(name, "NeutralDensity"), "Model", "Circular Attenuator");
  }
  for (pugi::xml_node f : kind("EmissionFilter")) {
    pugi::xml_node filter = addFilter(Attr(f, "Name"), "NeutralDensity");
    if (HasAttr(f, "DBDeviceName")) Set(filter, "Model", Attr(f, "DBDeviceName"));
  }
  for (pugi::xml_node f : kind("FilterTurret")) {
    pugi::xml_node filter = addFilter(Attr(f, "Name"), "Tuneable");
    if (HasAttr(f, "DBDeviceName")) Set(filter, "Model", Attr(f, "DBDeviceName"));
  }
  for (pugi::xml_node f : kind("FilterWheel")) {
    pugi::xml_node filter = addFilter(Attr(f, "Name"), "Other");
    if (pugi::xml_node pos = Field(f, "Position"); HasAttr(pos, "ValueString"))
      Set(filter, "Model", Attr(pos, "ValueString"));
    if (HasAttr(f, "DBDeviceName")) Set(filter, "FilterWheel", Attr(f, "DBDeviceName"));
  }
  for (pugi::xml_node d : kind("Dichroic")) {
    pugi::xml_node dichroic = instrument.append_child("Dichroic");
    // Here the ID is built from the device name instead of the "Name" attribute used for the
    // filters above.
    const std::string name = ReplaceFirstNoCase(Attr(d, "DBDeviceName"), "Beamsplitter", "EmissionDichroic");
    Set(dichroic, "ID", "Dichroic:" + ConvToValidOMEID(name));
    if (pugi::xml_node pos = Field(d, "Position"); HasAttr(pos, "ValueString"))
      Set(dichroic, "Model", Attr(pos, "ValueString"));
  }

  std::string annotation;
  if (!s->GetParameterAsString("StructuredAnnotation", annotation, -1, true)) return;
  pugi::xml_document nisDoc;
  pugi::xml_node nisRoot = ParseRoot(nisDoc, annotation, "The structured annotation");
  // Annotations with any other root identifier are left alone. deviceRoot points into deviceDoc,
  // which lives until this call returns.
  if (Attr(nisRoot, "Ident") == "NISMetadata") FillOMETagsNIS(s, omeElement, deviceRoot, nisRoot);
}

// Works on the tree FillOMETags has just filled: it replaces generic values with those of the
// annotation, and creates an objective or detector where the device state had none. Any null node
// ends it before anything is changed.
void TOME_Tiff_Exporter::FillOMETagsNIS(TVMRObject* s, pugi::xml_node omeElement, pugi::xml_node deviceRoot,
                                        pugi::xml_node nisRoot) {
  if (s == nullptr) s = FVMRObj;
  if (s == nullptr || !omeElement || !deviceRoot || !nisRoot) return;
  const TPlainNodeList entries = ChildElements(nisRoot);
  // Takes the first entry in document order whose "Name" contains the text. A missing entry gives
  // a null node, which entryValue turns into an empty text.
  auto entry = [&](std::string_view name) { return SearchChildNode(entries, name, "Name", 0); };
  auto entryValue = [&](std::string_view name) { return Attr(entry(name), "Value"); };
  TPlainNodeList devices;
  for (pugi::xml_node d : deviceRoot.children("Device")) devices.push_back(d);
  auto kind = [&](std::string_view k) { return GetChildNodesByName(devices, k); };

  double syncRate = 0;
  const bool hasSync = s->GetParameterAsFloat("TTResult_SyncRate", syncRate, -1, true);

  pugi::xml_node instrument = omeElement.child("Instrument");
  if (instrument) {
    pugi::xml_node microscope = InstrumentChild(instrument, "Microscope");
    Set(microscope, "Manufacturer", "Nikon");
    if (entry("MicroscopeType")) Set(microscope, "Model", entryValue("MicroscopeType"));

    pugi::xml_node objective = instrument.child("Objective");
    if (!objective) {
      objective = InstrumentChild(instrument, "Objective");
      Set(objective, "ID", "Objective:0");
    }
    // The first pass writes a fixed manufacturer for the objective; it is taken off again here,
    // while the model from the device state stays.
    objective.remove_attribute("Manufacturer");
    if (entry("Magnification")) SetNumber(objective, "NominalMagnification", entryValue("Magnification"));
    if (entry("NA")) SetNumber(objective, "LensNA", entryValue("NA"));

    // The measured sync rate replaces the rate taken from the driver's settings, and does so for
    // all Laser elements, the driver included.
    if (hasSync)
      for (pugi::xml_node laser : instrument.children("Laser"))
        Set(laser, "RepetitionRate", FormatXMLFloat(syncRate));

    pugi::xml_node detector = instrument.child("Detector");
    if (!detector) {
      detector = InstrumentChild(instrument, "Detector");
      Set(detector, "ID", "Detector:0");
    }
    Set(detector, "Manufacturer", "Dravelund");
    std::string hwType;
    if (s->GetParameterAsString("HW_Type", hwType, -1, true)) Set(detector, "Model", hwType);

    for (pugi::xml_node child = instrument.first_child(); child;) {
      // The next sibling is fetched before the removal, because a removed node no longer leads on
      // to its neighbours.
      pugi::xml_node next = child.next_sibling();
      if (Contains(Attr(child, "ID"), "Filter:NIS")) instrument.remove_child(child);
      child = next;
    }
    // Looks at the first dichroic alone: without a model it says nothing about the part used and
    // is taken out.
    if (pugi::xml_node dichroic = instrument.child("Dichroic"); dichroic && !HasAttr(dichroic, "Model"))
      instrument.remove_child(dichroic);
  }

  if (pugi::xml_node image = omeElement.child("Image")) {
    pugi::xml_node date = ImageChild(image, "AcquisitionDate");
    // The timestamp is shifted onto the date-time scale by subtracting 2415018.5, so 2460000.5
    // becomes 44982. The range test uses the shifted value, and if it fails the date from the
    // first pass stays.
    double julian = 0;
    if (entry("TimeStamp") && ReadNumber(entryValue("TimeStamp"), julian) &&
        ValidDateTime(julian - 2415018.5))
      date.text().set(DateTimeToISO8601(julian - 2415018.5).c_str());

    if (pugi::xml_node pixels = image.child("Pixels")) {
      const TPlainNodeList pinholes = kind("Pinhole");
      const std::string pinhole =
          pinholes.empty() ? std::string() : FieldAttr(pinholes[0], "Position", "ValueString");
      const TPlainNodeList detectors = kind("Detector");
      const std::string emission =
          detectors.empty() ? std::string() : FieldAttr(detectors[0], "Wavelength", "Value");
      const TPlainNodeList heads = kind("LaserHead");
      // With no laser head the ID becomes "LightSource:0", which sourceWritten then looks for like
      // any other.
      const std::string sourceID = heads.empty() ? "0" : ConvToValidOMEID(Attr(heads[0], "Name"));
      const std::string excitation =
          heads.empty() ? std::string() : FieldAttr(heads[0], "Wavelength", "Value");
      double attenuation = 0;
      if (const TPlainNodeList atts = kind("Attenuator"); !heads.empty() && !atts.empty())
        if (!ReadNumber(FieldAttr(atts[0], "Position", "Value"), attenuation)) attenuation = 0;
      std::string detectorID = "Detector:0";
      if (instrument && instrument.child("Detector")) detectorID = Attr(instrument.child("Detector"), "ID");
      int64_t integration = 0;
      if (!TryStrToInt64(entryValue("FrameAccumulation"), integration)) integration = 0;

      // -1 has all 32 bits set, which as RGBA is opaque white; it is the color of channels without
      // an emission wavelength.
      int32_t color = -1;
      if (!emission.empty()) {
        double wl = 0;
        // Unlike the other numbers, an emission text that cannot be read raises an error, which
        // ends the export through the handler in SaveTIFF.
        if (!ReadNumber(emission, wl))
          throw std::runtime_error("'" + emission + "' is not a valid floating point value");
        const TColor c = WLtoColor(static_cast<float>(wl));
        // Red takes the top byte, then green, blue and an alpha of 255. Pure red is 0xFF0000FF,
        // written as the signed number -16776961. The shifts are done on unsigned values, since
        // moving a set bit into the sign of an int is not portable.
        color = static_cast<int32_t>((uint32_t(GetRValue(c)) << 24) | (uint32_t(GetGValue(c)) << 16) |
                                     (uint32_t(GetBValue(c)) << 8) | 255u);
      }
      // The pinhole's position text ("50 µm"): its number, else no size.
      double pinholeSize = 0;
      // "50 µm" is cut at its first blank to "50"; a text without a blank is read whole. An empty
      // text makes this false and leaves the pinhole attributes out.
      const bool hasPinhole = ReadNumber(pinhole.substr(0, pinhole.find(' ')), pinholeSize);
      const std::string lightSource = "LightSource:" + sourceID;
      // Both checks are made once ahead of the loop, as the instrument no longer changes. A
      // disabled laser head, for example, was not written, so its settings are left out of the
      // channels.
      const bool sourceWritten = instrument && HasChildWithID(instrument, lightSource);
      const bool detectorWritten = instrument && HasChildWithID(instrument, detectorID);

      for (pugi::xml_node channel : pixels.children("Channel")) {
        if (hasPinhole) {
          Set(channel, "PinholeSize", FormatXMLFloat(pinholeSize));
          Set(channel, "PinholeSizeUnit", std::string(kMicro) + "m");
        }
        Set(channel, "AcquisitionMode", "FluorescenceLifetime");
        Set(channel, "ContrastMethod", "Fluorescence");
        if (!excitation.empty() && SetNumber(channel, "ExcitationWavelength", excitation))
          Set(channel, "ExcitationWavelengthUnit", "nm");
        if (!emission.empty() && SetNumber(channel, "EmissionWavelength", emission))
          Set(channel, "EmissionWavelengthUnit", "nm");
        Set(channel, "Color", std::to_string(color));
        // The position is taken as a percentage: 25 becomes 0.25, and the clamp keeps values
        // outside 0 to 100 within the fraction from 0 to 1.
        if (sourceWritten) {
          pugi::xml_node lss = ChannelChild(channel, "LightSourceSettings");
          Set(lss, "ID", lightSource);
          Set(lss, "Attenuation", FormatXMLFloat(std::clamp(attenuation / 100.0, 0.0, 1.0)));
          if (!excitation.empty() && SetNumber(lss, "Wavelength", excitation))
            Set(lss, "WavelengthUnit", "nm");
        }
        if (detectorWritten) {
          pugi::xml_node ds = ChannelChild(channel, "DetectorSettings");
          Set(ds, "ID", detectorID);
          Set(ds, "ReadOutRate", FormatXMLFloat(syncRate));
          Set(ds, "ReadOutRateUnit", "Hz");
          if (integration > 0) Set(ds, "Integration", std::to_string(integration));
        }
      }
    }
  }

  // Appended at the end of the root when absent; an existing section is extended. The annotations
  // below use the fixed IDs 0, 1 and 2, so this pass may run just once per document.
  pugi::xml_node annotations = omeElement.child("StructuredAnnotations");
  if (!annotations) annotations = omeElement.append_child("StructuredAnnotations");
  pugi::xml_node comment = annotations.append_child("CommentAnnotation");
  Set(comment, "ID", "Annotation:0");
  comment.append_child("Description").text().set("AuxImageDescIdentification");
  comment.append_child("Value").text().set("DravelundAuxImageDescAx");

  pugi::xml_node map = annotations.append_child("MapAnnotation");
  Set(map, "ID", "Annotation:1");
  pugi::xml_node values = map.append_child("Value");
  // Adds one key and value pair to the map. An empty value still produces its entry, so a key can
  // be present without text.
  auto addM = [&](const char* key, const std::string& value) {
    pugi::xml_node m = values.append_child("M");
    Set(m, "K", key);
    m.text().set(value.c_str());
  };
  double number = 0;
  std::string text;
  bool flag = false;
  addM("iTimeChannels", entryValue("TimeChannels"));
  s->GetParameterAsFloat("MeasDesc_Resolution", number, -1, true);
  addM("iTimeBinSizePs", FormatXMLFloat(number));
  s->GetParameterAsString("PIENumPIEWindows", text, -1, true);
  addM("iPIEModeSetting", text);
  addM("iLineIntegration", entryValue("LineAccumulation"));
  s->GetParameterAsString("MeasurementType", text, -1, true);
  addM("sAcquisitionMode", text);
  s->GetParameterAsFloat("ImgHdr_TimePerPixel", number, -1, true);
  addM("floatDwellTimeUs", FormatXMLFloat(number * 1000));
  addM("sScannerType", entryValue("ScannerType"));
  s->GetParameterAsBool("ImgHdr_BiDirect", flag, -1, true);
  addM("iBidirectional", flag ? "1" : "0");
  // This key is written only if the attenuator and its position field exist; an unreadable
  // position falls back on the 0 that `value` starts with.
  if (const TPlainNodeList lcu = kind("AttenuatorLCU"); !lcu.empty())
    if (pugi::xml_node pos = Field(lcu[0], "Position")) {
      double value = 0;
      ReadNumber(Attr(pos, "Value"), value);
      addM("dCommonAMOTIntensity", FormatXMLFloat(value));
    }
  addM("dZoom", entryValue("Zoom"));
  addM("dXOffset", entryValue("XOffset"));
  addM("dYOffset", entryValue("YOffset"));
  addM("dRotation", entryValue("Rotation"));

  pugi::xml_node pixelCount = annotations.append_child("LongAnnotation");
  Set(pixelCount, "ID", "Annotation:2");
  pixelCount.append_child("Description").text().set("Number of pixels");
  // 64-bit factors keep the product exact for large images: 65536 by 65536 pixels is 4294967296,
  // which no longer fits 32 bits.
  int64_t pixX = 0, pixY = 0;
  s->GetParameterAsInt("ImgHdr_PixX", pixX, -1, true);
  s->GetParameterAsInt("ImgHdr_PixY", pixY, -1, true);
  pixelCount.append_child("Value").text().set(std::to_string(pixX * pixY).c_str());
}

}  // namespace vsk
