#pragma once
// The channel to the companion analysis programs, which is also the single-instance check.
// Every program owns one shared block in the user's private runtime folder ("<name>.block",
// 0x10000010 bytes, shared through the file): its window's endpoint at offset 0, the byte count
// of a text at 8, the UTF-16LE text from 16. Blocks are read and written through the file, never
// through a mapping: the other program may cut its file short at any moment, and a read then
// comes back short instead of faulting. A program owns its block while it holds the block file's
// lock, so a second start sees the lock (not merely a file that anyone could create first),
// asks the first instance to show itself and ends; the lock dies with its process.
//
// Messages travel between the programs' window endpoints (app/MessageEndpoint.h); a message is
// taken from a companion only when it comes from the process that holds that companion's block
// and carries that companion's window.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MessageEndpoint.h"

namespace vsk {

// One program's block.
class TSharedBlock {
 public:
  TSharedBlock() = default;
  ~TSharedBlock() { Close(); }
  TSharedBlock(const TSharedBlock&) = delete;
  TSharedBlock& operator=(const TSharedBlock&) = delete;

  static std::string PathOf(const std::string& name);
  // Takes the block of `name` for this process: false when another process holds it (then
  // `otherWindow` is its window, 0 while it has none) or it cannot be made (`error`).
  bool Own(const std::string& name, uint64_t& otherWindow, std::string& error);
  // Opens another program's block read-only; false when it does not exist, is not this user's
  // regular file, or no live process holds it.
  bool OpenOther(const std::string& name, std::string& error);
  void Close();

  bool IsOpen() const { return FFd >= 0; }
  pid_t Holder() const { return FHolder; }
  uint64_t Window() const;
  void SetWindow(uint64_t window);
  // The text's byte count, cut to the text area and to what the file holds now.
  uint64_t Filled() const;
  // Writes a text (own block only); false when it does not fit or cannot be written.
  bool WriteText(const uint8_t* bytes, uint64_t size);
  // Copies `size` bytes of the text; false when the file no longer holds them all.
  bool ReadText(uint8_t* buffer, uint64_t size) const;
  // Whether the process that held the block when it was opened still holds this very file: a
  // companion that died, or was started anew, makes it false.
  bool StillHeld() const;

 private:
  int FFd = -1;
  bool FWritable = false;
  pid_t FHolder = 0;
  std::string FPath;
};

struct TBuddyData {
  std::string MapFileName;
  std::unique_ptr<TSharedBlock> Block;
  uint64_t MainWinHandle = 0;
  pid_t Pid = 0;  // the process that holds the companion's block
  bool Connected() const { return Block && Block->IsOpen(); }
};

// Who may speak to a program's window before its messages are read: the companions it is
// connected to, and anybody of this user for the greetings (Hello, Show) that carry nothing.
// Kept apart from the connector because the window's reader thread asks while the owner's
// thread connects and disconnects.
class TKnownSenders {
 public:
  void Set(int32_t index, pid_t pid);
  bool Accepts(const TReceivedMessage& header, uint32_t payloadSize) const;

 private:
  mutable std::mutex FLock;
  std::vector<pid_t> FPids;  // per companion, 0 when not connected
};

class TBuddyConnector {
 public:
  TBuddyConnector(std::string mapFileName, std::vector<std::string> buddyMapFileNames,
                  int32_t acknowledgeTimeOutMs);
  ~TBuddyConnector();  // leaves the window's filter in place: it holds what it needs
  TBuddyConnector(const TBuddyConnector&) = delete;
  TBuddyConnector& operator=(const TBuddyConnector&) = delete;

  // The single-instance step: true when this process now owns its block; otherwise another
  // instance runs (it was asked to show itself) or the block could not be made (`LastError`).
  bool TestOpenMap();
  // The main window: its endpoint is written into the block and receives the messages; it
  // hears only the senders TKnownSenders lets through.
  void SetMainHandle(TMessageEndpoint* window);
  uint64_t MainHandle() const;

  void CheckOpenBuddyMaps();
  bool OpenBuddyMap(int32_t index);
  // Closes the block of the companion that sent this Bye.
  void CloseBuddy(const TReceivedMessage& message);
  void CloseBuddyMaps();

  // The position of the connected companion that really sent `message`: its window, from the
  // process that holds its block, of this user; -1 for anybody else.
  int32_t MsgToBuddyIndex(const TReceivedMessage& message) const;
  std::string MsgToBuddyName(const TReceivedMessage& message) const;
  int32_t GetBuddyIndex(uint64_t window) const;
  int32_t ConnectedBuddyNameToIndex(const std::string& name) const;
  int32_t NumBuddies() const { return static_cast<int32_t>(FBuddies.size()); }
  bool IsBuddyConnected(int32_t index) const;
  std::string BuddyName(int32_t index) const;
  uint64_t BuddyHandle(int32_t index) const;
  bool HasMapFile() const { return FOwn.IsOpen(); }
  const std::string& MyName() const { return FMapFileName; }
  const std::string& LastError() const { return FLastError; }

  bool SendText(int32_t buddyIndex, const std::u16string& text);
  bool SendBuffer(uint64_t window, const uint8_t* buffer, uint64_t sizeInBytes);
  // The sender's text (acknowledged); empty from anybody but a connected companion.
  std::u16string ReceiveText(const TReceivedMessage& message, int32_t* buddyIdx = nullptr);
  uint64_t GetBufferFilled(uint64_t window) const;
  void GetBuffer(uint64_t window, uint8_t* buffer, uint64_t sizeInBytes);
  // Frees the text area when `message` comes from the companion the pending text was sent to;
  // true then.
  bool ProcessAcknowledge(const TReceivedMessage& message);
  bool TextPending() const { return FBufferLockedSince != 0; }

  void SendBuddyHello(uint64_t window);
  void SendAcknowledge(uint64_t window);
  void SendBuddyHasNews(uint64_t window);
  void SendBuddyCloseQuery(int32_t index);
  void SendBuddySaveAnalysis(int32_t index);
  void SendBye();

  // Waits for the acknowledgement of the pending text, taking only Acknowledge messages.
  bool WaitForLock();
  // Asks every companion to close and waits for their Bye; after each period without all of
  // them `forceShutdown` is asked ("Some analyses still open. Force shutdown (unsaved data may be
  // lost)?"): true stops waiting (result false).
  bool WaitForClose(const std::function<bool()>& forceShutdown,
                    std::chrono::milliseconds period = std::chrono::milliseconds(10000));

  // The channel's own messages: Hello opens the companions' blocks, Bye closes the sender's,
  // Acknowledge frees the text area. True when the message was one of them.
  bool HandleMessage(const TReceivedMessage& message);

  // The clock of the waits (milliseconds; the steady clock unless replaced).
  std::function<int64_t()> TickCount;

 private:
  void Post(uint64_t window, uint32_t message);
  void Disconnect(int32_t index);

  TSharedBlock FOwn;
  std::string FMapFileName;
  std::vector<TBuddyData> FBuddies;
  int64_t FBufferLockedSince = 0;
  uint64_t FPendingFor = 0;  // the window the pending text was announced to
  std::shared_ptr<TKnownSenders> FKnown = std::make_shared<TKnownSenders>();
  int32_t FTimeOutIn_ms;
  TMessageEndpoint* FWindow = nullptr;
  std::string FLastError;
};

// The program's connector: created once by the first call; false when it already exists or the
// single-instance step says another instance runs.
bool InitConnection(const std::string& ownName, const std::vector<std::string>& buddyNames);
TBuddyConnector* BuddyConnector();
void FreeBuddyConnector();
// Sends a text to the connected companion `Name` through the program's connector: 1 when sent, 0
// when there is no connector or no companion of that name is connected, -1 when the text did not
// reach it (`Error` says why). The add-on hand-off's companion sender.
int32_t SendTextToCompanion(const std::string& Name, const std::u16string& Text, std::string& Error);

// The companions of the main program.
inline const std::vector<std::string> kCompanionNames = {"FLIM_Add_On", "FCS_Add_On", "smFRET_Add_On"};

}  // namespace vsk
