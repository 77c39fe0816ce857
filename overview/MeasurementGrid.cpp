/*
 * Fills the map's point selections with measurement positions, computed as a grid or read from CSV
 * text, and writes a selection list back as such text. Grid parameters and CSV hold micrometres,
 * the map holds metres; the conversion happens here in both directions. Both ways in compare each
 * point in single precision with the map's largest rectangle and count what was added and what was
 * left out.
 */
#include "overview/MeasurementGrid.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>

#include "overview/OverviewMap.h"

namespace vsk {

namespace {

constexpr double kMicro = 1e-6;

void AddIfInRange(TOverviewMap& Map, float x, float y, TGridResult& Result) {
  const TMapRect& m = Map.MaxRect();
  if (MapRectContains(m, x, y)) {
    Map.PointSelections().AddPoint(x, y);
    ++Result.Added;
  } else {
    ++Result.Ignored;
  }
}

// Cuts spaces and control characters off both ends. The cast keeps bytes from 128 up from
// comparing as negative and being cut with them.
std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

// The whole text must be one number; a leading "+" is allowed, as a sign may stand there.
bool ParseNumber(std::string_view S, double& Value) {
  S = Trimmed(S);
  // from_chars accepts no leading plus, so one is removed first; a second one makes the text
  // invalid.
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  if (S.empty() || S.front() == '+') return false;
  const auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), Value);
  // Text left over after the number is a failure: the line "1,2,3" is skipped because its second
  // part is "2,3".
  return ec == std::errc() && end == S.data() + S.size();
}

// UTF-16 files (with their mark) become UTF-8; a UTF-8 mark is dropped.
std::string DecodedText(std::string_view Text) {
  const QByteArrayView bytes(Text.data(), static_cast<qsizetype>(Text.size()));
  const auto encoding = QStringConverter::encodingForData(bytes);
  // Without a mark no encoding is found, and the bytes pass through unchanged as UTF-8.
  if (!encoding || *encoding == QStringConverter::Utf8) {
    if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
    return std::string(Text);
  }
  QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
  return QString(decoder.decode(bytes)).toStdString();
}

}  // namespace

bool MapRectContains(const TMapRect& R, float X, float Y) {
  return R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom;
}

TGridResult CreateMeasurementGrid(TOverviewMap& Map, const TGridParams& P) {
  TGridResult result;
  const int32_t nx = P.XPoints, ny = P.YPoints;
  if (nx < 2 || ny < 2) return result;
  // The old points go before a new one is tested, so a grid wholly out of range leaves the list
  // empty.
  Map.PointSelections().Clear();
  // Both ends of the rectangle carry points: a width of 100 with 5 points gives steps of 25. The
  // check above keeps the divisors from being 0.
  const double dx = P.Width / (nx - 1), dy = P.Height / (ny - 1);
  const TMapRect& m = Map.MaxRect();
  // A point computed just past an edge must not fall out through rounding. The comparison is
  // made in the map's single precision, so a point exactly on the right or bottom edge stays
  // outside whatever the double before it was.
  const auto nudged = [](double Value, float Low, float High) {
    float v = static_cast<float>(Value);
    // The shift is 1 nm; a point farther out than that stays outside and is counted as ignored.
    if (v < Low) v += 1e-9f;
    if (v > High) v -= 1e-9f;
    return v;
  };
  for (int32_t r = 0; r < ny; ++r) {
    const float y = nudged((P.YStart + r * dy) * kMicro, m.Top, m.Bottom);
    for (int32_t c = 0; c < nx; ++c) {
      // With 5 columns, row 0 visits 0 to 4 and row 1 visits 4 to 0, so a row starts in the column
      // where the last one ended.
      const int32_t col = r % 2 == 0 ? c : nx - c - 1;
      const float x = nudged((P.XStart + col * dx) * kMicro, m.Left, m.Right);
      AddIfInRange(Map, x, y, result);
    }
  }
  return result;
}

std::vector<TMapPoint> ParseGridCSV(std::string_view Text) {
  const std::string text = DecodedText(Text);
  std::vector<TMapPoint> points;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    // Between CR and LF this yields an empty line, which is skipped, so all three line-end styles
    // work.
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0) continue;
    double x = 0, y = 0;
    if (!ParseNumber(line.substr(0, comma), x) || !ParseNumber(line.substr(comma + 1), y)) continue;
    points.push_back({static_cast<float>(x), static_cast<float>(y)});
  }
  return points;
}

TGridResult LoadGridPoints(TOverviewMap& Map, std::string_view Text) {
  TGridResult result;
  std::vector<TMapPoint> kept;
  for (const TMapPoint& p : ParseGridCSV(Text)) {
    const float x = static_cast<float>(p.X * kMicro), y = static_cast<float>(p.Y * kMicro);
    if (MapRectContains(Map.MaxRect(), x, y))
      kept.push_back({x, y});
    else
      ++result.Ignored;
  }
  // Points were collected apart from the map so that its old selections are still whole here.
  if (kept.empty()) return result;
  Map.PointSelections().Clear();
  for (const TMapPoint& p : kept) Map.PointSelections().AddPoint(p.X, p.Y);
  result.Added = static_cast<int32_t>(kept.size());
  return result;
}

std::string GridCSVText(const TSelectionEntries& Points) {
  std::string text;
  // Room enough: the largest float times 1e6 has 45 digits, and sign, point and decimals add 5.
  char buffer[64];
  const auto append = [&](double Value) {
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, 3);
    text.append(buffer, ec == std::errc() ? end : buffer);
  };
  for (int32_t i = 0; i < Points.Count(); ++i) {
    const TMapRect& r = Points[i]->SelectionRect;
    append(static_cast<double>(r.Left) * 1e6);
    text += ',';
    append(static_cast<double>(r.Top) * 1e6);
    text += "\r\n";
  }
  return text;
}

}  // namespace vsk
