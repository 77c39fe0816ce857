#pragma once
// The CAN libraries' threads hand a start, a stop or an answer to each other through the
// platform's manual-reset event.

#include "platform/ManualResetEvent.h"

namespace canbus {

using ManualResetEvent = vsk::ManualResetEvent;

}  // namespace canbus
