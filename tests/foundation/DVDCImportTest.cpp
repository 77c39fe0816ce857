/*
 * Exercises the wrappers around the device control library in two states, unbound and bound to a
 * fake library. Unbound, the wrappers answer DVDC_NOT_LOADED, apart from the error text, which is
 * supplied locally. Bound, a call goes through to the fake, whose State() records the calls and
 * arguments and supplies the values to return. LoadLib or the fake's Load binds and CloseLib
 * unbinds; the binding is shared by the process, so a test that expects the unbound state depends
 * on no library being left bound.
 */
#include "foundation/DVDCImport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "tests/foundation/FakeLibrary.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::FakeLibrary;

// Calls every wrapper once and checks that it answers "not loaded" without touching the library.
void ExpectEveryWrapperNotLoaded() {
  // Start values that no wrapper would produce here, so that a later comparison shows whether an
  // out-value was written.
  std::string text = "old";
  int32_t i = 42, request = 42, count = 42;
  float f = 4.2f;
  uint64_t handle = 42;
  TInitStatus init = isRunning;
  TRequestStatus rs = rsRunning;
  PDeviceDescriptor dd = nullptr;
  PFieldDescriptor fd = nullptr;
  // Any non-null address will do; it is not dereferenced, and DVDC_PopMessage has to replace it
  // with null.
  PDVDCMessage msg = reinterpret_cast<PDVDCMessage>(&i);
  // The lambdas capture by reference, so all calls share the variables above and a single check
  // after the loop covers them.
  const std::pair<const char*, std::function<int32_t()>> calls[] = {
      {"InitDevices", [&] { return DVDC_InitDevices(0, "DVDevice.db"); }},
      {"GetInitalizationStatus", [&] { return DVDC_GetInitalizationStatus(init, i); }},
      {"GetDeviceDescription", [&] { return DVDC_GetDeviceDescription(0, dd); }},
      {"GetDeviceXMLDescription", [&] { return DVDC_GetDeviceXMLDescription(0, text); }},
      {"GetFieldDescription", [&] { return DVDC_GetFieldDescription(0, 0, fd); }},
      {"GetFieldXMLDescription", [&] { return DVDC_GetFieldXMLDescription(0, 0, text); }},
      {"GetDeviceMessage", [&] { return DVDC_GetDeviceMessage(-1, text); }},
      {"GetValueAsInt", [&] { return DVDC_GetValueAsInt("System", "Serial", -1, i); }},
      {"GetValueAsFloat", [&] { return DVDC_GetValueAsFloat("System", "Power", -1, f); }},
      {"GetValueAsBool", [&] { return DVDC_GetValueAsBool("System", "On", -1, i); }},
      {"GetValueAsString", [&] { return DVDC_GetValueAsString("System", "Serial", -1, text); }},
      {"SetValueAsInt", [&] { return DVDC_SetValueAsInt("System", "A", -1, 1, 0, request); }},
      {"SetValueAsFloat", [&] { return DVDC_SetValueAsFloat("System", "A", -1, 1, 0, request); }},
      {"SetValueAsBool", [&] { return DVDC_SetValueAsBool("System", "A", -1, 1, 0, request); }},
      {"SetValueAsString", [&] { return DVDC_SetValueAsString("System", "A", -1, "x", 0, request); }},
      {"GetRequestStatus", [&] { return DVDC_GetRequestStatus(1, rs); }},
      {"ReplyMessage", [&] { return DVDC_ReplyMessage(nullptr); }},
      {"CreateTransaction", [&] { return DVDC_CreateTransaction(handle, false); }},
      {"DestroyTransaction", [&] { return DVDC_DestroyTransaction(1); }},
      {"StartTransaction", [&] { return DVDC_StartTransaction(1, request); }},
      {"InitDevice", [&] { return DVDC_InitDevice(0); }},
      {"RegisterLogSource", [&] { return DVDC_RegisterLogSource("GUI", "GUI", handle); }},
      {"ConfigureLog", [&] { return DVDC_ConfigureLog(lsDebug, 2, "x.dvlog"); }},
      {"LogMessage", [&] { return DVDC_LogMessage(1, lsError, "line"); }},
  };
  for (const auto& [name, call] : calls) {
    text = "old";
    EXPECT_EQ(call(), DVDC_NOT_LOADED) << name;
    // Picks the wrappers that return a text by name: the XML descriptions, the device message and
    // the string value. A new wrapper with a text result has to match this condition too.
    const bool textResult = std::string_view(name).find("XML") != std::string_view::npos ||
                            std::string_view(name) == "GetDeviceMessage" ||
                            std::string_view(name) == "GetValueAsString";
    EXPECT_EQ(text, textResult ? "" : "old") << name;  // text results are left empty
  }
  EXPECT_EQ(i, 42);  // other out-values untouched
  EXPECT_EQ(f, 4.2f);
  EXPECT_EQ(request, 42);
  EXPECT_EQ(handle, 42u);
  EXPECT_EQ(init, isRunning);
  EXPECT_EQ(rs, rsRunning);
  // These two differ from the wrappers in the table: they reset their out-value even when nothing
  // is bound.
  EXPECT_EQ(DVDC_PeekMessages(count), DVDC_NOT_LOADED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(DVDC_PopMessage(msg), DVDC_NOT_LOADED);
  EXPECT_EQ(msg, nullptr);
  // The return value is 0 here, not DVDC_NOT_LOADED, and the text is the same for any code, even
  // 0, since there is no library to ask.
  for (int32_t code : {DVDC_NOT_LOADED, -3, 0}) {
    EXPECT_EQ(DVDC_GetErrorText(code, text), 0);
    EXPECT_EQ(text, "DVDeviceControl.so not loaded");
  }
}

TEST(DVDCBinding, WithoutALibraryEveryWrapperAnswersNotLoaded) {
  test::TempFolder empty;
  EXPECT_FALSE(LoadLib(empty.Path()));
  EXPECT_FALSE(DVDCLoaded());
  ExpectEveryWrapperNotLoaded();
  CloseLib();  // harmless when nothing is bound
}

TEST(DVDCBinding, OnlyTheNamedFolderIsSearched) {
  FakeLibrary fake("accepted");
  // Neither a relative folder nor the working folder finds the library.
  test::TempFolder empty;
  // The working folder belongs to the whole process, so it is put back before the remaining
  // checks.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(fake.Folder());
  EXPECT_FALSE(LoadLib(empty.Path()));
  EXPECT_FALSE(LoadLib("."));
  EXPECT_FALSE(LoadLib(""));
  std::filesystem::current_path(cwd);
  // The program's own folder holds no library in the test build.
  EXPECT_FALSE(LoadLib());
  // A bind attempt asks the library for its version, even when it is then refused, so zero calls
  // show that none of the loads above reached the fake.
  EXPECT_EQ(fake.State().CallsOf("DVDC_GetLibraryVersion"), 0);
}

// Only the accepted variant binds. The others are turned down after exactly one version call and
// must leave the wrappers as if no library had been found.
TEST(DVDCBinding, VersionAndEntryPointsDecide) {
  struct Case {
    const char* variant;
    bool bound;
  } cases[] = {{"accepted", true}, {"minor", false}, {"major", false}, {"nologread", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    FakeLibrary fake(c.variant);
    EXPECT_EQ(fake.Load(), c.bound);
    EXPECT_EQ(DVDCLoaded(), c.bound);
    EXPECT_EQ(fake.State().CallsOf("DVDC_GetLibraryVersion"), 1);
    int32_t value = 0;
    // On refusal the value keeps its initial 0; the 7 comes from the fake.
    EXPECT_EQ(DVDC_GetValueAsInt("System", "Serial", -1, value), c.bound ? 0 : DVDC_NOT_LOADED);
    EXPECT_EQ(value, c.bound ? 7 : 0);
    if (!c.bound) {
      ExpectEveryWrapperNotLoaded();
      EXPECT_EQ(fake.State().Calls.size(), 1u);  // nothing but the version was called
    }
    CloseLib();
    // The library's finish function belongs to a successful bind, so closing after a refusal must
    // not call it.
    EXPECT_EQ(fake.State().CallsOf("DVDC_FinishLibrary"), c.bound ? 1 : 0);
    EXPECT_FALSE(DVDCLoaded());
  }
}

// Binds the accepted fake before each test. A failed assertion in SetUp makes GoogleTest skip the
// test body, so the bodies can rely on a bound library.
class BoundTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FFake.Load()); }
  test::FakeDVDCState& State() { return FFake.State(); }
  FakeLibrary FFake{"accepted"};
};

TEST_F(BoundTest, StringValuesGrowTheirBufferOnce) {
  struct Case {
    size_t size;
    int calls;
  } cases[] = {{0, 1}, {4095, 1}, {4096, 2}, {5000, 2}};
  // The first buffer holds 4096 bytes including the terminating zero: 4095 characters fit in one
  // call, while 4096 need a second call with a larger buffer.
  for (const Case& c : cases) {
    State().Calls.clear();
    State().StringValue = std::string(c.size, 'x');
    std::string text;
    EXPECT_EQ(DVDC_GetValueAsString("Laser", "Name", -1, text), 0);
    EXPECT_EQ(text.size(), c.size);
    EXPECT_EQ(State().CallsOf("DVDC_GetValueAsString"), c.calls) << c.size;
  }
  State().StringValue = "25 \xB5m";
  std::string text;
  // Text is converted both ways: the device name goes from UTF-8 C2 B5 to the single byte B5, and
  // the value comes back from B5 to C2 B5.
  DVDC_GetValueAsString("Stage\xC2\xB5", "Pos", -1, text);
  EXPECT_EQ(text, "25 \xC2\xB5m");
  EXPECT_EQ(State().Device, "Stage\xB5");

  State().Calls.clear();
  State().DeviceMessage = std::string(6000, 'm');
  EXPECT_EQ(DVDC_GetDeviceMessage(-1, text), 0);
  EXPECT_EQ(text.size(), 6000u);
  // Device messages grow their buffer in the same way, so 6000 characters take two calls.
  EXPECT_EQ(State().CallsOf("DVDC_GetDeviceMessage"), 2);
}

TEST_F(BoundTest, XMLDescriptionsAskForTheirLengthFirst) {
  std::string text;
  EXPECT_EQ(DVDC_GetDeviceXMLDescription(0, text), 0);
  EXPECT_EQ(text, State().XMLDescription);
  EXPECT_EQ(DVDC_GetFieldXMLDescription(0, 1, text), 0);
  EXPECT_EQ(text, State().XMLDescription);
  // One call gets the length and one the text, even for a short description.
  EXPECT_EQ(State().CallsOf("DVDC_GetDeviceXMLDescription"), 2);
  EXPECT_EQ(State().CallsOf("DVDC_GetFieldXMLDescription"), 2);
}

TEST_F(BoundTest, ErrorTextsComeFromTheLibraryExceptNotLoaded) {
  std::string text;
  EXPECT_EQ(DVDC_GetErrorText(-12345, text), 0);
  EXPECT_EQ(text, "Unknown Error number. (-12345)");
  EXPECT_EQ(DVDC_GetErrorText(-3, text), 0);
  EXPECT_EQ(text, "Unknown field. (-3)");
  // The record is emptied so that the count below covers just the DVDC_NOT_LOADED query, which is
  // answered without asking the library although one is bound.
  State().Calls.clear();
  EXPECT_EQ(DVDC_GetErrorText(DVDC_NOT_LOADED, text), 0);
  EXPECT_EQ(text, "DVDeviceControl.so not loaded");
  EXPECT_EQ(State().CallsOf("DVDC_GetErrorText"), 0);
}

TEST_F(BoundTest, ArgumentsCrossInTheLibrarysForm) {
  int32_t request = 0;
  EXPECT_EQ(DVDC_SetValueAsString("Filter\xC3\xA4", "Name", 2, "\xC2\xB5m", 0, request), 0);
  EXPECT_EQ(State().Device, "Filter\xE4");
  EXPECT_EQ(State().Value, "\xB5m");
  EXPECT_EQ(State().ValueLength, 3);  // Windows-1252 bytes and the terminating zero
  EXPECT_EQ(request, 14);

  uint64_t transaction = 0;
  EXPECT_EQ(DVDC_CreateTransaction(transaction, true), 0);
  // True crosses as -1, with all bits set, and false as 0.
  EXPECT_EQ(State().LockFields, -1);
  EXPECT_EQ(DVDC_CreateTransaction(transaction, false), 0);
  EXPECT_EQ(State().LockFields, 0);
  EXPECT_EQ(transaction, 0x1234u);
  // Error codes of the library come back unchanged.
  EXPECT_EQ(DVDC_DestroyTransaction(99), -13);

  EXPECT_EQ(DVDC_InitDevices(0, "/opt/Veskaron/DVDevice.db"), 0);
  EXPECT_EQ(State().DatabaseFile, "/opt/Veskaron/DVDevice.db");
}

TEST_F(BoundTest, DescriptorTextsAreReadWithinTheirArrays) {
  auto& d = State().DeviceDescriptor;
  // Fills the array to its last byte, so a reader that looked for a terminating zero would run on
  // into the next field. The text must end after 256 characters.
  std::memset(d.Name, 'N', sizeof d.Name);  // no terminating zero
  std::strcpy(d.Caption, "Laser \xB5");
  PDeviceDescriptor descriptor = nullptr;
  ASSERT_EQ(DVDC_GetDeviceDescription(0, descriptor), 0);
  EXPECT_EQ(DescriptorText(descriptor->Name), std::string(256, 'N'));
  EXPECT_EQ(DescriptorText(descriptor->Caption), "Laser \xC2\xB5");
  // The pointer still holds the descriptor from the call before; a failing call has to reset it to
  // null.
  EXPECT_EQ(DVDC_GetDeviceDescription(3, descriptor), -8);
  EXPECT_EQ(descriptor, nullptr);
}

TEST_F(BoundTest, MessagesArePoppedAndRepliedOnce) {
  int32_t count = 0;
  EXPECT_EQ(DVDC_PeekMessages(count), 0);
  EXPECT_EQ(count, 1);
  PDVDCMessage msg = nullptr;
  EXPECT_EQ(DVDC_PopMessage(msg), 0);
  // The wrapper hands out the library's own message and not a copy; the same pointer is then
  // passed to the reply.
  ASSERT_EQ(msg, &State().Message);
  EXPECT_EQ(DVDC_ReplyMessage(msg), 0);
  EXPECT_EQ(State().Replied, 1);
  // An empty queue is no error: the result is still 0, and only the null pointer tells the caller
  // that there is nothing left.
  EXPECT_EQ(DVDC_PopMessage(msg), 0);
  EXPECT_EQ(msg, nullptr);
}

}  // namespace
}  // namespace vsk
