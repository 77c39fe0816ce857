#include "help/PageTemplate.h"

#include <cstdio>

#include "foundation/HelpFeed.h"
#include "help/HelpMarkup.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace vsk {

namespace {

// Cuts `code` behind the first `tag` and the one separator character that follows it; false
// when the tag does not occur.
bool CutThrough(std::string& code, std::string_view tag) {
  const size_t at = code.find(tag);
  if (at == std::string::npos) return false;
  code.erase(0, std::min(code.size(), at + tag.size() + 1));
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Every "ToDo" in any case removed.
std::string WithoutToDo(std::string line) {
  for (size_t at = Upper(line).find("TODO"); at != std::string::npos; at = Upper(line).find("TODO"))
    line.erase(at, 4);
  return line;
}

bool ReadDate(std::string_view text, std::chrono::sys_days& date) {
  unsigned y = 0, m = 0, d = 0;
  int used = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%4u/%2u/%2u%n", &y, &m, &d, &used) != 3 || static_cast<size_t>(used) != s.size())
    return false;
  const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(y)), std::chrono::month(m),
                                        std::chrono::day(d)};
  if (!ymd.ok()) return false;
  date = std::chrono::sys_days(ymd);
  return true;
}

constexpr std::string_view kSectionMark = "\xC2\xA7";  // the angle bracket's opening in formula codes

}  // namespace

std::unique_ptr<TPageTemplate> TPageTemplate::Parse(std::string_view Code, std::chrono::system_clock::time_point now) {
  FormulaErrorTriggered = false;
  auto page = std::make_unique<TPageTemplate>();
  page->FPageText = Code;
  std::string code(Code);

  bool haveNewest = false;
  std::chrono::sys_days newest{};
  // Each tag is read from where the one before it ended, never by cutting the text (which made
  // a page of many tags quadratic).
  size_t from = 0;
  for (size_t at = code.find("@REV"); at != std::string::npos; at = code.find("@REV", from)) {
    from = std::min(code.size(), at + 5);
    // The tag's line; a line ended by LF alone (as an editor's memo gives it) ends there too.
    std::string line = code.substr(from, code.find_first_of("\r\n", from) - from);
    bool toDo = false;
    if (Upper(line).find("TODO") != std::string::npos) {
      line = WithoutToDo(line);
      toDo = true;
    }
    std::chrono::sys_days date;
    if (!ReadDate(Trimmed(line), date)) {
      // One bad date costs only its own tag.
      HelpLogMessage("TPageTemplate: revision tag with a bad date skipped: " + std::string(Trimmed(line)));
      continue;
    }
    if (!haveNewest || date > newest) {
      newest = date;
      haveNewest = true;
      page->FHasToDo = toDo;
    }
  }
  code.erase(0, from);
  // In whole days: a date as late as the year 9999 is no time point of the clock's resolution.
  page->FIsLastRevCurrent = haveNewest && std::chrono::floor<std::chrono::days>(now) - newest <
                                              std::chrono::days(kCurrentRevisionDays);

  CutThrough(code, "@TYPE");
  code = std::string(Trimmed(code));
  if (code.starts_with("Equation")) {
    for (size_t at = code.find("@DEF"); at != std::string::npos;) {
      const size_t start = std::min(code.size(), at + 5);
      at = code.find("@DEF", start);
      const std::string def(
          Trimmed(std::string_view(code).substr(start, at == std::string::npos ? at : at - start)));
      const std::string_view d = def;
      const bool opens = !d.empty() && (d[0] == '(' || d[0] == '[' || d[0] == '{' || d.starts_with(kSectionMark));
      if (!opens) continue;
      std::string formula = "{";
      size_t i = d.starts_with(kSectionMark) ? kSectionMark.size() : 1;
      int level = 1;
      while (i < d.size() && level > 0) {
        if (d.substr(i).starts_with(kSectionMark)) {
          formula += kSectionMark;
          i += kSectionMark.size();
          ++level;
          continue;
        }
        const char c = d[i++];
        formula += c;
        if (c == '(' || c == '[' || c == '{') ++level;
        if (c == ')' || c == ']' || c == '}' || c == '$') --level;
      }
      TExpressionPtr tree = TExpression::Parse(formula);
      if (tree) tree->SetAnnotation(Trimmed(d.substr(i)));
      page->FDefs.push_back(std::move(tree));
    }
  } else if (code.starts_with("Text") && CutThrough(code, "@START")) {
    page->FTextDoc = AddScrollableBox(MakeLinks(TranslateHTML(code)));
  }
  if (!page->FDefs.empty() && page->FDefs.back()) {
    std::vector<const TExpression*> all;
    for (const auto& def : page->FDefs)
      if (def) all.push_back(def.get());
    page->FDefs.back()->SetLinks(all);
  }
  return page;
}

std::string TPageTemplate::Colour() const {
  if (FHasToDo) return "803C3C";
  return FIsLastRevCurrent ? "323C3C" : "80803C";
}

std::string TPageTemplate::AddScrollableBox(std::string_view Text) {
  return "<div class=\"grid_right\">\r\n<div class=\"scrollable\">\r\n" + std::string(Text) + "\r\n</div>\r\n</div>\r\n";
}

std::string TPageTemplate::GetAsHtml(int Index) {
  return PageHtml(Index, SourceComment());
}

std::string TPageTemplate::SourceComment() const {
  return "<!--FRM" + EscapeCommentEnd(Trimmed(FPageText)) + "-->\r\n";
}

std::string TPageTemplate::PageHtml(int Index, std::string_view Comment) {
  std::string body;
  if (FDefs.empty()) {
    body = FTextDoc;
  } else {
    const size_t i = Index < 0 || static_cast<size_t>(Index) >= FDefs.size() ? FDefs.size() - 1 : static_cast<size_t>(Index);
    TExpression* tree = FDefs[i].get();
    body = tree ? tree->MakeSVG(tree->GetAsSVGGroup(100)) : "NO EXPRESSION GIVEN";
  }
  // The head is read after the body: drawing a formula sets its column's width.
  std::string head = FormulaHeader();
  const size_t at = head.find("@@@COL@@@");
  if (at != std::string::npos) head.replace(at, 9, Colour());
  return std::string(Comment) + head + "<body>\r\n" + body + "\r\n</body>\r\n</html>";
}

bool TPageTemplate::Make(const std::string& Path, const std::string& BaseName, std::string* error) {
  // One flush to the disk for the page and all its parameter pages, not one per file.
  const std::string comment = SourceComment();
  TAtomicFileBatch files;
  if (!files.Add(Path + BaseName + ".html", PageHtml(-1, comment), error)) return false;
  for (size_t i = 0; i + 1 < FDefs.size(); ++i)
    if (!files.Add(Path + BaseName + "_PARAM_" + std::to_string(i) + ".html",
                   PageHtml(static_cast<int>(i), comment), error))
      return false;
  return files.Commit(error);
}

std::string MakePage(std::string_view Code) {
  const std::unique_ptr<TPageTemplate> page = TPageTemplate::Parse(Code);
  return page ? page->GetAsHtml(-1) : "ERROR";
}

bool PageSource(std::string_view pageText, std::string& source) {
  const std::string_view t = Trimmed(pageText);
  if (!t.starts_with("<!--FRM")) return false;
  const std::string_view rest = t.substr(7);
  source = UnescapeMarks(rest.substr(0, rest.find("-->")));
  return true;
}

}  // namespace vsk
