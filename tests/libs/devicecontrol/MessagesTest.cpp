// Host messages through the exports: posting order, the life of a popped record until its
// reply, and the bound of the queue.

#include <cstring>

#include "tests/libs/devicecontrol/DvdcHost.h"

namespace dvdctest {
namespace {

// Each test starts with the library initialised on a fresh database of one device, Stage, which
// has an Int and a String field.
class MessagesTest : public DvdcTest {
 protected:
  void SetUp() override {
    DvdcTest::SetUp();
    InitAndWait(Write("dev.db", Database("<Device Name=\"Stage\" DeviceType=\"TDeviceEntry\"><Fields>"
                                         "<Field Name=\"PosX\" type=\"Int\" ftype=\"Main\" Value=\"0\"/>"
                                         "<Field Name=\"Label\" type=\"String\" ftype=\"Main\" Value=\"\"/>"
                                         "</Fields></Device>")));
  }
  // Returns the request id so that a test can match the record to its write. The id stays 0 if the
  // call does not set it.
  int32_t WriteInt(int32_t value) {
    int32_t id = 0;
    EXPECT_EQ(Host.SetValueAsInt("Stage", "PosX", -1, value, 0, &id), 0);
    return id;
  }
};

TEST_F(MessagesTest, AnEmptyQueueAnswersNothing) {
  int32_t count = -1;
  EXPECT_EQ(Host.PeekMessages(&count), 0);
  EXPECT_EQ(count, 0);
  // A non-null start value proves that PopMessage itself writes the null; a pointer left untouched
  // would fail the check.
  PDVDCMessage m = reinterpret_cast<PDVDCMessage>(1);
  EXPECT_EQ(Host.PopMessage(&m), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(Host.PeekMessages(nullptr), -6);
  EXPECT_EQ(Host.PopMessage(nullptr), -6);
}

TEST_F(MessagesTest, RecordsComeOutInOrderAndLiveUntilTheirReply) {
  // Elements of a braced list are evaluated from left to right, so ids[0] belongs to the write of
  // 1 and ids[2] to the write of 3.
  const int32_t ids[] = {WriteInt(1), WriteInt(2), WriteInt(3)};
  int32_t count = 0;
  PDVDCMessage popped[3];
  for (int i = 0; i < 3; ++i) {
    Host.PeekMessages(&count);
    EXPECT_EQ(count, 3 - i);
    ASSERT_EQ(Host.PopMessage(&popped[i]), 0);
    ASSERT_NE(popped[i], nullptr);
  }
  Host.PeekMessages(&count);
  EXPECT_EQ(count, 0);
  // PopAll then finds just this one record, since the three popped before are out of the queue
  // though not yet replied to.
  WriteInt(4);  // further posts and pops leave the fetched records alone
  EXPECT_EQ(PopAll().size(), 1u);
  for (int i = 0; i < 3; ++i) {
    const TDVDCMessage& m = *popped[i];
    EXPECT_EQ(m.MsgType, mtFieldChange);
    EXPECT_EQ(int32_t{m.RequestID}, ids[i]);
    EXPECT_EQ(int32_t{m.Code}, 0);
    EXPECT_STREQ(m.Device, "Stage");
    EXPECT_STREQ(m.Field, "PosX");
    EXPECT_EQ(int32_t{m.ArrayIndex}, -1);
    EXPECT_EQ(m.VType, vtInt);
    ASSERT_EQ(int32_t{m.VSize}, 4);
    int32_t v;
    // Value is untyped memory; copying its four bytes reads the integer without assuming any
    // alignment.
    std::memcpy(&v, m.Value, 4);
    EXPECT_EQ(v, i + 1);
  }
  // The replies come after the last look at the contents, because a record may be read only until
  // its reply. From here on popped[0] serves as a bare address.
  for (PDVDCMessage m : popped) EXPECT_EQ(Host.ReplyMessage(m), 0);
  // A second reply, a null record and a foreign pointer change nothing.
  TDVDCMessage foreign{};
  EXPECT_EQ(Host.ReplyMessage(popped[0]), 0);
  EXPECT_EQ(Host.ReplyMessage(nullptr), 0);
  EXPECT_EQ(Host.ReplyMessage(&foreign), 0);
  // The line carries the value and the id of the first write, which ties the log entry to that one
  // record.
  EXPECT_TRUE(HasHeldLine("0;DVDCM;Message: \"Field Change\" Stage.PosX Value: \"1\" RequestID: " +
                          std::to_string(ids[0])));
}

TEST_F(MessagesTest, TextValuesCountTheirZeroByte) {
  int32_t id = 0;
  // The length passed in counts the zero byte too: five characters and the terminator make 6, the
  // same number the record reports as VSize.
  ASSERT_EQ(Host.SetValueAsString("Stage", "Label", -1, "abcde", 6, 0, &id), 0);
  const auto messages = PopAll();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].VType, vtString);
  EXPECT_EQ(messages[0].VSize, 6);
  EXPECT_EQ(messages[0].Value, "abcde");
  EXPECT_EQ(messages[0].RequestID, id);
}

TEST_F(MessagesTest, AFullQueueDropsItsOldestRecordsWithAWarning) {
  // Warnings must stay enabled, because the last check looks for the warning about the dropped
  // message.
  Host.ConfigureLog(lsWarning, 0, nullptr);  // keeps the run quick: no line per write
  // One more than the 100000 records the queue holds, so exactly one record has to go. A different
  // bound in the library needs this number, the expected count and the log text changed together.
  constexpr int Writes = 100001;
  for (int i = 0; i < Writes; ++i) WriteInt(i % 10);
  int32_t count = 0;
  Host.PeekMessages(&count);
  EXPECT_EQ(count, 100000);
  PDVDCMessage m = nullptr;
  ASSERT_EQ(Host.PopMessage(&m), 0);
  ASSERT_NE(m, nullptr);
  // Ids count up from 1 after the start, so with the record of id 1 dropped the oldest one left
  // has id 2.
  EXPECT_EQ(int32_t{m->RequestID}, 2) << "the record of the first write was dropped";
  Host.ReplyMessage(m);
  EXPECT_TRUE(
      HasHeldLine("-1;DVDCM;Message queue full (100000 messages waiting): dropped the oldest message, "
                  "1 dropped so far"));
}

}  // namespace
}  // namespace dvdctest
