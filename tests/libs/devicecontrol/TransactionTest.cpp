// Requests and transactions through the exports, with devices that confirm every write at
// once: ids, end messages, field locks and the refusals of each step.

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

class TransactionTest : public DvdcTest {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    // The value of Size bounds the index of Names: 3 allows the indices 0 to 3. Serial is there to
    // be refused as read-only, and Pos starts at 1 so that a test can tell an unwritten field from
    // a written one.
    InitAndWait(
        Write("dev.db", Database("<Device Name=\"Wheel\" DeviceType=\"TDeviceEntry\"><Fields>"
                                 "<Field Name=\"Pos\" type=\"Int\" ftype=\"Main\" Value=\"1\"/>"
                                 "<Field Name=\"Speed\" type=\"Float\" ftype=\"Main\" Value=\"1.5\"/>"
                                 "<Field Name=\"Size\" type=\"Int\" ftype=\"Hidden\" Value=\"3\" "
                                 "MinValue=\"0\" MaxValue=\"3\"/>"
                                 "<Field Name=\"Names\" type=\"String\" ftype=\"Main\" ArrayIndex=\"Size\"/>"
                                 "<Field Name=\"Serial\" type=\"String\" ftype=\"Main\" Value=\"S1\" "
                                 "ReadOnly=\"True\"/>"
                                 "</Fields></Device>")));
  }
  // The handle must not be 0, because the write calls take 0 to mean a direct write outside any
  // transaction.
  uint64_t Create(bool lock) {
    uint64_t t = 0;
    EXPECT_EQ(Host.CreateTransaction(&t, lock ? -1 : 0), 0);
    EXPECT_NE(t, 0u);
    return t;
  }
  TRequestStatus Status(int32_t id) {
    // Starts as running, so a call that leaves the variable untouched cannot pass for a finished
    // request.
    TRequestStatus s = rsRunning;
    EXPECT_EQ(Host.GetRequestStatus(id, &s), 0);
    return s;
  }
  int32_t Pos() {
    int32_t v = 0;
    EXPECT_EQ(Host.GetValueAsInt("Wheel", "Pos", -1, &v), 0);
    return v;
  }
};

TEST_F(TransactionTest, DirectWritesDrawIdsThatFinishAtOnce) {
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 4, 0, &id), 0);
  // The exact ids hold only because nothing in this test drew one before: the first direct write
  // gets 1, the next 2.
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Status(id), rsDone);
  ASSERT_EQ(Host.SetValueAsFloat("Wheel", "Speed", -1, 2.5f, 0, &id), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Status(123456), rsDone) << "an id never issued is not pending";
  EXPECT_EQ(Host.GetRequestStatus(1, nullptr), -6);
  EXPECT_EQ(Pos(), 4);
}

TEST_F(TransactionTest, RequestStatusNeedsTheStartUp) {
  // The library is opened again without the InitAndWait of SetUp, so the status call meets it
  // before its start-up.
  Reopen();
  TRequestStatus s = rsRunning;
  EXPECT_EQ(Host.GetRequestStatus(1, &s), -1);
}

TEST_F(TransactionTest, AnEmptyTransactionIsSpentByItsStart) {
  const uint64_t t = Create(false);
  int32_t id = 0;
  ASSERT_EQ(Host.StartTransaction(t, &id), 0);
  // The start succeeds, yet there is no request to follow: the id is -1 and no end message comes.
  // A host that waits for an end must check the id first.
  EXPECT_EQ(id, -1);
  EXPECT_TRUE(PopAll().empty());
  // The answer is -14 and not -13: the spent handle is still known and has to be destroyed by the
  // host.
  EXPECT_EQ(Host.StartTransaction(t, &id), -14);
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 2, t, &id), -14);
  EXPECT_EQ(Host.DestroyTransaction(t), 0);
}

TEST_F(TransactionTest, WritesFinishingAtOnceEndTheTransactionBeforeItsStartReturns) {
  const uint64_t t = Create(false);
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 2, t, &id), 0);
  EXPECT_EQ(id, -1) << "a write into a transaction gets no id of its own";
  // Replaces the 2 stored above but keeps its place in front of Names, so the start writes Pos = 3
  // first and Names[2] second.
  ASSERT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 3, t, &id), 0);
  // The length 5 counts the terminating zero of the four letters.
  ASSERT_EQ(Host.SetValueAsString("Wheel", "Names", 2, "blue", 5, t, &id), 0);
  EXPECT_EQ(Pos(), 1) << "nothing is written before the start";
  int32_t tid = 0;
  ASSERT_EQ(Host.StartTransaction(t, &tid), 0);
  EXPECT_GT(tid, 0);
  // The end is already reached when the start returns, so a host may find the end message queued
  // before it has looked at the id.
  EXPECT_EQ(Status(tid), rsDone);
  const auto messages = PopAll();
  ASSERT_EQ(messages.size(), 3u) << "the later write of the same field and index replaces the earlier one";
  EXPECT_EQ(messages[0].Field, "Pos");
  EXPECT_EQ(messages[0].Value, "3");
  EXPECT_EQ(messages[1].Field, "Names");
  EXPECT_EQ(messages[1].ArrayIndex, 2);
  // The end message is tied to its transaction by the request id alone; device, field, index and
  // value stay empty.
  const auto& end = messages[2];
  EXPECT_EQ(end.Type, mtTransactionFinished);
  EXPECT_EQ(end.RequestID, tid);
  EXPECT_EQ(end.Code, 0);
  EXPECT_EQ(end.Device, "");
  EXPECT_EQ(end.Field, "");
  EXPECT_EQ(end.ArrayIndex, -1);
  EXPECT_EQ(end.VSize, 0);
  EXPECT_EQ(end.Value, "") << "no value";
  EXPECT_EQ(Pos(), 3);
  EXPECT_EQ(Host.StartTransaction(t, &tid), -14) << "a finished transaction is spent";
  EXPECT_TRUE(HasHeldLine("0;DVDC;Transaction started: "));
}

// A transaction without writes is done at once: the log says so instead of a request -1.
TEST_F(TransactionTest, AnEmptyTransactionIsLoggedAsEmpty) {
  const uint64_t t = Create(false);
  int32_t tid = 0;
  ASSERT_EQ(Host.StartTransaction(t, &tid), 0);
  EXPECT_LT(tid, 0);
  EXPECT_TRUE(HasHeldLine("0;DVDC;Transaction "));
  EXPECT_TRUE(HasHeldLine(" is empty: nothing to start"));
  EXPECT_FALSE(HasHeldLine("with Request ID -1"));
}

TEST_F(TransactionTest, LockedFieldsRefuseDirectWritesUntilTheTransactionIsDestroyed) {
  const uint64_t t = Create(true);
  int32_t id = 0;
  ASSERT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 2, t, &id), 0);
  ASSERT_EQ(Host.StartTransaction(t, &id), 0);
  // The end has been announced here, and still the lock holds: only destroying the transaction
  // releases the field.
  ASSERT_EQ(PopAll().back().Type, mtTransactionFinished);
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 5, 0, &id), -10);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Speed", -1, 5, 0, &id), 0) << "other fields stay free";
  // Adding the locked field to another transaction is not refused; its start is.
  const uint64_t other = Create(false);
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 6, other, &id), 0);
  int32_t otherId = 0;
  EXPECT_EQ(Host.StartTransaction(other, &otherId), -10)
      << "a start whose field is locked elsewhere fails instead of never announcing its end";
  EXPECT_EQ(otherId, -1);
  // Drops the message of the write to Speed, so that the count of three below covers only what
  // follows.
  PopAll();
  ASSERT_EQ(Host.DestroyTransaction(t), 0);
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 5, 0, &id), 0);
  // The failed start left the other transaction startable.
  ASSERT_EQ(Host.StartTransaction(other, &otherId), 0);
  const auto messages = PopAll();
  // The direct write of 5, the transaction's write of 6 and its end. The value 6 was stored while
  // the field was locked and is written only by this second start.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages.back().Type, mtTransactionFinished);
  EXPECT_EQ(messages.back().RequestID, otherId);
  EXPECT_EQ(Pos(), 6);
}

TEST_F(TransactionTest, AddingChecksFieldHandleAndIndex) {
  const uint64_t t = Create(false);
  // A value that no call here returns, so the -1 checked below shows that the refused write did
  // set the id.
  int32_t id = 7;
  EXPECT_EQ(Host.SetValueAsString("Wheel", "Serial", -1, "S2", 3, t, &id), -11);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Host.SetValueAsString("Wheel", "Names", 5, "x", 2, t, &id), -8) << "valid indices are 0 ... 3";
  EXPECT_EQ(Host.SetValueAsString("Wheel", "Names", 3, "x", 2, t, &id), 0);
  // A handle that was not handed out gives -13, whereas a spent one gives -14.
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Pos", -1, 1, t + 8, &id), -13);
  EXPECT_EQ(Host.SetValueAsInt("Wheel", "Nope", -1, 1, t, &id), -3);
}

TEST_F(TransactionTest, UnknownHandlesAreRefused) {
  int32_t id = 0;
  EXPECT_EQ(Host.StartTransaction(12345, &id), -13);
  EXPECT_EQ(Host.DestroyTransaction(12345), -13);
  const uint64_t t = Create(false);
  ASSERT_EQ(Host.DestroyTransaction(t), 0);
  EXPECT_EQ(Host.DestroyTransaction(t), -13);
  EXPECT_EQ(Host.StartTransaction(t, &id), -13);
  // The handle is already destroyed here, yet the result is -6 and not -13: the missing output
  // pointer is reported ahead of the unknown handle.
  EXPECT_EQ(Host.StartTransaction(t, nullptr), -6);
  EXPECT_EQ(Host.CreateTransaction(nullptr, 0), -6);
  // The log writes the handle as 16 hexadecimal digits: 12345 is 3039 in hexadecimal.
  EXPECT_TRUE(
      HasHeldLine("-2;DVDC;DVDC_DestroyTransaction() got a unknown handle to destroy: $0000000000003039"));
}

}  // namespace
}  // namespace dvdctest
