// The sample method, laser by laser with a cover slip on the stage: the next laser and a dark
// instrument, the first pinhole alignment, and the final alternation of the beam displacer on
// the focus camera's rings with the tilt mirror on the pinhole, ending in the set-point
// measurement and the saving of the channel and the device state. The window calls the steps
// one by one; steps 2 and 3 (focus and defocus) live beside the focus camera's code.

#include <exception>
#include <typeinfo>

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "foundation/Logging.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/HardwareUnit.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/FieldValues.h"

namespace vsk {

bool TAutoAlignment::DoSampleAlignment0_PrepareNextLaser(std::string& ErrMsg, bool& IsSelected) {
  ErrMsg.clear();
  IsSelected = false;
  if (!PrepareLaser(ErrMsg, IsSelected, nullptr)) return false;
  FProfThreshold = FAlignParams.FocSample.ProfThres;
  if (IsSelected && FLaserAssemblySelected != nullptr && FLaserAssemblySelected->Wavelength(wtNominal) < 450)
    FProfThreshold = FAlignParams.FocSample.ProfThres450;
  // The previous laser's attenuators, gain and exposures say nothing about this one.
  FAlignFocusSettings = TAlignDeviceSettings();
  FAlignPinholeSettings = TAlignDeviceSettings();
  FCameraExposureLED = -1;
  FAlignPinholeLEDIntensity = -1;

  TPrepareSystem& window = PrepareSystemWin();
  const auto failed = [&] {
    ErrMsg = "PrepareNextLaser: Could not set automation transaction";
    return false;
  };
  if (window.CreateTransaction() != 0) return failed();
  window.AutoDestroyTransaction = true;
  const uint64_t t = window.TransactionHandle;
  for (int32_t i = 0; i < FFieldValueList.Count(); ++i) {
    TField* field = FFieldValueList.Items(i).Field();
    TDevice* device = field != nullptr ? field->ParentDevice() : nullptr;
    if (device == nullptr) continue;
    if (dynamic_cast<TShutter*>(device) != nullptr && dynamic_cast<TEnabled*>(field) != nullptr)
      field->SetValue(TVariant(false), t);
    else if (typeid(*device) == typeid(TLaserHead) && typeid(*field) == typeid(TLaserEnabled))
      field->SetValue(TVariant(false), t);
  }
  if (TPinholeLED* led = GetPinholeLED(); led != nullptr && led->GetBrightness() != nullptr)
    led->GetBrightness()->SetValue(TVariant(int64_t{0}), t);
  return window.Execute() || failed();
}

bool TAutoAlignment::DoSampleAlignment1_InitialPinhole(std::string& ErrMsg) {
  ErrMsg.clear();
  try {
    WriteMsg("Starting initial pinhole alignment...");
    LogInfoText("Autoalignment: Pinhole");
    std::string e;
    if (AlignPinhole(e)) {
      WriteMsg("  Pinhole alignment done");
      return true;
    }
    WriteMsg("  Pinhole alignment failed:\r\n    " + e + "\r\n  Aborting alignment procedure\r\n  " +
             AlignmentFailureHint(e));
    LogErrorText("Autoalignment aborted: Pinhole alignment failed: " + e);
    return false;
  } catch (const std::exception& e) {
    ExceptionToLog("InitialPinhole", e, FAlignLogHandle);
    return false;
  }
}

bool TAutoAlignment::RunCycleStep(const std::string& Name, bool (TAutoAlignment::*Procedure)(std::string&),
                                  const std::string& DoneText, const std::string& FailEnd,
                                  const std::string& AbortEnd) {
  const bool focus = Name == "focus";
  WriteMsg(focus ? "Starting focus alignment..." : "Starting pinhole alignment...");
  LogInfoText(focus ? "Autoalignment: Focus" : "Autoalignment: Pinhole");
  std::string e;
  if (!(this->*Procedure)(e)) {
    const std::string text = std::string(focus ? "  Focus" : "  Pinhole") + " alignment failed:\r\n    " + e +
                             "\r\n  Aborting alignment procedure" + FailEnd;
    WriteMsg(text + "\r\n  " + AlignmentFailureHint(e));
    LogErrorText("Autoalignment aborted: " + text);
    return false;
  }
  if (CheckUserAbort(e)) {
    WriteMsg("  " + e + AbortEnd);
    return false;
  }
  WriteMsg(DoneText);
  return true;
}

bool TAutoAlignment::SaveAlignedChannel(const std::string& FailText) {
  WriteMsg("Saving values for input channel...");
  LogInfoText("Autoalignment: Saving values for input channel");
  TAlignmentFile* file = FSystem->AlignmentFile();
  TInputChannelAlignment positions;
  std::string error;
  const bool saved =
      file != nullptr && FInputChannelSelected != nullptr && FLaserAssemblySelected != nullptr &&
      InputChannelAlignment(*FSystem, FInputChannelSelected->GetInputChannelIndex(), positions) &&
      file->SaveAlignInputChannel(FLaserAssemblySelected->GetInputChanIndex(), positions, error);
  if (!saved) {
    WriteMsg(FailText);
    LogErrorText("Autoalignment aborted: Saving of current values for Tiltmirror / Beamdisplacer failed");
    return false;
  }
  WriteMsg("  Saving values for input channel done\r\n" + std::string(56, '-') + "\r\n");
  if (TMajorDichroic* md = GetMajorDichroic())
    SetAlignedForDichroic(md->GetCurrentPositionString(), FInputChannelSelected->GetInputChannelIndex());
  if (TDVAI* dvai = FInstrument != nullptr ? FInstrument : DVAI())
    dvai->SaveAutomationValues(GetDataFolder() + kLastKnownGoodFileName);
  return true;
}

bool TAutoAlignment::DoSampleAlignment(std::string& ErrMsg) {
  ErrMsg.clear();
  const std::string line(54, '-');
  try {
    for (int32_t cycle = 0;; ++cycle) {
      if (!RunCycleStep("focus", &TAutoAlignment::AlignFocusFromSample, "   Focus alignment done", "",
                        "\r\n"))
        return false;
      // A beam that needed no correction in a repeated cycle leaves the pinhole where it was.
      if (FLaserBeamIsOptimal && cycle > 0) break;
      if (!RunCycleStep("pinhole", &TAutoAlignment::AlignPinhole, "  Pinhole alignment done", "", "\r\n"))
        return false;
      if (FPinholeIsOptimal) break;
      if (cycle + 1 < kMaxSetpointCycles) {
        WriteMsg(line + "\r\nRepeating alignment\r\n");
        continue;
      }
      // Beam and pinhole still pull each other: positions that are not aligned must not
      // become the stored alignment.
      WriteMsg(line + "\r\nMaximum alignment cycles reached\r\n");
      LogErrorText("Autoalignment aborted: " + line + "\r\nMaximum alignment cycles reached\r\n");
      return false;
    }
    WriteMsg("Measuring setpoints...");
    LogInfoText("Autoalignment: Measuring setpoints");
    std::string e;
    if (!MeasSetpoints(e)) {
      WriteMsg("  Measuring setpoints failed:\r\n    " + e + "\r\n  Aborting alignment procedure\r\n");
      LogErrorText("Autoalignment aborted: Measuring setpoints failed: " + e);
      return false;
    }
    WriteMsg("  Measuring setpoints done");
    return SaveAlignedChannel("  Saving values for input channel failed\r\n  Aborting alignment procedure");
  } catch (const std::exception& e) {
    ExceptionToLog("DoSampleAlignment", e, FAlignLogHandle);
    return false;
  }
}

}  // namespace vsk
