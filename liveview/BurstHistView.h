#pragma once
// What the one-dimensional live burst views share: a histogram of one value per burst of the
// shared burst finder, drawn in the main picture and the icon, rebuilt from a contiguous copy of
// the bursts' counts at every drawing; the per-burst value objects of the stored results, the
// distribution curve, and the background of a channel role outside bursts.
//
// Threads: the redraw thread draws the main set, the icon thread the icon set; each set takes
// the view's parameters once per rebuild, so that no histogram entry takes a lock.

#include <QRect>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/VMRCatalog.h"
#include "liveview/BurstCountStore.h"
#include "liveview/LiveViewBase.h"

class QPainter;

namespace vsk {

class THistogrammer;
class THistogramPlot;
class TBurstFinder;
class TCountRateAnalysis;
class TVMRCurve;
class TVMRPixelatedValue;

// One per-burst value object: its name and the fast analysis whose photons it holds, or -1 with
// the burst's length, start or end time (Time 0, 1, 2).
struct TBurstColumn {
  const char* Name;
  int32_t Role;
  int32_t Time = -1;
};
// Fills the objects (made by the caller, one per column) with every burst of the finder, each
// named SeriesAdd + its name, with the scale 0 … 1 and its role's channels.
void FillBurstColumns(const TBurstFinder& Finder, const std::vector<TBurstColumn>& Columns,
                      const std::vector<TVMRPixelatedValue*>& Values, const std::string& SeriesAdd);
// The distribution of parameter 0 as a stored curve, one point per bin at its lower edge.
TVMRCurve* NewMarginalCurve(TVMRCatalog& Catalog, const THistogrammer& H, const std::string& SeriesAdd);

class TBurstHistView : public TLiveViewBase {
 public:
  ~TBurstHistView() override;
  void RedrawMain(QPainter& Canvas, const QRect& Rect) override;
  void RedrawIcon(QPainter& Canvas, QRect& Rect) override;
  void Restart() override;

  TBurstFinder* BurstFinder() const { return FBurstFinder; }
  void SetBurstFinder(TBurstFinder* Value) { FBurstFinder = Value; }
  // As last drawn (tests, GUI thread).
  const THistogrammer& MainHist() const { return *FMain.Hist; }
  const THistogrammer& IconHist() const { return *FIcon.Hist; }

 protected:
  static constexpr size_t kParams = 8;
  using TParams = std::array<double, kParams>;
  TBurstHistView(const std::string& HistName, const std::string& Title, double From, double To, int32_t Bins);
  // The fast analyses of the counts the value needs (-1: unused).
  virtual std::array<int32_t, 3> Roles() const = 0;
  // The view's parameters for one rebuild.
  virtual void Snapshot(TParams& P) = 0;
  // The value of a burst, NaN for none.
  virtual double BurstValue(const TBurstCountRow& Row, const TParams& P) const = 0;
  // Before a drawing fills its histogram (the background determination).
  virtual void BeforeFill() {}
  // Guards filling and drawing of both sets, and the storage's reading of them.
  std::mutex FPlotLock;
  const THistogrammer& MainHistLocked() const { return *FMain.Hist; }
  THistogramPlot& IconPlot() { return *FIcon.Plot; }
  // The per-burst value objects of Columns (class TValue) and the distribution curve, each given
  // ParentWJF as source and passed to the tag handler, in that order.
  template <class TValue>
  TVMRCurve* StoreColumns(TVMRCatalog& Catalog, const std::vector<TBurstColumn>& Columns,
                          const std::string& SeriesAdd, TVMRObject* ParentWJF, const TOnGetTags& AOnGetTags,
                          std::vector<TValue*>& Values) {
    std::vector<TVMRPixelatedValue*> plain;
    for (size_t k = 0; k < Columns.size(); ++k) {
      Values.push_back(Catalog.template NewObject<TValue>());
      plain.push_back(Values.back());
    }
    return StoreColumnObjects(Catalog, Columns, SeriesAdd, ParentWJF, AOnGetTags, plain);
  }
  // The result's icon, its file, the tag handler with the view, the automatic text export.
  void FinishResult(TVMRCatalog& Catalog, TVMRObject& Result, const TOnGetTags& AOnGetTags);
  // The main picture does not ask for a current measurement.
  bool FMainNeedsMeasurement = true;

 private:
  struct TSet {
    std::unique_ptr<THistogrammer> Hist;
    std::unique_ptr<THistogramPlot> Plot;
    TParams Params{};
    bool Valid = false;  // Params are those the histogram was built with
  };
  TVMRCurve* StoreColumnObjects(TVMRCatalog& Catalog, const std::vector<TBurstColumn>& Columns,
                                const std::string& SeriesAdd, TVMRObject* ParentWJF,
                                const TOnGetTags& AOnGetTags, const std::vector<TVMRPixelatedValue*>& Values);
  void Fill(TSet& S);
  void Draw(TSet& S, QPainter& Canvas, const QRect& Rect);

  TBurstFinder* FBurstFinder = nullptr;
  TBurstCountStore FStore;
  TSet FMain, FIcon;
};

}  // namespace vsk
