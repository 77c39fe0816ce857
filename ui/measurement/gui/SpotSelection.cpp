/*
 * Turns the spots found in a stored image analysis into point selections on the overview map.
 * AutoSpotButtonClick checks its two arguments and hands over to SelectSpots, which picks the
 * entry and its image result, gathers images and limits into a TSpotFinderInput, runs the finder
 * and places the spots. The finder works in pixels while the settings and the map use metres, so
 * SelectSpots converts both ways by the image's resolution. It answers a message on success as
 * well as on failure, and a separate flag tells the two apart.
 */
#include "ui/measurement/gui/SpotSelection.h"

#include <cmath>

#include "data/VMRAnisotropyResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "foundation/Logging.h"
#include "foundation/gui/Prompt.h"
#include "ui/measurement/FindSpots.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/OverviewHost.h"

namespace vsk {

TFindSpotsProc OnFindSpots;

namespace {

// Rounds a count limit to a whole number and keeps it within int32_t, since casting a larger
// double is undefined. The negated test also sends NaN to 0; 99.6 gives 100 and 3e9 gives
// 2147483647.
int32_t CountLimit(double v) {
  if (!(v > 0)) return 0;
  return v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

bool RunFindSpots(const TSpotFinderInput& In, TSpotFinderOutput& Out) {
  TInt64Image intensity;
  // Without a readable frame the finder still runs, on an empty image, and its own answer decides
  // the outcome.
  if (In.Intensity == nullptr || !In.Intensity->GetFrame(intensity, 0)) intensity.clear();
  TFindSpots finder;
  // An absent filter image stays an empty array, which leaves that filter off.
  TDoubleImage filter;
  if (In.Stoichiometry != nullptr && In.Stoichiometry->GetFrame(filter, 0))
    finder.SetSTOIFilter(filter, In.StoiMax, In.StoiMin);
  // The buffer serves both filters, so nothing of the stoichiometry frame may linger in it.
  filter.clear();
  if (In.FRET != nullptr && In.FRET->GetFrame(filter, 0)) finder.SetFRETFilter(filter, In.FRETMax, In.FRETMin);
  finder.SetIntensityFilterCounts(CountLimit(In.CountMax), CountLimit(In.CountMin));
  finder.SetIntensityFilterPercent(In.PercentMax, In.PercentMin);
  finder.SetMinDiameter(In.DiameterAuto, In.MinDiameter);
  finder.SetMinDistance(In.DistanceAuto, In.MinDistance);
  const bool found = finder.FindSpots(intensity);
  Out.Spots.clear();
  for (int32_t i = 0; i < finder.NumSpots(); ++i) Out.Spots.emplace_back(finder.Spot(i).X, finder.Spot(i).Y);
  Out.MinDiameter = finder.MinDiameter();
  Out.MinDistance = finder.MinDistance();
  Out.LastError = finder.LastError();
  return found;
}

namespace {

bool IsImageResult(TVMRObject* O) {
  return dynamic_cast<TVMRFRETResult*>(O) != nullptr || dynamic_cast<TVMRFLIMResult*>(O) != nullptr ||
         dynamic_cast<TVMRAnisotropyResult*>(O) != nullptr;
}

// The selected object entry's result when it is an image result; else the first FRET result;
// else the first image result of any kind.
TVMRObject* FindImageResult(overview::TMeasEntry& Entry, TVMRCatalog& Catalog) {
  const auto& objects = Entry.Entries();
  const int32_t selected = Entry.SelectedIndex();
  if (selected >= 0 && selected < static_cast<int32_t>(objects.size()))
    if (TVMRObject* o = Catalog.GetVMRObject(objects[static_cast<size_t>(selected)]->VMRGUID());
        IsImageResult(o))
      return o;
  for (const auto& e : objects)
    if (TVMRObject* o = Catalog.GetVMRObject(e->VMRGUID()); dynamic_cast<TVMRFRETResult*>(o) != nullptr)
      return o;
  for (const auto& e : objects)
    if (TVMRObject* o = Catalog.GetVMRObject(e->VMRGUID()); IsImageResult(o)) return o;
  return nullptr;
}

// The spots into the overview, or the reason why not.
std::string SelectSpots(IOverviewPanel& Overview, ISpotFinderSettings& Settings, bool& Selected) {
  Selected = false;
  // With no entry selected the first one is taken, which is the newest.
  const int32_t index = Overview.GetItemIndex() >= 0 ? Overview.GetItemIndex() : 0;
  overview::TMeasEntry* shown = Overview.GetMeasEntry(index);
  if (shown == nullptr) return "No image to select points in, perform an image measurement first.";
  overview::TMeasEntry& entry = *shown;
  TVMRCatalog* catalog = LoadVMRCatalog(entry.Path());
  if (catalog == nullptr) return "Catalog not found, illegal entry.";
  // ForgetVMRCatalog then runs on every return below, but only after the result and its images
  // have been used.
  struct TRelease {
    TVMRCatalog*& C;
    ~TRelease() { ForgetVMRCatalog(C); }
  } release{catalog};
  TVMRObject* result = FindImageResult(entry, *catalog);
  if (result == nullptr) return "No image analysis found in this measurement.";
  double resolution = 0;
  // A zero, negative or NaN resolution is refused because the limits in metres are divided by it
  // below.
  if (!result->GetParameterAsFloat("ImgHdr_PixResol", resolution, -1, true) || !(resolution > 0))
    return "Image resolution not found.";
  TSpotFinderInput in;
  if (auto* fret = dynamic_cast<TVMRFRETResult*>(result)) {
    in.Intensity = fret->GetIntensitySumStoi();
    in.FRET = fret->GetFRET();
    in.Stoichiometry = fret->GetStoi();
    in.FRETMin = Settings.GetFSFRETEffMin();
    in.FRETMax = Settings.GetFSFRETEffMax();
    in.StoiMin = Settings.GetFSFRETStoiMin();
    in.StoiMax = Settings.GetFSFRETStoiMax();
  } else if (auto* flim = dynamic_cast<TVMRFLIMResult*>(result)) {
    in.Intensity = flim->GetIntensity();
  } else if (auto* aniso = dynamic_cast<TVMRAnisotropyResult*>(result)) {
    in.Intensity = aniso->GetIntensitySum();
  }
  if (in.Intensity == nullptr) return "No intensity data found in the analysis.";
  const double r = resolution * 1e-6;  // metres per pixel
  in.CountMin = Settings.GetFSIntensCountMin();
  in.CountMax = Settings.GetFSIntensCountMax();
  in.PercentMin = Settings.GetFSIntensMin() / 100.0;
  in.PercentMax = Settings.GetFSIntensMax() / 100.0;
  in.DiameterAuto = Settings.GetFSSizeAuto();
  // Metres to pixels: at 0.5 µm per pixel r is 5e-7, so a size of 1e-6 m becomes 2 pixels. An
  // automatic limit is passed as 0.
  in.MinDiameter = in.DiameterAuto ? 0 : Settings.GetFSSize() / r;
  in.DistanceAuto = Settings.GetFSDistanceAuto();
  in.MinDistance = in.DistanceAuto ? 0 : Settings.GetFSDistance() / r;
  TSpotFinderOutput out;
  std::string message;
  if (!(OnFindSpots ? OnFindSpots(in, out) : RunFindSpots(in, out)))
    message = "Find spots failed. " + out.LastError;
  else
    Selected = true;
  message += "Selected " + std::to_string(out.Spots.size()) + " Spots";
  // The values the finder used go back in metres, so an automatic limit leaves its result in the
  // settings.
  Settings.SetFSSize(out.MinDiameter * r);
  Settings.SetFSDistance(out.MinDistance * r);
  // The image's own place on the map.
  const overview::TObjectEntry* image = entry.FindEntryByGUID(result->GUID());
  const TMapRect place = image != nullptr ? image->GetObjectRect() : TMapRect{};
  // The old selections go only now, so the early returns above leave them in place.
  Overview.ClearPointSelections();
  // Half a pixel moves the point from the pixel's corner to its centre: with r = 5e-7, x = 9 lands
  // 4.75e-6 m from place.Left.
  for (const auto& [x, y] : out.Spots)
    Overview.AddPointSelection(place.Left + r * (x + 0.5), place.Top + r * (y + 0.5));
  if (auto* widget = dynamic_cast<QWidget*>(&Overview)) widget->update();
  return message;
}

}  // namespace

std::string AutoSpotButtonClick(IOverviewPanel* Overview, QWidget* ConfigWindow) {
  // A null window fails the cast too. Both refusals here return without a message box and leave
  // the overview's mode alone.
  auto* Settings = dynamic_cast<ISpotFinderSettings*>(ConfigWindow);
  if (Settings == nullptr) {
    LogDebug(GUILogSource(), "LocalConfigFLIMWin of unexpected type");
    return "No spot finder settings.";
  }
  if (Overview == nullptr) return "No overview map available.";
  bool selected = false;
  const std::string message = SelectSpots(*Overview, *Settings, selected);
  if (!message.empty()) {
    TMeasBaseFrame* frame = ActiveMeasFrame();
    if (frame != nullptr && frame->StartedExternally())
      LogInfo(GUILogSource(), "Find spots: " + message);
    else
      PromptMessage(mtInformation, QString::fromStdString("Find spots: " + message));
  }
  Overview->SetOverviewMode(omDisplay);
  return selected ? std::string() : message;
}

}  // namespace vsk
