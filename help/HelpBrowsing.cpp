/*
 * Classifies the links of help topics, resolves PDF links to files on disk, keeps the list behind
 * the back and forward moves, and searches topic titles. ClassifyHelpLink looks at the text alone,
 * while PDFInHelpFolder asks the file system. The parts share no state: a history lives in its own
 * object, and the title search reads the folder again on each call.
 */
#include "help/HelpBrowsing.h"

#include <QString>
#include <algorithm>
#include <system_error>

#include "help/HelpTopics.h"
#include "platform/Text.h"

namespace vsk {

namespace {

// The extension of a path as the link tests see it: from the last "." behind the last separator.
std::string_view Extension(std::string_view path) {
  // A dot in a folder name does not count: in "a.b/c" the dot is at 1 and the separator at 3, so
  // the extension is empty.
  const size_t dot = path.rfind('.');
  const size_t separator = path.find_last_of("/\\:");
  if (dot == std::string_view::npos || (separator != std::string_view::npos && separator > dot)) return {};
  return path.substr(dot);
}

// Compares whole path components, so "/help" does not contain "/help2/a.pdf" although the texts
// begin alike. The folder itself is not inside, because nothing of the path is left after the
// match.
bool Inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of a folder
    if (p == path.end() || *f != *p) return false;
  }
  return p != path.end();
}

}  // namespace

THelpLink ClassifyHelpLink(std::string_view link) {
  THelpLink result;
  const size_t hash = link.find('#');
  const std::string_view file = link.substr(0, hash);
  const std::string anchor = hash == std::string_view::npos ? std::string() : std::string(link.substr(hash));
  const std::string_view ext = Extension(file);
  if (ext == ".dvht" || ext == ".pdf") {
    result.Kind = ext == ".dvht" ? hlTopic : hlPDF;
    result.File = std::string(file);
    result.Anchor = anchor;
  } else if (link.starts_with("http")) {
    result.Kind = hlWeb;
  } else if (link.starts_with("#")) {
    result.Kind = hlAnchor;
    result.Anchor = std::string(link);
  } else if (link.starts_with("ACTION:")) {
    result.Kind = hlAction;
    result.Action = std::string(Trimmed(link.substr(7)));
  }
  return result;
}

bool IsWebAddress(std::string_view link) {
  const size_t colon = link.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = link.substr(0, colon);
  return (EqualsIgnoreCase(scheme, "http") || EqualsIgnoreCase(scheme, "https")) && link.size() > colon + 3;
}

std::filesystem::path PDFInHelpFolder(const std::string& helpFolder, const std::string& file) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::canonical(helpFolder, ec);
  if (ec) return {};
  // canonical resolves ".." and symbolic links and fails for a missing file. An absolute `file`
  // replaces the folder in the "/" join, so Inside has to judge the resolved result.
  const std::filesystem::path path = std::filesystem::canonical(std::filesystem::path(helpFolder) / file, ec);
  if (ec || !std::filesystem::is_regular_file(path, ec) || !Inside(folder, path)) return {};
  return path;
}

const std::string& NotFoundTopic() {
  static const std::string text =
      "@TYPE\r\nText\r\n@TITLE\r\n---\r\n@HEADER\r\n@EQUATION\r\n@DEF @Eqx@EqEnd {HelpNotFound}\r\n@TEXT\r\n---";
  return text;
}

void THelpHistory::Add(const std::string& fileName) {
  ++FHistoryPointer;
  // Cuts the forward entries: with A, B, C and the pointer at 1, adding D moves the pointer to 2,
  // keeps A and B and puts D at index 2.
  FHistory.resize(static_cast<size_t>(FHistoryPointer));
  FHistory.push_back(fileName);
}

bool THelpHistory::Back(std::string& fileName) {
  if (FHistory.empty()) return false;
  FHistoryPointer = std::max(FHistoryPointer - 1, 0);
  fileName = FHistory[static_cast<size_t>(FHistoryPointer)];
  return true;
}

bool THelpHistory::Forward(std::string& fileName) {
  if (FHistory.empty()) return false;
  FHistoryPointer = std::min(FHistoryPointer + 1, static_cast<int32_t>(FHistory.size()) - 1);
  fileName = FHistory[static_cast<size_t>(FHistoryPointer)];
  return true;
}

std::vector<THelpSearchHit> SearchHelpTitles(const std::string& helpFolder, std::string_view text) {
  std::vector<THelpSearchHit> hits;
  const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper();
  std::error_code ec;
  std::filesystem::directory_iterator it(helpFolder, ec), end;
  std::string content;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".dvht") continue;
    // A separate error code, since an error in `ec` would end the whole loop.
    std::error_code fileEc;
    if (it->is_directory(fileEc)) continue;
    if (!ReadTopicFile(path.string(), content)) continue;
    const TSections sections = GetAllSections(content);
    if (StrToHelpType(sections[skType]) == htControl) continue;
    const std::string& title = sections[skTitle];
    if (!QString::fromStdString(title).toUpper().contains(wanted)) continue;
    if (hits.size() == kMaxHelpSearchResults) break;
    hits.push_back(THelpSearchHit{title, path.filename().string()});
  }
  return hits;
}

}  // namespace vsk
