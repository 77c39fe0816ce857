// A stored imaging analysis read as the analysis windows restore it, through the stored layout:
// the input is the result's ".dvdat" file followed by those of its layers (each piece starts at
// its magic "DVDATA"), adopted into a catalog. Every count the layout gives is bounded by the
// tags read from the files, so that the restores' loops over frames, channels, layers and ROIs
// cost no more than the files; a layout said to agree with its counts holds what they count;
// every getter answers without raising.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/HeaderEntries.h"
#include "data/ROIElement.h"
#include "data/SourceHeaders.h"
#include "data/VMRCatalog.h"
#include "fuzz/FuzzSupport.h"
#include "ui/image/StoredAnalysis.h"

namespace vsk::fuzz {

namespace {

// The pieces of the input, each from one "DVDATA" to the next.
std::vector<std::string_view> Pieces(std::string_view input) {
  constexpr std::string_view kMagic = "DVDATA";
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start < input.size()) {
    size_t next = input.find(kMagic, start + 1);
    if (next == std::string_view::npos) next = input.size();
    pieces.push_back(input.substr(start, next - start));
    start = next;
  }
  return pieces;
}

// The walks of the restores visit at most this many items in all: enough for every stored
// analysis of the seeds, and a fixed cost per input.
constexpr int64_t kWalkBudget = 4096;

}  // namespace

int FuzzStoredAnalysis(const uint8_t* data, size_t size) {
  SetCatalogWriting(false);
  ScratchFolder scratch;
  AllocationBound bound(size);
  const std::vector<std::string_view> pieces = Pieces({reinterpret_cast<const char*>(data), size});
  if (pieces.empty()) return 0;
  const std::string folder = scratch.Path("analysis");
  TVMRCatalog catalog;
  Check(catalog.SaveToFolder(folder), "a catalog takes a new folder");
  std::filesystem::create_directory(folder);
  for (size_t i = 0; i < pieces.size(); ++i)
    scratch.Write("analysis/" + (i == 0 ? std::string("Result") : "Layer_" + std::to_string(i)) + ".dvdat",
                  pieces[i].data(), pieces[i].size());
  TGUID guid;
  if (!NoThrow("adopting the files", [&] { return catalog.AddExtVMRObj("Result.dvdat", guid); })) return 0;
  TVMRObject* object = NoThrow("instantiating the result", [&] { return catalog.GetVMRObject(guid); });
  if (object == nullptr || !NoThrow("loading the result", [&] { return object->LoadFromFile(); })) return 0;
  const TStoredAnalysis S(object);
  if (!S.Valid()) return 0;

  // The headers read so far: the layers' files join the result's sources as the getters load
  // them, so the bound grows with what has been read, never beyond the input.
  auto tagsRead = [&] {
    int64_t tags = 0;
    NoThrow("the headers read", [&] {
      ForEachReadHeader(*object, [&](const THeaderEntries& header) { tags += header.GetCount(); });
      return 0;
    });
    return tags;
  };
  auto bounded = [&](int64_t count, std::string_view what) {
    const int64_t tags = tagsRead();
    Check(count >= 0 && count <= tags, std::string(what) + " " + std::to_string(count) +
                                           " is bounded by the " + std::to_string(tags) +
                                           " tags read from the files");
    return count;
  };
  const int64_t frames = bounded(NoThrow("NumFrames", [&] { return S.NumFrames(); }), "the frame count");
  const int64_t channels = std::max<int64_t>(
      1, bounded(NoThrow("NumChannels", [&] { return S.NumChannels(); }), "the channel count"));
  const int64_t rois = bounded(NoThrow("NumROIs", [&] { return S.NumROIs(); }), "the ROI count");

  // The restore refuses a layout whose counts disagree with what it holds; one that agrees holds
  // every layer it counts (the first channel's first two may be the result's own images) and
  // none beyond.
  const bool agrees = NoThrow("CountDisagreement", [&] { return S.CountDisagreement(); }).empty();
  // The layers and analyses of each frame and channel, as the layer restore walks them.
  int64_t budget = kWalkBudget;
  for (int32_t f = 0; f <= frames && budget > 0; ++f)
    for (int32_t c = 0; c < channels && budget > 0; ++c, --budget) {
      const int64_t layers = bounded(NoThrow("NumLayer", [&] { return S.NumLayer(f, c); }), "a layer count");
      const int64_t analyses =
          bounded(NoThrow("NumAnalyses", [&] { return S.NumAnalyses(f, c); }), "an analysis count");
      for (int32_t l = 0; l < layers && budget > 0; ++l, --budget) {
        const bool stored = NoThrow("a stored layer", [&] { return S.StoredLayer(f, c, l) != nullptr; });
        Check(!agrees || l < 2 || stored, "a layout whose counts agree holds every layer it counts");
      }
      Check(!agrees || !S.StoredLayer(f, c, static_cast<int32_t>(layers)),
            "a layout whose counts agree holds no layer beyond its count");
      for (int32_t a = 0; a < analyses && budget > 0; ++a, --budget)
        NoThrow("an analysis", [&] { return S.AnalysisTypes(f, c, a).size() + S.AnalysisLayers(f, c, a); });
      NoThrow("the representations", [&] {
        return S.UserDefReprs(f, c).size() + S.FixedReprStates(f, c).size() + S.PhasorBinning(f, c);
      });
    }
  // The ROIs of each frame in the lifetime histogram, the phasor plot and the viewer, as the
  // windows' ROI restores walk them.
  for (int32_t f = 0; f <= frames && budget > 0; ++f)
    for (int32_t r = 0; r < rois && budget > 0; ++r)
      for (const int32_t plot : {1, 3, 5}) {
        --budget;
        NoThrow("an ROI element", [&] { return S.ROIElement(f, plot, r) != nullptr; });
      }
  NoThrow("the settings", [&] {
    TStoredSection section;
    double x = 0, y = 0;
    S.ImageResolution(x, y);
    int64_t cx = 0, cy = 0, vpx = 0, vpy = 0;
    double factor = 0;
    S.Zoom(cx, cy, vpx, vpy, factor);
    return S.Section(section) + S.SteadyState().Names.size() + S.LTFRETSettings().DonorIdx +
           S.ROIButtonSelection().size() + S.TabIndex() + S.IntensityChannels().count() +
           S.FitterMethodText().size() + S.HistoSel(0, 0, {}).Selected.size();
  });
  return 0;
}

}  // namespace vsk::fuzz
