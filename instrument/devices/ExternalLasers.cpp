/*
 * Ties an external laser to its auxiliary channel and passes changes of its wavelength on. Linking
 * a channel registers a handler on the laser's wavelength field, and a later write to that field
 * calls the channel's attenuator with the new number. Enabling or disabling the laser reaches the
 * rest of the instrument only through the context of its system tree. The power records at the end
 * are plain lookups.
 */
#include "instrument/devices/ExternalLasers.h"

#include <cmath>

#include "foundation/XMLHelper.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/Polarisation.h"

namespace vsk {

void TAUXWavelength::SetDVDCValue(uint64_t TransactionHandle) {
  TDragFrameField::SetDVDCValue(TransactionHandle);
  // Read after the inherited call, so that the handlers get the value the field holds once the
  // write has been processed.
  const double wl = FieldNumber(this);
  TDevice* sender = ParentDevice();
  // A handler may add handlers: only those registered before the change are called.
  const size_t count = FOnWLChangeList.size();
  for (size_t i = 0; i < count; ++i) FOnWLChangeList[i](sender, wl);
}

void TAUXWavelength::SetOnWLChange(THandler Handler) {
  // An empty handler is dropped here because calling it later would throw.
  if (Handler) FOnWLChangeList.push_back(std::move(Handler));
}

TAUXWavelength* TCustomLaser::GetWavelength() {
  return FirstExactField(*this, FWavelength);
}

void TCustomLaser::SetAuxCh(TAuxChannel* Value) {
  FAuxCh = Value;
  if (Value == nullptr) return;
  Value->SetCustomLaser(this);
  TPolAttenuator* attenuator = Value->GetAttenuator();
  // The handler keeps a plain pointer to the attenuator, which must therefore outlive its use by
  // the field. Handlers are only appended, so linking twice calls the attenuator twice per change.
  if (attenuator != nullptr && GetWavelength() != nullptr)
    GetWavelength()->SetOnWLChange(
        [attenuator](TDevice* Sender, double WL) { attenuator->ExtWLChanged(Sender, WL); });
}

void TCustomLaser::SetEnabled(bool Value) {
  FEnabled = Value;
  TInstrumentContext* context = SystemContextOf(*this);
  // Outside a system tree only the flag changes.
  if (context == nullptr) return;
  if (Value) {
    if (const std::optional<std::pair<bool, bool>> sync = context->OscillatorSync()) {
      if (!sync->first)
        ShowMainMessage(hmtNone, kMsgAutofocusAndSync,
                        "External laser was enabled but Morvi2 is not set to ExternSync.", 10);
      if (!sync->second)
        ShowMainMessage(hmtNone, kMsgAutofocusAndSync,
                        "External laser was enabled but Morvi2 is not synchronized to the external trigger.",
                        10);
    }
  }
  context->SetTubeLensAndPinhole();
}

void TCustomLaser::ShowFieldDialog() {
  if (FFieldDialog != nullptr) {
    FFieldDialog->BringToFront();
    return;
  }
  if (FieldCount() == 0 || dynamic_cast<TContainer*>(GetParent()) == nullptr || FHasError) return;
  if (TAutomationUI* ui = AutomationUI())
    FFieldDialog = ui->CreateDeviceFieldDialog(*this, [this] {
      // The window may be inside its own close event: it is freed later.
      std::unique_ptr<TDeviceWindow> closing = std::move(FFieldDialog);
      closing.reset();
    });
}

void TCustomLaser::DisableInBD() {
  if (OnDisableFromDVAI) OnDisableFromDVAI(*this);
}

bool TPowerMaxEntry::IsMatching(bool AIsCW, double AIntensity, int32_t ARepRate, int32_t AIrisPos_um) const {
  const double scale = std::max(std::abs(Intensity), std::abs(AIntensity));
  // The tolerance grows with the larger intensity: at 50 it is 5e-11. The comparison includes
  // equality so that two zero intensities, whose tolerance is 0, still match.
  const bool sameIntensity = std::abs(Intensity - AIntensity) <= scale * 1e-12;
  return IsCW == AIsCW && sameIntensity && IrisPos_um == AIrisPos_um && (AIsCW || Reprate == ARepRate);
}

TPowerMaxList* TLaserPowerList::GetByLaserAssembly(const TContainer* LA) const {
  // Assemblies are compared by address, and the list returned stays owned by Items.
  for (const auto& list : Items)
    if (list->LaserAssembly == LA) return list.get();
  return nullptr;
}

}  // namespace vsk
