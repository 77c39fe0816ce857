// The detector array's session of the offset tool window: the light path and laser set for the
// array, the pixel window coloured by count rate, and rounds that calibrate every pixel with
// enough signal.

#include <cmath>

#include "calibration/gui/GRX23OffsetToolFrm.h"
#include "calibration/gui/OffsetToolFrm.h"
#include "devices/TCSPCInterface.h"
#include "foundation/gui/Prompt.h"

namespace vsk {

// Opens the session and returns while it is still open. BeginRun's busy state is held until
// EndGRX23Session calls EndRun; a failed preparation calls EndRun in the handler below instead.
void TOffsetToolFrm::StartGRX23Workflow() {
  if (FTool->FGRX23Idx < 0) {
    PromptMessage(mtInformation, "This system has no GRX23 detector.", this);
    return;
  }
  const int32_t laser = ComboObj(CBX_RefDevNr);
  if (laser < 0 || laser >= static_cast<int32_t>(FTool->FLasers.size())) return;
  if (!BeginRun()) return;
  try {
    // Kept for the whole session, so that power changes and the final switch-off reach this laser
    // even if the combo box shows another one by then.
    FGRX23LaserIdx = laser;
    ShowGuide("Setting the light path to the GRX23 and running the autoalignment for " +
                  FTool->LaserName(laser) + ". Please wait.",
              false);
    FTool->SetupLightPath(FTool->FGRX23Idx, laser, true);
    FTool->SetPinholeUm(500);
    // Attenuators and intensity are set before LaserOn, so the laser does not start with the
    // settings of an earlier run.
    FTool->SetAttenuators(laser, 0, 0);
    FTool->SetLaserIntensity(laser, FTool->ShortestPulsePower(laser));
    FTool->LaserOn(laser);
    FTool->PutLEDOutOfPath();
    // Pixels finished in an earlier session of this window stay finished.
    for (int32_t c : GRX23Channels()) {
      TCalibResult& r = FTool->FChanResults[static_cast<size_t>(c)];
      if (!r.Success) r.Done = false;
    }
    GRX23Form->OnSetPower = [this] { GRX23SetPowerClick(); };
    GRX23Form->OnStart = [this] { GRX23StartClick(); };
    GRX23Form->OnReset = [this] { GRX23ResetClick(); };
    GRX23Form->OnFineAlign = [this] { GRX23FineAlignClick(); };
    GRX23Form->OnExit = [this] { GRX23ExitClick(); };
    GRX23Form->OnClose = [this] { GRX23FormClose(); };
    GRX23Form->Lbl_LaserusedNUM->setText(QString::fromStdString(FTool->LaserName(laser)));
    GRX23Form->Memo1->setPlainText(GRX23SessionText());
    // A negative reading leaves the spin box at the value it had.
    if (const int32_t p = FTool->LaserAttenuatorPosition(laser); p >= 0) GRX23Form->SED_ATTLas->setValue(p);
    if (const int32_t p = FTool->MainAttenuatorPosition(laser); p >= 0) GRX23Form->SED_AttLCU->setValue(p);
    if (const int32_t p = FTool->LaserIntensity(laser); p >= 0) GRX23Form->SED_LaserPower->setValue(p);
    // Set only once the preparation is through: the power, start, fine alignment and end handlers
    // all return at once while it is false.
    FGRX23Active = true;
    FGRX23Ending = false;
    // Abort acts on a calibration round only; GRX23StartClick enables it for that time.
    BTN_Abort->setEnabled(false);
    ShowGuide(GRX23SessionText().toStdString() + FTool->WarningsText(), true);
    RefreshAndColorGRX23Detectors();
    TMR_refreshGRX23Countrates->start();
    GRX23Form->show();
  } catch (const std::exception& e) {
    FTool->LaserOff(laser);
    FGRX23Active = false;
    // Has to be called here, because EndGRX23Session does nothing while FGRX23Active is false.
    EndRun();
    ShowGuide(std::string("GRX23 preparation failed: ") + e.what() + FTool->WarningsText(), true);
  }
}

void TOffsetToolFrm::GRX23SetPowerClick() {
  if (!FGRX23Active) return;
  FTool->SetAttenuators(FGRX23LaserIdx, GRX23Form->SED_ATTLas->value(), GRX23Form->SED_AttLCU->value());
  FTool->SetLaserIntensity(FGRX23LaserIdx, GRX23Form->SED_LaserPower->value());
}

// The brushes set here are more than display: GRX23StartClick calibrates exactly the pixels that
// carry SignalColor. A finished pixel keeps its colour whatever its count rate. With a threshold
// of 1000, a rate of 999 gives LowColor and 1000 gives SignalColor.
void TOffsetToolFrm::RefreshAndColorGRX23Detectors() {
  if (FTool->FGRX23FirstChan < 0) return;
  const int32_t threshold = GRX23Form->SED_countrate->value();
  for (int32_t pixel = 1; pixel <= 23; ++pixel) {
    TGRX23PixelShape* shape = GRX23Form->Shape(pixel);
    // Tag has to equal pixel - 1, since GRX23StartClick computes the same channel from the pixel
    // number.
    const int32_t channel = FTool->FGRX23FirstChan + shape->Tag();
    QColor colour;
    if (!FTool->IsValidChannel(channel)) {
      colour = TGRX23OffsetToolFrm::InvalidColor();
    } else if (const TCalibResult& r = FTool->FChanResults[static_cast<size_t>(channel)];
               r.Done && r.Success) {
      colour = TGRX23OffsetToolFrm::FinishedColor();
    } else {
      colour = FTool->ChannelCountRate(channel) < threshold ? TGRX23OffsetToolFrm::LowColor()
                                                            : TGRX23OffsetToolFrm::SignalColor();
    }
    shape->SetBrush(colour);
  }
}

void TOffsetToolFrm::TMR_refreshGRX23CountratesTimer() {
  // Stopped during the reading and started afterwards, so a slow reading cannot be overtaken by
  // the next tick. During a round the timer stays off.
  TMR_refreshGRX23Countrates->stop();
  RefreshAndColorGRX23Detectors();
  if (FGRX23Active && !FGRX23Running) TMR_refreshGRX23Countrates->start();
}

void TOffsetToolFrm::GRX23StartClick() {
  if (!FGRX23Active || FGRX23Running) return;
  if (TTCSPCDevice* device = FTool->TCSPCDevice(); device != nullptr && device->GetIsRunning()) {
    PromptMessage(mtWarning, "Please stop the running preview / measurement first.", this);
    return;
  }
  TMR_refreshGRX23Countrates->stop();
  // Colours the pixels afresh, so that the choice below rests on current count rates and the
  // current threshold, not on the last tick.
  RefreshAndColorGRX23Detectors();
  std::vector<int32_t> channels;
  // kShapeOrder also sets the order of calibration. With a first channel of 4, pixel 12 becomes
  // channel 4 + 12 - 1 = 15.
  for (int32_t pixel : TGRX23OffsetToolFrm::kShapeOrder)
    if (GRX23Form->Shape(pixel)->Brush() == TGRX23OffsetToolFrm::SignalColor())
      channels.push_back(FTool->FGRX23FirstChan + pixel - 1);
  if (channels.empty()) {
    PromptMessage(
        mtInformation,
        "No GRX23 pixel has sufficient signal. Raise laser power / attenuators, check focus or lower the "
        "count rate threshold.",
        this);
    TMR_refreshGRX23Countrates->start();
    return;
  }
  GRX23Form->hide();
  FGRX23Running = true;
  FTool->FAbortRequested = false;
  FTool->ClearWarnings();
  BTN_Abort->setEnabled(true);
  try {
    for (size_t k = 0; k < channels.size(); ++k) {
      if (FTool->FAbortRequested) {
        FTool->AddWarning("GRX23 calibration aborted by user");
        break;
      }
      // Counts the pixels already done: with 8 channels, k = 3 gives 37.5, shown as 38, and the
      // last pixel starts at 88. SetProgress(0) clears the bar after the round.
      SetProgress(static_cast<int32_t>(std::nearbyint(static_cast<double>(k) * 100.0 / channels.size())));
      const int32_t channel = channels[k];
      TCalibResult result;
      // Read before the search, so that a result stored after a failure still carries the rate.
      result.CountRate = FTool->ChannelCountRate(channel);
      try {
        FTool->SearchChannelOffset(channel, channel, +1, result);
      } catch (...) {
        // Keeps whatever the search had filled in before it failed. The rethrow then ends the
        // round, so the pixels after this one are not tried.
        FTool->FChanResults[static_cast<size_t>(channel)] = result;
        throw;
      }
      FTool->FChanResults[static_cast<size_t>(channel)] = result;
    }
  } catch (const std::exception& e) {
    FTool->AddWarning(std::string("GRX23 calibration stopped: ") + e.what());
  }
  FGRX23Running = false;
  BTN_Abort->setEnabled(false);
  SetProgress(0);
  // Has a handler of its own, so that a failed switch back still lets the results appear and the
  // pixel window return.
  try {
    FTool->LeaveHistMode();
  } catch (const std::exception& e) {
    FTool->AddWarning(std::string("Could not switch the TCSPC back: ") + e.what());
  }
  ShowAllGRX23Offsets();
  if (!FTool->Warnings().empty())
    MEM_HelperText->appendPlainText(QString::fromStdString(FTool->WarningsText()));
  // Counts pixels finished in earlier rounds too. One pixel without success, perhaps too weak to
  // be chosen this time, keeps the session open for another round.
  bool all = true;
  for (int32_t c : GRX23Channels()) all = all && FTool->FChanResults[static_cast<size_t>(c)].Success;
  if (all) {
    EndGRX23Session();
    // GuideText is read after the session's end has shown the offsets, so the headline goes in
    // front of that final text.
    ShowGuide("ALL 23 GRX23 PIXELS CALIBRATED.\r\n\r\n" + GuideText(), false);
  } else {
    RefreshAndColorGRX23Detectors();
    TMR_refreshGRX23Countrates->start();
    GRX23Form->show();
  }
}

// Clearing Success is enough to make a pixel eligible again, as FinishedColor needs both Done and
// Success. The other values of the result stay.
void TOffsetToolFrm::GRX23ResetClick() {
  for (int32_t c : GRX23Channels()) FTool->FChanResults[static_cast<size_t>(c)].Success = false;
  RefreshAndColorGRX23Detectors();
}

void TOffsetToolFrm::GRX23FineAlignClick() {
  if (!FGRX23Active || FGRX23Running) return;
  TMR_refreshGRX23Countrates->stop();
  try {
    FTool->LeaveHistMode();
    if (OnShowFineAlignment) OnShowFineAlignment();
    FTool->PutLEDOutOfPath();
  } catch (const std::exception& e) {
    FTool->AddWarning(std::string("GRX23 fine alignment: ") + e.what());
  }
  // Asked again, so that a session which ended during the modal window does not get its timer
  // back.
  if (FGRX23Active) TMR_refreshGRX23Countrates->start();
}

void TOffsetToolFrm::GRX23ExitClick() {
  GRX23Form->close();
}

void TOffsetToolFrm::GRX23FormClose() {
  GRX23Form->hide();
  EndGRX23Session();
}

// FGRX23Ending stops a second entry while the first is still at work, for instance through the
// window's close callback. If a laser call throws, FGRX23Active is still true and the end can be
// tried again.
void TOffsetToolFrm::EndGRX23Session() {
  if (!FGRX23Active || FGRX23Ending) return;
  FGRX23Ending = true;
  try {
    TMR_refreshGRX23Countrates->stop();
    FTool->SetLaserIntensity(FGRX23LaserIdx, 0);
    FTool->LaserOff(FGRX23LaserIdx);
    if (GRX23Form->isVisible()) GRX23Form->hide();
    FGRX23Active = false;
    EndRun();
    ShowAllGRX23Offsets();
  } catch (...) {
    FGRX23Ending = false;
    throw;
  }
  FGRX23Ending = false;
}

}  // namespace vsk
