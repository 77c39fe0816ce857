#include "foundation/HelpFeed.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vsk {
namespace {

struct TFeedList {
  std::mutex Lock;
  std::vector<IHelpFeedReceiver*> Receivers;
  std::mutex LogLock;
  std::function<void(const std::string&)> OnLogMessage;
};

TFeedList& Feeds() {
  static TFeedList* list = new TFeedList;  // senders may still run while statics are destroyed
  return *list;
}

template <class Fn>
void ForFeed(std::string_view feed, Fn&& fn) {
  TFeedList& f = Feeds();
  std::lock_guard lock(f.Lock);
  for (IHelpFeedReceiver* r : f.Receivers)
    if (r->Feed() == feed) fn(*r);
}

}  // namespace

void RegisterHelpFeedReceiver(IHelpFeedReceiver* receiver) {
  if (!receiver) return;
  TFeedList& f = Feeds();
  std::lock_guard lock(f.Lock);
  if (std::find(f.Receivers.begin(), f.Receivers.end(), receiver) == f.Receivers.end())
    f.Receivers.push_back(receiver);
}

void UnregisterHelpFeedReceiver(IHelpFeedReceiver* receiver) {
  TFeedList& f = Feeds();
  std::lock_guard lock(f.Lock);
  std::erase(f.Receivers, receiver);
}

void HelpSendStatus(TStatus status, std::string_view feed) {
  ForFeed(feed, [&](IHelpFeedReceiver& r) { r.SetStatus(status); });
}

void HelpSendHasWarnings(bool hasWarnings, std::string_view feed) {
  ForFeed(feed, [&](IHelpFeedReceiver& r) { r.SetHasWarnings(hasWarnings); });
}

void HelpSendStatusMessage(std::string_view text, std::string_view feed) {
  const std::string message(text);
  ForFeed(feed, [&](IHelpFeedReceiver& r) { r.SetStatusMessage(message); });
}

void HelpPassTransientMessage(THelpMessageType type, int32_t id, std::string_view text, float displaySeconds,
                              std::string_view feed, std::span<const int32_t> clearIDs) {
  const std::string message(text);
  ForFeed(feed, [&](IHelpFeedReceiver& r) { r.PassTransientMessage(type, id, message, displaySeconds, clearIDs); });
}

void SetHelpLogMessageHandler(std::function<void(const std::string&)> handler) {
  TFeedList& f = Feeds();
  std::lock_guard lock(f.LogLock);
  f.OnLogMessage = std::move(handler);
}

void HelpLogMessage(const std::string& text) {
  TFeedList& f = Feeds();
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(f.LogLock);
    handler = f.OnLogMessage;
  }
  if (handler) handler(text);
}

}  // namespace vsk
