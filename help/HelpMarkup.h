#pragma once
// The help markup of help texts ("[b]", "[url=...]", "^" and "_" for scripts ...) turned into
// HTML, the head of the HTML help pages with the width of their formula column, the element
// builders of the formulas' SVG and the file form of a stand-alone SVG document.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vsk {

// Percent as a decimal with two fractional digits: 100 → "1.00", 5 → "0.05".
std::string SclFromPrc(int32_t percent);
// Texts are written as they come: the callers escape what is not markup.
std::string MakeText(int32_t x, bool italic, std::string_view text);
std::string MakeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
std::string ScaleVert(std::string_view str, int32_t percent);

std::string TranslateHTML(std::string_view text);
// Applied to what TranslateHTML gives: the "[url=...]" and "[intref=...]" links.
std::string MakeLinks(std::string_view text);

// Help texts stored inside the help files keep the files' own markers out of them: the end of
// the HTML comment that holds a page's source ("-->") and the "@" of the topic files' tags are
// written as numeric character references, and so is the "&#" that starts one, so that reading
// gives back the text exactly. A page shows such a reference as the character it stands for, so
// files written before, which held none of these markers, read as they showed.
std::string EscapeCommentEnd(std::string_view text);
std::string EscapeTagMarks(std::string_view text);
// The reverse of both: "&#38;", "&#62;" and "&#64;" become "&", ">" and "@".
std::string UnescapeMarks(std::string_view text);

// The head of the HTML help pages; "@@@COL@@@" stands for the background colour. Each formula
// page narrows or widens its first column for the pages after it.
std::string FormulaHeader();
void SetFormulaHeader(std::string header);
// The default head, as the unit starts with it.
std::string DefaultFormulaHeader();
void ReplaceHeaderMaxColWidth(int32_t width);

// A stand-alone SVG document (UTF-8 in the program) as the file the help display saves: UTF-16
// little-endian with a byte-order mark, written through a temporary file.
bool SaveSVGDocument(const std::filesystem::path& path, std::string_view svg, std::string* error);

}  // namespace vsk
