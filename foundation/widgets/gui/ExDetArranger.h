/*
 * Presents three editors as one control: the accessors pass calls on to the laser, detector or
 * channel editor, which hold the actual data. The class itself adds the layout, the outgoing
 * callbacks and copies of a few mode flags. Setters that can change the height of a block are
 * defined in the .cpp file because they also lay the block out again.
 */
#pragma once
// The block at the bottom of a measurement frame's settings: the laser editor and the detector
// editor side by side, the read-only analysis-channel table below them, and above them the
// frame's own group boxes (those whose caption begins with "^" hatted, directly above the
// editors).

#include <functional>

#include "foundation/gui/BrightGroupBox.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/DetectorEdit.h"
#include "foundation/widgets/gui/LaserEdit.h"

namespace vsk {

class TClientPanel;

class TExDetArranger : public TGroupBoxArranger {
 public:
  TExDetArranger(QWidget* AParent, TOnGetNearestFreq AOnGetNearestFreq, bool GetAllGroupBoxes);

  int32_t NumLasers() const { return FLasers->NumLasers(); }
  // Outside display-only mode the laser list is shared with other editors, so the new count
  // reaches them too. Call SetFirstExternalIndex afterwards, since the laser editor resets that
  // index to the new count.
  void SetNumLasers(int32_t Value);
  int32_t NumDetectors() const { return FDetectors->NumDetectors(); }
  void SetNumDetectors(int32_t Value);
  int32_t NumTCSPCChannels() const { return FDetectors->NumTCSPC(); }
  int32_t NumAnalysisChannels() const { return FAnalysisChannels->NumAnalysisChannels(); }
  // -1 hides the table.
  void SetNumAnalysisChannels(int32_t Value);
  int32_t FirstExternalIndex() const { return FLasers->FirstExternalIndex(); }
  void SetFirstExternalIndex(int32_t Value) { FLasers->SetFirstExternalIndex(Value); }

  TLaserSettings& Lasers(int32_t Index) const { return FLasers->LaserData(Index); }
  TDetectorSettings& Detectors(int32_t Index) const { return FDetectors->Detectors(Index); }
  TAnalysisChannel& AnalysisChannels(int32_t Index) const { return FAnalysisChannels->Channels(Index); }
  // False for an index outside the list. The setter ignores a negative index and remembers a flag
  // beyond the last laser.
  bool LasersSelected(int32_t Index) const { return FLasers->IsSelected(Index); }
  void SetLasersSelected(int32_t Index, bool Value);

  void SetOnLaserChange(TLasers::TLaserChangeEvent Event) { FLasers->SetOnLaserChange(std::move(Event)); }
  void SetOnPowerClick(std::function<void(TLasers*)> Event) { FLasers->SetOnPowerClick(std::move(Event)); }
  void SetOnDetectorChange(std::function<void(TDetectors&)> Event) {
    FDetectors->SetOnDetectorChange(std::move(Event));
  }
  // Raised after an edit in the channel table, once the blocks have been laid out for it.
  std::function<void(TExDetArranger*)> FOnEdited;
  void SetOnChange(std::function<void()> Event);

  double MainAttenuatorPos() const { return FLasers->MainAttenuatorPos(); }
  void SetMainAttenuatorPos(double Value);
  bool MainShutterOpen() const { return FLasers->MainShutterOpen(); }
  void SetMainShutterOpen(bool Value);

  void SetDisableEvents(bool Value) { FLasers->SetDisableEvents(Value); }
  bool DisplayOnly() const { return FDisplayOnly; }
  // Also switches the laser editor between the shared list and a list of its own, so set this
  // before the laser count and the laser data.
  void SetDisplayOnly(bool Value);
  void SetHasDetailsButtons(bool Value);
  void SetHideAutomationHints(bool Value);
  bool CustomizedMode() const { return FCustomizedMode; }
  void SetCustomizedMode(bool Value);
  int32_t DetectorMaxVisibleIndex() const { return FDetectorMaxVisibleIndex; }
  void SetDetectorMaxVisibleIndex(int32_t Value);
  void SetSeparateArrayDetector(bool Value) { FAnalysisChannels->SetSeparateArrayDetector(Value); }

  QString LaserHint() const;
  void SetLaserHint(const QString& Value);
  QString DetectorHint() const;
  void SetDetectorHint(const QString& Value);
  QString AnalysisChannelHint() const;
  void SetAnalysisChannelHint(const QString& Value);

  void ForceRedraw();
  void DuplicateChannel(int32_t Index, const std::string& Suffix) {
    FAnalysisChannels->DuplicateChannel(Index, Suffix);
  }
  void DoDetectorChangeEvent() { FDetectors->DoDetectorChange(); }
  void ChannelsEdited();
  // Lays the blocks out again.
  void Arrange();

  TLaserEdit* LaserEdit() const { return FLasers; }
  TDetectorEdit* DetectorEdit() const { return FDetectors; }
  TAnalysisChannelEdit* ChannelEdit() const { return FAnalysisChannels; }
  TClientPanel* ExDetPanel() const { return FExDetPanel; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RestackHatted();

  // The widgets belong to their Qt parents and are not deleted here: the panel owns the laser and
  // detector editors, and this control owns the panel and the table.
  TLaserEdit* FLasers;
  TDetectorEdit* FDetectors;
  TAnalysisChannelEdit* FAnalysisChannels;
  TClientPanel* FExDetPanel;
  // This flag and the ones below only remember what was set; the editors that the setters pass it
  // to act on it.
  bool FDisplayOnly = false;
  bool FHasDetailsButtons = false;
  std::function<void()> FOnChange;
  bool FCustomizedMode = false;
  int32_t FDetectorMaxVisibleIndex = 5;
  bool FHideAutomationHints = false;
};

}  // namespace vsk
