#pragma once
// OME-TIFF files of the frames and layers of an image set: every layer holding data becomes one
// float32 page, and each file carries an OME-XML document (Image, Pixels, Channels, TiffData and
// Planes) in the ImageDescription of its pages. One file holds the layers of one frame, or a set
// holds one file per frame plus one for the integrated frame, the files naming each other by
// file name and UUID. The instrument and acquisition metadata come from a callback.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "data/Guid.h"

namespace vsk {

class TImageFrames;
class TImageLayer;
class TVMRCatalog;
class TVMRObject;
class TVMRSDVRFile;

// The layers of one frame in layer order; a null layer, or one without pixels, holds no data.
using TExportFrame = std::vector<const TImageLayer*>;

// What the writer reads of an image set: the integrated frame and the numbered frames.
struct TExportFrames {
  TExportFrame Integrated;
  std::vector<TExportFrame> Frames;
};

// The view of an image set of the analysis windows and live views.
TExportFrames ExportFramesOf(const TImageFrames& frames);

// Called once per file with the raw file of the frame (or null) and the OME root element.
using TFillOMEProc = std::function<void(TVMRObject* vmrObj, pugi::xml_node omeElement)>;

// The integrated frame for a negative index, null at or above the frame count, else the frame.
const TExportFrame* GetIndexedFrame(const TExportFrames& frames, int32_t index);
// Whether the layer holds data.
bool LayerHasData(const TImageLayer* layer);
// The fixed number text of positions and pixel sizes: rounded to 8 significant digits, six
// digits after the point ("0.116000"), exponent form from 1E8 on, "NaN", "INF", "-INF".
std::string FormatOMEFixed(double value);
// The name of an export without its folder and its extension (".tif", ".tiff", ".ome.tif", any
// other last one): "03. Cells.ome.tif" gives "03. Cells". Points inside the name stay, so the
// files of a series named "03. a" and "03. b" never share a name.
std::string OMEStem(std::string_view fileName);

class TMultiTiffWriter {
 public:
  // numFiles names (one at least): "<template>.ome.tif" for one, else "<template>_all.ome.tif",
  // "<template>_1.ome.tif" ...; an empty template is "NewTiff". One new GUID per name.
  TMultiTiffWriter(int32_t numFiles, int32_t numFrames, const std::string& nameTemplate,
                   TFillOMEProc fillInstrProc);

  bool DoMultiTiff() const { return FDoMultiTiff; }
  void SetDoMultiTiff(bool value) { FDoMultiTiff = value; }
  const std::vector<std::string>& FileNames() const { return FFileNames; }
  const std::vector<TGUID>& GUIDs() const { return FGUIDList; }
  // Image identifiers by file index (0 the integrated frame, i frame i-1); not owned.
  void SetImgIDs(const std::vector<std::string>* ids) { FImgIDs = ids; }
  TVMRCatalog* VMRCatalog() const { return FVMRCatalog; }
  void SetVMRCatalog(TVMRCatalog* catalog) { FVMRCatalog = catalog; }
  int32_t FirstValidLayer() const { return FFirstValidLayer; }

  // False, and no change, once the names are locked by the first save or for an unknown index.
  bool ChangeFileName(int32_t idx, const std::string& newName);

  // Writes the layers of frame `useFrame` (-1 the integrated frame) into one file: fileName's
  // extension becomes ".ome.tif" (the caller's text changes) and the file is its folder + file
  // name 0. False when nothing was written (empty name, no layer with data); a file that cannot
  // be written raises std::runtime_error, leaving any earlier file of that name untouched.
  bool SaveFramesToSingleTIFF(std::string& fileName, const TExportFrames& frames, int32_t useFrame);
  // Writes the file of the set that belongs to frame `useFrame` (-1 the integrated frame):
  // fileName's folder + file name useFrame + 1.
  bool SaveFrameToMultiTIFF(const std::string& fileName, const TExportFrames& frames, int32_t useFrame);

  // Finds FirstValidLayer; true when the frame has a layer with data.
  bool CheckValidLayer(const TExportFrames& frames, int32_t useFrame);
  // Whether the frames of the set are z positions rather than time points.
  static bool CheckZSeries(TVMRObject* sdvrFile);
  // The per-pixel photon file of that GUID text in the catalog, or null.
  TVMRSDVRFile* GetSDVRFromGUIDStr(const std::string& guidText) const;

  // The XML of the file last written.
  const std::string& XMLText() const { return FXMLText; }
  const std::string& XMLTextCommonHeader() const { return FXMLTextCommonHeader; }

 private:
  TVMRSDVRFile* RawFileOf(const TExportFrame* frame) const;
  void WriteCommonHeader(const TExportFrames& frames, int32_t useFrame);
  void ModifyHeader(const TExportFrames& frames, int32_t useFrame);
  void WritePages(const std::string& path, const TExportFrame& frame);

  bool FDoMultiTiff = false;
  std::vector<std::string> FFileNames;
  int32_t FFirstValidLayer = -1;
  std::vector<TGUID> FGUIDList;
  const std::vector<std::string>* FImgIDs = nullptr;
  bool FLockNames = false;
  std::string FSoftwareInfo;
  TVMRCatalog* FVMRCatalog = nullptr;
  int32_t FNumFrames = 1;
  std::string FXMLText;
  std::string FXMLTextCommonHeader;
  int32_t FSetChannels = 0;  // the channels of the file being written, its NaN pages included
  int32_t FSizeX = 0, FSizeY = 0;
  const TImageLayer* FReferenceLayer = nullptr;  // the first layer of the frame the channels are named after
  std::string FTiffDataText;                     // the TiffData elements of a set, the same in every file
  bool FTiffDataZSeries = false;
  TFillOMEProc OnFillOMETag;
};

}  // namespace vsk
