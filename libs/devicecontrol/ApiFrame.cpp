// The exports of the library's life cycle: version, error texts, start-up and its status,
// re-initialisation and abort of a device, device texts and the end of the library.

#include <chrono>
#include <cstring>
#include <thread>

#include "libs/devicecontrol/ApiCommon.h"
#include "libs/devicecontrol/ErrorText.h"
#include "libs/devicecontrol/Version.h"

using namespace dvdc;

namespace {

void LogDB(int8_t severity, const std::string& text) {
  if (LogPasses(severity)) Lib().Log.AddLogMessage(Lib().Model.DBLog(), severity, text);
}

void LogDeviceStates(TDeviceList& devices) {
  for (int32_t i = 0; i < devices.Count(); ++i) {
    TDeviceEntry* d = devices.Items(i);
    const std::string head = "Device: " + d->Name() + " Serial: " + d->Serial();
    switch (d->DeviceStatus()) {
      case dsOk:
        LogDVDC(lsInfo, head + " Status: Ok.");
        break;
      case dsError:
        if (LogPasses(lsError)) LogDVDC(lsError, head + " Status: Error. " + ErrorCodeToText(d->ErrorCode()));
        break;
      case dsMissing:
        if (LogPasses(lsError))
          LogDVDC(lsError, head + " Status: Missing. " + ErrorCodeToText(d->ErrorCode()));
        break;
      case dsInitOmitted:
        LogDVDC(lsInfo, head + " Status: Need Reinit.");
        break;
      case dsInitRunning:
        break;
    }
  }
}

}  // namespace

int32_t DVDC_GetLibraryVersion(char* Buffer, int32_t BufferSize) {
  return Guarded("DVDC_GetLibraryVersion", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_GetLibraryVersion").Ptr(Buffer).Int(BufferSize).Str());
    constexpr auto size = static_cast<int32_t>(sizeof LibraryVersionText);
    if (BufferSize < size || Buffer == nullptr) return -6;
    std::memcpy(Buffer, LibraryVersionText, sizeof LibraryVersionText);
    return 0;
  });
}

int32_t DVDC_GetErrorText(int32_t Code, char* Buffer, int32_t* Length) {
  return Guarded("DVDC_GetErrorText", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_GetErrorText").Int(Code).Ptr(Buffer).IntAt(Length).Str());
    std::shared_lock model(Lib().Model.Lock());
    return CopyOutText(ToAnsi(ErrorCodeToText(Code)), Buffer, Length);
  });
}

int32_t DVDC_InitDevices(uint32_t Mode, const char* DatabaseFile) {
  return Guarded("DVDC_InitDevices", [&] {
    TApiUnit& api = Lib().Api;
    const std::string file = FromAnsi(DatabaseFile);
    // The mode may be the internal-mode key: it is never written out.
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_InitDevices").Text("$--------").Text(file).Str());
    // One start at a time; the status export takes only the short locks below, so it answers
    // while a database of any size loads.
    std::lock_guard start(api.StartLock);
    {
      std::lock_guard init(api.InitLock);
      if (api.InitStatus() == isDone) {
        LogDVDC(lsWarning, "DVDC_InitDevices() but Init was already done!");
        return 0;
      }
      // The start-up threads use the device list: it is not replaced under them.
      if (api.InitStatus() == isRunning) {
        LogDVDC(lsWarning, "DVDC_InitDevices() but Init is still running!");
        return 0;
      }
      api.SetInternalMode(api.IsInternalModeKey(Mode));
    }
    if (api.InternalMode()) LogDVDC(lsInfo, "Internal mode is on");

    // Read into a list of its own and put in place whole: the exports see the old list until then.
    std::string messages;
    auto list = std::make_unique<TDeviceList>();
    const bool loaded = list->LoadFromXML(file, messages, lmCreate);
    if (loaded) Lib().Model.ReplaceList(std::move(list));
    std::lock_guard init(api.InitLock);
    if (!loaded) {
      LogDB(lsError, "Error Load Database from file: \"" + file + "\".\\nError: " + messages);
      return -12;
    }
    if (!messages.empty())
      LogDB(lsWarning, "Warnings on load Database from file: \"" + file + "\".\\nMessages: " + messages);

    LogDVDC(lsDebug, "Start CAN Startup");
    Lib().CAN.StartCANStartup();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LogDVDC(lsDebug, "CAN Startup started.");
    LogDVDC(lsDebug, "Start Plugin Startup");
    Lib().Plugins.StartPluginStartup();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    LogDVDC(lsDebug, "Plugin Startup Started");
    api.SetInitStatus(isRunning);
    LogDVDC(lsDebug, "DVDC_InitDevices finished.");
    return 0;
  });
}

int32_t DVDC_GetInitalizationStatus(TInitStatus* Status, int32_t* DeviceCount) {
  return Guarded("DVDC_GetInitalizationStatus", [&] {
    if (Status == nullptr || DeviceCount == nullptr) return -6;
    TApiUnit& api = Lib().Api;
    std::lock_guard init(api.InitLock);
    std::shared_lock model(Lib().Model.Lock());
    TDeviceList& devices = Lib().Model.List();
    int32_t result = 0;
    TInitStatus status = api.InitStatus();
    if (status == isRunning) {
      int32_t canCode = 0;
      const bool canDone = Lib().CAN.GetCANStartupStatus(canCode);
      const bool pluginDone = Lib().Plugins.PluginStartupFinished();
      if (LogPasses(lsDebug) && TickMs() - api.LastStatusLineTick >= 1000) {
        api.LastStatusLineTick = TickMs();
        LogDVDC(lsDebug, "DVDC_GetInitalizationStatus(): CAN Finished: " + BoolText(canDone) +
                             "; Plugin Finished: " + BoolText(pluginDone));
      }
      if (canDone && pluginDone) {
        status = isDone;
        if (canCode != 0) {
          if (LogPasses(lsError)) LogDVDC(lsError, "CAN Startup Error - " + ErrorCodeToText(canCode));
          result = canCode;
        }
        LogDeviceStates(devices);
      } else {
        int32_t found = 0;
        for (int32_t i = 0; i < devices.Count(); ++i)
          if (devices.Items(i)->DeviceStatus() != dsMissing) ++found;
        *DeviceCount = found;
      }
    } else {
      LogDVDC(lsDebug, "Init is already finished");
    }
    *Status = status;
    if (status != isRunning) {
      api.SetInitStatus(status);
      *DeviceCount = devices.Count();
    }
    return result;
  });
}

int32_t DVDC_InitDevice(int32_t DeviceIndex) {
  return Guarded("DVDC_InitDevice", [&] {
    LogDVDC(lsInfo, TEntryLine("DVDC_InitDevice").Int(DeviceIndex).Str());
    std::shared_lock model(Lib().Model.Lock());
    TDeviceList& devices = Lib().Model.List();
    if (TDeviceEntry* d = devices.Items(DeviceIndex)) return d->ReInitDevice();
    LogDVDC(lsError, "Unknown Device number (max:" + std::to_string(devices.Count() - 1) + ")");
    return -2;
  });
}

int32_t DVDC_AbortDevice(const char* Device) {
  return Guarded("DVDC_AbortDevice", [&] {
    const std::string name = FromAnsi(Device);
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, TEntryLine("DVDC_AbortDevice").Text(name).Str());
    std::shared_lock model(Lib().Model.Lock());
    if (TDeviceEntry* d = Lib().Model.List().GetDeviceByName(name)) return d->AbortDevice();
    LogDVDC(lsError, "Device not found.");
    return -2;
  });
}

int32_t DVDC_GetDeviceMessage(int32_t DeviceIndex, char* Buffer, int32_t* Length) {
  return Guarded("DVDC_GetDeviceMessage", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_GetDeviceMessage").Int(DeviceIndex).Ptr(Buffer).IntAt(Length).Str());
    std::string text;
    if (DeviceIndex < 0) {
      std::shared_lock model(Lib().Model.Lock());
      text = std::string("DLL Version: ") + LibraryVersionText + "\r\n" + Lib().CAN.CANInfoText() + "\r\n" +
             Lib().Plugins.PluginListText();
    } else {
      if (NeedsInit("DVDC_GetDeviceMessage")) return -1;
      std::shared_lock model(Lib().Model.Lock());
      TDeviceList& devices = Lib().Model.List();
      TDeviceEntry* d = devices.Items(DeviceIndex);
      if (d == nullptr) {
        LogDVDC(lsError, "DVDC_GetDeviceMessage() called with illegal Devicenumber " +
                             std::to_string(DeviceIndex) + " we have " + std::to_string(devices.Count()) +
                             " devices in the list.");
        return -2;
      }
      text = d->GetDeviceText();
    }
    const std::string ansi = ToAnsi(text);
    if (Length == nullptr) return -6;
    if (Buffer == nullptr) {
      *Length = static_cast<int32_t>(ansi.size() + 1);
      return 0;
    }
    return CopyOutText(ansi, Buffer, Length);
  });
}

void DVDC_FinishLibrary() {
  Guarded("DVDC_FinishLibrary", [] {
    TLibrary& lib = Lib();
    std::lock_guard start(lib.Api.StartLock);
    std::lock_guard init(lib.Api.InitLock);
    if (lib.Api.Finished) return 0;
    lib.Api.Finished = true;
    // The start-up threads use the model: it is freed only after they have ended.
    lib.CAN.CloseCAN();
    lib.Plugins.WaitForPluginStartup();
    lib.Model.FreeDeviceModel(lib.Transactions);
    lib.Log.CloseLog();
    return 0;
  });
}
