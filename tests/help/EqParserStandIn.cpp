// Stand-ins of "EqParser.so" for the tests, built from this one file under the real name in
// folders of their own: a replay library whose source text is a list of recorded reductions, one
// that reports another version, and one without "InitCompile".
//
// A replayed reduction is one line: rule|rule string|input position|Ident=Value|Ident=Value...

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "libs/eqparser/EqParserAbi.h"

#ifndef EQP_STANDIN_VERSION
#define EQP_STANDIN_VERSION "1.0.0.0"
#endif

#define EQP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(at, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

void Replay(const TOnStandardReduce& reduce, std::string_view line) {
  const std::vector<std::string> fields = Split(line, '|');
  if (fields.size() < 3) return;
  std::vector<std::string> idents, values;
  for (size_t i = 3; i < fields.size(); ++i) {
    const size_t eq = fields[i].find('=');
    idents.push_back(fields[i].substr(0, eq));
    values.push_back(eq == std::string::npos ? std::string() : fields[i].substr(eq + 1));
  }
  const size_t n = idents.size();
  std::vector<uint64_t> buffer(1 + 3 * n, 0);
  buffer[0] = n;
  auto* arguments = reinterpret_cast<TRuleArgument*>(buffer.data() + 1);
  for (size_t i = 0; i < n; ++i) arguments[i] = TRuleArgument{idents[i].c_str(), values[i].c_str(), 0, 0};
  TRuleResolved record{};
  record.RuleIdent = std::stoi(fields[0]);
  record.RuleString = fields[1].c_str();
  record.RuleStringLgt = static_cast<int32_t>(fields[1].size());
  record.InputStringPos = std::stoi(fields[2]);
  record.Arguments = n == 0 ? nullptr : arguments;
  reduce.Code(reduce.Data, &record);
}

}  // namespace

EQP_EXPORT void GetVersion(char* DLLVersion) {
  std::strcpy(DLLVersion, EQP_STANDIN_VERSION);
}

EQP_EXPORT int32_t Compile(const TOnStandardReduce* DefReduce, const char* Source) {
  for (std::string line : Split(Source, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Replay(*DefReduce, line);
  }
  return 0;
}

#ifndef EQP_STANDIN_NO_INIT
EQP_EXPORT int32_t InitCompile(int32_t, const char*) {
  return 0;
}
#endif

EQP_EXPORT int32_t FinalizeCompile(int32_t, const TOnStandardReduce*) {
  return 0;
}
