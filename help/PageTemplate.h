#pragma once
// The HTML help pages of the help folder, one per help key: each begins with its own source in
// a comment ("<!--FRM" ... "-->") so that it can be opened and made again. A source is an
// equation page (formula definitions, the last one the main formula, each with an explanation)
// or a text page (help markup); revision tags date it, and the page's background colour shows
// how current it is.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "help/Expression.h"

namespace vsk {

// A page younger than this counts as current (356, not 365).
inline constexpr int kCurrentRevisionDays = 356;

class TPageTemplate {
 public:
  // Parses a source; a revision tag with a date that is not "YYYY/MM/DD" is skipped and logged.
  // `now` is the time the revisions are measured against.
  static std::unique_ptr<TPageTemplate> Parse(std::string_view Code,
                                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // The page file with the definition `Index` shown (-1: the main formula); text pages ignore it.
  std::string GetAsHtml(int Index);
  // Writes Path + BaseName + ".html" and the parameter pages Path + BaseName + "_PARAM_" + i +
  // ".html"; false with `error` when one cannot be written.
  bool Make(const std::string& Path, const std::string& BaseName, std::string* error = nullptr);
  static std::string AddScrollableBox(std::string_view Text);

  void SetHasToDo(bool v) { FHasToDo = v; }
  void SetIsLastRevCurrent(bool v) { FIsLastRevCurrent = v; }
  void SetPageText(std::string_view v) { FPageText = v; }
  bool HasToDo() const { return FHasToDo; }
  bool IsLastRevCurrent() const { return FIsLastRevCurrent; }
  const std::vector<TExpressionPtr>& Defs() const { return FDefs; }
  const std::string& TextDoc() const { return FTextDoc; }
  // "803C3C" to do, "323C3C" current, "80803C" outdated.
  std::string Colour() const;

 private:
  // The comment that holds the page's source, and the page with it.
  std::string SourceComment() const;
  std::string PageHtml(int Index, std::string_view Comment);

  std::vector<TExpressionPtr> FDefs;
  std::string FTextDoc;
  std::string FPageText;
  bool FIsLastRevCurrent = false;
  bool FHasToDo = false;
};

// The page of the main formula or of the text page, or "ERROR" when no template could be made.
std::string MakePage(std::string_view Code);

// The source of a page file's text: behind a leading "<!--FRM" up to the first "-->"; false when
// the text has no such comment.
bool PageSource(std::string_view pageText, std::string& source);

}  // namespace vsk
