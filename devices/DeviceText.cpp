#include "devices/DeviceText.h"

#include "platform/FloatText.h"

namespace vsk {

std::string FloatToStrG(double value) {
  // Device log lines take the exponent form from 1e-4 down (1.5E-5), a decade earlier than the
  // stored number texts (0.000015).
  return FormatFloatGeneral(value, 15, '.', -4);
}

}  // namespace vsk
