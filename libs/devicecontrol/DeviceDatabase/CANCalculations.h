#pragma once
// Calculated CAN devices: CAN devices whose host-side position field is coupled with a node
// parameter field (a test device, linear actuators plain, inverted and with indexed axes, and
// an actuator whose steps come from a table). The classes exist so that the database can name
// them; their couplings are computed by the CAN back-end, and until it is present they behave
// as plain CAN devices.

#include "libs/devicecontrol/CANDevHandling.h"

namespace dvdc {

class TCalcCANEntry : public TCANDeviceEntry {
 public:
  const char* ClassName() const override { return "TCalcCANEntry"; }
};

class TFakeCalcCAN : public TCalcCANEntry {
 public:
  const char* ClassName() const override { return "TFakeCalcCAN"; }
};

class TCANActuator : public TCalcCANEntry {
 public:
  const char* ClassName() const override { return "TCANActuator"; }
};

class TCANInvertActuator : public TCANActuator {
 public:
  const char* ClassName() const override { return "TCANInvertActuator"; }
};

class TCANMultiActuator : public TCANActuator {
 public:
  const char* ClassName() const override { return "TCANMultiActuator"; }
};

class TCANMultiInvertActuator : public TCANMultiActuator {
 public:
  const char* ClassName() const override { return "TCANMultiInvertActuator"; }
};

class TCANFreeStepActuator : public TCalcCANEntry {
 public:
  const char* ClassName() const override { return "TCANFreeStepActuator"; }
};

}  // namespace dvdc
