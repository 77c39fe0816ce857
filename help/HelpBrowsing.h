#pragma once
// What the help's topic browser decides without a window: the kind of a clicked link, the
// back-and-forward history of the topics shown, the built-in topic for a missing file, and the
// title search over the topic files of the help folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum THelpLinkKind : uint8_t { hlTopic, hlPDF, hlWeb, hlAnchor, hlAction, hlOther };

struct THelpLink {
  THelpLinkKind Kind = hlOther;
  std::string File;    // topic and PDF: the link up to its first "#"
  std::string Anchor;  // topic, PDF and anchor: the link from its first "#" on, or empty
  std::string Action;  // action: the identifier behind "ACTION:", trimmed
};

// Decides a link by its text, case-sensitively: the extension (of the part before the first "#")
// first, then "http", "#" and "ACTION:" at its start.
THelpLink ClassifyHelpLink(std::string_view link);

// Web addresses go to the system's handler only with the scheme http or https.
bool IsWebAddress(std::string_view link);
// The PDF file of a link when it lies in the help folder by its real path; empty otherwise.
std::filesystem::path PDFInHelpFolder(const std::string& helpFolder, const std::string& file);

// The topic shown for a topic file that does not exist.
const std::string& NotFoundTopic();

// The topics shown in one frame, oldest first.
class THelpHistory {
 public:
  // A topic loaded: the entries ahead of the one shown go, the new one becomes the last.
  void Add(const std::string& fileName);
  // Moves one entry back or forward and returns the entry shown then; false on an empty history.
  // At either end the pointer stays.
  bool Back(std::string& fileName);
  bool Forward(std::string& fileName);
  int32_t Pointer() const { return FHistoryPointer; }
  const std::vector<std::string>& Entries() const { return FHistory; }

 private:
  std::vector<std::string> FHistory;
  int32_t FHistoryPointer = -1;
};

struct THelpSearchHit {
  std::string Title;
  std::string FileName;  // the file's name in the help folder
};
// The result store of the title search holds this many; further hits are not listed.
inline constexpr size_t kMaxHelpSearchResults = 10000;
// Every ".dvht" file of the folder, in the order the file system lists them, whose title holds
// the text (both upper-cased; an empty text matches every title) and that is no control topic.
std::vector<THelpSearchHit> SearchHelpTitles(const std::string& helpFolder, std::string_view text);

}  // namespace vsk
