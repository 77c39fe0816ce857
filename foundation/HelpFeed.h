#pragma once
// The feeds of the help frames: any part of the program, on any thread, sends status lights,
// the warning marker, status texts and transient messages to a feed by name, and every help
// frame of that feed takes them. The frames live in the windows' layer and register here as
// receivers; a feed without frames drops what is sent to it.
//
// The list of receivers is guarded by one lock that senders hold while they call into the
// receivers and that a receiver takes to leave the list, so a receiver is never entered after it
// has unregistered. Lock order: this list lock first, then a receiver's own lock.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vsk {

enum THelpMessageType : uint8_t { hmtNone, hmtWarning, hmtError };
// Value n (1 to 3) lights the n-th light: red, yellow, green.
enum TStatus : uint8_t { slNone, slRed, slYellow, slGreen };

// A help frame as the feed sees it. Every method may be called from any thread.
class IHelpFeedReceiver {
 public:
  virtual ~IHelpFeedReceiver() = default;
  virtual std::string Feed() const = 0;
  virtual void SetStatus(TStatus status) = 0;
  virtual void SetHasWarnings(bool hasWarnings) = 0;
  virtual void SetStatusMessage(const std::string& text) = 0;
  virtual void PassTransientMessage(THelpMessageType type, int32_t id, const std::string& text,
                                    float displaySeconds, std::span<const int32_t> clearIDs) = 0;
};

// A receiver joins when it is created and leaves before it is destroyed; leaving waits for
// senders that are inside it.
void RegisterHelpFeedReceiver(IHelpFeedReceiver* receiver);
void UnregisterHelpFeedReceiver(IHelpFeedReceiver* receiver);

// Each reaches every registered receiver whose feed equals `feed` exactly (case-sensitively),
// in registration order.
void HelpSendStatus(TStatus status, std::string_view feed);
void HelpSendHasWarnings(bool hasWarnings, std::string_view feed);
void HelpSendStatusMessage(std::string_view text, std::string_view feed);
void HelpPassTransientMessage(THelpMessageType type, int32_t id, std::string_view text, float displaySeconds,
                              std::string_view feed, std::span<const int32_t> clearIDs = {});

// Texts of the help system that belong in the program's help log (the main window sets it).
void SetHelpLogMessageHandler(std::function<void(const std::string&)> handler);
void HelpLogMessage(const std::string& text);

}  // namespace vsk
