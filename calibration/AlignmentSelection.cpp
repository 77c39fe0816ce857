// The auto-alignment's choice of the laser, its input channel and its set-point, the laser
// driver's synchronisation check, and the external lasers switched off at the end of a run.

#include "calibration/AutoAlignment.h"
#include "calibration/AutoAlignmentSupport.h"
#include "instrument/devices/ExternalLasers.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/devices/InstrumentUnits.h"

namespace vsk {

namespace {

TExcitationUnit* ExcitationUnitOf(TSystem* System) {
  TMOU* mou = System != nullptr ? System->GetMOU() : nullptr;
  return mou != nullptr ? mou->GetExcitationUnit() : nullptr;
}

// The auxiliary channel of an external laser.
TAuxChannel* AuxChannelOf(const TLaserWithAux& LA) {
  // A link to anything but a custom laser container gives null, which SetAlignmentInputChannel
  // reports as a missing mirror or displacer.
  auto* container = dynamic_cast<TCustomLaserContainer*>(LA.GetLink());
  return container != nullptr ? container->GetAUXChannel() : nullptr;
}

// 488 and 2 give "488 nm (input channel 2)"; a negative channel, as in a set-point that names
// none, gives just "488 nm".
std::string LaserText(int32_t Wavelength, int32_t Channel) {
  return std::to_string(Wavelength) + " nm" +
         (Channel >= 0 ? " (input channel " + std::to_string(Channel) + ")" : std::string());
}

// What the user can set when no laser of the dichroic's position has a set-point: the position,
// its lasers and the set-points the alignment file holds for the current beam path.
std::string NoSetpointHint(TMajorDichroic* MD, TMDLaserListEntry& Entry,
                           const std::vector<TSetpointInfo>& Setpoints, const TAlignmentFile* File) {
  std::string position = "?";
  if (MD != nullptr && MD->GetPosition() != nullptr) {
    // The name is added only when it says more than the number: position 3 with the text "Green  "
    // reads 3 "Green", while the text "3" leaves a plain 3.
    position = std::to_string(align::ReadInt(MD->GetPosition()));
    std::string name = MD->GetPosition()->GetValueString();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty() && name != position) position += " \"" + name + "\"";
  }
  std::string lasers;
  for (int32_t k = 0; k < Entry.LaserAssemblyCount(); ++k) {
    TLaserWithAux* la = Entry.LaserAssembly(k);
    lasers += (k == 0 ? "" : ", ") + LaserText(la->Wavelength(wtNominal), la->GetInputChanIndex());
  }
  std::string points;
  for (const TSetpointInfo& s : Setpoints)
    points += (points.empty() ? "" : ", ") + LaserText(s.WL, s.Channel);
  std::string text = ".\r\nMajor dichroic position " + position + " passes " +
                     (lasers.empty() ? std::string("no laser") : lasers) + "; ";
  // Decides two parts of the text: what is said about the set-points, and whether the advice to go
  // back to a recorded dichroic, scanner and objective is given, which needs a file that holds
  // some.
  const bool file = File != nullptr && File->HasDocument();
  if (!file)
    text += "there is no alignment file" + (File != nullptr ? " (" + File->Path() + ")" : std::string());
  else
    text += "the alignment file (" + File->Path() + ") holds " +
            (points.empty() ? std::string("no set-point") : "set-points for " + points) +
            " with this dichroic position, scanner and objective";
  text += ".\r\nRun \"Autoalign system from sample...\" once to record the set-point of one of these lasers";
  if (file)
    text += ", or set the major dichroic, scanner and objective to those a set-point was recorded with";
  return text + ".";
}

}  // namespace

// Called by Start. Finds the lasers that belong to the present dichroic position, picks one of
// them by the alignment method, and leaves it in FLaserAssemblySelected and its channel in
// FInputChannelSelected. Each failure returns false with the reason in Msg.
bool TAutoAlignment::SetAlignmentDevices(std::string& Msg, TLaserWithAux* ForceSelectedLA) {
  if (!FIsReady) {
    Msg = "Error while initializing autoalignment class";
    return false;
  }
  // The searches below take a null selection to mean that the first candidate wins, so a laser
  // left from an earlier run must not stay here.
  FLaserAssemblySelected = nullptr;
  InitLaserAssemblyListByMajorDic();
  if (FMDLaserList->Count() == 0) {
    Msg = "Error: Major Dichroic filter indices are wrong.";
    return false;
  }
  TMajorDichroic* md = GetMajorDichroic();
  FMDLaserList->FCurrentMajDicIdx = md != nullptr ? align::ReadInt(md->GetPosition()) : -1;
  // Marks from an earlier run are dropped before the matching below sets new ones.
  FMDLaserList->DeselectAll();
  TMDLaserListEntry* entry = FMDLaserList->GetMDLaserListEntry(FMDLaserList->FCurrentMajDicIdx);
  if (entry == nullptr) {
    Msg = "Error: No LaserAssemblyList found for MajorDichroic filter";
    return false;
  }
  if (FAlignMethod == amSetpoint) {
    std::vector<TSetpointInfo> setpoints;
    if (FSystem->AlignmentFile() != nullptr) FSystem->AlignmentFile()->GetAlignSetPointWLs(setpoints);
    int32_t matches = 0;
    // Each set-point marks at most one laser, the first that fits it. So matches counts the
    // set-points that found a laser, and 0 means that none can be aligned to.
    for (const TSetpointInfo& s : setpoints)
      for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) {
        TLaserWithAux* la = entry->LaserAssembly(k);
        const bool wl = la->Wavelength(wtNominal) == s.WL;
        // An external laser needs the very channel of the set-point. An internal one also accepts
        // a set-point without a channel: 488 nm with channel -1 fits an internal 488 nm laser on
        // channel 0, but no external one.
        const bool match = la->IsAuxLaser() ? wl && la->GetInputChanIndex() == s.Channel
                                            : wl && (s.Channel < 0 || la->GetInputChanIndex() == s.Channel);
        if (!match) continue;
        entry->SetHasSetpointByIdx(k, true);
        ++matches;
        // The longest wavelength wins: with set-points for 488 and 640 nm the 640 nm laser is
        // taken. Among equal wavelengths the first one found stays.
        if (FLaserAssemblySelected == nullptr ||
            la->Wavelength(wtNominal) > FLaserAssemblySelected->Wavelength(wtNominal))
          FLaserAssemblySelected = la;
        break;
      }
    if (matches == 0) {
      Msg = "Could not find a laser and/or setpoint for the selected major dichroic filter" +
            NoSetpointHint(md, *entry, setpoints, FSystem->AlignmentFile());
      return false;
    }
    // A forced laser replaces the choice made above. It is checked only against the lasers of this
    // dichroic position; whether it has a set-point of its own comes out in
    // SetAlignmentInputChannel.
    if (ForceSelectedLA != nullptr) {
      LogInfoText("Autoalignment: force selection of laser.");
      FLaserAssemblySelected = nullptr;
      for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) {
        TLaserWithAux* la = entry->LaserAssembly(k);
        if (la->Wavelength(wtNominal) == ForceSelectedLA->Wavelength(wtNominal) &&
            la->GetInputChanIndex() == ForceSelectedLA->GetInputChanIndex()) {
          // The caller's pointer is stored, not the list's entry it was compared with, so the
          // caller's object must live as long as the selection is in use.
          FLaserAssemblySelected = ForceSelectedLA;
          entry->SetIsSelectedByIdx(k, true);
          break;
        }
      }
      if (FLaserAssemblySelected == nullptr) {
        Msg = "Selected laser is not supported by current major dichroic filter";
        LogErrorText("Autoalignment: selected laser not supported by current major dichroic filter.");
        return false;
      }
    }
  } else {
    // The sample method needs no stored set-point, so every laser of the position is a candidate
    // and again the longest wavelength wins.
    for (int32_t k = 0; k < entry->LaserAssemblyCount(); ++k) {
      TLaserWithAux* la = entry->LaserAssembly(k);
      if (FLaserAssemblySelected == nullptr ||
          la->Wavelength(wtNominal) > FLaserAssemblySelected->Wavelength(wtNominal))
        FLaserAssemblySelected = la;
    }
    if (FLaserAssemblySelected == nullptr) {
      Msg = "No laser is reflected by the major dichroic filter \"" + entry->FMajDicStr +
            "\"\nHint: set the major dichroic to a filter that reflects the lasers to align (or add its "
            "bands to the filter catalogue); then start the alignment again.";
      return false;
    }
  }
  if (!SetAlignmentInputChannel(Msg)) return false;
  // With an empty text this reaches only the OnAutoAlignMsg receiver; WriteMsg passes empty texts
  // to no other.
  WriteMsg("", acInitLaser);
  return true;
}

// Loads the set-point (set-point method only) and looks up the input channel of the selected
// laser. It runs in Start and again in PrepareLaser, where the selection may have moved on to
// another laser. Without a selected laser it returns false and leaves Msg as it was.
bool TAutoAlignment::SetAlignmentInputChannel(std::string& Msg) {
  if (!FIsReady) {
    Msg = "Error while initializing autoalignment class";
    return false;
  }
  TLaserWithAux* la = FLaserAssemblySelected;
  if (la == nullptr) return false;
  if (FAlignMethod == amSetpoint) {
    float x = -1, y = -1;
    const TAlignmentFile* file = FSystem->AlignmentFile();
    bool found =
        file != nullptr && file->GetAlignSetpoint(la->Wavelength(wtNominal), la->GetInputChanIndex(), x, y);
    // The same rule as in SetAlignmentDevices: an internal laser falls back to the set-point
    // stored without a channel, an external one does not. A laser accepted there would otherwise
    // fail here.
    if (!found && !la->IsAuxLaser() && file != nullptr)
      found = file->GetAlignSetpoint(la->Wavelength(wtNominal), -1, x, y);
    if (!found) {
      Msg = "Could not load setpoints for laser beam";
      return false;
    }
    FSetPointLaserBeam = QPointF(x, y);
  }
  TInputChannel* channel = nullptr;
  if (la->IsAuxLaser()) {
    channel = AuxChannelOf(*la);
  } else if (TExcitationUnit* excitation = ExcitationUnitOf(FSystem)) {
    auto* assembly = dynamic_cast<TLaserAssembly*>(la->GetLink());
    TLCU* lcu = assembly != nullptr ? assembly->GetLCU() : nullptr;
    // An internal laser is led to its channel by the index of its LCU. The channel's own index is
    // compared, not its place in the unit's list, so the order of that list does not matter.
    const int32_t index = lcu != nullptr ? lcu->GetLCUIndex() : -1;
    for (int32_t c = 0; c < excitation->GetInputChannelCount() && channel == nullptr; ++c) {
      TInputChannel* candidate = excitation->GetInputChannelByIdx(c);
      if (candidate != nullptr && candidate->GetInputChannelIndex() == index) channel = candidate;
    }
  }
  // Both the tilt mirror and the beam displacer are required. A failure here leaves
  // FInputChannelSelected unchanged, while FSetPointLaserBeam may already hold the new laser's
  // set-point.
  if (channel == nullptr || channel->GetTiltMirror() == nullptr || channel->GetBeamDisplacer() == nullptr) {
    Msg = la->IsAuxLaser() ? "Could not find tilt mirror or beam displacer for external laser"
                           : "Could not find tilt mirror or beam displacer";
    return false;
  }
  FInputChannelSelected = channel;
  return true;
}

// Called by PrepareAfterLaserSelect. Without a forced laser it asks the list for the next one and
// turns the dichroic to its position; a forced laser skips that move. Either way the channel is
// looked up and the synchronisation checked before the laser is announced.
bool TAutoAlignment::PrepareLaser(std::string& ErrMsg, bool& NewLaser, TLaserWithAux* ForceSelectedLA) {
  ErrMsg.clear();
  NewLaser = false;
  if (FLaserAssemblySelected == nullptr) {
    ErrMsg = "  No Laser selected.";
    return false;
  }
  // Stores the text, logs it and returns false, so that a failing step can end the method in one
  // statement.
  auto abort = [&](const std::string& Text) {
    ErrMsg = Text;
    LogErrorText("Autoalignment aborted: " + ErrMsg);
    return false;
  };
  if (ForceSelectedLA == nullptr) {
    // The result is the dichroic position to set; a negative one means that no laser is left. The
    // selection is tested again because the call works on it.
    const int32_t position = FMDLaserList->GetNext(FLaserAssemblySelected);
    if (FLaserAssemblySelected == nullptr || position < 0) {
      ErrMsg = "  No Laser selected.";
      return false;
    }
    NewLaser = true;
    TMajorDichroic* md = GetMajorDichroic();
    if (md == nullptr || !align::WriteAndWait(md->GetPosition(), TVariant(int64_t{position})))
      return abort("  MajorDichroic can not be set\r\n  Aborting alignment procedure\r\n");
    // The beam-path rules of the move (the pinhole LED shields the detectors while a wheel
    // turns, and goes back once it is confirmed) must have run before the alignment sets the
    // LED itself, or their late restore would undo it.
    const TGUIWait& clock = GUIWait();
    // This wait does not fail: after 10000 ticks the preparation goes on even if the position is
    // still not confirmed.
    const uint64_t start = clock.TickCount();
    while (md->GetPosition()->FieldState() != fsCurrent && clock.TickCount() - start <= 10000) Wait(48);
  }
  NewLaser = true;
  std::string msg;
  if (!SetAlignmentInputChannel(msg))
    return abort("  Selection of laser failed:\r\n    " + msg + "\r\n" + "  Aborting alignment procedure" +
                 "\r\n");
  if (!CheckMorvi2Sync(msg))
    return abort("  Check for Morvi2 sync failed:\r\n    " + msg + "\r\n" + "  Aborting alignment procedure" +
                 "\r\n");
  // The port shown to the user counts from 1: input channel index 0 appears as port 1.
  WriteMsg("Select laser...\r\n  Selected: " + std::to_string(FLaserAssemblySelected->Wavelength(wtNominal)) +
               " nm (port " + std::to_string(FLaserAssemblySelected->GetInputChanIndex() + 1) + ")",
           acLaserSelectionDone);
  return true;
}

// True when the selected laser can run with the oscillator's present synchronisation. External
// lasers pass unchecked, and so does a system without an oscillator or an external sync field.
bool TAutoAlignment::CheckMorvi2Sync(std::string& Msg) {
  if (FLaserAssemblySelected == nullptr) {
    Msg = "Error checking sync state";
    return false;
  }
  if (FLaserAssemblySelected->IsAuxLaser()) return true;
  TVUXD* oscillator = GetVUXD();
  TField* extSync = oscillator != nullptr ? oscillator->GetExternSync() : nullptr;
  TField* synchronized = oscillator != nullptr ? oscillator->GetSynchronized() : nullptr;
  const bool external = align::ReadSwitch(extSync);
  // The external source is chosen but the oscillator does not report being synchronised to it, so
  // there is nothing to ask the user.
  if (extSync != nullptr && synchronized != nullptr && external && !align::ReadSwitch(synchronized)) {
    Msg = "No external sync";
    return false;
  }
  if (extSync != nullptr && external) {
    // Without an OnConfirm handler the answer counts as no, so a run with nobody to ask ends in
    // "User abort".
    const bool yes =
        OnConfirm &&
        OnConfirm("Laser in LCU selected but Morvi2 is synchronized to external source.\r\n\r\nContinue?");
    if (!yes) {
      Msg = "User abort";
      return false;
    }
  }
  return true;
}

// Acts only when internal and external lasers are on together: two internal and one external
// switch the external ones off, while three external alone stay on.
void TAutoAlignment::EnsureOnlyInternalOrExternalLasers() {
  if (FSystem == nullptr) return;
  int32_t internal = 0, external = 0;
  for (int32_t u = 0; u < FSystem->GetLCUCount(); ++u) {
    TLCU* lcu = FSystem->GetLCUByIdx(u);
    for (int32_t a = 0; lcu != nullptr && a < lcu->GetLaserAssemblyCount(); ++a) {
      TLaserAssembly* assembly = lcu->GetLaserAssemblyByIdx(a);
      TLaserHead* head = assembly != nullptr ? assembly->GetLaserHead() : nullptr;
      TField* enabled = head != nullptr ? head->GetLaserEnabled() : nullptr;
      if (enabled != nullptr && align::Switch(enabled->Value())) ++internal;
    }
  }
  std::vector<TCustomLaser*> lasers;
  for (int32_t i = 0; i < FSystem->GetCustomLaserCount(); ++i) {
    TCustomLaserContainer* container = FSystem->GetCustomLaserByIdx(i);
    TCustomLaser* laser = container != nullptr ? container->GetCustomLaser() : nullptr;
    if (laser == nullptr) continue;
    // Collected whether on or off, so that once the rule applies DisableInBD is called for every
    // external laser, not just for those that were counted.
    lasers.push_back(laser);
    if (laser->Enabled()) ++external;
  }
  if (internal == 0 || external == 0) return;
  LogInfoText("Autoalignment: disabling all external lasers as at least one LCU laser is enabled.");
  for (TCustomLaser* laser : lasers) laser->DisableInBD();
}

}  // namespace vsk
