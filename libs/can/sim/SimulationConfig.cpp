/*
 * Turns the simulation's text file into the structures that describe bridges and nodes. The parser
 * goes line by line and remembers the open section, so a key applies to the bridge or node added
 * last. Small helpers cut values into words, options and numbers, and throw when a text does not
 * fit as a whole. The parser catches that one exception type and adds the line number. Checks and
 * names that need a finished node wait until all lines are read.
 */
#include "libs/can/sim/SimulationConfig.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace brinlok::sim {
namespace {

// Carries a message from any depth of the helpers up to ParseSimulationConfig, which alone knows
// the line number. The messages therefore name only the offending text.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The result is a view into the caller's text and lasts no longer than that text. Blank text
// returns early, because substr would throw when given npos as its start.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// n separators give n + 1 trimmed parts, empty ones included: "a;;b" gives "a", "" and "b", and
// empty text gives one empty part. Callers count the parts to check a form, so "12:" has two and
// "12" has one.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // For the last part `end` is npos, and substr cuts the huge count down to the rest of the
    // text.
    parts.push_back(Trim(text.substr(start, end - start)));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Several spaces in a row give empty parts in Split, which are dropped here; blank text gives no
// words at all.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::string_view part : Split(text, ' '))
    if (!part.empty()) words.push_back(part);
  return words;
}

// The sign is taken off first and the digits are read as unsigned, so a minus may stand before the
// prefix: "-0x10" gives -16. A second sign is refused, since from_chars takes none for an unsigned
// type.
int64_t Integer(std::string_view text, int64_t min, int64_t max) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  int base = 10;
  // At least one character must follow the prefix. A bare "0x" stays decimal, the reading stops at
  // the x, and the check below refuses it.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // `end` must reach the last character, so "12ms" is refused and not read as 12. The limit on the
  // magnitude keeps the cast and the negation below within int64_t.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    throw ConfigError("not a number: \"" + std::string(text) + "\"");
  int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  if (value < min || value > max)
    throw ConfigError("number out of range: " + std::string(text) + " (" + std::to_string(min) + " to " +
                      std::to_string(max) + ")");
  return value;
}

template <typename T>
T Number(std::string_view text) {
  // The limits of T are the accepted range, so the cast cannot change the value: as uint8_t, "255"
  // passes and "256" throws.
  return static_cast<T>(Integer(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// A parameter value: any 32-bit pattern, written signed or unsigned.
uint32_t Value32(std::string_view text) {
  // Negative numbers keep their two's complement pattern: "-1" and "4294967295" both give
  // 0xFFFFFFFF.
  return static_cast<uint32_t>(
      Integer(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max()));
}

double Positive(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The test is !(value > 0) and not value <= 0, so that a NaN, which from_chars can read, fails
  // as well. Zero is refused because the speeds read here divide times.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value > 0))
    throw ConfigError("not a positive number: \"" + std::string(text) + "\"");
  return value;
}

bool YesNo(std::string_view text) {
  if (text == "yes") return true;
  if (text == "no") return false;
  throw ConfigError("expected yes or no: \"" + std::string(text) + "\"");
}

// Each pair of digits gets a "0x" in front so that Integer reads it as hexadecimal: "0A12" gives
// 0x0A and 0x12. Empty text gives no bytes, and the caller decides whether that is allowed.
std::vector<uint8_t> HexBytes(std::string_view digits) {
  if (digits.size() % 2 != 0) throw ConfigError("odd number of hexadecimal digits: " + std::string(digits));
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(Integer("0x" + std::string(digits.substr(i, 2)), 0, 255)));
  return bytes;
}

// "name.<number>" gives the number, anything else nothing.
std::optional<uint16_t> Indexed(std::string_view key, std::string_view name) {
  // The dot must follow the name directly, so "bench_read.5" is not taken for "bench". "param."
  // without a number is no match either, while "param.x" matches and then throws because of its
  // number.
  if (key.size() <= name.size() + 1 || key.substr(0, name.size()) != name || key[name.size()] != '.')
    return {};
  return Number<uint16_t>(key.substr(name.size() + 1));
}

double RealNumber(std::string_view text) {
  double v = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw ConfigError("not a number: \"" + std::string(text) + "\"");
  return v;
}

// "option=value" pairs and bare flags after the first word.
void ForEachOption(const std::vector<std::string_view>& words, auto handle) {
  // Word 0 is the value itself, which the caller has read already. Only the first '=' divides a
  // word; a bare flag arrives with an empty argument, and so does "flag=".
  for (size_t i = 1; i < words.size(); ++i) {
    size_t equals = words[i].find('=');
    if (equals == std::string_view::npos)
      handle(words[i], std::string_view{});
    else
      handle(words[i].substr(0, equals), words[i].substr(equals + 1));
  }
}

[[noreturn]] void UnknownOption(std::string_view option) {
  throw ConfigError("unknown option \"" + std::string(option) + "\"");
}

// Hexadecimal bytes (blanks between them allowed), then options.
FieldConfig ParseField(std::string_view value) {
  FieldConfig field;
  // The empty first entry fills the place that ForEachOption skips. A size of 1 therefore also
  // means that no option has been seen yet, which the loop uses to keep bytes in front of options.
  std::vector<std::string_view> options{std::string_view{}};
  std::string bytes;
  for (std::string_view word : Words(value)) {
    if (word == "ro" || word.find('=') != std::string_view::npos)
      options.push_back(word);
    else if (options.size() == 1)
      bytes += word;
    else
      throw ConfigError("the bytes of a field come before its options");
  }
  // The words were joined before the digits are paired, so "0A 1 2" gives the two bytes 0A and 12.
  field.Data = HexBytes(bytes);
  if (field.Data.empty() || field.Data.size() > kBridgeFieldDataSize)
    throw ConfigError("a field holds 1 to 61 bytes");
  ForEachOption(options, [&](std::string_view option, std::string_view argument) {
    if (option == "ro" && argument.empty())
      field.ReadOnly = true;
    else if (option == "reply_as")
      field.ReplyAs = Number<uint16_t>(argument);
    else if (option == "length")
      field.LengthByte = Number<uint8_t>(argument);
    else
      UnknownOption(option);
  });
  return field;
}

// The value comes first, then the options in any order; a repeated option replaces the earlier
// one. Flags match only without an argument, so "ro=yes" is an unknown option. The others need an
// argument: a bare "min" throws, because empty text is not a number.
ParameterConfig ParseParameter(std::string_view value) {
  std::vector<std::string_view> words = Words(value);
  if (words.empty()) throw ConfigError("a parameter needs a value");
  ParameterConfig parameter;
  parameter.Value = Value32(words[0]);
  ForEachOption(words, [&](std::string_view option, std::string_view argument) {
    if (option == "ro" && argument.empty())
      parameter.ReadOnly = true;
    else if (option == "silent" && argument.empty())
      parameter.Silent = true;
    else if (option == "min")
      parameter.Min = Number<int32_t>(argument);
    else if (option == "max")
      parameter.Max = Number<int32_t>(argument);
    else if (option == "ack")
      parameter.Ack = YesNo(argument);
    else if (option == "done")
      parameter.Done = YesNo(argument);
    else if (option == "done_ms")
      parameter.DoneMs = Number<uint32_t>(argument);
    else if (option == "read_ms")
      parameter.ReadMs = Number<uint32_t>(argument);
    else if (option == "error")
      parameter.Error = Number<uint32_t>(argument);
    else if (option == "speed")
      parameter.Speed = Positive(argument);
    else
      UnknownOption(option);
  });
  return parameter;
}

// Only the first colon ends the kind, so a text may hold further colons, while error and raw split
// their rest again. A text cannot hold a ';', since SetNodeKey has already cut the line there.
NodeAction ParseAction(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos) throw ConfigError("an action is written kind:arguments");
  std::string_view kind = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  NodeAction action{};
  if (kind == "status") {
    action.What = NodeAction::Status;
    action.Code = Number<uint8_t>(rest);
  } else if (kind == "value") {
    action.What = NodeAction::Value;
    action.Parameter = Number<uint16_t>(rest);
  } else if (kind == "error") {
    std::vector<std::string_view> parts = Split(rest, ':');
    if (parts.size() != 2) throw ConfigError("error:<param>:<node code>");
    action.What = NodeAction::Error;
    action.Parameter = Number<uint16_t>(parts[0]);
    action.Code = Number<uint32_t>(parts[1]);
  } else if (kind == "text") {
    action.What = NodeAction::Text;
    action.Message = std::string(rest);
    if (action.Message.size() > 255) throw ConfigError("a node text holds at most 255 characters");
  } else if (kind == "raw") {
    std::vector<std::string_view> parts = Split(rest, ':');
    if (parts.size() != 2) throw ConfigError("raw:<identifier hex>:<data hex>");
    std::vector<uint8_t> data = HexBytes(parts[1]);
    // Must come before the copy into the frame's fixed data array below. No data is allowed:
    // "raw:123:" gives a frame of length 0.
    if (data.size() > 8) throw ConfigError("a frame holds at most 8 data bytes");
    action.What = NodeAction::Raw;
    // The identifier is written without a prefix, so "123" means 0x123. With a "0x" of its own it
    // is refused, as the digits would stop at the second x.
    action.Frame.Identifier = static_cast<uint32_t>(Integer("0x" + std::string(parts[0]), 0, 0xFFFFFFFF));
    action.Frame.Flag1 = 1;
    action.Frame.Flag2 = 1;
    action.Frame.Length = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), action.Frame.Data);
  } else {
    throw ConfigError("unknown action \"" + std::string(kind) + "\"");
  }
  return action;
}

// A repeated key replaces the earlier value, and a repeated field id replaces the whole field. A
// key that matches nothing throws, so a misspelled one does not pass unnoticed.
void SetBridgeKey(BridgeConfig& bridge, std::string_view key, std::string_view value) {
  if (key == "serial") {
    bridge.Serial = std::string(value);
  } else if (key == "product") {
    bridge.Product = std::string(value);
  } else if (key == "firmware") {
    std::vector<std::string_view> parts = Split(value, '.');
    if (parts.size() != 4) throw ConfigError("firmware = d0.d1.d2.d3");
    for (size_t i = 0; i < 4; ++i) bridge.Firmware[i] = Number<uint8_t>(parts[i]);
  } else if (key == "transfer_limit") {
    bridge.TransferLimit = static_cast<uint8_t>(Integer(value, 0, 64));
  } else if (key == "poll_count") {
    bridge.PollCount = Number<uint8_t>(value);
  } else if (key == "speed") {
    bridge.Speed = Positive(value);
  } else if (auto id = Indexed(key, "field")) {
    bridge.Fields[*id] = ParseField(value);
  } else {
    throw ConfigError("unknown bridge key \"" + std::string(key) + "\"");
  }
}

// A later line for the same parameter number replaces the earlier param, bench, bench_read or
// heartbeat entry, whereas on_write actions and fault changes add up over several lines.
void SetNodeKey(NodeConfig& node, std::string_view key, std::string_view value) {
  if (key == "serial") {
    node.Serial = Number<uint32_t>(value);
  } else if (key == "interface") {
    node.InterfaceId = Number<uint8_t>(value);
  } else if (key == "class") {
    node.DeviceClass = Number<uint8_t>(value);
  } else if (key == "subclass") {
    node.SubClass = Number<uint8_t>(value);
  } else if (key == "abas") {
    node.ABASNr = Number<uint32_t>(value);
  } else if (key == "status") {
    node.Status = Number<uint8_t>(value);
  } else if (key == "confirm") {
    node.Confirm = YesNo(value);
  } else if (key == "firmware") {
    node.Firmware = Value32(value);
  } else if (key == "firmware_param") {
    node.FirmwareParameter = Number<uint16_t>(value);
  } else if (key == "bootloader") {
    node.Bootloader = YesNo(value);
  } else if (key == "erase_ms") {
    node.EraseMs = Number<uint32_t>(value);
  } else if (auto parameter = Indexed(key, "param")) {
    node.Parameters[*parameter] = ParseParameter(value);
  } else if (auto written = Indexed(key, "on_write")) {
    std::vector<NodeAction>& actions = node.OnWrite[*written];
    // Empty actions are skipped, so a ';' at the end does no harm; a value without any action
    // leaves an empty list.
    for (std::string_view action : Split(value, ';'))
      if (!action.empty()) actions.push_back(ParseAction(action));
  } else if (auto bound = Indexed(key, "bench")) {
    std::vector<std::string_view> words = Words(value);
    BenchBinding binding;
    // The state has to be read before the options, because its target decides which options are
    // understood below.
    if (words.empty() || !ParseBenchTarget(words[0], binding))
      throw ConfigError("unknown bench state \"" + std::string(value) + "\"");
    const auto real = RealNumber;
    ForEachOption(words, [&](std::string_view option, std::string_view argument) {
      int32_t position = 0;
      auto [end, error] = std::from_chars(option.data(), option.data() + option.size(), position);
      // An option is a position only when its whole name is an integer and the target takes
      // positions. Everything else falls through the three blocks to the end, where "scale" is
      // accepted and a number given to another target is refused.
      if (binding.Target == BenchTarget::Filter && !option.empty() && error == std::errc() &&
          end == option.data() + option.size()) {
        // <position>=<low>-<high>: the filter's band at that position, in nm.
        const size_t dash = argument.find('-', 1);
        // The search began at the second character, so that a leading minus stays with the low
        // edge. "500-550" is cut at index 3 into 500 and 550.
        if (dash == std::string_view::npos)
          throw ConfigError("not a band: \"" + std::string(argument) + "\"");
        const double low = real(argument.substr(0, dash)), high = real(argument.substr(dash + 1));
        // Equal edges are refused like reversed ones, and the negated test also catches a NaN.
        if (!(high > low)) throw ConfigError("not a band: \"" + std::string(argument) + "\"");
        binding.Bands[position] = {low, high};
        return;
      }
      if (binding.Target == BenchTarget::Splitter && !option.empty() && error == std::errc() &&
          end == option.data() + option.size()) {
        // <position>=<edge>LP, <edge>SP or <percent>%: what the splitter at that position does.
        SplitterPosition split;
        if (!ParseSplitterPosition(argument, split))
          throw ConfigError("not a splitter position: \"" + std::string(argument) + "\"");
        binding.Splits[position] = split;
        return;
      }
      if (binding.Target == BenchTarget::ArraySplit && !option.empty() && error == std::errc() &&
          end == option.data() + option.size()) {
        // <position>=<share>: what the splitter at that position sends to the array.
        const double share = real(argument);
        // Both ends are valid shares; a NaN fails both comparisons and is refused too.
        if (!(share >= 0 && share <= 1)) throw ConfigError("not a share: \"" + std::string(argument) + "\"");
        binding.Shares[position] = share;
        return;
      }
      if (option != "scale") UnknownOption(option);
      binding.Scale = real(argument);
    });
    node.Bench[*bound] = binding;
  } else if (auto read = Indexed(key, "bench_read")) {
    std::vector<std::string_view> words = Words(value);
    BenchReading reading;
    if (words.empty() || !ParseBenchSource(words[0], reading))
      throw ConfigError("unknown bench reading \"" + std::string(value) + "\"");
    ForEachOption(words, [&](std::string_view option, std::string_view argument) {
      if (option != "scale") UnknownOption(option);
      reading.Scale = RealNumber(argument);
    });
    node.BenchReads[*read] = reading;
  } else if (auto beating = Indexed(key, "heartbeat")) {
    // The interval is at least 1 ms and at most one hour; 0 is an error and does not mean "off".
    node.HeartbeatMs[*beating] = static_cast<uint32_t>(Integer(value, 1, 3600000));
  } else if (key.substr(0, 6) == "fault." && key.size() > 6) {
    std::vector<FaultConfig>& changes = node.Faults[std::string(key.substr(6))];
    // Unlike on_write, an empty part is an error here, so a comma at the end is refused. A change
    // such as "7:-1" sets parameter 7 to 0xFFFFFFFF.
    for (std::string_view change : Split(value, ',')) {
      std::vector<std::string_view> parts = Split(change, ':');
      if (parts.size() != 2) throw ConfigError("fault.<name> = <param>:<value>, ...");
      changes.push_back(FaultConfig{Number<uint16_t>(parts[0]), Value32(parts[1])});
    }
  } else {
    throw ConfigError("unknown node key \"" + std::string(key) + "\"");
  }
}

}  // namespace

bool ParseSimulationConfig(std::string_view text, SimulationConfig& config, std::string& error) {
  // Whatever the caller passed in is discarded. After a failure inside the text the sections read
  // so far remain in `config`, so it is complete only when the result is true.
  config = SimulationConfig{};
  enum class Section { None, Bridge, Node } section = Section::None;
  // One entry for each node in file order, across all bridges. It is kept apart from the node
  // because 0 is an accepted serial and could not mark a missing one.
  std::vector<bool> nodeHasSerial;
  int lineNumber = 0;
  std::istringstream lines{std::string(text)};
  std::string raw;
  try {
    while (std::getline(lines, raw)) {
      ++lineNumber;
      // Trim also drops the '\r' that getline leaves from Windows line ends. A '#' counts only as
      // the first character, so one inside a value is kept.
      std::string_view line = Trim(raw);
      if (line.empty() || line.front() == '#') continue;
      if (line == "[bridge]") {
        config.Bridges.emplace_back();
        section = Section::Bridge;
      } else if (line == "[node]") {
        // Without this check, back() below would be called on an empty vector.
        if (config.Bridges.empty()) throw ConfigError("a [node] belongs to a [bridge] above it");
        config.Bridges.back().Nodes.emplace_back();
        nodeHasSerial.push_back(false);
        section = Section::Node;
      } else if (line.front() == '[') {
        throw ConfigError("unknown section " + std::string(line));
      } else {
        // Only the first '=' separates key and value, so options keep theirs: "param.5 = 10 min=0"
        // gives the key "param.5" and the value "10 min=0".
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) throw ConfigError("expected key = value");
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        if (section == Section::None) throw ConfigError("a key outside [bridge] and [node]");
        if (section == Section::Bridge) {
          SetBridgeKey(config.Bridges.back(), key, value);
        } else {
          SetNodeKey(config.Bridges.back().Nodes.back(), key, value);
          if (key == "serial") nodeHasSerial.back() = true;
        }
      }
    }
  } catch (const ConfigError& e) {
    error = "line " + std::to_string(lineNumber) + ": " + e.what();
    return false;
  }
  // Waits for the end of the text because a serial may stand anywhere in its section; the optic
  // names below need it too, such as "1001.12" for parameter 12 of node 1001. The number in the
  // message runs over all bridges: after two nodes on the first bridge, the second bridge starts
  // with node 3.
  for (size_t i = 0; i < nodeHasSerial.size(); ++i) {
    if (!nodeHasSerial[i]) {
      error = "node " + std::to_string(i + 1) + " has no serial";
      return false;
    }
  }
  // Each bound parameter is an optic of its own on the bench's light paths.
  for (BridgeConfig& bridge : config.Bridges)
    for (NodeConfig& node : bridge.Nodes)
      for (auto& [parameter, binding] : node.Bench)
        binding.Optic = std::to_string(node.Serial) + "." + std::to_string(parameter);
  return true;
}

bool LoadSimulationConfig(const std::filesystem::path& file, SimulationConfig& config, std::string& error) {
  // Binary mode hands the line ends over unchanged; the parser deals with them.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file.string();
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!ParseSimulationConfig(text.str(), config, error)) {
    error = file.string() + " " + error;
    return false;
  }
  return true;
}

}  // namespace brinlok::sim
