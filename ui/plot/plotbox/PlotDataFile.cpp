/*
 * Reads a text of number columns into a table of x values and curves. ParsePlotData first sorts
 * the lines into comments and data, then takes the column count from the first data line and holds
 * every other data line to it. The first fault ends the parse with a message for the user, and the
 * half-filled table is dropped. ReadPlotDataFile only fetches the text and hands it on.
 */
#include "ui/plot/plotbox/PlotDataFile.h"
#include "platform/FileRead.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace vsk::scriptplot {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Trimmed, with every run of white space one space.
std::string Collapsed(std::string_view line) {
  std::string s;
  bool space = false;
  for (char c : line) {
    if (IsSpace(c)) {
      space = true;
      continue;
    }
    // The space is written only when another character follows, so white space at either end
    // vanishes: " 1 \t 2 " becomes "1 2".
    if (space && !s.empty()) s += ' ';
    space = false;
    s += c;
  }
  return s;
}

// Expects a line from Collapsed, as two spaces in a row would give an empty field. The views point
// into the line, which must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> f;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t end = std::min(line.find(' ', start), line.size());
    f.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return f;
}

// An "e" alone does not make a comment, so "1e5 2" is data; "nan" or "inf" in a line makes it one.
bool IsComment(std::string_view line) {
  for (char c : line)
    if (std::isalpha(static_cast<unsigned char>(c)) && c != 'E' && c != 'e') return true;
  return false;
}

// A decimal number with "." as separator and an optional exponent, as a single.
bool ReadNumber(std::string_view s, float& value) {
  // The form is checked by hand before the conversion, because from_chars also accepts "inf" and
  // "nan" and stops quietly at trailing characters.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  // "5." and ".5" pass, while "." or "-" alone has no digit and fails.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  if (i != s.size()) return false;
  // from_chars takes no leading "+".
  const std::string_view body = s.front() == '+' ? s.substr(1) : s;
  // Converted as a double first, so that a number too large for a single, such as 1e39, is refused
  // instead of becoming infinite.
  double d = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), d);
  if (r.ec != std::errc() || std::fabs(d) > std::numeric_limits<float>::max()) return false;
  value = static_cast<float>(d);
  return true;
}

TPlotDataParse Refused(std::string Why) {
  TPlotDataParse p;
  p.Error = std::move(Why);
  return p;
}

}  // namespace

TPlotDataParse ParsePlotData(std::string_view Text) {
  std::vector<std::string> comments;
  std::vector<std::pair<int, std::string>> data;  // line number, line
  int number = 0;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = std::min(Text.find('\n', start), Text.size());
    // Blank and comment lines count too, so the number in a message is the line's place in the
    // text.
    ++number;
    std::string line = Collapsed(Text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (IsComment(line))
      comments.push_back(std::move(line));
    else
      data.emplace_back(number, std::move(line));
  }
  if (data.empty()) return Refused("The file holds no data lines.");
  const size_t columns = Fields(data.front().second).size();
  if (columns < 2) return Refused("The data lines have fewer than two columns.");

  TPlotDataParse p;
  TPlotDataTable& t = p.Table;
  t.Columns.resize(columns - 1);
  for (const auto& [line, text] : data) {
    const auto fields = Fields(text);
    if (fields.size() != columns)
      return Refused("Line " + std::to_string(line) + " has " + std::to_string(fields.size()) +
                     " values instead of " + std::to_string(columns) + ".");
    for (size_t c = 0; c < columns; ++c) {
      float v = 0;
      if (!ReadNumber(fields[c], v))
        return Refused("Line " + std::to_string(line) + ": \"" + std::string(fields[c]) +
                       "\" is not a number.");
      (c == 0 ? t.x : t.Columns[c - 1]).push_back(v);
    }
  }
  // Only the last comment is looked at: "time force" names the axes and leaves the list, while one
  // or three words stay a comment and the titles remain "x" and "y". The comment is never empty
  // here, as blank lines were skipped above.
  if (!comments.empty() && comments.back().front() != '#') {
    const auto parts = Fields(comments.back());
    if (parts.size() == 2) {
      t.XTitle = std::string(parts[0]);
      t.YTitle = std::string(parts[1]);
      comments.pop_back();
    }
  }
  t.Comments = std::move(comments);
  p.Ok = true;
  return p;
}

TPlotDataParse ReadPlotDataFile(const std::string& FileName) {
  // An empty but readable file gets past this point and is refused by the parser for having no
  // data lines.
  std::istringstream in = RegularFileStream(FileName);
  if (!in) return Refused("The file \"" + FileName + "\" cannot be read.");
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return Refused("The file \"" + FileName + "\" cannot be read.");
  return ParsePlotData(s.str());
}

}  // namespace vsk::scriptplot
