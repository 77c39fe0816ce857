#pragma once
// What the entries' settings code shares: reading a stored value with the present one as the
// answer to a bad handle, writing one only through a good handle, and a new frame of the entry's
// group with its caption and hint.

#include <QString>

#include <cstdint>
#include <string>

#include "foundation/SettingsManager.h"
#include "liveview/gui/PreLiveBase.h"

namespace vsk::prelive {

inline bool Stored(uint64_t Handle) { return PreLiveSettings() && Handle != kNoSetting; }

// A stored value, or Present on a bad handle.
inline bool StoredBool(uint64_t Handle, bool Present) {
  bool v = Present;
  return Stored(Handle) && PreLiveSettings()->TryGetBool(Handle, v) ? v : Present;
}
inline double StoredFloat(uint64_t Handle, double Present) {
  double v = Present;
  return Stored(Handle) && PreLiveSettings()->TryGetFloat(Handle, v) ? v : Present;
}
inline int64_t StoredInteger(uint64_t Handle, int64_t Present) {
  int64_t v = Present;
  return Stored(Handle) && PreLiveSettings()->TryGetInteger(Handle, v) ? v : Present;
}
inline void StoreBool(uint64_t Handle, bool Value) {
  if (Stored(Handle)) PreLiveSettings()->SetBool(Handle, Value);
}
inline void StoreFloat(uint64_t Handle, double Value) {
  if (Stored(Handle)) PreLiveSettings()->SetFloat(Handle, Value);
}
inline void StoreInteger(uint64_t Handle, int64_t Value) {
  if (Stored(Handle)) PreLiveSettings()->SetInteger(Handle, Value);
}

template <class F>
F* NewFrame(TPreLiveBase& Owner, const std::string& Group, const QString& ValueName, const QString& Hint) {
  auto* f = new F(&Owner);
  f->SetGroupName(QString::fromStdString(Group));
  f->SetValueName(ValueName);
  f->setToolTip(Hint);
  return f;
}

}  // namespace vsk::prelive
