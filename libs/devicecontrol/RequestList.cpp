#include "libs/devicecontrol/RequestList.h"

namespace dvdc {

int32_t TRequestList::NewRequest(TFieldEntry* field, int32_t arrayIndex) {
  std::lock_guard lock(FReqListLock);
  do {
    ++FCounter;
    if (FCounter >= 0x7FFFFFFF) FCounter = 1;
  } while (FReqList.count(FCounter) != 0);
  FReqList.emplace(FCounter, TRequestEntry{field, arrayIndex});
  return FCounter;
}

void TRequestList::FinishRequest(int32_t id) {
  TFieldEntry* field;
  int32_t index;
  TakeRequest(id, field, index);
}

void TRequestList::TakeRequest(int32_t id, TFieldEntry*& field, int32_t& arrayIndex) {
  field = nullptr;
  arrayIndex = -1;
  if (id < 0) return;
  std::lock_guard lock(FReqListLock);
  auto it = FReqList.find(id);
  if (it == FReqList.end()) return;
  field = it->second.Field;
  arrayIndex = it->second.ArrayIndex;
  FReqList.erase(it);
  if (FOnDone) FOnDone(id);
}

bool TRequestList::PeekRequest(int32_t id, TFieldEntry*& field, int32_t& arrayIndex) {
  field = nullptr;
  arrayIndex = -1;
  std::lock_guard lock(FReqListLock);
  auto it = FReqList.find(id);
  if (it == FReqList.end()) return false;
  field = it->second.Field;
  arrayIndex = it->second.ArrayIndex;
  return true;
}

TRequestStatus TRequestList::RequestStatus(int32_t id) {
  std::lock_guard lock(FReqListLock);
  return FReqList.count(id) != 0 ? rsRunning : rsDone;
}

}  // namespace dvdc
