#pragma once
// The help system's feed "MAIN" of a test, as the transient messages reach it (on the GUI
// thread, where the device classes show them, or on a writer's thread). Read the messages once
// their senders are done.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "foundation/HelpFeed.h"

namespace vsk::test {

class RecordingFeed : public IHelpFeedReceiver {
 public:
  struct Transient {
    THelpMessageType Type;
    int32_t ID;
    std::string Text;
    float Seconds;
  };
  RecordingFeed() { RegisterHelpFeedReceiver(this); }
  ~RecordingFeed() override { UnregisterHelpFeedReceiver(this); }
  std::string Feed() const override { return "MAIN"; }
  void SetStatus(TStatus) override {}
  void SetHasWarnings(bool) override {}
  void SetStatusMessage(const std::string&) override {}
  void PassTransientMessage(THelpMessageType type, int32_t id, const std::string& text, float seconds,
                            std::span<const int32_t>) override {
    std::lock_guard lock(FLock);
    Messages.push_back({type, id, text, seconds});
  }
  std::vector<Transient> Messages;

 private:
  std::mutex FLock;
};

}  // namespace vsk::test
