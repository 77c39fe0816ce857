#pragma once
// The four events of the CAN management library turned into operations of the device model: a
// write the node confirmed, a write that failed, a value and an error a node sent on its own.
// The handlers run on whichever thread of the CAN libraries reports the event (the bridge
// library's receive thread, the message handler's ageing of pending writes, or a caller whose
// write displaced a queued one); they hold the model lock shared while they work.

namespace dvdc {

class THalvernBinding;

// Installs the four handlers; a library that is not usable answers -1, which is ignored.
void RegisterCANCallbacks(THalvernBinding& halvern);
void UnregisterCANCallbacks(THalvernBinding& halvern);

}  // namespace dvdc
