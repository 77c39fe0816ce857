#include "export/MultiTiffWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "data/FileIO.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "export/TiffWriter.h"
#include "platform/LargeArray.h"
#include "ui/image/ImageFrames.h"
#include "ui/image/ImageLayer.h"
#include "ui/image/ImgAnaITF.h"

namespace vsk {

namespace {

constexpr const char* kTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Warning: this comment is an OME-XML metadata block, which contains crucial dimensional "
    "parameters and other important metadata. Please edit cautiously (if at all), and back up the "
    "original data before doing so. For more information, see the OME-TIFF web site: "
    "https://docs.openmicroscopy.org/latest/ome-model/ome-tiff/. -->\n"
    "<OME xmlns=\"http://www.openmicroscopy.org/Schemas/OME/2016-06\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.openmicroscopy.org/Schemas/OME/2016-06 "
    "http://www.openmicroscopy.org/Schemas/OME/2016-06/ome.xsd\">"
    "<Experiment/><Screen/><Instrument/>"
    "<Image ID=\"Image:0\"><Pixels ID=\"Pixels:0\" BigEndian=\"\" DimensionOrder=\"\" Interleaved=\"false\" "
    "PhysicalSizeX=\"\" PhysicalSizeXUnit=\"\xC2\xB5m\" PhysicalSizeY=\"\" PhysicalSizeYUnit=\"\xC2\xB5m\" "
    "SignificantBits=\"32\" SizeC=\"\" SizeT=\"\" SizeX=\"\" SizeY=\"\" SizeZ=\"\" Type=\"float\"/></Image>"
    "</OME>";

constexpr const char* kTiffDataMarker = "TiffData of the set";

// 36 characters, upper-case, without braces.
std::string GuidText(const TGUID& guid) {
  const std::string braced = GUIDToString(guid);
  return braced.substr(1, braced.size() - 2);
}

std::string Urn(const TGUID& guid) {
  return "urn:uuid:" + GuidText(guid);
}

// The pixel size of a layer, 10000 µm when unknown.
double PixelSize(const TImageLayer& layer) {
  return layer.PixelResolution() == 0 ? 10000.0 : static_cast<double>(layer.PixelResolution());
}

void SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a) a = node.append_attribute(name);
  a.set_value(value.c_str());
}

void RemoveChildren(pugi::xml_node parent, const char* name) {
  while (pugi::xml_node child = parent.child(name)) parent.remove_child(child);
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

std::string ChannelName(const TImageLayer& layer, int32_t index) {
  std::string name = Trim(std::string_view(layer.Name()).substr(0, layer.Name().find('(')));
  if (layer.Name().empty()) name = "Layer " + std::to_string(index);
  if (layer.CreatorITFLink() != nullptr) name += " (" + layer.CreatorITFLink()->DispName() + ")";
  return name;
}

int32_t DataLayerCount(const TExportFrame* frame) {
  if (frame == nullptr) return 0;
  return static_cast<int32_t>(std::count_if(frame->begin(), frame->end(), LayerHasData));
}

// Every ="NAN" in any letter case becomes ="NaN", the XML Schema form.
void NormaliseNaN(std::string& text) {
  for (size_t pos = text.find("=\""); pos != std::string::npos; pos = text.find("=\"", pos + 2)) {
    if (pos + 5 < text.size() && text[pos + 5] == '"' &&
        std::toupper(static_cast<unsigned char>(text[pos + 2])) == 'N' &&
        std::toupper(static_cast<unsigned char>(text[pos + 3])) == 'A' &&
        std::toupper(static_cast<unsigned char>(text[pos + 4])) == 'N')
      text.replace(pos + 2, 3, "NaN");
  }
}

std::string Serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

void LoadDocument(pugi::xml_document& doc, const std::string& text) {
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_full);
  if (!parsed)
    throw std::runtime_error(std::string("The OME-XML header does not parse: ") + parsed.description());
}

std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

}  // namespace

TExportFrames ExportFramesOf(const TImageFrames& frames) {
  auto layersOf = [](const TImageFrame* frame) {
    TExportFrame layers;
    if (frame != nullptr)
      for (int32_t i = 0; i < frame->Count(); ++i) layers.push_back(frame->Items(i));
    return layers;
  };
  TExportFrames view;
  view.Integrated = layersOf(frames.IntegratedFrame());
  for (int32_t f = 0; f < frames.Count(); ++f) view.Frames.push_back(layersOf(frames.Items(f)));
  return view;
}

const TExportFrame* GetIndexedFrame(const TExportFrames& frames, int32_t index) {
  if (index < 0) return &frames.Integrated;
  if (static_cast<size_t>(index) >= frames.Frames.size()) return nullptr;
  return &frames.Frames[static_cast<size_t>(index)];
}

bool LayerHasData(const TImageLayer* layer) {
  return layer != nullptr && layer->Width() > 0 && layer->Height() > 0 && !layer->Data().empty();
}

std::string OMEStem(std::string_view fileName) {
  const size_t slash = fileName.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  if (name.size() > 4) {
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".ome") name = name.substr(0, name.size() - 4);
  }
  return std::string(name);
}

std::string FormatOMEFixed(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char text[64];
  std::snprintf(text, sizeof text, "%.7e", value);
  const double rounded = std::strtod(text, nullptr);
  if (std::fabs(rounded) >= 1e8) {
    std::snprintf(text, sizeof text, "%.7E", rounded);
  } else {
    std::snprintf(text, sizeof text, "%.6f", rounded);
  }
  return text;
}

TMultiTiffWriter::TMultiTiffWriter(int32_t numFiles, int32_t numFrames, const std::string& nameTemplate,
                                   TFillOMEProc fillInstrProc)
    : FNumFrames(numFrames), OnFillOMETag(std::move(fillInstrProc)) {
  const int32_t n = numFiles < 1 ? 1 : numFiles;
  const std::string stem = nameTemplate.empty() ? "NewTiff" : nameTemplate;
  if (n == 1) {
    FFileNames.push_back(stem + ".ome.tif");
  } else {
    FFileNames.push_back(stem + "_all.ome.tif");
    for (int32_t i = 1; i < n; ++i) FFileNames.push_back(stem + "_" + std::to_string(i) + ".ome.tif");
  }
  for (int32_t i = 0; i < n; ++i) FGUIDList.push_back(NewGUID());
  const TCreatorSoftware& sw = CreatorSoftware();
  FSoftwareInfo = sw.Name + " " + sw.Version + "." + std::to_string(sw.Build);
}

bool TMultiTiffWriter::ChangeFileName(int32_t idx, const std::string& newName) {
  if (FLockNames || idx < 0 || static_cast<size_t>(idx) >= FFileNames.size()) return false;
  FFileNames[static_cast<size_t>(idx)] = newName;
  return true;
}

bool TMultiTiffWriter::CheckValidLayer(const TExportFrames& frames, int32_t useFrame) {
  const TExportFrame* frame = useFrame < 0 ? &frames.Integrated : GetIndexedFrame(frames, useFrame);
  if (frame == nullptr) return false;
  for (size_t i = 0; i < frame->size(); ++i)
    if (LayerHasData((*frame)[i])) {
      FFirstValidLayer = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

bool TMultiTiffWriter::CheckZSeries(TVMRObject* sdvrFile) {
  if (sdvrFile == nullptr) return false;
  int64_t dimension = 0;
  std::string ident;
  if (sdvrFile->GetParameterAsInt("SeriesDimension", dimension, -1, true) && dimension == 1 &&
      sdvrFile->GetParameterAsString("SeriesIdent", ident, 0, true) && ident == "ImgHdr_Z0")
    return true;
  int64_t stackDesc = 0;
  return sdvrFile->GetParameterAsInt("ImgHdr_StackDesc", stackDesc, -1, true) && stackDesc == 0;
}

TVMRSDVRFile* TMultiTiffWriter::GetSDVRFromGUIDStr(const std::string& guidText) const {
  if (FVMRCatalog == nullptr) return nullptr;
  TGUID guid;
  if (!TryStringToGUID(guidText, guid)) return nullptr;
  try {
    return FVMRCatalog->GetVMRObjectAs<TVMRSDVRFile>(guid);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TVMRSDVRFile* TMultiTiffWriter::RawFileOf(const TExportFrame* frame) const {
  if (frame == nullptr || frame->empty() || FVMRCatalog == nullptr || frame->front() == nullptr)
    return nullptr;
  return GetSDVRFromGUIDStr(frame->front()->RawDataGUID());
}

void TMultiTiffWriter::WriteCommonHeader(const TExportFrames& frames, int32_t useFrame) {
  FLockNames = true;
  pugi::xml_document doc;
  LoadDocument(doc, kTemplate);
  pugi::xml_node ome = doc.child("OME");
  SetAttr(ome, "Creator", FSoftwareInfo);
  SetAttr(ome, "UUID", Urn(FGUIDList[0]));

  const TExportFrame* frame = useFrame >= 0 ? GetIndexedFrame(frames, useFrame) : nullptr;
  if (frame == nullptr) frame = &frames.Integrated;
  const TImageLayer& ref = *frame->at(static_cast<size_t>(FFirstValidLayer));

  pugi::xml_node image = ome.child("Image");
  std::string name;
  if (FDoMultiTiff) {
    const size_t cut = FFileNames[0].find_last_of('_');
    const std::string& own = FFileNames.at(static_cast<size_t>(useFrame + 1));
    name = cut == std::string::npos ? OMEStem(own) : FFileNames[0].substr(0, cut);
  } else {
    name = OMEStem(FFileNames[0]);
  }
  SetAttr(image, "Name", name);

  pugi::xml_node pixels = image.child("Pixels");
  SetAttr(pixels, "BigEndian", "false");
  SetAttr(pixels, "DimensionOrder", "XYCTZ");
  FSizeX = ref.Width();
  FSizeY = ref.Height();
  SetAttr(pixels, "SizeX", std::to_string(ref.Width()));
  SetAttr(pixels, "SizeY", std::to_string(ref.Height()));
  const int32_t n = FDoMultiTiff ? FNumFrames : 1;
  const bool zSeries = CheckZSeries(RawFileOf(frame));
  SetAttr(pixels, "SizeT", std::to_string(zSeries ? 1 : n));
  SetAttr(pixels, "SizeZ", std::to_string(zSeries ? n : 1));
  const std::string size = FormatOMEFixed(PixelSize(ref));
  SetAttr(pixels, "PhysicalSizeX", size);
  SetAttr(pixels, "PhysicalSizeY", size);
  FXMLTextCommonHeader = Serialise(doc);
}

void TMultiTiffWriter::ModifyHeader(const TExportFrames& frames, int32_t useFrame) {
  pugi::xml_document doc;
  LoadDocument(doc, FXMLTextCommonHeader);
  pugi::xml_node ome = doc.child("OME");
  const TExportFrame* frame = GetIndexedFrame(frames, useFrame);
  if (frame == nullptr) frame = &frames.Integrated;
  const int32_t fileIdx = useFrame + 1;
  SetAttr(ome, "UUID", Urn(FGUIDList[FDoMultiTiff ? static_cast<size_t>(fileIdx) : 0]));

  pugi::xml_node image = ome.child("Image");
  if (FImgIDs != nullptr && fileIdx >= 0 && static_cast<size_t>(fileIdx) < FImgIDs->size())
    SetAttr(image, "ID", "Image:FrameIdx_" + (*FImgIDs)[static_cast<size_t>(fileIdx)]);

  TVMRSDVRFile* raw = RawFileOf(frame);
  const bool zSeries = CheckZSeries(raw);
  pugi::xml_node pixels = image.child("Pixels");
  // The sizes agree with the positions this file gives its planes.
  const int32_t n = FDoMultiTiff ? FNumFrames : 1;
  SetAttr(pixels, "SizeT", std::to_string(zSeries ? 1 : n));
  SetAttr(pixels, "SizeZ", std::to_string(zSeries ? n : 1));

  // Channels, TiffData and Planes follow each other in this order, as the schema wants them.
  RemoveChildren(pixels, "Channel");
  RemoveChildren(pixels, "TiffData");
  RemoveChildren(pixels, "Plane");
  // Every file of a set describes the same Pixels: as many channels as the frame with the most
  // layers, named after that frame's layers (a reader takes one file's channels for the whole
  // set); a file whose frame has fewer fills the rest with pages of NaN, so that each page of
  // the set is one distinct plane for a reader.
  const TExportFrame* named = frame;
  FSetChannels = DataLayerCount(frame);
  if (FDoMultiTiff) {
    FSetChannels = 0;
    for (size_t j = 0; j < FGUIDList.size(); ++j) {
      const TExportFrame* other = GetIndexedFrame(frames, static_cast<int32_t>(j) - 1);
      if (DataLayerCount(other) > FSetChannels) {
        FSetChannels = DataLayerCount(other);
        named = other;
      }
    }
  }
  FReferenceLayer = nullptr;
  for (const TImageLayer* layer : *named)
    if (LayerHasData(layer)) {
      FReferenceLayer = layer;
      break;
    }
  int32_t channels = 0;
  auto addChannel = [&](const TImageLayer& layer, size_t l) {
    pugi::xml_node channel = pixels.append_child("Channel");
    SetAttr(channel, "ID", "Channel:0:" + std::to_string(channels++));
    SetAttr(channel, "SamplesPerPixel", "1");
    SetAttr(channel, "Name", ChannelName(layer, static_cast<int32_t>(l)));
    channel.append_child("LightPath");
  };
  for (size_t l = 0; l < named->size(); ++l)
    if (LayerHasData((*named)[l])) addChannel(*(*named)[l], l);
  SetAttr(pixels, "SizeC", std::to_string(channels));

  auto addTiffData = [&](pugi::xml_node parent, size_t file, int32_t position, int32_t planes) {
    pugi::xml_node td = parent.append_child("TiffData");
    SetAttr(td, "IFD", "0");
    SetAttr(td, "FirstZ", zSeries ? std::to_string(position) : "0");
    SetAttr(td, "FirstT", zSeries ? "0" : std::to_string(position));
    SetAttr(td, "FirstC", "0");
    SetAttr(td, "PlaneCount", std::to_string(planes));
    pugi::xml_node uuid = td.append_child("UUID");
    SetAttr(uuid, "FileName", FFileNames[file]);
    uuid.text().set(Urn(FGUIDList[file]).c_str());
  };
  if (!FDoMultiTiff) {
    addTiffData(pixels, 0, 0, channels);
  } else {
    // Every file of a set lists the same pages of all files: built once, spliced into each
    // file's text where the marker stands, so a file of a large set costs little more than one
    // of a small set.
    if (FTiffDataText.empty() || FTiffDataZSeries != zSeries) {
      pugi::xml_document block;
      pugi::xml_node holder = block.append_child("Pixels");
      for (size_t j = 0; j < FGUIDList.size(); ++j) addTiffData(holder, j, static_cast<int32_t>(j), channels);
      std::ostringstream out;
      for (pugi::xml_node td : holder.children()) td.print(out, "", pugi::format_raw, pugi::encoding_utf8);
      FTiffDataText = out.str();
      FTiffDataZSeries = zSeries;
    }
    pixels.append_child(pugi::node_comment).set_value(kTiffDataMarker);
  }

  const int32_t position = FDoMultiTiff ? fileIdx : 0;
  const TImageLayer* last = nullptr;
  int32_t theC = 0;
  auto addPlane = [&](const TImageLayer& layer) {
    pugi::xml_node plane = pixels.append_child("Plane");
    SetAttr(plane, "TheC", std::to_string(theC++));
    SetAttr(plane, "TheT", zSeries ? "0" : std::to_string(position));
    SetAttr(plane, "TheZ", zSeries ? std::to_string(position) : "0");
    SetAttr(plane, "PositionX", FormatOMEFixed(layer.X0()));
    SetAttr(plane, "PositionXUnit", "\xC2\xB5m");
    SetAttr(plane, "PositionY", FormatOMEFixed(layer.Y0()));
    SetAttr(plane, "PositionYUnit", "\xC2\xB5m");
    SetAttr(plane, "PositionZ", FormatOMEFixed(layer.Z0()));
    SetAttr(plane, "PositionZUnit", "\xC2\xB5m");
  };
  for (size_t l = static_cast<size_t>(std::max(FFirstValidLayer, 0)); l < frame->size(); ++l) {
    const TImageLayer* layer = (*frame)[l];
    if (!LayerHasData(layer)) continue;
    addPlane(*layer);
    last = layer;
  }
  // The planes of NaN stand where the frame's own last plane stands; a frame without any layer
  // takes the place of the set's first one.
  if (last == nullptr && FDoMultiTiff) last = FReferenceLayer;
  while (last != nullptr && theC < channels) addPlane(*last);

  if (OnFillOMETag) OnFillOMETag(raw, ome);
  FXMLText = Serialise(doc);
  NormaliseNaN(FXMLText);
  if (FDoMultiTiff) {
    const std::string marker = std::string("<!--") + kTiffDataMarker + "-->";
    const size_t at = FXMLText.find(marker);
    if (at != std::string::npos) FXMLText.replace(at, marker.size(), FTiffDataText);
  }
}

namespace {

// The column-major matrix of a layer as the rows of its strip. The rows of the strip lie a
// power of two apart, so storing down a column evicts its own lines from the cache: each tile
// is turned in a small buffer and leaves it as whole row pieces. A column shorter than the
// height leaves its cells as they are.
void TransposeToRows(const TSingleMatrix& data, uint32_t w, uint32_t h, float* strip) {
  constexpr uint32_t kTile = 16;
  alignas(64) float tile[kTile][kTile];
  for (uint32_t x0 = 0; x0 < w; x0 += kTile) {
    const uint32_t nx = std::min(kTile, w - x0);
    bool full = true;
    for (uint32_t i = 0; i < nx; ++i) full = full && data[x0 + i].size() >= h;
    for (uint32_t y0 = 0; y0 < h; y0 += kTile) {
      const uint32_t ny = std::min(kTile, h - y0);
      if (full && nx == kTile && ny == kTile) {
        for (uint32_t i = 0; i < kTile; ++i) {
          const float* in = data[x0 + i].data() + y0;
          for (uint32_t j = 0; j < kTile; ++j) tile[j][i] = in[j];
        }
        for (uint32_t j = 0; j < kTile; ++j)
          std::memcpy(strip + size_t(y0 + j) * w + x0, tile[j], sizeof tile[j]);
        continue;
      }
      for (uint32_t i = 0; i < nx; ++i) {
        const std::vector<float>& column = data[x0 + i];
        const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(y0 + ny, column.size()));
        for (uint32_t y = y0; y < rows; ++y) strip[size_t(y) * w + x0 + i] = column[y];
      }
    }
  }
}

}  // namespace

void TMultiTiffWriter::WritePages(const std::string& path, const TExportFrame& frame) {
  std::vector<const TImageLayer*> layers;
  for (size_t l = static_cast<size_t>(std::max(FFirstValidLayer, 0)); l < frame.size(); ++l)
    if (LayerHasData(frame[l])) layers.push_back(frame[l]);
  // A file of a set whose frame lacks layers of the others fills the rest with pages of NaN,
  // shaped like its own last page, or like the set's first one when it has none.
  const size_t own = layers.size();
  if (own == 0 && FDoMultiTiff && FReferenceLayer != nullptr) layers.push_back(FReferenceLayer);
  if (layers.empty()) return;
  const size_t pages = std::max<size_t>(own, static_cast<size_t>(std::max(FSetChannels, 0)));
  if (FDoMultiTiff)
    for (const TImageLayer* layer : layers)
      if (layer->Width() != FSizeX || layer->Height() != FSizeY)
        throw std::runtime_error("The frames of the set differ in their image size (" +
                                 std::to_string(layer->Width()) + " x " + std::to_string(layer->Height()) +
                                 " against " + std::to_string(FSizeX) + " x " + std::to_string(FSizeY) + ")");

  // The file grows past 4 GiB: BigTIFF then.
  uint64_t estimate = 16;
  for (size_t p = 0; p < pages; ++p) {
    const TImageLayer* layer = layers[std::min(p, layers.size() - 1)];
    estimate += uint64_t(layer->Width()) * uint64_t(layer->Height()) * 4 + FXMLText.size() + 512;
  }

  // Written under a new, unique name beside the target (created exclusively, so that nothing
  // planted there is followed), flushed to the disk and renamed into place when complete: a
  // failed export leaves an earlier file of that name as it was.
  TAtomicFile out(path);
  if (!out.Create()) throw std::runtime_error("Cannot create the TIFF file \"" + path + "\": " + out.Error());

  TTiffWriter writer;
  writer.SetBigTIFF(estimate > 0xFFFFFFFFull - 0x100000);
  writer.WriteHeader(out.File().Fd(), path);
  writer.AddString(270, FXMLText);
  writer.AddShort(296, 3);  // centimetre
  // Two buffers for the pages of the file, on huge pages (the kernel's copy into the file reads
  // them with few page walks): a large page is turned into rows on a helper thread while the
  // page before it is being written.
  size_t largest = 0;
  for (const TImageLayer* layer : layers)
    largest = std::max(largest, size_t(layer->Width()) * size_t(layer->Height()));
  TLargeArray<float> strips[2];
  bool used[2] = {false, false};
  for (TLargeArray<float>& strip : strips)
    if (!strip.Allocate(largest))
      throw std::runtime_error("Not enough memory for a page of \"" + path + "\"");
  auto layerOf = [&](size_t p) { return layers[std::min(p, layers.size() - 1)]; };
  auto fill = [&](size_t p) {
    const TImageLayer& layer = *layerOf(p);
    const uint32_t w = static_cast<uint32_t>(layer.Width()), h = static_cast<uint32_t>(layer.Height());
    float* strip = strips[p & 1].data();
    const size_t cells = size_t(w) * h;
    if (p >= own) {
      std::fill_n(strip, cells, std::numeric_limits<float>::quiet_NaN());
    } else {
      const TSingleMatrix& data = layer.Data();
      // The cells a short column leaves are 0, not an earlier page's.
      if (used[p & 1] &&
          std::any_of(data.begin(), data.begin() + w, [h](const auto& c) { return c.size() < h; }))
        std::fill_n(strip, cells, 0.0f);
      TransposeToRows(data, w, h, strip);
    }
    used[p & 1] = true;
  };
  constexpr size_t kOverlapCells = size_t(1) << 18;  // below this a thread costs more than it saves
  fill(0);
  writer.Data.resize(1);
  for (size_t p = 0; p < pages; ++p) {
    std::future<void> next;
    if (p + 1 < pages && largest >= kOverlapCells) next = std::async(std::launch::async, fill, p + 1);
    // The helper is waited for on every path, a write error's included.
    struct TJoin {
      std::future<void>& F;
      ~TJoin() {
        if (F.valid()) F.wait();
      }
    } join{next};

    const TImageLayer* layer = layerOf(p);
    const uint32_t w = static_cast<uint32_t>(layer->Width());
    const uint32_t h = static_cast<uint32_t>(layer->Height());
    writer.AddLong(256, w);
    writer.AddLong(257, h);
    writer.AddLong(278, h);
    // Pixels per centimetre; positions in centimetres, left out when negative (the type has no sign).
    const double perCm = 10000.0 / PixelSize(*layer);
    auto addCm = [&](uint16_t tag, double value) {
      if (!(value >= 0) || !std::isfinite(value) || value > 2e9) {
        writer.RemoveTag(tag);
        return;
      }
      // A denominator that keeps the value's digits within the 32-bit numerator.
      int32_t den = 1;
      while (den < 1000000 && value * den * 10 < 2147483647.0) den *= 10;
      writer.AddRational(tag, static_cast<int32_t>(std::llround(value * den)), den);
    };
    addCm(282, perCm);
    addCm(283, perCm);
    // The two positions go together into a directory; both stay out when one has no TIFF form.
    const double x0 = layer->X0() / 10000.0, y0 = layer->Y0() / 10000.0;
    const bool positions = x0 >= 0 && y0 >= 0 && x0 <= 2e9 && y0 <= 2e9;
    addCm(286, positions ? x0 : -1);
    addCm(287, positions ? y0 : -1);

    writer.Data[0] = {strips[p & 1].data(), size_t(w) * h * sizeof(float), 0};
    writer.WriteSingleImage(0);
    if (next.valid()) {
      next.get();
    } else if (p + 1 < pages) {
      fill(p + 1);
    }
  }
  writer.FinishFile();
  if (!out.Commit()) throw std::runtime_error(out.Error());
}

bool TMultiTiffWriter::SaveFramesToSingleTIFF(std::string& fileName, const TExportFrames& frames,
                                              int32_t useFrame) {
  if (fileName.empty()) return false;
  // The caller learns the name of the file written.
  fileName = FolderOf(fileName) + FFileNames[0];
  if (!CheckValidLayer(frames, useFrame)) return false;
  if (!FLockNames) WriteCommonHeader(frames, useFrame);
  ModifyHeader(frames, useFrame);
  const TExportFrame* frame = useFrame < 0 ? &frames.Integrated : GetIndexedFrame(frames, useFrame);
  WritePages(fileName, *frame);
  return true;
}

bool TMultiTiffWriter::SaveFrameToMultiTIFF(const std::string& fileName, const TExportFrames& frames,
                                            int32_t useFrame) {
  if (fileName.empty() || static_cast<size_t>(useFrame + 1) >= FFileNames.size()) return false;
  if (!CheckValidLayer(frames, useFrame)) {
    // The other files of a set name this one: it holds the set's channels as NaN, shaped after
    // the first frame that has layers. Only a set without any layer writes nothing.
    if (!FDoMultiTiff) return false;
    int32_t shaped = -2;
    for (int32_t j = -1; j + 1 < static_cast<int32_t>(FFileNames.size()) && shaped < -1; ++j)
      if (CheckValidLayer(frames, j)) shaped = j;
    if (shaped < -1) return false;
    if (!FLockNames) WriteCommonHeader(frames, shaped);
    FFirstValidLayer = -1;  // no layer of this frame is written
  } else if (!FLockNames) {
    WriteCommonHeader(frames, useFrame);
  }
  ModifyHeader(frames, useFrame);
  const TExportFrame* frame = useFrame < 0 ? &frames.Integrated : GetIndexedFrame(frames, useFrame);
  WritePages(FolderOf(fileName) + FFileNames[static_cast<size_t>(useFrame + 1)], *frame);
  return true;
}

}  // namespace vsk
