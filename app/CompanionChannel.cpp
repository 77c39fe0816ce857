/*
 * Lets companion programs of one user exchange texts through lock-held files and short window
 * messages. Each program owns one block, holding its window at offset 0, the text's byte count at
 * offset 8 and then the text, and opens the others' blocks read-only. A sender writes into its own
 * block and posts HasNews; the receiver copies the text from there and posts Acknowledge, which
 * frees the block for the next text. Hello and Bye make and end connections. The own block must be
 * taken before the main window is set, since the window's id is published in it.
 */
#include "app/CompanionChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "app/CompanionProtocol.h"
#include "platform/RuntimeFolder.h"

namespace vsk {
namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The process holding a write lock on the whole file, 0 when none.
pid_t LockHolder(int fd) {
  // A zero length in the probe reaches to the end of the file, whatever its size. The kernel
  // reports only locks that conflict with the caller, so a block this very process owns comes back
  // as 0.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid;
}

}  // namespace

// --- blocks ---------------------------------------------------------------------------------

std::string TSharedBlock::PathOf(const std::string& name) {
  const std::string folder = PrivateRuntimeFolder();
  return folder.empty() ? std::string() : folder + "/" + name + ".block";
}

// When the lock is refused, `error` is not written and the holder's window, if it could be read,
// goes to `otherWindow`. TestOpenMap takes a failure with an empty error to mean a second
// instance.
bool TSharedBlock::Own(const std::string& name, uint64_t& otherWindow, std::string& error) {
  Close();
  otherWindow = 0;
  std::string folderError;
  if (PrivateRuntimeFolder(&folderError).empty()) {
    error = "No private runtime folder: " + folderError;
    return false;
  }
  const std::string path = PathOf(name);
  // A symbolic link under this name is refused, and a new file is open to this user only. The
  // descriptor must stay open while the block is owned: closing any descriptor of the file in this
  // process drops its POSIX lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK returns at once instead of waiting for the holder.
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    // Another instance holds the block: its window is at offset 0.
    uint64_t window = 0;
    if (::pread(fd, &window, 8, 0) == 8) otherWindow = window;
    ::close(fd);
    return false;
  }
  // Owned: a block left by a process that died starts empty again.
  if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(kBlockSize)) != 0) {
    error = "Cannot size " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  FFd = fd;
  FWritable = true;
  FHolder = ::getpid();
  FPath = path;
  return true;
}

bool TSharedBlock::OpenOther(const std::string& name, std::string& error) {
  Close();
  const std::string path = PathOf(name);
  if (path.empty()) {
    error = "No private runtime folder";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "No block " + path;
    return false;
  }
  struct stat st {};
  // If fstat fails, `st` stays all zero and the holder is 0, so the test below refuses the file.
  const pid_t holder = ::fstat(fd, &st) == 0 ? LockHolder(fd) : 0;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || st.st_size < static_cast<off_t>(kBlockTextOffset) ||
      holder == 0) {
    error = holder == 0 ? path + " is held by no running program" : path + " is not a block of this user";
    ::close(fd);
    return false;
  }
  FFd = fd;
  FWritable = false;
  FHolder = holder;
  FPath = path;
  return true;
}

void TSharedBlock::Close() {
  if (FFd >= 0) ::close(FFd);  // also releases the lock of an owned block
  FFd = -1;
  FHolder = 0;
  FPath.clear();
}

// Meant for a companion's block: for an owned one LockHolder cannot see this process's own lock,
// so the result is false.
bool TSharedBlock::StillHeld() const {
  if (FFd < 0) return false;
  struct stat opened {
  }, now{};
  // The same file under the name (not one made anew in its place), held by the same process.
  return ::fstat(FFd, &opened) == 0 && ::lstat(FPath.c_str(), &now) == 0 && opened.st_dev == now.st_dev &&
         opened.st_ino == now.st_ino && LockHolder(FFd) == FHolder;
}

uint64_t TSharedBlock::Window() const {
  uint64_t window = 0;
  return FFd >= 0 && ::pread(FFd, &window, 8, 0) == 8 ? window : 0;
}

void TSharedBlock::SetWindow(uint64_t window) {
  // A block opened from another program is left alone, as is a closed one. The cast and negation
  // only discard the result.
  if (FFd >= 0 && FWritable) (void)!::pwrite(FFd, &window, 8, 0);
}

uint64_t TSharedBlock::Filled() const {
  struct stat st {};
  uint64_t count = 0;
  if (FFd < 0 || ::fstat(FFd, &st) != 0 || st.st_size < static_cast<off_t>(kBlockTextOffset) ||
      ::pread(FFd, &count, 8, 8) != 8)
    return 0;
  // The count comes from another process, so it is limited to the text area and to what the file
  // really holds: a count of 5000 with 100 bytes behind the header gives 100.
  return std::min(count,
                  std::min<uint64_t>(kTextAreaSize, static_cast<uint64_t>(st.st_size) - kBlockTextOffset));
}

bool TSharedBlock::WriteText(const uint8_t* bytes, uint64_t size) {
  if (FFd < 0 || !FWritable || size > kTextAreaSize) return false;
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(FFd, bytes + done, size - done, static_cast<off_t>(kBlockTextOffset + done));
    // A signal may interrupt the call before anything is written, and a short write is continued
    // from `done`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  // The count follows only after the whole text is in place, and SendBuffer posts its news after
  // both.
  return ::pwrite(FFd, &size, 8, 8) == 8;
}

bool TSharedBlock::ReadText(uint8_t* buffer, uint64_t size) const {
  if (FFd < 0 || size > kTextAreaSize) return false;
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(FFd, buffer + done, size - done, static_cast<off_t>(kBlockTextOffset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file ends before the text it announced
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// --- who may speak ---------------------------------------------------------------------------

void TKnownSenders::Set(int32_t index, pid_t pid) {
  std::lock_guard lock(FLock);
  if (index < 0) return;
  // New slots in between are filled with 0, which Accepts passes over as no process.
  if (FPids.size() <= static_cast<size_t>(index)) FPids.resize(static_cast<size_t>(index) + 1, 0);
  FPids[static_cast<size_t>(index)] = pid;
}

bool TKnownSenders::Accepts(const TReceivedMessage& header, uint32_t payloadSize) const {
  // The channel's messages carry nothing: their texts travel through the blocks.
  if (header.PeerUid != ::getuid() || payloadSize != 0) return false;
  // Hello and Show come from processes that are not connected yet, so any process of this user may
  // send them; other messages need a registered process or this one.
  if (header.Message == kMsgHello || header.Message == kMsgShow || header.PeerPid == ::getpid()) return true;
  std::lock_guard lock(FLock);
  for (pid_t pid : FPids)
    if (pid != 0 && pid == header.PeerPid) return true;
  return false;
}

// --- connector ------------------------------------------------------------------------------

TBuddyConnector::TBuddyConnector(std::string mapFileName, std::vector<std::string> buddyMapFileNames,
                                 int32_t acknowledgeTimeOutMs)
    : TickCount(SteadyMs), FMapFileName(std::move(mapFileName)), FTimeOutIn_ms(acknowledgeTimeOutMs) {
  for (std::string& name : buddyMapFileNames) FBuddies.push_back(TBuddyData{std::move(name), nullptr, 0, 0});
}

TBuddyConnector::~TBuddyConnector() = default;

bool TBuddyConnector::TestOpenMap() {
  uint64_t other = 0;
  if (FOwn.Own(FMapFileName, other, FLastError)) return true;
  if (FLastError.empty()) {
    FLastError = "Another instance of " + FMapFileName + " is running.";
    // A window of 0 means that the other instance has not published one, so there is nobody to
    // post to.
    if (other != 0) TMessageEndpoint::Post(other, kMsgShow, 0, 0);
  }
  return false;
}

void TBuddyConnector::SetMainHandle(TMessageEndpoint* window) {
  if (FWindow && FWindow != window) FWindow->SetAcceptSender(nullptr);
  FWindow = window;
  if (FWindow)
    // The window may outlive the connector (or the other way round): its filter keeps the list
    // it asks alive by itself.
    FWindow->SetAcceptSender([known = FKnown](const TReceivedMessage& header, uint32_t payloadSize) {
      return known->Accepts(header, payloadSize);
    });
  // SetWindow does nothing unless the own block is held, so TestOpenMap has to succeed first. A
  // null window publishes 0.
  FOwn.SetWindow(window ? window->Id() : 0);
}

uint64_t TBuddyConnector::MainHandle() const {
  return FOwn.Window();
}

void TBuddyConnector::Post(uint64_t window, uint32_t message) {
  // The sender's window travels in WParam; MsgToBuddyIndex finds the sender's entry by it on the
  // other side.
  TMessageEndpoint::Post(window, message, MainHandle(), 0);
}

void TBuddyConnector::CheckOpenBuddyMaps() {
  for (int32_t i = 0; i < NumBuddies(); ++i) OpenBuddyMap(i);
}

bool TBuddyConnector::OpenBuddyMap(int32_t index) {
  if (index < 0 || index >= NumBuddies()) return false;
  TBuddyData& b = FBuddies[static_cast<size_t>(index)];
  // A companion that ended without Bye (killed, crashed) left its entry connected; once its
  // block is no longer held by that process, the entry is stale and its successor is opened.
  if (b.Connected()) {
    // A live connection is kept without another Hello. As HandleMessage answers Hello by calling
    // this, two programs greet each other once and then fall silent instead of looping.
    if (b.Block->StillHeld()) return true;
    Disconnect(index);
  }
  auto block = std::make_unique<TSharedBlock>();
  std::string error;
  if (!block->OpenOther(b.MapFileName, error)) {
    FLastError = error;
    return false;
  }
  b.MainWinHandle = block->Window();
  b.Pid = block->Holder();
  b.Block = std::move(block);
  // The process is registered before Hello goes out, so that its replies already pass the window's
  // filter.
  FKnown->Set(index, b.Pid);
  Post(b.MainWinHandle, kMsgHello);
  return true;
}

void TBuddyConnector::Disconnect(int32_t index) {
  TBuddyData& b = FBuddies[static_cast<size_t>(index)];
  if (FPendingFor != 0 && FPendingFor == b.MainWinHandle) {
    FPendingFor = 0;  // nobody is left to acknowledge it; the wait runs into its time-out
  }
  b.Block.reset();
  b.MainWinHandle = 0;
  b.Pid = 0;
  FKnown->Set(index, 0);
}

void TBuddyConnector::CloseBuddy(const TReceivedMessage& message) {
  const int32_t i = MsgToBuddyIndex(message);
  if (i >= 0) Disconnect(i);
}

void TBuddyConnector::CloseBuddyMaps() {
  for (int32_t i = 0; i < NumBuddies(); ++i) Disconnect(i);
}

int32_t TBuddyConnector::GetBuddyIndex(uint64_t window) const {
  int32_t found = -1;
  for (int32_t i = 0; i < NumBuddies(); ++i)
    if (FBuddies[static_cast<size_t>(i)].Connected() &&
        FBuddies[static_cast<size_t>(i)].MainWinHandle == window)
      found = i;
  return found;
}

int32_t TBuddyConnector::MsgToBuddyIndex(const TReceivedMessage& message) const {
  // WParam only claims a window, so the process behind the message must also be the one that held
  // that block when it was opened. Window 0 is refused, as an entry may be connected before its
  // companion has published a window.
  const int32_t i = GetBuddyIndex(message.WParam);
  if (i < 0 || message.WParam == 0) return -1;
  const TBuddyData& b = FBuddies[static_cast<size_t>(i)];
  if (message.PeerUid != ::getuid() || message.PeerPid != b.Pid) return -1;
  return i;
}

std::string TBuddyConnector::MsgToBuddyName(const TReceivedMessage& message) const {
  return BuddyName(MsgToBuddyIndex(message));
}

int32_t TBuddyConnector::ConnectedBuddyNameToIndex(const std::string& name) const {
  int32_t found = -1;
  for (int32_t i = 0; i < NumBuddies(); ++i)
    if (FBuddies[static_cast<size_t>(i)].Connected() && FBuddies[static_cast<size_t>(i)].MapFileName == name)
      found = i;
  return found;
}

bool TBuddyConnector::IsBuddyConnected(int32_t index) const {
  return index >= 0 && index < NumBuddies() && FBuddies[static_cast<size_t>(index)].Connected();
}

std::string TBuddyConnector::BuddyName(int32_t index) const {
  return index >= 0 && index < NumBuddies() ? FBuddies[static_cast<size_t>(index)].MapFileName
                                            : std::string();
}

uint64_t TBuddyConnector::BuddyHandle(int32_t index) const {
  return IsBuddyConnected(index) ? FBuddies[static_cast<size_t>(index)].MainWinHandle : 0;
}

bool TBuddyConnector::SendText(int32_t buddyIndex, const std::u16string& text) {
  // An empty text counts as sent, though nothing is written or posted, even for an index that is
  // not connected.
  if (text.empty()) return true;
  if (buddyIndex < 0) return false;
  return SendBuffer(BuddyHandle(buddyIndex), reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2);
}

bool TBuddyConnector::SendBuffer(uint64_t window, const uint8_t* buffer, uint64_t sizeInBytes) {
  if (GetBuddyIndex(window) < 0) return false;
  // One block serves every companion, so an unacknowledged text to one of them holds up the sends
  // to all. Writing before the wait has succeeded would overwrite a text that may still be unread.
  if (!WaitForLock()) return false;
  if (!FOwn.WriteText(buffer, sizeInBytes)) return false;
  SendBuddyHasNews(window);
  return true;
}

std::u16string TBuddyConnector::ReceiveText(const TReceivedMessage& message, int32_t* buddyIdx) {
  const int32_t i = MsgToBuddyIndex(message);
  if (buddyIdx) *buddyIdx = i;
  if (i < 0) return {};
  const TSharedBlock& block = *FBuddies[static_cast<size_t>(i)].Block;
  // The count is in bytes and the text in 16-bit units; an odd last byte is dropped.
  const uint64_t units = block.Filled() / 2;
  if (units == 0) return {};
  std::u16string text(static_cast<size_t>(units), u'\0');
  if (!block.ReadText(reinterpret_cast<uint8_t*>(text.data()), units * 2)) {
    FLastError = "The text of " + BuddyName(i) + " ends before its announced length";
    return {};
  }
  // The acknowledgement lets the sender overwrite its block, so it must follow the copy. It is not
  // sent for an empty or broken text.
  Post(message.WParam, kMsgAcknowledge);
  return text;
}

uint64_t TBuddyConnector::GetBufferFilled(uint64_t window) const {
  const int32_t i = GetBuddyIndex(window);
  return i < 0 ? 0 : FBuddies[static_cast<size_t>(i)].Block->Filled();
}

void TBuddyConnector::GetBuffer(uint64_t window, uint8_t* buffer, uint64_t sizeInBytes) {
  const int32_t i = GetBuddyIndex(window);
  if (i < 0) return;
  const TSharedBlock& block = *FBuddies[static_cast<size_t>(i)].Block;
  // At most `sizeInBytes` bytes are copied and the caller is not told how many, so ask
  // GetBufferFilled first. The acknowledgement goes out even when the buffer took only a part.
  if (!block.ReadText(buffer, std::min(sizeInBytes, block.Filled()))) {
    FLastError = "The text of " + BuddyName(i) + " ends before its announced length";
    return;
  }
  Post(window, kMsgAcknowledge);
}

bool TBuddyConnector::ProcessAcknowledge(const TReceivedMessage& message) {
  const int32_t i = MsgToBuddyIndex(message);
  // Only the companion that got the last news can free the block; an acknowledgement from another
  // one changes nothing.
  if (i < 0 || FPendingFor == 0 || BuddyHandle(i) != FPendingFor) return false;
  FBufferLockedSince = 0;
  FPendingFor = 0;
  return true;
}

void TBuddyConnector::SendBuddyHello(uint64_t window) {
  if (GetBuddyIndex(window) >= 0) Post(window, kMsgHello);
}

void TBuddyConnector::SendAcknowledge(uint64_t window) {
  if (GetBuddyIndex(window) >= 0) Post(window, kMsgAcknowledge);
}

void TBuddyConnector::SendBuddyHasNews(uint64_t window) {
  if (GetBuddyIndex(window) < 0) return;
  Post(window, kMsgHasNews);
  // Zero stands for an unlocked block, so a tick of 0 is stored as 1.
  FBufferLockedSince = std::max<int64_t>(1, TickCount());
  FPendingFor = window;
}

void TBuddyConnector::SendBuddyCloseQuery(int32_t index) {
  if (IsBuddyConnected(index)) Post(BuddyHandle(index), kMsgCloseQuery);
}

void TBuddyConnector::SendBuddySaveAnalysis(int32_t index) {
  if (IsBuddyConnected(index)) Post(BuddyHandle(index), kMsgSaveAnalysis);
}

void TBuddyConnector::SendBye() {
  for (int32_t i = 0; i < NumBuddies(); ++i)
    if (IsBuddyConnected(i)) Post(BuddyHandle(i), kMsgBye);
}

// True only when the block is free. On a time-out the lock stays set, because the text may still
// be unread; a late acknowledgement from the pending companion can still release it.
bool TBuddyConnector::WaitForLock() {
  while (FBufferLockedSince != 0 && TickCount() - FBufferLockedSince < FTimeOutIn_ms) {
    // The wait runs in slices of 100 ms so that the clock is checked between them. With a window,
    // each slice gives the acknowledgement a chance to be dispatched.
    if (FWindow)
      FWindow->DispatchOne(kMsgAcknowledge, std::chrono::milliseconds(100));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return FBufferLockedSince == 0;
}

// Returns true once no companion is connected and false only when `forceShutdown` agrees to go on
// without them. Without that callback the wait has no time limit.
bool TBuddyConnector::WaitForClose(const std::function<bool()>& forceShutdown,
                                   std::chrono::milliseconds period) {
  if (!HasMapFile()) return true;
  for (int32_t i = 0; i < NumBuddies(); ++i) SendBuddyCloseQuery(i);
  auto anyConnected = [this] {
    for (int32_t i = 0; i < NumBuddies(); ++i)
      if (IsBuddyConnected(i)) return true;
    return false;
  };
  int64_t since = TickCount();
  while (anyConnected()) {
    if (FWindow)
      FWindow->DispatchOne(kMsgBye, std::chrono::milliseconds(100));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Connections are tested again because the dispatch may just have removed the last one, and
    // then nobody should be asked. After a refusal the period starts over.
    if (anyConnected() && TickCount() - since > period.count()) {
      if (forceShutdown && forceShutdown()) return false;
      since = TickCount();
    }
  }
  return true;
}

bool TBuddyConnector::HandleMessage(const TReceivedMessage& message) {
  switch (message.Message) {
    case kMsgHello:
      // The sender of a Hello may have no entry to look up yet, so every configured companion is
      // tried.
      CheckOpenBuddyMaps();
      return true;
    case kMsgBye:
      CloseBuddy(message);
      return true;
    case kMsgAcknowledge:
      ProcessAcknowledge(message);
      return true;
    default:
      // HasNews, CloseQuery, SaveAnalysis and Show are left to the caller, which reads a text with
      // ReceiveText.
      return false;
  }
}

// --- the program's connector ------------------------------------------------------------------

namespace {
std::unique_ptr<TBuddyConnector>& Connector() {
  static std::unique_ptr<TBuddyConnector> connector;
  return connector;
}
}  // namespace

bool InitConnection(const std::string& ownName, const std::vector<std::string>& buddyNames) {
  // The connector stays in place even when its block could not be taken, so its error can still be
  // read. Another attempt therefore returns false until FreeBuddyConnector has run.
  if (Connector()) return false;
  Connector() = std::make_unique<TBuddyConnector>(ownName, buddyNames, 4000);
  return Connector()->TestOpenMap();
}

TBuddyConnector* BuddyConnector() {
  // The pointer is borrowed, null before InitConnection, and dangling after FreeBuddyConnector.
  return Connector().get();
}

void FreeBuddyConnector() {
  Connector().reset();
}

// Gives 1 when the text was sent or was empty, 0 when no companion of that name is connected, and
// -1 when sending failed. `Error` is written only for -1.
int32_t SendTextToCompanion(const std::string& Name, const std::u16string& Text, std::string& Error) {
  TBuddyConnector* connector = BuddyConnector();
  const int32_t index = connector ? connector->ConnectedBuddyNameToIndex(Name) : -1;
  if (index < 0) return 0;
  if (connector->SendText(index, Text)) return 1;
  Error = connector->LastError();
  return -1;
}

}  // namespace vsk
