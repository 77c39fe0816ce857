// The feeds: exact names, every receiver of a feed, and senders on many threads while receivers
// come and go (run it under the sanitizer builds).

#include "foundation/HelpFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "help/TransientMessages.h"

namespace vsk {
namespace {

// A receiver shaped like the help frame: its own lock around its feed and its messages.
class TTestReceiver : public IHelpFeedReceiver {
 public:
  // Registering comes last, when all members are initialised, because a sender on another thread
  // can call in from that moment on.
  explicit TTestReceiver(std::string feed) : FFeed(std::move(feed)) { RegisterHelpFeedReceiver(this); }
  ~TTestReceiver() override {
    // Unregistering has to come before Alive is cleared and the members are destroyed. A sender
    // that still got in afterwards would fail the checks on Alive.
    UnregisterHelpFeedReceiver(this);
    Alive = false;
  }
  std::string Feed() const override {
    EXPECT_TRUE(Alive);
    std::lock_guard lock(Lock);
    return FFeed;
  }
  // Status and warnings are atomics and need no lock, unlike the text and the message store.
  void SetStatus(TStatus s) override { Status = s; }
  void SetHasWarnings(bool w) override { Warnings = w; }
  void SetStatusMessage(const std::string& t) override {
    std::lock_guard lock(Lock);
    Text = t;
  }
  void PassTransientMessage(THelpMessageType type, int32_t id, const std::string& text, float seconds,
                            std::span<const int32_t> clear) override {
    EXPECT_TRUE(Alive);
    std::lock_guard lock(Lock);
    // The store is changed and counted under the receiver's lock, since several senders can pass
    // messages at once.
    Store.Pass(type, id, text, seconds, clear);
  }
  size_t Count() const {
    std::lock_guard lock(Lock);
    return Store.Count();
  }

  std::atomic<bool> Alive{true};
  std::atomic<int> Status{slNone};
  std::atomic<bool> Warnings{false};
  mutable std::mutex Lock;
  std::string Text;
  TTransientMessageStore Store;

 private:
  std::string FFeed;
};

TEST(HelpFeed, ReachesEveryReceiverOfExactlyThatFeed) {
  // The two receivers of "MAIN" must both be reached, and "main" must not be, because feed names
  // are compared with their case.
  TTestReceiver main1("MAIN"), main2("MAIN"), lower("main"), fcs("FCS");
  HelpSendStatus(slGreen, "MAIN");
  HelpSendHasWarnings(true, "MAIN");
  HelpSendStatusMessage("All OK", "MAIN");
  HelpPassTransientMessage(hmtWarning, 3000, "Too many photons", 5, "MAIN");
  // A feed without receivers is no error, and the message reaches none of the four.
  HelpPassTransientMessage(hmtNone, 1, "nobody listens", 5, "Nowhere");
  for (TTestReceiver* r : {&main1, &main2}) {
    EXPECT_EQ(r->Status, slGreen);
    EXPECT_TRUE(r->Warnings);
    EXPECT_EQ(r->Text, "All OK");
    EXPECT_EQ(r->Count(), 1u);
  }
  for (TTestReceiver* r : {&lower, &fcs}) {
    EXPECT_EQ(r->Status, slNone);
    EXPECT_EQ(r->Count(), 0u);
  }
}

TEST(HelpFeed, SendersOnEightThreadsWhileReceiversComeAndGo) {
  TTestReceiver stays("MAIN");
  std::atomic<bool> done{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; ++t)
    senders.emplace_back([t, &done] {
      for (int i = 0; i < 2000 && !done; ++i) {
        // Asks for the previous number of this thread to be cleared. For i = 7 on thread 2 the
        // message is 2007 and the cleared one 2006.
        const int32_t clear[] = {t * 1000 + i - 1};
        HelpPassTransientMessage(hmtNone, t * 1000 + i % 50, "m", 5, "MAIN", clear);
        HelpSendStatusMessage("s", "MAIN");
      }
    });
  for (int round = 0; round < 200; ++round) {
    // Registers and is destroyed again in every round, so receivers leave the list while senders
    // are going through it.
    auto comes = std::make_unique<TTestReceiver>("MAIN");
    std::this_thread::yield();
  }  // each is freed while senders run
  // All senders have ended before the messages are counted.
  for (auto& s : senders) s.join();
  done = true;
  EXPECT_GT(stays.Count(), 0u);
  // Each thread uses only 50 different ids, t * 1000 to t * 1000 + 49, so the 8 threads can leave
  // at most 400 messages if a repeated id replaces the earlier message.
  EXPECT_LE(stays.Count(), 8u * 50u);
}

}  // namespace
}  // namespace vsk
