#pragma once
// What the measurement frames call of the sample overview: the panel's operations and its
// events, as one interface, so that the frames need no more of it. Until the overview is built,
// the stand-in map takes its place: an empty map whose view is the active scanner's field, which
// records the calls it gets.

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace vsk {

class TScanner;

// What a selection of the overview marks.
enum TSelectionStyle : uint8_t { ssPoint, ssLine, ssImage };

// The panel's events the frames answer.
struct TOverviewEvents {
  std::function<void()> OnScanRangeChange;
  std::function<void()> OnSelectionChanged;
  std::function<void()> OnDeleteCurrentMeasurement;
  std::function<void()> OnActiveEntryChanged;
};

class IOverviewPanel {
 public:
  virtual ~IOverviewPanel() = default;
  // The scanner whose field the view shows (null: none).
  virtual void SetScanner(TScanner* Scanner) = 0;
  // The width / height of the view, from the next image's pixel counts.
  virtual void SetViewAspect(double Aspect) = 0;
  virtual double ViewAspect() const = 0;
  virtual void ClearLiveImages() = 0;
  virtual void SetLiveActive(bool Active) = 0;
  // The frame that docks the panel sets its events; empty ones unhook it.
  virtual void SetOverviewEvents(TOverviewEvents Events) = 0;
  // The plane an image of the view scans: 0 XY, else a plane with Z.
  virtual void SetImageScanDirection(int32_t Direction) = 0;
  virtual int32_t ImageScanDirection() const = 0;
  // Which selections the user may draw.
  virtual void SetSelectionsEnabled(bool Point, bool Line, bool Image) = 0;
  // Arms the mouse for a new selection of that style.
  virtual void StartMouseSelect(TSelectionStyle Style) = 0;
};

// The panel behind a docked widget, or null.
inline IOverviewPanel* OverviewOf(QWidget* Panel) {
  return dynamic_cast<IOverviewPanel*>(Panel);
}

// The empty map in the overview's place.
class TStandInOverview : public QWidget, public IOverviewPanel {
 public:
  explicit TStandInOverview(QWidget* Parent = nullptr);

  void SetScanner(TScanner* Scanner) override;
  void SetViewAspect(double Aspect) override;
  double ViewAspect() const override { return FViewAspect; }
  void ClearLiveImages() override { FCalls.push_back("ClearLiveImages"); }
  void SetLiveActive(bool Active) override;
  void SetOverviewEvents(TOverviewEvents Events) override;
  void SetImageScanDirection(int32_t Direction) override { FImageScanDirection = Direction; }
  int32_t ImageScanDirection() const override { return FImageScanDirection; }
  void SetSelectionsEnabled(bool Point, bool Line, bool Image) override;
  void StartMouseSelect(TSelectionStyle Style) override;
  bool PointSelectionEnabled() const { return FEnablePointSelection; }
  bool LineSelectionEnabled() const { return FEnableLineSelection; }
  bool ImageSelectionEnabled() const { return FEnableImageSelection; }

  // The calls so far, as "SetViewAspect 2" and the like.
  const std::vector<std::string>& Calls() const { return FCalls; }
  TScanner* Scanner() const { return FScanner; }
  const TOverviewEvents& Events() const { return FEvents; }
  // The map rectangle the scanner's field fills (the whole panel less a margin, at the field's
  // aspect); empty without a scanner.
  QRect FieldRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TScanner* FScanner = nullptr;
  double FViewAspect = 1;
  int32_t FImageScanDirection = 0;
  bool FEnablePointSelection = false;
  bool FEnableLineSelection = false;
  bool FEnableImageSelection = false;
  TOverviewEvents FEvents;
  std::vector<std::string> FCalls;
};

}  // namespace vsk
