/*
 * Represents one measurement folder as an entry that owns a list of drawable sub-entries built
 * from the folder's data objects. AddVMRObject turns a data object into a matching picture, curve
 * or histogram entry and InitEntry appends it to FEntries; two indices into that list pick the
 * selected and the front entry. The catalog is not held between commands: rating, comment, data
 * check and raw-file export each open it anew from FPath, so AttatchCatalog or another setter of
 * FPath must have run first. Drawing also records the star rectangle that the mouse handlers later
 * test against.
 */
#include "overview/gui/MeasEntry.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "data/VMRAnisotropyResult.h"
#include "data/VMRBitmap.h"
#include "data/VMRBurstAnisoResult.h"
#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRFRETResult.h"
#include "data/VMRHistogrammerResult.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "export/HDF5Exporter.h"
#include "foundation/ColorHelper.h"
#include "foundation/FileManager.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ImageFile.h"
#include "foundation/gui/ProgressPanel.h"
#include "foundation/gui/Prompt.h"
#include "overview/OverviewLog.h"
#include "overview/gui/CommentRatingDlg.h"
#include "overview/gui/RatingView.h"
#include "platform/TypeName.h"
#include "ui/image/ImagingHelper.h"

namespace vsk::overview {

VSK_DEFINE_OV_ENTRY_CLASS(TMeasEntry)

std::function<std::optional<std::string>(const std::string&, const QString&, const std::string&)>
    TMeasEntry::OnSaveDialog;
// When set, this replaces the folder dialog of the multi-file export; an empty optional ends the
// export like a cancelled dialog.
std::function<std::optional<std::string>(const QString&)> TMeasEntry::OnFolderDialog;
// When set, this replaces the comment window. Whatever it returns is stored as the comment, so a
// handler that wants no change must return the text it was given.
std::function<std::string(const QString&, const std::string&)> TMeasEntry::OnEditComment;

namespace {

// The values carry red in the lowest byte: kOrange 0x1656FF is red FF, green 56, blue 16. Read as
// 0xRRGGBB it would be a blue, so new colours must follow the same order.
constexpr uint32_t kGreen = 0x29A837, kWhite = 0xFFFFFF, kOrange = 0x1656FF, kYellow = 0x2ED2FF;

// Opens the catalog of a folder for one command and releases it at the end.
class TCatalogUse {
 public:
  // An empty folder gives a null catalog without a load attempt, so an entry that was never bound
  // to a folder makes the commands return early.
  explicit TCatalogUse(const std::string& folder)
      : FCatalog(folder.empty() ? nullptr : LoadVMRCatalog(folder)) {}
  // Release happens on every way out of the command's scope, early returns and exceptions
  // included. Pointers obtained through the catalog should therefore not be used beyond that
  // scope.
  ~TCatalogUse() {
    if (FCatalog) ForgetVMRCatalog(FCatalog);
  }
  // A copy would hold the same pointer and release the catalog a second time.
  TCatalogUse(const TCatalogUse&) = delete;
  TCatalogUse& operator=(const TCatalogUse&) = delete;
  TVMRCatalog* operator->() const { return FCatalog; }
  explicit operator bool() const { return FCatalog != nullptr; }
  TVMRCatalog& operator*() const { return *FCatalog; }

 private:
  TVMRCatalog* FCatalog;
};

// Needed before filename(): the path "/data/m1/" has an empty last part, while "/data/m1" yields
// "m1". A lone "/" is kept, so the root does not become an empty path.
std::string TrimDelimiter(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

QImage ToImage(const TBitmap32& bmp) {
  if (bmp.IsEmpty()) return QImage();
  // This QImage only borrows the bitmap's pixels, with rows of width times 4 bytes and no padding.
  // The copy below gives the result its own memory, so it stays valid after the source bitmap is
  // gone.
  QImage wrapped(reinterpret_cast<const uchar*>(bmp.Bits()), bmp.Width(), bmp.Height(), bmp.Width() * 4,
                 QImage::Format_ARGB32);
  return wrapped.copy();
}

// The size of the pictures drawn from pixel values: that of the first present image.
QImage PictureFor(std::initializer_list<TVMRImagePixValue*> images) {
  // Null pointers and images without pixels are passed over. If none is left the result is a null
  // QImage, which callers test with isNull before drawing into it.
  for (TVMRImagePixValue* img : images)
    if (img && img->PixX() > 0 && img->PixY() > 0) {
      QImage bmp(img->PixX(), img->PixY(), QImage::Format_ARGB32);
      // A new QImage has undefined contents, so it is filled before the drawing routines get it.
      bmp.fill(Qt::black);
      return bmp;
    }
  return QImage();
}

}  // namespace

// The rating view is created in the initialiser list because the body resizes it and hooks its
// callback. The callback and the menu actions capture this, so they depend on the entry staying at
// its address.
TMeasEntry::TMeasEntry() : FStars(std::make_unique<TRatingView>()) {
  FHasStars = true;
  FStars->resize(FStars->width(), ScaleDimension(15));
  FStars->OnRatingChanged = [this](TRatingView*) { RatingChanged(); };
  FMenuComment = AddMenuItem(QStringLiteral("Comment"), [this] { MenuCommentClick(); });
  FMenuOpenInExplorer =
      AddMenuItem(QStringLiteral("Open in Explorer"), [this] { MenuOpenInExplorerClick(); });
  AddMenuItem(QStringLiteral("-"), {});
  FMenuCheckEntries = AddMenuItem(QStringLiteral("Check Data"), [this] { MenuCheckDataClick(); });
  AddMenuItem(QStringLiteral("-"), {});
  FMenuExportWJF = AddMenuItem(QStringLiteral("Export WJF file"), [this] { MenuExportWJFClick(); });
  // Both export items start disabled; StartPopupMenu enables them once it has counted the raw
  // files in the catalog.
  FMenuExportWJF->setEnabled(false);
  FMenuExportHDF5 = AddMenuItem(QStringLiteral("Export WJF file as HDF5"), [this] { MenuExportHDF5Click(); });
  FMenuExportHDF5->setEnabled(false);
}

TMeasEntry::~TMeasEntry() = default;

// Copies folder, GUID and rating out of the catalog and does not keep the pointer. Later commands
// find the catalog again through FPath. A null catalog leaves the entry unchanged.
void TMeasEntry::AttatchCatalog(TVMRCatalog* Catalog) {
  if (!Catalog) return;
  const std::string folder = TrimDelimiter(Catalog->BaseFolder());
  SetName(std::filesystem::path(folder).filename().string());
  BaseFolder = Catalog->BaseFolder();
  FPath = Catalog->BaseFolder();
  FGUID = Catalog->GUID();
  SetRating(Catalog->Rating());
}

void TMeasEntry::SetName(const std::string& Value) {
  TBaseEntry::SetName(Value);
  FHintText = "Measurement " + Value + "|OVERVIEW_MeasurementEntry@@MAIN";
  // Hands this measurement to each sub-entry again, so that they are bound anew after the name has
  // changed.
  for (auto& e : FEntries) e->SetMeasEntry(this);
}

// Needs its own flag and at least one enabled sub-entry. A measurement without sub-entries counts
// as disabled, because any_of over an empty list is false.
bool TMeasEntry::GetEnabled() const {
  if (!FIsEnabled) return false;
  return std::any_of(FEntries.begin(), FEntries.end(), [](const auto& e) { return e->Enabled(); });
}

// If the catalog cannot be opened, the stars keep the rating they show.
void TMeasEntry::LoadRating() {
  TCatalogUse catalog(FPath);
  if (catalog) SetRating(catalog->Rating());
}

int32_t TMeasEntry::GetRating() const {
  return FStars->Rating();
}
void TMeasEntry::SetRating(int32_t Value) {
  FStars->SetRating(Value);
}

// Writes the rating chosen in the star view back to the catalog. Without a catalog nothing is
// stored and no change is announced.
void TMeasEntry::RatingChanged() {
  TCatalogUse catalog(FPath);
  if (!catalog) return;
  catalog->SetRating(FStars->Rating());
  DoOnChange();
}

void TMeasEntry::SetFrontItemIndex(int32_t Value) {
  FFrontItemIndex = Value;
  DoNeedRedraw();
}

// Corrects the stored index itself, not just the returned value. With three entries, 5 becomes 2
// and -1 becomes 0; with none the result is -1, which the callers turn into a null entry. This
// lets FEntries shrink without each place that removes entries having to repair the indices fully.
int32_t TMeasEntry::ClampIndex(int32_t& Index) const {
  const int32_t n = static_cast<int32_t>(FEntries.size());
  Index = n == 0 ? -1 : std::clamp(Index, 0, n - 1);
  return Index;
}

// The pointer remains owned by FEntries. It is null when there are no sub-entries.
TObjectEntry* TMeasEntry::GetSelectedEntry() {
  const int32_t i = ClampIndex(FItemIndex);
  return i < 0 ? nullptr : FEntries[static_cast<size_t>(i)].get();
}

TObjectEntry* TMeasEntry::GetFrontEntry() {
  const int32_t i = ClampIndex(FFrontItemIndex);
  return i < 0 ? nullptr : FEntries[static_cast<size_t>(i)].get();
}

const QImage* TMeasEntry::GetMainBitmap() {
  TObjectEntry* e = GetSelectedEntry();
  return e ? e->GetIconBitmap() : nullptr;
}

void TMeasEntry::SetFrontEntry(TObjectEntry* Entry) {
  const auto it =
      std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e.get() == Entry; });
  // An entry that does not belong to this measurement changes nothing, neither the index nor the
  // file.
  if (it == FEntries.end()) return;
  FFrontItemIndex = static_cast<int32_t>(it - FEntries.begin());
  RedrawImage();
  DoNeedRedraw();
  // The picture belongs into the measurement folder itself, whichever way the entry was bound.
  const QImage* icon = GetMainBitmap();
  // Without a picture or a folder the new front entry still stands; only the file is left out.
  if (!icon || icon->isNull() || FPath.empty()) return;
  const std::filesystem::path target = std::filesystem::path(FPath) / "index.png";
  std::string error;
  // A failed write, for example into a read-only folder, is logged and does not undo the change of
  // the front entry.
  if (!SaveImageFile(*icon, target.string(), "PNG", &error))
    LogDebug(glsError, "Overview: cannot write " + target.string() + ": " + error);
}

TMapRect TMeasEntry::GetEntryRect() const {
  if (FEntries.empty()) return {};
  // The union starts from the first entry's own rectangle rather than from a default one, which
  // could otherwise stretch the result to a place where nothing was measured.
  TMapRect r = FEntries.front()->GetObjectRect();
  for (size_t i = 1; i < FEntries.size(); ++i) r.Unite(FEntries[i]->GetObjectRect());
  return r;
}

// The result is the first match, still owned by FEntries, or null if no sub-entry carries the
// GUID.
TObjectEntry* TMeasEntry::FindEntryByGUID(const TGUID& Guid) const {
  for (const auto& e : FEntries)
    if (e->VMRGUID() == Guid) return e.get();
  return nullptr;
}

void TMeasEntry::EnableAllByGrpIdx(bool Enable, int64_t Group) {
  for (auto& e : FEntries)
    if (e->GroupIndex() == Group) e->SetEnabled(Enable);
}

// Sender is left out because it is the entry the change came from; passing null reaches the whole
// group. Entries that cannot be scaled are skipped even if they share the group.
void TMeasEntry::ColorByGrpIdx(TScalableEntry* Sender, int64_t Group, bool UseColor) {
  for (auto& e : FEntries)
    if (auto* s = dynamic_cast<TScalableEntry*>(e.get()); s && s != Sender && s->GroupIndex() == Group)
      s->SetColorEnable(UseColor);
}

// Carries one limit of one channel over to the other scalable entries of the group, again without
// touching Sender.
void TMeasEntry::ScaleAllByGrpIdx(TScalableEntry* Sender, int64_t Group, int32_t Channel, bool IsMin,
                                  float Value) {
  for (auto& e : FEntries)
    if (auto* s = dynamic_cast<TScalableEntry*>(e.get()); s && s != Sender && s->GroupIndex() == Group)
      s->SetScaling(Channel, IsMin, Value);
}

// Gives the images of a group common colour limits, channel by channel, so that they can be
// compared. Two images with limits 10 to 200 and 5 to 150 both end up with 5 to 200. The limits
// are gathered from all members before any is changed.
void TMeasEntry::RescaleSeriesImages() {
  std::vector<int64_t> groups;
  for (auto& e : FEntries)
    if (dynamic_cast<TScalableEntry*>(e.get()) &&
        std::find(groups.begin(), groups.end(), e->GroupIndex()) == groups.end())
      groups.push_back(e->GroupIndex());
  for (int64_t g : groups) {
    std::vector<TScalableEntry*> members;
    for (auto& e : FEntries)
      if (auto* s = dynamic_cast<TScalableEntry*>(e.get()); s && s->GroupIndex() == g) members.push_back(s);
    std::vector<double> mins, maxs;
    // The first member exists because a group number is listed only when a scalable entry has it.
    // Its channel count sets how many channels are matched; further channels of other members keep
    // their limits.
    for (const TScaleChannel& c : members.front()->Channels()) {
      mins.push_back(c.MinV);
      maxs.push_back(c.MaxV);
    }
    for (size_t m = 1; m < members.size(); ++m)
      for (size_t j = 0; j < mins.size() && j < static_cast<size_t>(members[m]->NumChannels()); ++j) {
        mins[j] = std::min(mins[j], members[m]->Channel(static_cast<int32_t>(j)).MinV);
        maxs[j] = std::max(maxs[j], members[m]->Channel(static_cast<int32_t>(j)).MaxV);
      }
    for (TScalableEntry* s : members) {
      for (size_t j = 0; j < mins.size() && j < static_cast<size_t>(s->NumChannels()); ++j) {
        s->Channel(static_cast<int32_t>(j)).MinV = mins[j];
        s->Channel(static_cast<int32_t>(j)).MaxV = maxs[j];
      }
      // Drawn from its images, which are dropped again, also where they were loaded before.
      if (s->LoadPixValues()) {
        s->RedrawFullBitmap();
        s->UnloadPixValues();
      }
    }
  }
}

// Opens and releases the catalog itself, so callers need none of their own. The class is compared
// exactly, as in the export loops below, which keeps this count and the files they visit in step.
int32_t TMeasEntry::WJFsInCatalog() const {
  TCatalogUse catalog(FPath);
  if (!catalog) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < catalog->Count(); ++i)
    if (catalog->CatEntry(i)->ObjType() == &TVMRWJFFile::StaticClass()) ++n;
  return n;
}

// --- sub-entries from data objects -----------------------------------------------------------

std::unique_ptr<TObjectEntry> TMeasEntry::TakeEntry(TObjectEntry* Entry) {
  const auto it =
      std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e.get() == Entry; });
  if (it == FEntries.end()) return nullptr;
  const int32_t idx = static_cast<int32_t>(it - FEntries.begin());
  // Ownership is moved out before the erase, which would otherwise destroy the entry. The position
  // was computed earlier because erase invalidates the iterator.
  std::unique_ptr<TObjectEntry> taken = std::move(*it);
  FEntries.erase(it);
  // The entry can outlive its place here, so it must not keep pointing to this measurement.
  taken->FMeasEntry = nullptr;
  // Indices behind the gap move down by one: with A, B, C and index 2, taking A gives 1, still C.
  // If the indexed entry itself is taken, the index then means its successor, and ClampIndex
  // corrects it if there is none.
  if (FItemIndex > idx) --FItemIndex;
  if (FFrontItemIndex > idx) --FFrontItemIndex;
  RedrawImage();
  DoNeedRedraw();
  // The caller now owns the entry; dropping the result deletes it.
  return taken;
}

// Takes ownership and returns the position of the new entry, for example 3 when three were
// present. The position is valid until an entry before it is taken out.
int32_t TMeasEntry::InitEntry(std::unique_ptr<TObjectEntry> Entry, const std::string& Name) {
  Entry->SetName(Name);
  Entry->SetMeasEntry(this);
  FEntries.push_back(std::move(Entry));
  return static_cast<int32_t>(FEntries.size()) - 1;
}

// Copies identity, group and map position from the data object. The group index exists only for
// analysis results; other objects leave the entry's value as it was.
void TMeasEntry::GetSettingsFromVMR(TVMRObject* Object, TObjectEntry* Entry) {
  if (!Object || !Entry) return;
  Entry->FVMRGUID = Object->GUID();
  Entry->FVMRFile = Object->FileName();
  Entry->FVMRPath = Object->Catalog() ? Object->Catalog()->BaseFolder() : std::string();
  if (auto* result = dynamic_cast<TVMRAnalysisResult*>(Object)) Entry->FGroupIndex = result->GroupIndex();
  // The direction is found for every kind of entry because the placement depends on it, although
  // only bitmap entries store it.
  const int32_t d = ScanDirectionOf(*Object);
  if (auto* bmp = dynamic_cast<TBitmapEntry*>(Entry)) bmp->SetScanDir(d);
  PlaceFromHeader(*Object, d, Entry->FObjectRect);
}

// Tries the known classes in turn and builds the entry for the first that matches, so a class
// derived from another listed one has to be tested before its base. Returns the new position in
// FEntries, or -1 for a null object. Unknown classes are logged and shown by their icon.
int32_t TMeasEntry::AddVMRObject(TVMRObject* Object, const std::string& Name, const std::string& /*Inlay*/) {
  if (!Object) return -1;
  // Sets the identity alone. Entries made from a bitmap take their rectangle from that bitmap and
  // not from the header, so they do not go through GetSettingsFromVMR.
  auto identity = [&](TObjectEntry& e, TVMRObject* o) {
    e.FVMRGUID = o->GUID();
    e.FVMRFile = o->FileName();
    e.FVMRPath = o->Catalog() ? o->Catalog()->BaseFolder() : std::string();
  };
  auto fromBitmap = [&](TVMRBitmap* bitmap, TVMRObject* identityOf, bool saveOverview) {
    // A camera entry needs both the camera class and a stored VMRIsCameraImage value of true. If
    // the parameter is missing, the object becomes an ordinary bitmap entry.
    const bool camera = bitmap->InheritsFrom(TVMRCameraBitmap::StaticClass()) && [&] {
      bool is = false;
      return bitmap->GetParameterAsBool("VMRIsCameraImage", is, -1, true) && is;
    }();
    std::unique_ptr<TBitmapEntry> e =
        camera ? std::make_unique<TCameraEntry>() : std::make_unique<TBitmapEntry>();
    identity(*e, identityOf);
    e->SetSaveOverview(saveOverview && !camera);
    const TFloatRect& r = bitmap->GetBitmapRect();
    e->FObjectRect = {r.Left, r.Top, r.Right, r.Bottom};
    e->FullBitmap() = ToImage(bitmap->GetBitmap());
    return InitEntry(std::move(e), Name);
  };
  auto iconEntry = [&](TVMRObject* o) {
    auto e = std::make_unique<TBitmapEntry>();
    GetSettingsFromVMR(o, e.get());
    e->FullBitmap() = ToImage(o->IconBitmap());
    return InitEntry(std::move(e), Name);
  };
  // Two-channel colour-scaled images; without an overview bitmap of an offline result.
  auto scalable = [&](TVMRImageResult* result, TVMRBitmap* overview, TVMRImagePixValue* a,
                      TVMRImagePixValue* b, bool alwaysBoth) {
    // With an overview bitmap the entry shows that picture at the bitmap's place but carries the
    // result's GUID and file, so it is found again under the result. Such an entry is a plain
    // bitmap and takes no part in colour scaling.
    if (overview) return fromBitmap(overview, result, true);
    auto e = std::make_unique<TScalableEntry>();
    GetSettingsFromVMR(result, e.get());
    e->FullBitmap() = PictureFor({a, b});
    if (!e->FullBitmap().isNull()) DrawFLIMBitmap(a, b, e->FullBitmap());
    // With alwaysBoth a missing image still takes its channel, which keeps the second image at
    // channel 1. Without it, a missing first image makes the second one channel 0.
    if (alwaysBoth || a) e->AddChannel(a);
    if (alwaysBoth || b) e->AddChannel(b);
    e->SetColorMode(scmFLIM);
    return InitEntry(std::move(e), Name);
  };
  auto curveEntry = [&](std::unique_ptr<TCurveEntry> e) {
    GetSettingsFromVMR(Object, e.get());
    return e;
  };

  if (auto* tcspc = dynamic_cast<TVMRTCSPCResult*>(Object)) {
    auto e = std::make_unique<THistogramEntry>();
    GetSettingsFromVMR(Object, e.get());
    e->AddCurveCopy(tcspc->TCSPCCurve(), kGreen, "");
    if (tcspc->HasFit()) {
      if (TVMRFittedCurveIRF* fit = tcspc->FitCurves(tcspc->SelectedFitCurve())) {
        e->AddMaskedFit(*fit, kWhite, "Fit", false);
        e->AddMaskedFit(*fit, kGreen, "", true);
      }
    }
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (auto* bitmap = dynamic_cast<TVMRBitmap*>(Object)) return fromBitmap(bitmap, bitmap, false);
  if (auto* flim = dynamic_cast<TVMRFLIMResult*>(Object))
    return scalable(flim, flim->GetOverviewBmp(), flim->GetIntensity(), flim->GetFastLT(), false);
  // Only the offline variant is asked for an overview bitmap; any other result passes null and is
  // drawn from its two pixel images. The anisotropy and FRET cases below work the same way.
  if (auto* ltfret = dynamic_cast<TVMRLTFRETResult*>(Object))
    return scalable(ltfret,
                    dynamic_cast<TVMROfflineLTFRETResult*>(Object) ? ltfret->GetOverviewBmp() : nullptr,
                    ltfret->GetIntensity(), ltfret->GetLTFRET(), true);
  if (auto* aniso = dynamic_cast<TVMRAnisotropyResult*>(Object))
    return scalable(aniso,
                    dynamic_cast<TVMROfflineAnisotropyResult*>(Object) ? aniso->GetOverviewBmp() : nullptr,
                    aniso->GetIntensitySum(), aniso->GetAnisotropy(), true);
  if (auto* fret = dynamic_cast<TVMRFRETResult*>(Object)) {
    const bool stoi = dynamic_cast<TVMROnlineStoi*>(Object) != nullptr;
    return scalable(fret, dynamic_cast<TVMROfflineFRETResult*>(Object) ? fret->GetOverviewBmp() : nullptr,
                    stoi ? fret->GetIntensitySumStoi() : fret->GetIntensitySumFRET(),
                    stoi ? fret->GetStoi() : fret->GetFRET(), true);
  }
  if (auto* rgb = dynamic_cast<TVMRRGBResult*>(Object)) {
    auto e = std::make_unique<TScalableEntry>();
    GetSettingsFromVMR(Object, e.get());
    TVMRIntensityImage *r = rgb->RedImage(), *g = rgb->GreenImage(), *b = rgb->BlueImage();
    TVMRIntensityImage *c = rgb->CyanImage(), *m = rgb->MagentaImage(), *y = rgb->YellowImage();
    e->FullBitmap() = PictureFor({r, g, b, c, m, y});
    if (!e->FullBitmap().isNull()) DrawRGBCMYBitmap(r, g, b, c, m, y, e->FullBitmap());
    for (TVMRIntensityImage* img : {r, g, b}) e->AddChannel(img);
    e->SetColorMode(scmRGB);
    // One present image of these three is enough to add all three, so cyan, magenta and yellow
    // keep the channels 3, 4 and 5 whichever of them is missing.
    if (c || m || y) {
      for (TVMRIntensityImage* img : {c, m, y}) e->AddChannel(img);
      e->SetColorMode(scmRGBCMY);
    }
    return InitEntry(std::move(e), Name);
  }
  if (auto* fcs = dynamic_cast<TVMRFCSResult*>(Object)) {
    auto e = std::make_unique<TFCSEntry>();
    GetSettingsFromVMR(Object, e.get());
    // Curve types other than the three below keep this colour and an empty name.
    uint32_t colour = kGreen;
    std::string name;
    switch (fcs->FCSCurveType()) {
      case fcsAA:
        colour = kOrange, name = "AA";
        break;
      case fcsBB:
        colour = kYellow, name = "BB";
        break;
      case fcsAB:
        colour = kGreen, name = "AB";
        break;
      default:
        break;
    }
    e->AddCurveCopy(fcs->FCSCurve(), colour, name);
    if (auto* fitResult = dynamic_cast<TVMRFCSFitResult*>(Object)) {
      if (TVMRFittedCurve* fit = fitResult->GetFittedCurve(fitResult->SelectedModelIdx())) {
        e->AddCurveCopy(fit, kWhite, "Fit");
        if (fit->InheritsFrom(TVMRFittedCurve::StaticClass())) e->AddResiduals(*fit, colour);
      }
    }
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (auto* series = dynamic_cast<TVMRSeriesResult*>(Object)) {
    auto e = curveEntry(std::make_unique<TTraceEntry>());
    e->AddCurveCopy(series->SeriesTrace(), kGreen, "");
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (auto* perFrame = dynamic_cast<TVMROnlineIntPerFrameResult*>(Object)) {
    auto e = curveEntry(std::make_unique<TTraceEntry>());
    e->AddCurveCopy(perFrame->IntPerFrameTrace(), kGreen, "");
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (auto* trace = dynamic_cast<TVMRTimeTraceResult*>(Object)) {
    auto e = curveEntry(std::make_unique<TTraceEntry>());
    if (TVMRPointPixValue* values = trace->TimeTrace()) {
      // Points are counted with 32 bits, so a longer trace is cut at INT32_MAX instead of
      // overflowing.
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(values->NumPixels(), INT32_MAX));
      // The x value is the index times the binning: point 3 at a binning of 0.5 lies at 1.5.
      const double binning = values->TimeBinning();
      e->AddPoints(
          kGreen, n, [&](int32_t i) { return i * binning; },
          [&](int32_t i) { return values->GetPPixelValue(i); });
    }
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (dynamic_cast<TVMROnlineBurstFRETResult*>(Object)) return iconEntry(Object);
  if (auto* burst1D = dynamic_cast<TVMROnline1DBurstFRETResult*>(Object)) {
    auto e = curveEntry(std::make_unique<THistogramEntry>());
    e->AddCurveCopy(burst1D->MargDistr(), kGreen, "");
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (dynamic_cast<TVMROffline1DBurstFRETResult*>(Object)) return iconEntry(Object);
  if (auto* anisoBurst = dynamic_cast<TVMROnlineBurstAnisoResult*>(Object)) {
    auto e = curveEntry(std::make_unique<THistogramEntry>());
    e->AddCurveCopy(anisoBurst->MargDistr(), kGreen, "");
    e->RescalePlot();
    return InitEntry(std::move(e), Name);
  }
  if (dynamic_cast<TVMROfflineBurstAnisoResult*>(Object)) return iconEntry(Object);
  LogDebug(glsError, "not implemented VMRType: " + Object->ClassName() + " use default");
  return iconEntry(Object);
}

// --- drawing and mouse ---------------------------------------------------------------------

void TMeasEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  TObjectEntry* front = GetFrontEntry();
  if (!front) return;
  // The front entry gets a square at the top left: in an area of 300 by 200 it is drawn 200 by
  // 200.
  const int side = std::min(Rect.width(), Rect.height());
  front->DrawEntry(Canvas, QRect(Rect.topLeft(), QSize(side, side)));
}

void TMeasEntry::DrawStars(QPainter& Canvas, const QRect& Rect) {
  // Kept for the mouse handlers, which compare their points with the place where the stars were
  // last drawn.
  FStarsClickRect = Rect;
  const QColor ground = ToQColor(FIsSelected ? StyleColors().ButtonHot : StyleColors().Panel);
  Canvas.fillRect(Rect, ground);
  FStars->DrawRatingToCanvas(Canvas, Rect, ground);
}

void TMeasEntry::MouseDownEvent(Qt::MouseButton Button, const QPoint& Point, bool& Handled) {
  // A click on the stars is used up here and does not reach the base class, so it changes the
  // rating without also acting on the entry.
  if (!Handled && FStarsClickRect.contains(Point)) {
    FStars->MouseClickEvent();
    Handled = true;
    return;
  }
  TBaseEntry::MouseDownEvent(Button, Point, Handled);
}

void TMeasEntry::MouseMoveEvent(const QPoint& Point) {
  if (FStarsClickRect.contains(Point)) {
    // The star view expects coordinates relative to its own corner: with the stars starting at x
    // 100, a point at 112 is passed as 12. A redraw is requested only when the view reports a
    // change.
    if (FStars->MouseMoveEvent(Point.x() - FStarsClickRect.left(), Point.y() - FStarsClickRect.top()))
      DoNeedRedraw();
  } else if (FStars->HoverStar() >= 0) {
    FStars->MouseLeaveEvent();
    DoNeedRedraw();
  }
}

void TMeasEntry::MouseLeaveEvent() {
  if (FStars->HoverStar() >= 0) {
    FStars->MouseLeaveEvent();
    DoNeedRedraw();
  }
}

// Counts the raw files each time the menu opens, so the items follow the catalog's present
// contents. None disables both items, and from two on the captions speak of all files.
void TMeasEntry::StartPopupMenu() {
  TBaseEntry::StartPopupMenu();
  const int32_t n = WJFsInCatalog();
  FMenuExportWJF->setEnabled(n > 0);
  FMenuExportHDF5->setEnabled(n > 0);
  FMenuExportWJF->setText(n >= 2 ? QStringLiteral("Export all WJF files")
                                 : QStringLiteral("Export WJF file"));
  FMenuExportHDF5->setText(n >= 2 ? QStringLiteral("Export all WJF files as HDF5")
                                  : QStringLiteral("Export WJF file as HDF5"));
}

// --- commands ---------------------------------------------------------------------------------

void TMeasEntry::MenuCommentClick() {
  // The catalog stays open while the window is shown, because the text is written back to it
  // afterwards.
  TCatalogUse catalog(FPath);
  if (!catalog) return;
  const QString caption = QStringLiteral("Comment for ") + QString::fromStdString(FName);
  std::string text = catalog->Comment();
  if (OnEditComment) {
    text = OnEditComment(caption, text);
  } else {
    QDialog window;
    window.setWindowTitle(caption);
    window.resize(500, 400);
    MoveCentredAtMouse(window, 500, 400);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* memo = new QPlainTextEdit(QString::fromStdString(text), &window);
    layout->addWidget(memo);
    window.exec();
    // The text is read while the window still exists, since the window owns the memo. It is stored
    // however the window was closed.
    text = memo->toPlainText().toStdString();
  }
  catalog->SetComment(text);
}

void TMeasEntry::MenuOpenInExplorerClick() {
  if (!FPath.empty()) ShowFolderInFileManager(TrimDelimiter(FPath));
}

// Adds entries for catalogued analysis results and camera images that this measurement does not
// show yet. Files are checked for changes first, so the list is read from the updated catalog.
void TMeasEntry::MenuCheckDataClick() {
  TCatalogUse catalog(FPath);
  if (!catalog) return;
  TProgressPanel progress;
  progress.InitProgress(QStringLiteral("Check Data"), 0, 6, false, 0);
  progress.StartProgress();
  progress.UpdateProgress(1);
  catalog->CheckForFileChanges();
  progress.UpdateProgress(2);
  std::vector<TGUID> missing;
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    TVMRCatalogEntry* ce = catalog->CatEntry(i);
    const TVMRClass cls = ce->ObjType();
    if (cls && (cls->BaseType == "Analysis" || cls == &TVMRCameraBitmap::StaticClass()))
      missing.push_back(ce->GUID());
  }
  progress.UpdateProgress(3);
  std::vector<TGUID> shown;
  for (const auto& e : FEntries) shown.push_back(e->VMRGUID());
  // Runs backwards so that an erase moves only positions already visited. Each shown GUID cancels
  // one listed GUID: with A, B, B listed and B shown once, A and one B remain.
  for (size_t i = missing.size(); i-- > 0;) {
    const auto it = std::find(shown.begin(), shown.end(), missing[i]);
    if (it != shown.end()) {
      shown.erase(it);
      missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  progress.UpdateProgress(4);
  for (const TGUID& guid : missing)
    if (TVMRObject* object = catalog->GetVMRObject(guid)) AddVMRObject(object, object->Name(), "");
  progress.UpdateProgress(5);
  DoOnChange();
  progress.UpdateProgress(6);
  progress.StopProgress();
}

// --- raw-file export ----------------------------------------------------------------------------

void TMeasEntry::MenuExportClick(TOverviewExportFormat Format) {
  // The count releases its catalog before the chosen export opens its own. With no raw file
  // nothing happens.
  const int32_t n = WJFsInCatalog();
  if (n == 1) MenuExportClickSingle(Format);
  if (n > 1) MenuExportClickMulti(Format);
}

namespace {

std::string FlagText(bool b) {
  return b ? "-1" : "0";
}

// Returns the modal result of the chosen button; the callers treat 0 like Cancel. The buttons that
// answer for all files are offered only when several are exported.
int32_t AskOverwrite(const std::string& target, bool multi) {
  TPromptRequest request;
  request.Type = mtConfirmation;
  request.Text = QStringLiteral("Overwrite existing file?\r\n[%1]")
                     .arg(QString::fromStdString(std::filesystem::path(target).filename().string()));
  request.Buttons = mbYes | mbNo | mbCancel;
  if (multi) request.Buttons |= mbNoToAll | mbYesToAll;
  request.DefaultButton = mbYes;
  return Prompt(request);
}

}  // namespace

// Exports one raw file, by plain copy or through the HDF5 exporter. True means written or
// deliberately skipped; false means the failure was already logged and shown. Both export loops
// ignore the result, so one failure does not stop the remaining files.
bool TMeasEntry::ExportOne(TVMRCatalog& Catalog, int32_t CatIdx, TOverviewExportFormat Format,
                           const std::string& Target, bool Exists, bool Overwrite, bool ForAll, bool Multi) {
  const std::string kind(ExportKindText(Format));
  TVMRCatalogEntry* ce = Catalog.CatEntry(CatIdx);
  const std::string fileName = ce->Filename();
  LogDebug(glsError, kind + " export: Existing=" + FlagText(Exists) + ", DoOverwrite=" + FlagText(Overwrite) +
                         ", IsForAll=" + FlagText(ForAll) + ", File=" + fileName);
  // The user chose to keep the existing file, which counts as success.
  if (Exists && !Overwrite) return true;
  auto fail = [&](const std::string& text, TGUILogSeverity severity) {
    LogDebug(severity, text);
    PromptMessage(mtError, QString::fromStdString(text));
    return false;
  };
  try {
    // Only a file of the measurement folder itself is read.
    if (!IsPlainFileName(fileName)) return fail(kind + " export not possible", Multi ? glsError : glsDebug);
    if (Format == oeWJF) {
      // Without leave to overwrite, copy_file throws if the target exists, so a file that appeared
      // after the caller's check is not replaced; the handler below reports it.
      const auto options =
          Overwrite ? std::filesystem::copy_options::overwrite_existing : std::filesystem::copy_options::none;
      std::filesystem::copy_file(std::filesystem::path(Catalog.BaseFolder()) / fileName, Target, options);
      return true;
    }
    // Each raw file is fetched by its own GUID; the entry's GUID is the catalog's.
    auto* wjf = Catalog.GetVMRObjectAs<TVMRWJFFile>(ce->GUID());
    THDF5Exporter exporter;
    exporter.SetVMRWJFFile(wjf);
    if (!wjf || !exporter.SaveHDF5(Target)) {
      if (!exporter.LastError().empty()) LogDebug(glsError, kind + " export: " + exporter.LastError());
      return fail(kind + " export not possible", Multi ? glsError : glsDebug);
    }
    // Damage does not make the export fail: the file has been written, and the user is told what
    // the raw file lacked.
    if (!exporter.Damage().empty()) {
      const std::string text =
          kind + " export of a damaged raw file (the export holds the records the file holds):\n" +
          exporter.Damage() + ".";
      LogDebug(glsWarn, text);
      PromptMessage(mtWarning, QString::fromStdString(text));
    }
    return true;
  } catch (const std::exception& e) {
    return fail(kind + " export not possible " + ExceptionClassName(e) + ":\n" + e.what(), glsError);
  }
}

void TMeasEntry::MenuExportClickSingle(TOverviewExportFormat Format) {
  TCatalogUse catalog(FPath);
  if (!catalog) return;
  const std::string kind(ExportKindText(Format)), ext(ExportExtension(Format));
  // This form with bars goes to the hook; the Qt dialog below needs its own syntax with double
  // semicolons.
  const QString filter = QString::fromStdString(kind + " files (*." + ext + ")|*." + ext + "|All files|*.*");
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    TVMRCatalogEntry* ce = catalog->CatEntry(i);
    if (ce->ObjType() != &TVMRWJFFile::StaticClass()) continue;
    const std::string suggested = SuggestedExportName(Format, FName, ce->Filename());
    std::optional<std::string> chosen;
    if (OnSaveDialog) {
      chosen = OnSaveDialog(suggested, filter, ext);
    } else {
      const QString qtFilter = QString::fromStdString(kind + " files (*." + ext + ");;All files (*)");
      // Qt's own overwrite question is switched off because AskOverwrite asks it; otherwise the
      // user would have to answer twice.
      const QString file = QFileDialog::getSaveFileName(nullptr, QString(), QString::fromStdString(suggested),
                                                        qtFilter, nullptr, QFileDialog::DontConfirmOverwrite);
      if (!file.isEmpty()) chosen = file.toStdString();
    }
    if (!chosen) return;
    const bool exists = std::filesystem::exists(*chosen);
    bool overwrite = false;
    if (exists) {
      const int32_t answer = AskOverwrite(*chosen, false);
      if (answer == ModalResultOf(mbCancel) || answer == 0) return;
      // A No leaves overwrite false, and ExportOne then returns without touching the file.
      overwrite = answer == ModalResultOf(mbYes);
    }
    ExportOne(*catalog, i, Format, *chosen, exists, overwrite, false, false);
  }
}

void TMeasEntry::MenuExportClickMulti(TOverviewExportFormat Format) {
  TCatalogUse catalog(FPath);
  if (!catalog) return;
  std::optional<std::string> folder;
  if (OnFolderDialog) {
    folder = OnFolderDialog(QStringLiteral("Select folder for export..."));
  } else {
    const QString dir =
        QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select folder for export..."));
    if (!dir.isEmpty()) folder = dir.toStdString();
  }
  // A cancelled dialog and a folder that does not exist both end the export before any file is
  // handled.
  if (!folder || !std::filesystem::is_directory(*folder)) return;
  // Both live across the loop so that an answer for all files holds for the later ones. After
  // NoToAll existing files are skipped without a question, while new names are still written.
  bool forAll = false, overwrite = false;
  for (int32_t i = 0; i < catalog->Count(); ++i) {
    TVMRCatalogEntry* ce = catalog->CatEntry(i);
    if (ce->ObjType() != &TVMRWJFFile::StaticClass()) continue;
    const std::string name = SuggestedExportName(Format, FName, ce->Filename());
    // The name comes from stored names: it must stay inside the chosen folder.
    if (!IsPlainFileName(name)) {
      const std::string text =
          std::string(ExportKindText(Format)) + " export not possible: unsafe name " + name;
      LogDebug(glsError, text);
      PromptMessage(mtError, QString::fromStdString(text));
      // Only this file is left out; the others are still exported.
      continue;
    }
    const std::string target = (std::filesystem::path(*folder) / name).string();
    const bool exists = std::filesystem::exists(target);
    // A plain Yes or No holds for one file: the next existing target asks again until an answer
    // for all is given. Cancel ends the loop, but files exported before it remain.
    if (exists && !forAll) {
      const int32_t answer = AskOverwrite(target, true);
      if (answer == ModalResultOf(mbCancel) || answer == 0) return;
      if (answer == ModalResultOf(mbYes)) overwrite = true;
      if (answer == ModalResultOf(mbNo)) overwrite = false;
      if (answer == ModalResultOf(mbNoToAll)) forAll = true, overwrite = false;
      if (answer == ModalResultOf(mbYesToAll)) forAll = true, overwrite = true;
    }
    ExportOne(*catalog, i, Format, target, exists, overwrite, forAll, true);
  }
}

}  // namespace vsk::overview
