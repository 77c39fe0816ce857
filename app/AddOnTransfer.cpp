/*
 * Starts add-on programs as detached processes and follows them through the messages they send to
 * the event window. StartAddOn records each process twice: in FRunning, which the message handling
 * reads, and in FStarted, which the window's sender filter reads under a lock. A connected message
 * then fills in the add-on's window, a copied path runs through SavedData into the catalog, and a
 * removed message drops both records.
 */
#include "app/AddOnTransfer.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "app/CompanionProtocol.h"
#include "app/MainWindowRules.h"
#include "data/TextFormats.h"
#include "data/VMRCatalog.h"

namespace vsk {

namespace fs = std::filesystem;

TAddOnTransfer::TAddOnTransfer()
    : TickCount([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {
  FEventWindow.OnMessage = [this](const TReceivedMessage& m) { HandleMessage(m); };
  FEventWindow.SetAcceptSender([this](const TReceivedMessage& header, uint32_t) {
    // This filter runs on the reader thread, so it looks only at FStarted and its lock; FRunning
    // has no lock and must stay out of it.
    if (header.PeerUid != ::getuid()) return false;
    std::lock_guard lock(FStartedLock);
    return std::find(FStarted.begin(), FStarted.end(), header.PeerPid) != FStarted.end();
  });
}

TAddOnTransfer::~TAddOnTransfer() {
  // Both callbacks capture `this`, so they come off the window before the members they use are
  // destroyed.
  FEventWindow.SetAcceptSender(nullptr);
  FEventWindow.OnMessage = nullptr;
}

bool TAddOnTransfer::StartAddOn(const std::string& exe, const std::string& dataFile) {
  // The identifier comes from the tick count as a signed 32-bit number, and is made unique
  // among the running add-ons (two starts in one millisecond would share it).
  auto id = static_cast<int32_t>(static_cast<uint32_t>(TickCount()));
  auto taken = [this](int32_t v) {
    for (const TRunningAddOn& a : FRunning)
      if (a.UniqeID == v) return true;
    return false;
  };
  while (taken(id)) id = static_cast<int32_t>(static_cast<uint32_t>(id) + 1);
  char window[24];
  std::snprintf(window, sizeof window, "/h%016" PRIX64, FEventWindow.Id());
  const QStringList arguments = {QString::fromStdString(dataFile), QString(window),
                                 QStringLiteral("/i") + QString::number(id)};
  qint64 pid = -1;
  {
    // Held while the process starts, so its first message waits at the reader until it is known.
    std::lock_guard lock(FStartedLock);
    if (!QProcess::startDetached(QString::fromStdString(exe), arguments, QString(), &pid) || pid <= 0)
      return false;
    FStarted.push_back(static_cast<pid_t>(pid));
  }
  FRunning.push_back(TRunningAddOn{static_cast<pid_t>(pid), UINT64_MAX, id});
  return true;
}

bool TAddOnTransfer::IsStartedProcess(pid_t pid) const {
  for (const TRunningAddOn& a : FRunning)
    if (a.ProcHandle == pid) return true;
  return false;
}

void TAddOnTransfer::HandleMessage(const TReceivedMessage& m) {
  // Only processes this module started speak to the event window.
  if (m.PeerUid != ::getuid() || !IsStartedProcess(m.PeerPid)) return;
  switch (m.Message) {
    case kMsgCopyData:
      SavedData(m.Payload);
      break;
    case kMsgAddOnConnected:
      for (TRunningAddOn& a : FRunning)
        if (a.UniqeID == static_cast<int32_t>(static_cast<uint32_t>(m.WParam))) {
          a.WinHandle = m.LParam;
          if (OnNewAddOnConnected) OnNewAddOnConnected();
          break;
        }
      break;
    case kMsgAddOnRemoved:
      for (auto it = FRunning.begin(); it != FRunning.end(); ++it)
        if (it->WinHandle == m.LParam && it->ProcHandle == m.PeerPid) {
          {
            std::lock_guard lock(FStartedLock);
            // Once the process is gone from this list, the filter refuses whatever else it sends.
            FStarted.erase(std::remove(FStarted.begin(), FStarted.end(), it->ProcHandle), FStarted.end());
          }
          // Erasing invalidates `it`, so the loop must be left right after this branch.
          FRunning.erase(it);
          if (OnAddOnRemoved) OnAddOnRemoved();
          break;
        }
      break;
    default:
      break;
  }
}

void TAddOnTransfer::SavedData(const std::vector<uint8_t>& payload) {
  // An odd last byte is dropped: 7 bytes give 3 units. The bytes are copied because the payload
  // need not be aligned for char16_t.
  std::u16string utf16(payload.size() / 2, u'\0');
  std::memcpy(utf16.data(), payload.data(), utf16.size() * 2);
  const fs::path path(Utf16ToUtf8(utf16));
  std::string why;
  if (!AcceptSavedDataFile(path, SavedDataFolders ? SavedDataFolders() : std::vector<fs::path>{}, why)) {
    FLastRefusal = why;
    return;
  }
  TVMRCatalog* catalog = LoadVMRCatalog(path.parent_path().string());
  if (!catalog) return;
  TGUID guid{};
  if (catalog->AddExtVMRObj(path.filename().string(), guid) && OnAddOnSavedFile)
    OnAddOnSavedFile(catalog, guid);
  ForgetVMRCatalog(catalog);
}

void TAddOnTransfer::TellRunningAddonsToKill() {
  for (const TRunningAddOn& a : FRunning)
    if (a.WinHandle != UINT64_MAX)
      TMessageEndpoint::Post(a.WinHandle, kMsgAddOnEnd, static_cast<uint32_t>(a.UniqeID), FEventWindow.Id());
}

}  // namespace vsk
