// The HTML help pages: a page file gives its source (or the input is taken as a source), the
// source reads, and the page it makes gives that source back from its comment exactly, with the
// comment ending where the page's head begins and the same definitions read again.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "help/HelpMarkup.h"
#include "help/PageTemplate.h"
#include "platform/Text.h"

namespace vsk::fuzz {

int FuzzHelpPage(const uint8_t* data, size_t size) {
  EnsureGuiApplication();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 19) + std::chrono::hours(12);
  std::optional<AllocationBound> bound(size);
  std::string source;
  if (!NoThrow("reading a page's source", [&] { return PageSource(input, source); })) source = input;
  const std::unique_ptr<TPageTemplate> page =
      NoThrow("reading a page source", [&] { return TPageTemplate::Parse(source, now); });
  Check(page != nullptr, "a source makes a page");
  bound.reset();
  const std::string html = NoThrow("making a page", [&] { return page->GetAsHtml(-1); });
  std::string back;
  Check(PageSource(html, back), "a made page holds its source");
  CheckEqual(std::string(Trimmed(source)), back, "a made page gives its source back");
  const size_t end = html.find("-->");
  Check(end != std::string::npos && html.compare(end + 5, 6, FormulaHeader().substr(0, 6)) == 0,
        "the source's comment ends where the page's head begins");
  const std::unique_ptr<TPageTemplate> again =
      NoThrow("reading a made page's source", [&] { return TPageTemplate::Parse(back, now); });
  Check(again->Defs().size() == page->Defs().size(), "a made page's source reads the same definitions");
  Check(again->Colour() == page->Colour(), "a made page's source reads the same revision");
  return 0;
}

}  // namespace vsk::fuzz
