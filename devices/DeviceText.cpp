/*
 * Limits numbers to 15 significant digits: 0.1 + 0.2 reads 0.3.
 */
#include "devices/DeviceText.h"

#include "platform/FloatText.h"

namespace vsk {

std::string FloatToStrG(double value) {
  return FormatFloatGeneral(value, 15);
}

}  // namespace vsk
