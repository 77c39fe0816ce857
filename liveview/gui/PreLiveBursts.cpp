/*
 * Gives two live-view entries, burst anisotropy and burst histograms, their option frames and
 * passes the values on to the matching live view. A change in a frame looks up the current view
 * through LiveView() and updates it directly, while SettingsToLiveView sends the full set to a
 * view handed in by the caller. Both paths do nothing if the view is null or of another type. For
 * the histograms, the getters read the frames and have fixed fallbacks, so a view can be
 * configured even when no frames exist.
 */
#include "liveview/gui/PreLiveBursts.h"

#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/LiveBurstAnisoAnalysis.h"
#include "liveview/LiveBurstTrace.h"
#include "liveview/gui/PreLiveSupport.h"

namespace vsk {

using namespace prelive;

// ---- burst anisotropy ----

TPreLiveBurstAniso::TPreLiveBurstAniso(QWidget* Owner) : TPreLiveStStAniso(Owner) {
  // The call made in the TPreLiveBase constructor cannot reach this override, so the hint is set
  // once more here.
  SetHints();
}

void TPreLiveBurstAniso::SetHints() {
  setToolTip(
      "A liveview shows the calculated Anisotropy histogram of the selected "
      "bursts.|LIVEVIEW_TLiveBurstAnisoAnalysis@@MAIN");
}

void TPreLiveBurstAniso::CreateConfigFrames() {
  // Raised before the inherited call, because TPreLiveBase::CreateConfigFrames adds its export
  // frame only if the flag is set.
  SetHasASCIIExport(true);
  TPreLiveStStAniso::CreateConfigFrames();
  FChecks.DropExports();
}

void TPreLiveBurstAniso::SettingsToLiveView(TLiveViewBase* LV) {
  // dynamic_cast yields null for a null view as well, so a single test covers no view and a view
  // of another kind.
  auto* view = dynamic_cast<TLiveBurstAnisoAnalysis*>(LV);
  if (!view) return;
  view->SetGFactor(GFactor());
  view->SetL1(L1());
  view->SetL2(L2());
  view->SetMinNumPhot(Threshold());
}

// Does not look at which frame changed: the G factor, L1, L2 and the threshold are sent together.
void TPreLiveBurstAniso::ContentChangeEvent(QObject*) {
  SettingsToLiveView(LiveView());
}

// ---- burst histograms ----

TPreLiveBurstHist::TPreLiveBurstHist(QWidget* Owner) : TPreLiveOneDetChan(Owner) {
  SetHints();
}

void TPreLiveBurstHist::SetHints() {
  setToolTip("A live view showing various properties of the measured bursts.|LIVEVIEW_TLiveBurstTrace@@MAIN");
}

// Builds the five frames, attaches their handlers, adds them to the panel and registers their
// settings. Stored values are not read here; RestoreSettings does that once the handles exist.
void TPreLiveBurstHist::CreateConfigFrames() {
  TPreLiveOneDetChan::CreateConfigFrames();
  // Counts cannot go below 0 and have no upper limit unless the caller sets one afterwards.
  auto newInt = [this](const QString& Name, const QString& Hint, int32_t Value) {
    auto* f = NewFrame<TDragIntEditFrame>(*this, FLiveName, Name, Hint);
    f->SetValueUnit("counts");
    f->SetMin(0);
    f->SetUseMin(true);
    f->SetUseMax(false);
    f->SetValue(Value);
    return f;
  };
  auto newLength = [this](const QString& Name, const QString& Hint, double Value) {
    auto* f = NewFrame<TDragFloatEditFrame>(*this, FLiveName, Name, Hint);
    f->SetValueUnit("ms");
    f->SetMin(0);
    f->SetUseMin(true);
    f->SetUseMax(false);
    f->SetDigits(1);
    f->SetValue(Value);
    return f;
  };
  FMinCpBEdit = newInt("Min counts per burst",
                       "Minimum intensity threshold for bursts.|ONLINECONFIG_BurstIntThres@@MAIN", 100);
  // newInt switched the maximum off, so it has to be enabled again after the limit of 100000 is
  // set.
  FMinCpBEdit->SetMax(100000);
  FMinCpBEdit->SetUseMax(true);
  // Attached after the starting value is in place, so building the frame sends nothing to a
  // running view. The same holds for the length and intensity handlers below.
  FMinCpBEdit->SetOnContentChange([this](QObject*) { MinCpBChanged(); });
  FBurstLengthMinEdit = newLength("Burst length min",
                                  "Minimum for the burst length histogram|ONLINECONFIG_BurstLength@@MAIN", 0);
  FBurstLengthMaxEdit = newLength(
      "Burst length max", "Maximum for the burst length histogram|ONLINECONFIG_BurstLength@@MAIN", 10);
  FBurstIntMinEdit = newInt("Burst intensity min",
                            "Minimum for the burst intensity histogram|ONLINECONFIG_BurstIntHist@@MAIN", 0);
  FBurstIntMaxEdit =
      newInt("Burst intensity max",
             "Maximum for the burst intensity histogram|ONLINECONFIG_BurstIntHist@@MAIN", 1000);
  for (TDragFrame* f :
       {static_cast<TDragFrame*>(FBurstLengthMinEdit), static_cast<TDragFrame*>(FBurstLengthMaxEdit)})
    f->SetOnContentChange([this](QObject*) { BurstLengthChanged(); });
  for (TDragFrame* f : {FBurstIntMinEdit, FBurstIntMaxEdit})
    f->SetOnContentChange([this](QObject*) { BurstIntChanged(); });
  // Integer and float frames are different types, so the element type is spelled out; a plain
  // braced list could not deduce a common one. The list order is the order in which the panel
  // receives them.
  for (TDragFrame* f : std::initializer_list<TDragFrame*>{
           FMinCpBEdit, FBurstLengthMinEdit, FBurstLengthMaxEdit, FBurstIntMinEdit, FBurstIntMaxEdit})
    AddConfigFrame(f);
  SettMinCpB = RegisterInteger("MinBurstCounts", 100);
  SettMinTime = RegisterFloat("BurstLengthMin", 0);
  SettMaxTime = RegisterFloat("BurstLengthMax", 10);
  SettMinInt = RegisterInteger("BurstIntMin", 100);
  SettMaxInt = RegisterInteger("BurstIntMax", 1000);
}

// The inherited call takes the frames off the panel and removes the registrations. Clearing the
// pointers afterwards puts the getters on their fallbacks and makes Store, Restore and Reset skip
// these values.
void TPreLiveBurstHist::DestroyConfigFrames() {
  TPreLiveOneDetChan::DestroyConfigFrames();
  FMinCpBEdit = FBurstIntMinEdit = FBurstIntMaxEdit = nullptr;
  FBurstLengthMinEdit = FBurstLengthMaxEdit = nullptr;
  SettMinCpB = SettMinTime = SettMaxTime = SettMinInt = SettMaxInt = kNoSetting;
}

// This and the four getters below work without frames: the threshold is then 0, the length range 0
// to 10 ms and the intensity range 100 to 1000.
int32_t TPreLiveBurstHist::MinCountsPerBurst() const {
  return FMinCpBEdit ? FMinCpBEdit->Value() : 0;
}
float TPreLiveBurstHist::BurstLengthMin() const {
  return FBurstLengthMinEdit ? static_cast<float>(FBurstLengthMinEdit->Value()) : 0.f;
}
float TPreLiveBurstHist::BurstLengthMax() const {
  return FBurstLengthMaxEdit ? static_cast<float>(FBurstLengthMaxEdit->Value()) : 10.f;
}
int32_t TPreLiveBurstHist::BurstIntensityMin() const {
  return FBurstIntMinEdit ? FBurstIntMinEdit->Value() : 100;
}
int32_t TPreLiveBurstHist::BurstIntensityMax() const {
  return FBurstIntMaxEdit ? FBurstIntMaxEdit->Value() : 1000;
}

// Each value is written only if its frame exists, so calling this after DestroyConfigFrames writes
// none of the five.
void TPreLiveBurstHist::StoreSettings() {
  TPreLiveOneDetChan::StoreSettings();
  if (FMinCpBEdit) StoreInteger(SettMinCpB, FMinCpBEdit->Value());
  if (FBurstLengthMinEdit) StoreFloat(SettMinTime, FBurstLengthMinEdit->Value());
  if (FBurstLengthMaxEdit) StoreFloat(SettMaxTime, FBurstLengthMaxEdit->Value());
  if (FBurstIntMinEdit) StoreInteger(SettMinInt, FBurstIntMinEdit->Value());
  if (FBurstIntMaxEdit) StoreInteger(SettMaxInt, FBurstIntMaxEdit->Value());
}

// The second argument repeats the default as a fallback. Settings integers are registered as
// 64-bit values, hence the cast to the frame's 32-bit type.
void TPreLiveBurstHist::RestoreSettings() {
  TPreLiveOneDetChan::RestoreSettings();
  if (FMinCpBEdit) FMinCpBEdit->SetValue(static_cast<int32_t>(StoredInteger(SettMinCpB, 100)));
  if (FBurstLengthMinEdit) FBurstLengthMinEdit->SetValue(StoredFloat(SettMinTime, 0));
  if (FBurstLengthMaxEdit) FBurstLengthMaxEdit->SetValue(StoredFloat(SettMaxTime, 10));
  if (FBurstIntMinEdit) FBurstIntMinEdit->SetValue(static_cast<int32_t>(StoredInteger(SettMinInt, 100)));
  if (FBurstIntMaxEdit) FBurstIntMaxEdit->SetValue(static_cast<int32_t>(StoredInteger(SettMaxInt, 1000)));
}

// Changes the frames but not the store; the defaults are kept there only after StoreSettings.
void TPreLiveBurstHist::ResetSettings() {
  TPreLiveOneDetChan::ResetSettings();
  if (FMinCpBEdit) FMinCpBEdit->SetValue(100);
  if (FBurstLengthMinEdit) FBurstLengthMinEdit->SetValue(0);
  if (FBurstLengthMaxEdit) FBurstLengthMaxEdit->SetValue(10);
  if (FBurstIntMinEdit) FBurstIntMinEdit->SetValue(100);
  if (FBurstIntMaxEdit) FBurstIntMaxEdit->SetValue(1000);
}

void TPreLiveBurstHist::MinCpBChanged() {
  if (auto* view = dynamic_cast<TLiveBurstTrace*>(LiveView())) view->SetBurstThreshold(MinCountsPerBurst());
}

// The view takes the range as a pair, so a change at either end sends both.
void TPreLiveBurstHist::BurstLengthChanged() {
  if (auto* view = dynamic_cast<TLiveBurstTrace*>(LiveView()))
    view->SetBurstLength(BurstLengthMin(), BurstLengthMax());
}

void TPreLiveBurstHist::BurstIntChanged() {
  // The frames hold integers and the view takes floats. A float is exact for whole numbers up to
  // 16777216; beyond that, as with 16777217, the value is rounded.
  if (auto* view = dynamic_cast<TLiveBurstTrace*>(LiveView()))
    view->SetBurstIntensity(static_cast<float>(BurstIntensityMin()), static_cast<float>(BurstIntensityMax()));
}

// Uses the view passed in rather than LiveView(), so it does not depend on OnGetLiveView being
// set. It sends what the three change handlers would send one by one.
void TPreLiveBurstHist::SettingsToLiveView(TLiveViewBase* LV) {
  auto* view = dynamic_cast<TLiveBurstTrace*>(LV);
  if (!view) return;
  view->SetBurstThreshold(MinCountsPerBurst());
  view->SetBurstLength(BurstLengthMin(), BurstLengthMax());
  view->SetBurstIntensity(static_cast<float>(BurstIntensityMin()), static_cast<float>(BurstIntensityMax()));
}

}  // namespace vsk
