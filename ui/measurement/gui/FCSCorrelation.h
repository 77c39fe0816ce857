#pragma once
// What both FCS frames do alike for their point measurements: the choice of the correlation
// channels A and B with the label of the curves that will be computed, the start check, the
// folder and series of the next point start, the online correlator with its FCS, fit, time-trace,
// TCSPC, brightness and series-trace views, and the raw-data and result tags. The frame owns it
// and forwards its virtual steps. GUI thread only.

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <string>

namespace vsk {

class TFCSTracer;
class TFitterConfigFCSWin;
class TMeasBaseFrame;
class TMeasurement;
class TOnlineConfigFCSWin;
class TVMRObject;

// The 256 characters of a channel set: "x" where the bit is set, "." elsewhere.
template <class TSet>
std::string ChannelMapText(const TSet& Set) {
  std::string text(256, '.');
  for (size_t i = 0; i < 256; ++i)
    if (Set.test(i)) text[i] = 'x';
  return text;
}

// The label of the correlations for the chosen items (-1: none).
std::string ActiveCorrelationText(int32_t A, int32_t B);

class TFCSCorrelation {
 public:
  // The in-cells frame correlates its chosen channels whatever curves are shown, and always
  // shows the brightness without listing it for the default analysis.
  TFCSCorrelation(TMeasBaseFrame& Frame, bool InCells);

  // The correlation controls in the frame's additional box, with that caption.
  void BuildControls(QGroupBox* Box, const QString& Caption);
  // Both lists from the analysis channels; with Preselect A takes the first and B the second
  // (or the first when alone), else the earlier choices stay where they still exist.
  void FillChannels(bool Preselect);
  void AutoAClick();
  // After the preparation from the fluorophores: both lists anew with A and B preselected, and
  // the PIE windows of the new channels (a failure is logged and shown; the frame stays usable).
  void PreparedFromChromophores();
  // The shared settings window follows the frame that opens: its group, its fine-alignment
  // button and its series type, which the point header's series status shows.
  void OpenSharedWindow();
  void UpdateSeriesStatus();
  // "No correlation defined" (shown) when neither A nor B is chosen.
  bool CorrelationChosen() const;
  // The folder of the next point start; a time, multi-point or z series is made current here.
  // Empty: do not start.
  std::string PointMeasurementName(int32_t SeriesCode);
  void SetPointAnalyses(TOnlineConfigFCSWin& Online, TFitterConfigFCSWin* Fitter);
  void AddTagsToRawData(TMeasurement& Measurement) const;
  // A finished correlation result goes into the current series' links.
  static void LinkSeriesResult(TVMRObject* VMRO);

  QLabel* ALabel = nullptr;
  QComboBox* AutoA = nullptr;
  QLabel* Label11 = nullptr;
  QComboBox* AutoB = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* ActiveCorrLabel = nullptr;
  // The correlator of the current measurement (the measurement owns it); null without one.
  TFCSTracer* FCSTracer = nullptr;
  // The curves of the last set-up, A×A, B×B, A×B.
  bool ShowA = false, ShowB = false, ShowAB = false;
  // The live-view index table of the last set-up: FCS, TCSPC, time trace, brightness.
  int32_t Indices[4] = {-1, -1, -1, -1};

 private:
  TMeasBaseFrame& FFrame;
  bool FInCells;
};

}  // namespace vsk
