#pragma once
// The configuration file of the simulated USB-to-CAN bridges and the nodes on their buses.
//
// A text file of sections and "key = value" lines; blank lines and lines starting with '#' are
// skipped. Each [bridge] section adds a bridge with a bus of its own; each [node] section adds
// a node to the bus of the bridge above it. Numbers are decimal or 0x-hexadecimal.
//
// [bridge]
//   serial = 10000001        USB serial text (the library reads 8 characters of it)
//   product = USB-CAN bridge USB product text
//   firmware = 0.1.2.3       data bytes d0 d1 d2 d3 of the firmware version field 20
//   field.<id> = <hex bytes> [ro] [reply_as=<id>] [length=<n>]
//                            a bridge field; ro: writes answer status 3; reply_as: reads answer
//                            with another field id; length: reads announce this length byte
//   transfer_limit = <n>     every vendor request moves at most n bytes (a failing bridge)
//   poll_count = <n>         every poll answer announces n frames (a failing bridge)
//   speed = <factor>         how much faster than configured the nodes' moves run (default 1)
//
// [node]
//   serial = <n>             serial number, answered to the registration (required)
//   interface = <n>          interface id, answered to the registration
//   class = <n>, subclass = <n>, abas = <n>
//                            device class, sub-class and article number of the id confirmation
//   status = <n>             status byte of the id confirmation
//   confirm = yes|no         whether the node confirms its id (default yes)
//   firmware = <n>           version word of the running application
//   firmware_param = <n>     read-only parameter that reads that version word
//   bootloader = yes|no      whether the node has a bootloader (default yes)
//   erase_ms = <n>           time the bootloader takes to erase the application (default 20)
//   param.<n> = <value> [ro] [min=<v>] [max=<v>] [ack=no] [done=no] [done_ms=<ms>]
//               [read_ms=<ms>] [error=<node code>] [silent] [speed=<units per second>]
//                            a parameter and how the node answers for it; parameters that are
//                            not listed are answered with node code 12 (unknown parameter);
//                            speed: a write is a move that takes |new - old| / speed seconds
//                            (divided by the bridge's speed factor) on top of done_ms, and its
//                            done answer and on_write messages come after it
//   bench.<n> = <state> [scale=<f>]
//                            parameter n's value times scale is published to the simulated
//                            bench (BenchLink.h) at the registration and on every change:
//                            attenuator:<laser> (its transmission 0..1), main_attenuator:<laser>,...
//                            (a unit's main attenuator, in front of the lasers listed after their
//                            own), focus, alignment:<motor>, pinhole, stage_x, stage_y,
//                            detector:<channel> (on unless 0), filter:<path>,... (the position
//                            of a filter in front of the detectors of these paths, channels 0..7
//                            or "array", with its bands as options <position>=<low>-<high> in nm;
//                            a position without one passes no light), splitter:<path>,<path> (the
//                            position of a beam splitter between two paths, with options
//                            <position>=<edge>LP or <edge>SP for a dichroic whose long or short
//                            pass goes to the first path and the rest to the second, or
//                            <position>=<percent>% for the first path's share of all light; a
//                            position without one passes no light), array_split (the
//                            position of the beam splitter in front of the detector array, with
//                            the share 0..1 it sends to the array as options <position>=<share>;
//                            the point detectors get the rest, a position without one sends all
//                            to them), shutter:<laser>,... (open unless 0, in front of the lasers
//                            listed), tilt_x:<laser>,..., tilt_y:..., displacer_x:...,
//                            displacer_y:... (the tilt mirror's steps and the beam displacer's
//                            units of the input channel the lasers listed enter)
//   bench_read.<n> = <state> [scale=<f>]
//                            parameter n holds the simulated bench's state times scale, rounded:
//                            read again for every read request and at every poll of the bus,
//                            and sent on its own when it changes (as a meter sends its
//                            readings): meter_power (W), meter_saturated (1 while the light is
//                            beyond the meter's full scale)
//   heartbeat.<n> = <ms>     the node sends parameter n's value on its own every <ms>, unless
//                            the fault "heartbeat" is on
//   fault.<name> = <n>:<value>, <n>:<value>, ...
//                            while the fault <name> is on, parameter n holds <value>; the node
//                            sends the parameters' values when the fault comes and when it goes
//   on_write.<n> = <action>; <action>; ...
//                            messages the node sends on its own once a write of parameter n is
//                            done: status:<byte> (new status byte, sent as parameter 16),
//                            value:<param> (that parameter's value), error:<param>:<node code>,
//                            text:<text> (an error text in several frames),
//                            raw:<identifier hex>:<data hex> (any frame, 0 to 8 data bytes)
//
// Faults are switched from outside: VESKARON_SIM_FAULTS lists the faults that are on from the
// start (comma-separated, e.g. "heartbeat,water"), and the file that VESKARON_SIM_FAULT_FILE
// names, read again while the bus runs, lists those that are on now (one list as above; an
// absent file means none). Tests and users stop the heartbeat, open the water monitor or turn
// the key switch with them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/can/include/BrinlokApi.h"
#include "libs/can/sim/BenchLink.h"

namespace brinlok::sim {

struct FieldConfig {
  std::vector<uint8_t> Data;
  bool ReadOnly = false;
  std::optional<uint16_t> ReplyAs;
  std::optional<uint8_t> LengthByte;
};

struct ParameterConfig {
  uint32_t Value = 0;
  bool ReadOnly = false;
  std::optional<int32_t> Min;
  std::optional<int32_t> Max;
  bool Ack = true;
  bool Done = true;
  uint32_t DoneMs = 0;
  uint32_t ReadMs = 0;
  std::optional<uint32_t> Error;
  bool Silent = false;
  std::optional<double> Speed;  // units per second of a move
};

struct FaultConfig {
  uint16_t Parameter = 0;
  uint32_t Value = 0;
};

struct NodeAction {
  enum Kind { Status, Value, Error, Text, Raw } What;
  uint16_t Parameter = 0;
  uint32_t Code = 0;
  std::string Message;
  CanMessage Frame{};
};

struct NodeConfig {
  uint32_t Serial = 0;
  uint8_t InterfaceId = 0;
  uint8_t DeviceClass = 0;
  uint8_t SubClass = 0;
  uint32_t ABASNr = 0;
  uint8_t Status = 0;
  bool Confirm = true;
  uint32_t Firmware = 0;
  std::optional<uint16_t> FirmwareParameter;
  bool Bootloader = true;
  uint32_t EraseMs = 20;
  std::map<uint16_t, ParameterConfig> Parameters;
  std::map<uint16_t, std::vector<NodeAction>> OnWrite;
  std::map<uint16_t, uint32_t> HeartbeatMs;
  std::map<uint16_t, BenchBinding> Bench;
  std::map<uint16_t, BenchReading> BenchReads;
  std::map<std::string, std::vector<FaultConfig>> Faults;
};

struct BridgeConfig {
  std::string Serial = "10000001";
  std::string Product = "USB-CAN bridge";
  std::array<uint8_t, 4> Firmware = {0, 1, 0, 1};
  std::map<uint16_t, FieldConfig> Fields;
  std::optional<uint8_t> TransferLimit;
  std::optional<uint8_t> PollCount;
  double Speed = 1.0;
  std::vector<NodeConfig> Nodes;
};

struct SimulationConfig {
  std::vector<BridgeConfig> Bridges;
};

// False, with `error` naming the line and the fault, when the text is malformed.
bool ParseSimulationConfig(std::string_view text, SimulationConfig& config, std::string& error);
bool LoadSimulationConfig(const std::filesystem::path& file, SimulationConfig& config, std::string& error);

}  // namespace brinlok::sim
