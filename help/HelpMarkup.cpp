/*
 * Turns the help's own markup into HTML, builds small SVG pieces and keeps the HTML header for
 * formulas. Text goes through TranslateHTML first and MakeLinks second, because the link markers
 * are matched in their escaped form with "&quot;". The escape functions protect marks inside
 * stored text, and UnescapeMarks reverses them. The header is shared state behind a mutex; the
 * other functions work on their arguments alone.
 */
#include "help/HelpMarkup.h"

#include <mutex>

#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

namespace vsk {

namespace {

// One pass from left to right that does not search the inserted text again, so a replacement may
// contain its own pattern, as "\n" to "\r\n" does.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  size_t at = 0;
  for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  // `from` is not empty, so a hit would have moved `at` past 0; the text stays as it is.
  if (at == 0) return;
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// The characters that end a superscript or subscript. "^" and "_" are among them, so a new script
// closes the open one instead of nesting.
bool IsScriptTerminator(char c) {
  switch (c) {
    case '\r':
    case '\n':
    case ' ':
    case '!':
    case '"':
    case '\'':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case '^':
    case '_':
      return true;
    default:
      return false;
  }
}

// The opening marker becomes "<a href=\"" and its closing "&quot;]" the end of the attribute
// (with `suffix` in front of it), one marker per pass.
void ReplaceLinkMarkers(std::string& text, std::string_view marker, std::string_view suffix) {
  constexpr std::string_view kClose = "&quot;]";
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
    const size_t close = text.find(kClose, at + marker.size());
    // The closing marker is replaced first, because a change behind `at` leaves that position
    // valid. The opening marker goes even without a closing one; otherwise the loop would find it
    // forever.
    if (close != std::string::npos) text.replace(close, kClose.size(), std::string(suffix) + "\">");
    text.replace(at, marker.size(), "<a href=\"");
  }
}

// Guards Header(), which hands out a bare reference and must be called with this lock held.
std::mutex& HeaderLock() {
  static std::mutex lock;
  return lock;
}
std::string& Header() {
  static std::string header = DefaultFormulaHeader();
  return header;
}

}  // namespace

// Writes hundredths as a decimal number: 5 gives "0.05" and -150 gives "-1.50". Division truncates
// towards zero, so -50 has the whole part 0 and needs its minus sign added by hand to become
// "-0.50".
std::string SclFromPrc(int32_t percent) {
  const int32_t whole = percent / 100, part = percent % 100;
  std::string frac = std::to_string(part < 0 ? -part : part);
  if (frac.size() < 2) frac.insert(0, 2 - frac.size(), '0');
  return (percent < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + frac;
}

// `text` is inserted as it stands, so it may carry markup and must already be escaped where
// needed.
std::string MakeText(int32_t x, bool italic, std::string_view text) {
  std::string s = "<g transform = \"translate(0,0)\"><text x=\"" + std::to_string(x) +
                  "\" y=\"16\" font-family=\"Times\" ";
  if (italic) s += "font-style=\"italic\"";
  s += " font-size=\"22\" fill=\"currentcolor\">";
  s += text;
  s += "</text></g>";
  return s;
}

std::string MakeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return "<line x1=\"" + std::to_string(x1) + "\" y1=\"" + std::to_string(y1) + "\" x2=\"" +
         std::to_string(x2) + "\" y2=\"" + std::to_string(y2) +
         "\" stroke-width=\"1\" stroke=\"currentcolor\" />";
}

// Stretches the height alone: 150 percent gives "scale(1,1.50)".
std::string ScaleVert(std::string_view str, int32_t percent) {
  return "<g transform=\"scale(1," + SclFromPrc(percent) + ")\">\r\n" + std::string(str) + "</g>\r\n";
}

namespace {

// `text` with every "&#" and every `mark` written as references; a mark is matched from its
// first character, and only its `escaped`-th character is replaced.
std::string EscapeMarks(std::string_view text, std::string_view mark, size_t escaped,
                        std::string_view reference) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Text that already looks like a reference has to survive the way back: "&#62;" becomes
    // "&#38;#62;", which UnescapeMarks turns into "&#62;" again and not into ">".
    if (text.substr(i, 2) == "&#") {
      out += "&#38;#";
      i += 2;
    } else if (text.substr(i, mark.size()) == mark) {
      // Keeps the characters of the mark around the replaced one: "-->" with `escaped` 2 gives
      // "--&#62;".
      out.append(text.substr(i, escaped));
      out += reference;
      out.append(text.substr(i + escaped + 1, mark.size() - escaped - 1));
      i += mark.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string EscapeCommentEnd(std::string_view text) {
  return EscapeMarks(text, "-->", 2, "&#62;");
}

std::string EscapeTagMarks(std::string_view text) {
  return EscapeMarks(text, "@", 0, "&#64;");
}

// Reverses both escapes in a single pass. What it has written is not read again, so an "&"
// restored from "&#38;" cannot form a new reference with the text behind it.
std::string UnescapeMarks(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&#38;", '&'}, {"&#62;", '>'}, {"&#64;", '@'}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&')
      for (const auto& [reference, c] : kReferences)
        if (text.substr(i, reference.size()) == reference) {
          out += c;
          i += reference.size();
          replaced = true;
          break;
        }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string TranslateHTML(std::string_view input) {
  std::string text(input);
  // The order matters. ".&" comes first, before other rows create entities with "&"; ">=" and "<="
  // come before ">" and "<"; and the angle brackets are escaped before the bracket tags produce
  // real ones. Line breaks around lists are dropped before the rest become "</br>". "__" becomes
  // an entity so that the script pass below does not take it for a subscript.
  static constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
      {".&", "&amp;"},        {">=", "&ge;"},
      {"<=", "&le;"},         {">", "&gt;"},
      {"<", "&lt;"},          {"\"", "&quot;"},
      {"__", "&lowbar;"},     {"\r\n[ul]", "[ul]"},
      {"[/ul]\r\n", "[/ul]"}, {"[/li]\r\n[li]", "[/li][li]"},
      {"\r\n", "</br>\n"},    {"\n", "\r\n"},
      {"[i]", "<i>"},         {"[/i]", "</i>"},
      {"[b]", "<b>"},         {"[/b]", "</b>"},
      {"[u]", "<u>"},         {"[/u]", "</u>"},
      {"[ul]", "<ul>"},       {"[/ul]", "</ul>"},
      {"[li]", "<li>"},       {"[/li]", "</li>"},
  };
  for (const auto& [from, to] : kReplacements) ReplaceAll(text, from, to);
  const std::string_view trimmed = Trimmed(text);
  std::string out;
  out.reserve(trimmed.size() + 16);
  bool sup = false, sub = false;
  auto close = [&] {
    if (sub) out += "</sub>";
    if (sup) out += "</sup>";
    sub = sup = false;
  };
  // A script runs until the next terminator: "x_i^2 + 1" becomes "x<sub>i</sub><sup>2</sup> + 1".
  // A script still open at the end of the text is closed after the loop.
  for (const char c : trimmed) {
    if (IsScriptTerminator(c)) close();
    if (c == '^') {
      out += "<sup>";
      sup = true;
    } else if (c == '_') {
      out += "<sub>";
      sub = true;
    } else {
      out += c;
    }
  }
  close();
  return out;
}

std::string MakeLinks(std::string_view input) {
  std::string text(input);
  ReplaceAll(text, "[/url]", "</a>");
  ReplaceLinkMarkers(text, "[url=&quot;", "");
  ReplaceAll(text, "[/intref]", "</a>");
  // Gives back the underscores that TranslateHTML hid. "a__b.dvht" as the target of an intref ends
  // up as "a_b.dvht[intref]" in the href, where the suffix tells it from a plain url link.
  ReplaceAll(text, "&lowbar;", "_");
  ReplaceLinkMarkers(text, "[intref=&quot;", "[intref]");
  return text;
}

// Ends behind the head, so the caller supplies the body. ReplaceHeaderMaxColWidth searches this
// text for its two column properties and their "minmax(1fr, ...)" form; keep both when changing
// the style.
std::string DefaultFormulaHeader() {
  static constexpr std::string_view kLines[] = {
      "<!doctype html>",
      "<html lang=\"en\">",
      "<head>",
      "  <meta charset=\"utf-8\">",
      "  <meta http-equiv=\"X-UA-Compatible\" content=\"IE=10\">",
      "<title></title>",
      "<style>",
      "html",
      "{",
      " position: fixed;",
      " top: 0; left: 0; bottom: 0; right: 0;",
      " background-color:#@@@COL@@@;",
      " color:#FFFFFF;",
      "}",
      "body",
      "{",
      " position: fixed;",
      " top: 0; left: 0; bottom: 0; right: 0;",
      " margin: 0px;",
      "}",
      "div.grid {",
      " position: fixed;",
      " top: 0; left: 0; bottom: 0; right: 0;",
      " display: -ms-grid;",
      " display: grid;",
      " grid-template-columns: minmax(1fr, 405px) minmax(1fr, 100%);",
      " -ms-grid-columns: minmax(1fr, 500px) minmax(1fr, 100%);",
      " grid-auto-rows: 98%;",
      " -ms-grid-rows: 98%;",
      " padding: 0px 2px;",
      "}",
      ".grid_left {",
      " -ms-grid-row: 1;",
      " -ms-grid-column: 1;",
      " grid-row: 1;",
      " grid-column: 1;",
      " height: 98%;",
      " padding: 1px 1px 0px 1px;",
      "}",
      ".grid_right {",
      " -ms-grid-row: 1;",
      " -ms-grid-column: 2;",
      " grid-row: 1;",
      " grid-column: 2;",
      " -ms-display: -ms-flexbox;",
      " display: flex;",
      " height: 98%;",
      " width: 98%;",
      " align-items: center;",
      " -ms-flex-align: center;",
      " padding: 1px;",
      " padding-left: 12px;",
      "}",
      "div.scrollable {",
      " width: 98%;",
      " height: max-content;",
      " max-height: 98%;",
      " overflow: auto;",
      "}",
      "ul {",
      " list-style-type: square;",
      " margin-top: 0px;",
      " margin-left: 0px;",
      " margin-bottom: 0px;",
      " }</style>",
      " </head>",
  };
  std::string header;
  for (std::string_view line : kLines) {
    header += line;
    header += "\r\n";
  }
  return header;
}

// Returns a copy, because a reference would be read after the lock is released.
std::string FormulaHeader() {
  std::lock_guard lock(HeaderLock());
  return Header();
}
void SetFormulaHeader(std::string header) {
  std::lock_guard lock(HeaderLock());
  Header() = std::move(header);
}

// Replaces the upper bound of the first column, which lies between the first ", " behind the
// property name and the next ")". A width of 500 turns "minmax(1fr, 405px)" into "minmax(1fr,
// 505px)". A header without the property or this form keeps its text.
void ReplaceHeaderMaxColWidth(int32_t width) {
  std::lock_guard lock(HeaderLock());
  std::string& header = Header();
  for (std::string_view key :
       {std::string_view("grid-template-columns"), std::string_view("-ms-grid-columns")}) {
    const size_t at = header.find(key);
    if (at == std::string::npos) continue;
    const size_t comma = header.find(',', at);
    if (comma == std::string::npos) continue;
    const size_t start = std::min(comma + 2, header.size());
    const size_t end = header.find(')', start);
    if (end == std::string::npos) continue;
    header.replace(start, end - start, std::to_string(width + 5) + "px");
  }
}

bool SaveSVGDocument(const std::filesystem::path& path, std::string_view svg, std::string* error) {
  // The byte-order mark of little-endian UTF-16; `unit` below therefore writes the low byte first.
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + svg.size() * 2);
  auto unit = [&](uint32_t u) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < svg.size();) {
    const uint32_t cp = DecodeUtf8(svg, i);
    if (cp >= 0x10000) {
      // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
      // gives 0xD83D and 0xDE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return WriteFileAtomically(path, bytes, error);
}

}  // namespace vsk
