// Transactions whose writes stay pending until the back-end answers, possibly on other threads.

#include <atomic>
#include <thread>

#include "libs/devicecontrol/Transaction.h"
#include "tests/libs/devicecontrol/ModelFixture.h"

namespace dvdctest {
namespace {

// One field for each value type that the tests write: a float to Power, a bool to Enable and an
// int to Mode.
constexpr char PendingElement[] =
    "<Device Name=\"Laser\"><Fields>"
    "<Field Name=\"Power\" ParamID=\"1\" type=\"Float\" ftype=\"Main\" Value=\"0\"/>"
    "<Field Name=\"Enable\" ParamID=\"2\" type=\"Bool\" ftype=\"Main\" Value=\"False\"/>"
    "<Field Name=\"Mode\" ParamID=\"3\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
    "</Fields></Device>";

// The device keeps every write pending until ConfirmOldest answers it, one at a time and oldest
// first, so a test can look at the state between two answers.
class TransactionModelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    Laser = &AddDevice<TPendingDevice>(PendingElement);
  }
  // Returns a transaction that is filled but not started. Power is added before Enable, and the
  // tests rely on this order when they confirm the oldest write.
  uint64_t Filled(bool lock) {
    dvdc::TTransactionList& t = dvdc::Lib().Transactions;
    const uint64_t h = t.NewTransaction(lock);
    EXPECT_EQ(t.AddTransactionValue(h, *Laser->GetFieldByName("Power"), -1, 2.5f), 0);
    EXPECT_EQ(t.AddTransactionValue(h, *Laser->GetFieldByName("Enable"), -1, true), 0);
    return h;
  }
  // Refers to the device that AddDevice returned by reference; the fixture does not delete it.
  TPendingDevice* Laser = nullptr;
};

TEST_F(TransactionModelTest, ARunningTransactionEndsWithItsLastAnswer) {
  const uint64_t h = Filled(false);
  int32_t id = 0;
  ASSERT_EQ(dvdc::Lib().Transactions.StartTransactionByHandle(h, id), 0);
  ASSERT_GT(id, 0);
  EXPECT_EQ(Laser->PendingCount(), 2u);
  EXPECT_EQ(Status(id), rsRunning);
  int32_t again = 0;
  // Once started, a transaction takes neither a second start nor another write; both give -14 even
  // while its answers are outstanding.
  EXPECT_EQ(dvdc::Lib().Transactions.StartTransactionByHandle(h, again), -14);
  EXPECT_EQ(dvdc::Lib().Transactions.AddTransactionValue(h, *Laser->GetFieldByName("Mode"), -1, 1), -14);

  ASSERT_TRUE(Laser->ConfirmOldest());
  auto messages = PopAll();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Field, "Power");
  EXPECT_EQ(Status(id), rsRunning);

  ASSERT_TRUE(Laser->ConfirmOldest());
  messages = PopAll();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Field, "Enable") << "the last change comes before the end";
  EXPECT_EQ(messages[1].Type, mtTransactionFinished);
  EXPECT_EQ(messages[1].RequestID, id);
  EXPECT_EQ(Status(id), rsDone);
}

TEST_F(TransactionModelTest, DestroyingARunningTransactionPostsNoEnd) {
  const uint64_t h = Filled(true);
  int32_t id = 0;
  ASSERT_EQ(dvdc::Lib().Transactions.StartTransactionByHandle(h, id), 0);
  EXPECT_TRUE(Laser->GetFieldByName("Power")->IsLocked());
  ASSERT_TRUE(dvdc::Lib().Transactions.FreeTransaction(h));
  // The request counts as done although both writes are still unanswered: a status other than
  // running does not prove that the device has finished.
  EXPECT_EQ(Status(id), rsDone);
  EXPECT_FALSE(Laser->GetFieldByName("Power")->IsLocked());
  // The writes still end; nothing belongs to a transaction any more.
  while (Laser->ConfirmOldest()) {
  }
  for (const auto& m : PopAll()) EXPECT_NE(m.Type, mtTransactionFinished);
}

TEST_F(TransactionModelTest, AFailedStartLeavesEarlierWritesRunningAndCanBeRepeated) {
  dvdc::TTransactionList& t = dvdc::Lib().Transactions;
  dvdc::TFieldEntry& mode = *Laser->GetFieldByName("Mode");
  const uint64_t h = Filled(false);
  ASSERT_EQ(t.AddTransactionValue(h, mode, -1, 3), 0);
  // Locking the field by hand makes the third write fail, after Power and Enable have already gone
  // to the device. This is why two writes are pending below.
  mode.Lock();  // held by another transaction
  int32_t id = 0;
  EXPECT_EQ(t.StartTransactionByHandle(h, id), -10);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Laser->PendingCount(), 2u) << "the writes executed before keep running";
  while (Laser->ConfirmOldest()) {
  }
  // Besides checking that no end was posted, this empties the message queue; the count of four
  // further down depends on it.
  for (const auto& m : PopAll()) EXPECT_NE(m.Type, mtTransactionFinished);

  mode.Unlock();
  ASSERT_EQ(t.StartTransactionByHandle(h, id), 0);
  // The repeated start sends all three writes again, not just the one that failed. Their three
  // change messages and the end make four.
  EXPECT_EQ(Laser->PendingCount(), 3u);
  while (Laser->ConfirmOldest()) {
  }
  const auto messages = PopAll();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.back().Type, mtTransactionFinished);
  EXPECT_EQ(messages.back().RequestID, id);
}

TEST_F(TransactionModelTest, AnswersOnAnotherThreadEndEveryTransactionOnce) {
  // The back-end answers on a thread of its own while host threads start transactions.
  std::atomic<bool> stop{false};
  std::thread backEnd([&] {
    while (!stop)
      if (Laser->WaitForWrite(stop)) Laser->ConfirmOldest();
    // Answers what was still pending when the flag was raised, so no write is left behind.
    while (Laser->ConfirmOldest()) {
    }
  });
  constexpr int Hosts = 4, PerHost = 150;
  std::vector<std::thread> hosts;
  // Sized before the threads start, so the vector never reallocates under them. Each host writes
  // only its own slots: host 2 puts its transaction 5 at 2 * 150 + 5 = 305.
  std::vector<int32_t> ids(Hosts * PerHost, -1);
  for (int k = 0; k < Hosts; ++k)
    hosts.emplace_back([&, k] {
      dvdc::TTransactionList& t = dvdc::Lib().Transactions;
      for (int i = 0; i < PerHost; ++i) {
        const uint64_t h = t.NewTransaction(false);
        t.AddTransactionValue(h, *Laser->GetFieldByName("Mode"), -1, i);
        t.AddTransactionValue(h, *Laser->GetFieldByName("Power"), -1, 1.0f);
        t.AddTransactionValue(h, *Laser->GetFieldByName("Enable"), -1, true);
        EXPECT_EQ(t.StartTransactionByHandle(h, ids[k * PerHost + i]), 0);
      }
    });
  for (auto& h : hosts) h.join();
  // Every transaction ends once its three answers are in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::vector<Message> messages;
  size_t finished = 0;
  while (finished < ids.size() && std::chrono::steady_clock::now() < deadline) {
    for (const auto& m : PopAll()) finished += m.Type == mtTransactionFinished;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The flag must be raised before the join, or the back-end's loop would not end.
  stop = true;
  backEnd.join();
  // Collects ends posted since the last poll. A transaction announced twice can push the count
  // above the expected 600, so the comparison catches surplus ends as well as lost ones.
  for (const auto& m : PopAll()) finished += m.Type == mtTransactionFinished;
  EXPECT_EQ(finished, ids.size());
  for (int32_t id : ids) EXPECT_EQ(Status(id), rsDone);
}

}  // namespace
}  // namespace dvdctest
