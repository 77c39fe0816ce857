#pragma once
// The one image export of the program: image layers of an image set as OME-TIFF, one file of a
// frame or a set of files of all frames, with OME-XML metadata from the data object's header
// parameters and the device state stored with the measurement ("VMRDevice"), and the metadata of
// a Nikon microscope's software when the measurement carries them ("NISMetadata").

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "engine/ImageProps.h"
#include "export/MultiTiffWriter.h"
#include "foundation/XMLHelper.h"

namespace vsk {

class TImageFrames;
class TImageLayer;
class TVMRCatalog;
class TVMRObject;

// An image set with layers of its own, as AddLayerToFrame builds it; Frames() is the view the
// writer reads.
class TOwnedExportFrames {
 public:
  explicit TOwnedExportFrames(int32_t numFrames = 0);
  ~TOwnedExportFrames();
  const TExportFrames& Frames() const { return FView; }
  int32_t Count() const { return static_cast<int32_t>(FView.Frames.size()); }
  // Appends the layer to frame `frameNo` (negative: the integrated frame); false, and the layer
  // dropped, for a frame at or above the count.
  bool Add(int32_t frameNo, std::unique_ptr<TImageLayer> layer);

 private:
  TExportFrames FView;
  std::vector<std::unique_ptr<TImageLayer>> FLayers;
};

// The text without blanks and control characters at either end, every other blank an "_".
std::string ConvToValidOMEID(std::string_view text);
// The nodes whose "Name" attribute contains `name` (case-sensitive), in order; none for "".
TPlainNodeList GetChildNodesByName(const TPlainNodeList& nodes, std::string_view name);
// The match of rank `count` (0 the first) among the nodes whose attribute `attrName` contains
// `text`; null when there are fewer, and for "".
pugi::xml_node SearchChildNode(const TPlainNodeList& list, std::string_view text, const char* attrName,
                               int32_t count);
// The child elements of `parent` as a list.
TPlainNodeList ChildElements(pugi::xml_node parent);

// "yyyy-mm-ddThh:nn:ss.zzz" followed by the local UTC offset ("+02:00") or "Z", for a
// date-time value (days since 1899-12-30, local time).
std::string DateTimeToISO8601(double dateTime);

using TProgressUpdate = std::function<void(int32_t curStep, int32_t numSteps)>;

class TOME_Tiff_Exporter {
 public:
  static constexpr const char* kExportFailed = "Export of .ome.tiff failed: ";
  static constexpr const char* kAddLayerFailed = "Adding layers for .ome.tiff export failed: ";

  // The data object whose parameters describe the images (may be null); never owned.
  explicit TOME_Tiff_Exporter(TVMRObject* vmrObj);

  // Appends a layer made from the matrix ([x][y]) to frame `frameNo` (negative: the integrated
  // frame); nothing for a frame at or above the count or an empty matrix.
  void AddLayerToFrame(const TFLTImage& img, const TImageProps& props, const std::string& name,
                       int32_t frameNo, TOwnedExportFrames* frames);
  void AddLayerToFrame(const TIntImage& img, const TImageProps& props, const std::string& name,
                       int32_t frameNo, TOwnedExportFrames* frames);

  // Writes the image set: useFrame -1 the integrated frame, a frame index one numbered frame
  // (one file; fileName's extension becomes ".ome.tif"), below -1 the set of all frames (one
  // file per frame and "_all" for the integrated frame; fileName unchanged). `imgIDs` (made
  // valid identifiers in place) names the images by file index. True when every file was
  // written; on failure the error is logged (kExportFailed) and kept in LastError, the files
  // completed before it stay and the one being written is not left behind.
  bool SaveTIFF(std::string& fileName, const TExportFrames& frames, int32_t useFrame,
                std::vector<std::string>* imgIDs = nullptr, const TProgressUpdate& progress = {});
  bool SaveTIFF(std::string& fileName, const TImageFrames& frames, int32_t useFrame,
                std::vector<std::string>* imgIDs = nullptr, const TProgressUpdate& progress = {});
  // The same into an image set of the analysis windows (null: nothing); the frame owns the layer.
  void AddLayerToFrame(const TFLTImage& img, const TImageProps& props, const std::string& name,
                       int32_t frameNo, TImageFrames* frames);
  void AddLayerToFrame(const TIntImage& img, const TImageProps& props, const std::string& name,
                       int32_t frameNo, TImageFrames* frames);
  const std::string& LastError() const { return FLastError; }

  // Fills Experiment, Screen, Image and Instrument of one file's document from the data object
  // (vmrObj, else the exporter's own); raises std::runtime_error for device-state or annotation
  // XML that does not parse.
  void FillOMETags(TVMRObject* vmrObj, pugi::xml_node omeElement);
  // Adjusts the document from the microscope software's annotation.
  void FillOMETagsNIS(TVMRObject* s, pugi::xml_node omeElement, pugi::xml_node deviceRoot,
                      pugi::xml_node nisRoot);

 private:
  template <class Matrix, class Frames>
  void AddLayer(const Matrix& img, const TImageProps& props, const std::string& name, int32_t frameNo,
                Frames* frames);

  TVMRCatalog* FCat = nullptr;
  TVMRObject* FVMRObj = nullptr;
  std::string FLastError;
};

}  // namespace vsk
