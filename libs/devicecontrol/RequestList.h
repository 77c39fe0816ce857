#pragma once
// Pending requests: every write handed to a device carries a request id that stays pending
// until the back-end finishes it. Finishing an id tells every transaction about it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "libs/devicecontrol/include/DVDCApi.h"

namespace dvdc {

class TFieldEntry;

class TRequestList {
 public:
  TRequestList() = default;
  TRequestList(const TRequestList&) = delete;
  TRequestList& operator=(const TRequestList&) = delete;

  // Called for every finished id while the list is locked (the transactions' dispatch).
  void SetOnRequestDone(std::function<void(int32_t)> onDone) { FOnDone = std::move(onDone); }

  // Draws a new id (1 ... 2147483646, wrapping to 1 and skipping pending ids) and registers it
  // for the field (none for requests that belong to no field) and array index, in one step.
  int32_t NewRequest(TFieldEntry* field, int32_t arrayIndex);
  void FinishRequest(int32_t id);
  // As FinishRequest, returning the field and index registered (none and -1 for an unknown id).
  void TakeRequest(int32_t id, TFieldEntry*& field, int32_t& arrayIndex);
  // The field and index of a pending id, which stays pending; false for an unknown id.
  bool PeekRequest(int32_t id, TFieldEntry*& field, int32_t& arrayIndex);
  TRequestStatus RequestStatus(int32_t id);

 private:
  struct TRequestEntry {
    TFieldEntry* Field;
    int32_t ArrayIndex;
  };

  // Re-entrant: a transaction that ends inside the dispatch finishes its own id from there.
  std::recursive_mutex FReqListLock;
  std::unordered_map<int32_t, TRequestEntry> FReqList;
  int32_t FCounter = 0;
  std::function<void(int32_t)> FOnDone;
};

}  // namespace dvdc
