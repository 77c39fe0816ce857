// The instrument set-up from the chosen fluorophores: the virtual channels of the selector, the
// laser rate for the longest lifetime and the TCSPC sync divider, and the one transaction the
// prepare-system window runs.
#include <algorithm>

#include "devices/TCSPCInterface.h"
#include "foundation/CommonFunctions.h"
#include "foundation/DVDCImport.h"
#include "foundation/Logging.h"
#include "foundation/gui/Prompt.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/startup/HardwareDevices.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

std::string TMeasBaseFrame::PrepareChromophoreAddErrorMsg() const {
  return "\r\nTry using the Customized Mode to self-configure the measurement setting.";
}

TVirtualChannelSelector& TMeasBaseFrame::VCS() {
  if (!FVCS) FVCS = std::make_unique<TVirtualChannelSelector>();
  return *FVCS;
}

void TMeasBaseFrame::PrepareDevicefromChromophores() {
  if (SetupArranger == nullptr) return;
  HasFRETChannels = false;
  LogDebug(GUILogSource(), "Prepare System for selected fluorophores");
  TVirtualChannelSelector& vcs = VCS();
  vcs.Clear();
  double longest = 0;
  std::string message;
  PrepareVirtualChannels(vcs);
  for (const PChromophoreEntry& entry : SelectedEntries) {
    if (entry == nullptr) continue;
    if (!vcs.AddChromophore(entry)) {
      LogError(GUILogSource(), "Error Add fluorophore " + entry->FName + " to virtual channels: " + vcs.LastError());
      PromptMessage(mtError, QString::fromStdString("Error add fluorophore to list " + vcs.LastError() + "\r\n" +
                                                    PrepareChromophoreAddErrorMsg()));
      return;
    }
    longest = std::max(longest, static_cast<double>(entry->GetLongestLifetime()));
    if (entry->IsFRETPair()) HasFRETChannels = true;
  }

  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  window.AutoDestroyTransaction = true;
  if (longest > 0) {
    const TSyncChoice choice = SyncRateForLifetime(longest);
    LogInfo(GUILogSource(), "Longest Lifetime : " + FormatFixedFloatWithUnit(static_cast<float>(longest), 2, "s") +
                                " SyncRate: " + FormatFixedFloatWithUnit(static_cast<float>(choice.Requested), 2, "Hz"));
    LogInfo(GUILogSource(),
            "SyncRate as 80Mhz divider: " + FormatFixedFloatWithUnit(static_cast<float>(choice.Sync), 2, "Hz"));
    if (!LaserList.empty() && LaserList.front() != nullptr)
      if (TLaserHead* head = LaserList.front()->GetLaserHead())
        if (TLaserIntensity* intensity = head->GetLaserIntensity()) {
          int32_t request = -1;
          DVDC_SetValueAsInt(intensity->GetDBDeviceName(), "Frequency", -1, choice.Sync, window.TransactionHandle,
                             request);
        }
    if (TTCSPCDevice* device = ActiveTCSPC()) {
      const TValueRange range = device->GetValueRange(dpSyncDiv);
      device->SetSyncDivider(SyncDividerFor(choice.Sync, device->MeasMode() == T3, range.MinValue, range.MaxValue));
    }
  }
  if (!vcs.MakeVirtualChannels()) {
    DVDC_DestroyTransaction(window.TransactionHandle);
    window.TransactionHandle = 0;
    const std::string text = "Error creating Application channels: " + vcs.LastError();
    LogError(GUILogSource(), text);
    PromptMessage(mtError, QString::fromStdString(text + "\r\n" + PrepareChromophoreAddErrorMsg()));
    return;
  }
  if (!vcs.Warnings().empty()) {
    std::string text = "Attention: \r\n\r\n";
    for (const std::string& w : vcs.Warnings()) text += w + "\r\n";
    LogWarn(GUILogSource(), text);
    PromptMessage(mtWarning, QString::fromStdString(text));
  }
  if (!window.Execute()) message += " Error to prepare system. " + window.ErrMsg() + "\r\n";
  if (!message.empty()) {
    LogInfo(GUILogSource(), "PrepareDevicefromChromophores Message: " + message);
    PromptMessage(mtError, QString::fromStdString(message + "\r\n" + PrepareChromophoreAddErrorMsg()));
  }
}

}  // namespace vsk
