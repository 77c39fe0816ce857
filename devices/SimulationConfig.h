#pragma once
// What our simulated stand-ins for outside libraries share to read their configuration texts:
// "Key = Value" lines in "[Name]" sections, numbers, yes/no and lists, and the file that an
// environment variable names. Header-only, so that the simulated libraries link nothing of the
// program.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/Text.h"

namespace vsk::simconfig {

inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

inline std::string_view Trim(std::string_view s) {
  return Trimmed(s);
}

// The items between commas, trimmed; empty items are dropped.
inline std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> out;
  while (true) {
    const size_t comma = list.find(',');
    const std::string_view item = Trim(list.substr(0, comma));
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// Decimal, or hexadecimal after "0x".
inline bool ParseUnsigned(std::string_view text, uint64_t& value) {
  text = Trim(text);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

inline bool ParseReal(std::string_view text, double& value) {
  text = Trim(text);
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(value);
}

inline bool ParseBool(std::string_view text, bool& value) {
  const std::string t = Lower(Trim(text));
  if (t == "yes" || t == "true" || t == "1" || t == "on") return value = true, true;
  if (t == "no" || t == "false" || t == "0" || t == "off") return value = false, true;
  return false;
}

// Walks a configuration text: "#" or ";" begins a comment, "[Name]" opens a section, every other
// line is "Key = Value". Each callback answers "" or the fault; the result is "" or "line N: fault"
// for the first line that has one.
inline std::string ParseConfigText(
    const std::string& text, const std::function<std::string(const std::string& name)>& section,
    const std::function<std::string(const std::string& key, const std::string& value)>& entry) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string_view line = raw;
    if (const size_t c = line.find_first_of("#;"); c != std::string_view::npos) line = line.substr(0, c);
    line = Trim(line);
    if (line.empty()) continue;
    std::string fault;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3)
        fault = "a section is written [Name]";
      else
        fault = section(std::string(Trim(line.substr(1, line.size() - 2))));
    } else if (const size_t eq = line.find('='); eq == std::string_view::npos) {
      fault = "\"Key = Value\" expected";
    } else {
      fault = entry(std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1))));
    }
    if (!fault.empty()) return "line " + std::to_string(number) + ": " + fault;
  }
  return {};
}

// Applies the configuration file that the environment variable `variable` names by absolute path,
// when it names one; a relative path, a file that cannot be read or a text that `apply` refuses
// (it answers "" or the fault) is said on standard error, prefixed with `library`, and not used.
inline void ApplyConfigFromEnvironment(const char* library, const char* variable,
                                       const std::function<std::string(const std::string& text)>& apply) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return;
  if (path[0] != '/') {
    std::fprintf(stderr, "%s: %s must be an absolute path, not %s\n", library, variable, path);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string fault = in ? apply(text.str()) : std::string("cannot be read");
  if (!fault.empty())
    std::fprintf(stderr, "%s: configuration %s not used: %s\n", library, path, fault.c_str());
}

}  // namespace vsk::simconfig
