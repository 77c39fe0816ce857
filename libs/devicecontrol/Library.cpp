#include "libs/devicecontrol/Library.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "libs/devicecontrol/TextFormat.h"

namespace dvdc {

TDeviceModel::TDeviceModel(TLog& log)
    : FDBLog(log.AddLogSource("DB", "Database")), FList(std::make_unique<TDeviceList>()) {}

void TDeviceModel::FreeDeviceModel(TTransactionList& transactions) {
  std::unique_lock lock(FLock);
  transactions.FreeAllTransactions();
  // A fresh empty list: handlers that still run afterwards find no device.
  FList = std::make_unique<TDeviceList>();
}

void TDeviceModel::ReplaceList(std::unique_ptr<TDeviceList> list) {
  std::unique_ptr<TDeviceList> old;
  {
    std::unique_lock lock(FLock);
    old = std::exchange(FList, std::move(list));
  }
}

namespace {

bool ParseKey(std::string_view text, uint32_t& key) {
  int64_t v = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    char* end = nullptr;
    const std::string digits(text.substr(2));
    unsigned long long h = std::strtoull(digits.c_str(), &end, 16);
    if (digits.empty() || *end != '\0' || h > 0xFFFFFFFFull) return false;
    key = static_cast<uint32_t>(h);
    return true;
  }
  if (!ParseInt64(text, v) || v < 0 || v > 0xFFFFFFFFll) return false;
  key = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

TApiUnit::TApiUnit(TLog& log)
    : DVDCLog(log.AddLogSource("DVDC", "DVDC Interface")),
      DVDCMLog(log.AddLogSource("DVDCM", "DVDC Messages")) {
  if (const char* text = std::getenv(InternalModeKeyVariable)) {
    if (!ParseKey(text, FInternalModeKey)) {
      FInternalModeKey = DefaultInternalModeKey;
      if (log.Passes(lsWarning))
        log.AddLogMessage(
            DVDCLog, lsWarning,
            std::string(InternalModeKeyVariable) + " is not a 32-bit number; the default key is used");
    }
  }
}

TLibrary::TLibrary() {
  Requests.SetOnRequestDone([this](int32_t id) { Transactions.DispatchRequestDone(id); });
  // Last, once every unit stands: a plug-in may call back as soon as it has its call-backs.
  Plugins.SearchPlugins();
}

TLibrary::~TLibrary() {
  // A host that unloads without finishing: the start-up threads end before the model goes, and
  // the CAN management library no longer calls in.
  CAN.Shutdown();
  Plugins.WaitForPluginStartup();
  Model.FreeDeviceModel(Transactions);
}

namespace {
TLibrary GLibrary;
}

TLibrary& Lib() {
  return GLibrary;
}

}  // namespace dvdc
