// The exports of host messages, request status and transactions.

#include <cstring>

#include "libs/devicecontrol/ApiCommon.h"
#include "libs/devicecontrol/ErrorText.h"

using namespace dvdc;

namespace {

// The value of a popped record as text; empty when it cannot be read as its type.
std::string RecordValueText(const TDVDCMessage& m) {
  if (m.Value == nullptr) return {};
  if (m.VType == vtString) return FromAnsi(static_cast<const char*>(m.Value), static_cast<size_t>(m.VSize));
  if (m.VSize != 4) return {};
  int32_t i;
  float f;
  std::memcpy(&i, m.Value, 4);
  std::memcpy(&f, m.Value, 4);
  switch (m.VType) {
    case vtInt:
      return std::to_string(i);
    case vtFloat:
      return FormatGeneral(f);
    case vtBool:
      return BoolText(i != 0);
    default:
      return {};
  }
}

void LogPoppedMessage(const TDVDCMessage& m) {
  const std::string id = std::to_string(m.RequestID);
  switch (m.MsgType) {
    case mtFieldChange:
      if (LogPasses(lsInfo)) {
        std::string line =
            std::string("Message: \"Field Change\" ") + FromAnsi(m.Device) + "." + FromAnsi(m.Field);
        if (m.ArrayIndex >= 0) line += " ArrayIdx: " + std::to_string(m.ArrayIndex);
        line += " Value: \"" + RecordValueText(m) + "\"";
        if (m.RequestID > 0) line += " RequestID: " + id;
        LogDVDCM(lsInfo, line);
      }
      break;
    case mtError:
      if (LogPasses(lsError))
        LogDVDCM(lsError, "Message: \"Error\" " + ErrorCodeToText(m.Code) + " RequestID: " + id);
      break;
    case mtAlarm:
      if (LogPasses(lsWarning))
        LogDVDCM(lsWarning, "Message: \"Alarm\" " + ErrorCodeToText(m.Code) + " RequestID: " + id);
      break;
    case mtDeviceDescChanged:
      LogDVDCM(lsInfo, "Message: \"Device Desc Change\" " + FromAnsi(m.Device));
      break;
    case mtFieldDescChanged:
      LogDVDCM(lsInfo, "Message: \"Field Desc Change\" " + FromAnsi(m.Device) + "." + FromAnsi(m.Field));
      break;
    case mtTransactionFinished:
      LogDVDCM(lsInfo, "Message: \"Transaction finished\" RequestID: " + id +
                           " ErrorCode: " + std::to_string(m.Code));
      break;
    default:
      LogDVDCM(lsWarning, "Message Unknown MsgType: " + std::to_string(m.MsgType));
      break;
  }
}

}  // namespace

int32_t DVDC_PeekMessages(int32_t* Count) {
  return Guarded("DVDC_PeekMessages", [&] {
    if (Count == nullptr) return -6;
    *Count = Lib().Messages.PeekMessage();
    if (*Count > 0 && LogPasses(lsDebug))
      LogDVDCM(lsDebug, "DVDC_PeekMessages() Waiting messages: " + std::to_string(*Count));
    return 0;
  });
}

int32_t DVDC_PopMessage(PDVDCMessage* Message) {
  return Guarded("DVDC_PopMessage", [&] {
    if (Message == nullptr) return -6;
    LogDVDCM(lsDebug, "DVDC_PopMessage()");
    TDVDCMessage* m = Lib().Messages.PopMessage();
    *Message = m;
    if (LogPasses(lsDebug)) LogDVDCM(lsDebug, "  Msg: " + PointerText(m));
    if (m == nullptr) return 0;
    if (LogPasses(lsDebug))
      LogDVDCM(lsDebug, "  Type: " + std::to_string(m->MsgType) + " RequestID: " +
                            std::to_string(m->RequestID) + " ErrorCode: " + std::to_string(m->Code));
    std::shared_lock model(Lib().Model.Lock());
    LogPoppedMessage(*m);
    return 0;
  });
}

int32_t DVDC_ReplyMessage(PDVDCMessage Message) {
  return Guarded("DVDC_ReplyMessage", [&] {
    if (LogPasses(lsDebug)) LogDVDCM(lsDebug, TEntryLine("DVDC_ReplyMessage").Ptr(Message).Str());
    Lib().Messages.ReplyMessage(Message);
    LogDVDCM(lsDebug, "  Reply Done");
    return 0;
  });
}

int32_t DVDC_GetRequestStatus(int32_t RequestID, TRequestStatus* Status) {
  return Guarded("DVDC_GetRequestStatus", [&] {
    if (NeedsInit("DVDC_GetRequestStatus")) return -1;
    if (Status == nullptr) return -6;
    *Status = Lib().Requests.RequestStatus(RequestID);
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, "DVDC_GetRequestStatus(" + std::to_string(RequestID) +
                           ") results in RequestStatus: " + std::to_string(*Status));
    return 0;
  });
}

int32_t DVDC_CreateTransaction(uint64_t* Transaction, int32_t LockFields) {
  return Guarded("DVDC_CreateTransaction", [&] {
    if (LogPasses(lsDebug))
      LogDVDC(lsDebug, TEntryLine("DVDC_CreateTransaction").Bool(LockFields != 0).Str());
    if (Transaction == nullptr) return -6;
    *Transaction = Lib().Transactions.NewTransaction(LockFields != 0);
    if (LogPasses(lsInfo)) LogDVDC(lsInfo, "DVDC_CreateTransaction() gives Handle " + Hex16(*Transaction));
    return 0;
  });
}

int32_t DVDC_DestroyTransaction(uint64_t Transaction) {
  return Guarded("DVDC_DestroyTransaction", [&] {
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, "DVDC_DestroyTransaction: " + Hex16(Transaction));
    std::shared_lock model(Lib().Model.Lock());
    if (Lib().Transactions.FreeTransaction(Transaction)) return 0;
    if (LogPasses(lsError))
      LogDVDC(lsError, "DVDC_DestroyTransaction() got a unknown handle to destroy: " + Hex16(Transaction));
    return -13;
  });
}

int32_t DVDC_StartTransaction(uint64_t Transaction, int32_t* RequestID) {
  return Guarded("DVDC_StartTransaction", [&] {
    if (LogPasses(lsDebug)) LogDVDC(lsDebug, "DVDC_StartTransaction: " + Hex16(Transaction));
    if (RequestID == nullptr) return -6;
    std::shared_lock model(Lib().Model.Lock());
    const int32_t r = Lib().Transactions.StartTransactionByHandle(Transaction, *RequestID);
    if (r != 0) {
      if (LogPasses(lsError))
        LogDVDC(lsError, "Unable to Start Transaction with handle " + Hex16(Transaction));
    } else if (LogPasses(lsInfo)) {
      // A transaction without writes is done at once and gets no request to wait for.
      LogDVDC(lsInfo, *RequestID < 0 ? "Transaction " + Hex16(Transaction) + " is empty: nothing to start"
                                     : "Transaction started: " + Hex16(Transaction) + " with Request ID " +
                                           std::to_string(*RequestID));
    }
    return r;
  });
}
