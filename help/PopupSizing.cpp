#include "help/PopupSizing.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vsk {

namespace {

// The leading decimal integer of a text (0 when it has none).
int32_t ReadInt(std::string_view text) {
  int32_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

}  // namespace

TPopupPicture PopupPictureSize(std::string_view markup) {
  TPopupPicture size;
  const size_t svg = markup.find("<svg");
  if (svg == std::string_view::npos) return size;
  const size_t close = markup.find('>', svg);
  const std::string_view tag =
      markup.substr(svg, close == std::string_view::npos ? std::string_view::npos : close - svg);
  const size_t box = tag.find("viewBox=\"");
  if (box == std::string_view::npos) return size;
  std::string_view value = tag.substr(box + 9);
  const size_t quote = value.find('"');
  if (quote != std::string_view::npos) value = value.substr(0, quote);
  // Behind the origin "0 0 ": the width up to the next blank, then the height.
  if (value.size() <= 4) return size;
  value.remove_prefix(4);
  const size_t blank = value.find(' ');
  size.Width = ReadInt(value.substr(0, blank));
  if (blank != std::string_view::npos) size.Height = ReadInt(value.substr(blank + 1));
  return size;
}

int32_t PopupIndent(std::string_view markup) {
  const size_t start = markup.find("padding-left:");
  if (start == std::string_view::npos) return 10;
  std::string_view rest = markup.substr(start + 13);
  const size_t px = rest.find("px");
  if (px == std::string_view::npos) return 10;
  rest = rest.substr(0, px);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  // A fractional indent rounds to whole pixels; no number at all keeps the default.
  double v = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(v) || std::fabs(v) > 1e6)
    return 10;
  return static_cast<int32_t>(std::lround(v));
}

TPopupContentSize PopupContentSize(std::string_view plainText, std::string_view markup,
                                   const std::function<int32_t(std::string_view)>& textWidth,
                                   int32_t lineHeight) {
  const TPopupPicture picture = PopupPictureSize(markup);
  const int32_t indent = PopupIndent(markup);
  int32_t breaks = 0;
  for (size_t at = plainText.find("\r\n"); at != std::string_view::npos; at = plainText.find("\r\n", at + 2))
    ++breaks;
  int64_t textW = 0, extra = 0;
  if (breaks > 0) {
    size_t from = 0;
    while (true) {
      const size_t at = plainText.find("\r\n", from);
      const int64_t w = textWidth(
          plainText.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
      textW = std::max(textW, w);
      const int64_t total = w + picture.Width + indent;
      if (total > 500) extra += total / 500;
      if (at == std::string_view::npos) break;
      from = at + 2;
    }
  } else {
    textW = textWidth(plainText);
  }
  const int64_t a = (extra + breaks + 1) * lineHeight;
  TPopupContentSize size;
  size.Height =
      static_cast<int32_t>(a < picture.Height ? lineHeight / 2 + picture.Height : a + lineHeight / 2);
  const int64_t w = textW + picture.Width + indent;
  size.Width = static_cast<int32_t>(w > 500 ? 500 + indent : w);
  return size;
}

}  // namespace vsk
