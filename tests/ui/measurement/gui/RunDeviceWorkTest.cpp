// The measurement frames' way to the run worker: a call the worker queues for the GUI thread
// runs there after what the worker did before it, and sees all of it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/WaitUntil.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {
namespace {

// The outcome is plain memory the worker fills and the GUI thread reads in the queued call,
// with no lock between them: the queue alone orders the two.
TEST(RunDeviceWork, ACallQueuedOnTheWorkerSeesOnTheGuiThreadWhatTheWorkerDidBeforeIt) {
  struct TOutcome {
    std::string Text;
    std::vector<int> Values;
  };
  auto outcome = std::make_unique<TOutcome>();
  std::string seen;
  std::thread::id ranOn;
  bool arrived = false;
  PostDeviceWork("outcome", [&] {
    outcome->Text = "prepared";
    outcome->Values = {1, 2, 3};
    QueueOnGuiThread([&] {
      seen = outcome->Text + " " + std::to_string(outcome->Values.size());
      ranOn = std::this_thread::get_id();
      arrived = true;
    });
  });
  // Busy with its events, as the frames' waits keep it, rather than asleep: a wake-up through
  // the event loop's file would order the two threads by itself.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        QCoreApplication::processEvents();
        return arrived;
      },
      std::chrono::minutes(10), std::chrono::microseconds(0)))
      << "the outcome never reached the GUI thread";
  EXPECT_EQ(seen, "prepared 3");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// A wait on the worker's job sees what the job did, and ends on a job that throws.
TEST(RunDeviceWork, AWaitOnAJobSeesItsOutcomeAndEndsOnAThrow) {
  std::vector<int> outcome;
  WaitForDeviceWork("outcome", [&] { outcome = {4, 5}; });
  EXPECT_EQ(outcome, (std::vector<int>{4, 5}));
  bool ran = false;
  WaitForDeviceWork("throws", [&] {
    ran = true;
    throw std::runtime_error("the device is gone");
  });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vsk
