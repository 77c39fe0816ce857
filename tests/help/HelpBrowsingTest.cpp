/*
 * Checks the logic behind moving through the help: what a link points to, which addresses and PDF
 * files may be opened, how the topic history moves, and which topics a title search finds. Links
 * and the history are tested on strings alone. The PDF and search tests build small help folders
 * in a temporary directory, because their answers depend on which files exist and where they
 * really lie. A refusal shows as false, as an empty path or as an empty list.
 */
#include "help/HelpBrowsing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// Binary mode keeps the line ends and byte order marks exactly as written. The file is closed when
// the statement ends.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
// A minimal topic file. The search test uses the type to tell control topics from the others, and
// the title is what it matches.
std::string Topic(const std::string& type, const std::string& title) {
  return "@TYPE\r\n" + type + "\r\n@TITLE\r\n" + title + "\r\n@TEXT\r\nBody";
}

TEST(HelpBrowsing, LinksAreToldApartByTheirText) {
  struct TCase {
    const char* Link;
    THelpLinkKind Kind;
    const char* File;
    const char* Anchor;
    const char* Action;
  };
  // The file name ends at the first #, and everything from there on is the anchor, so "#fit#more"
  // stays in one piece. Parts that a kind does not use are expected to be empty.
  const TCase cases[] = {
      {"Lifetime.dvht", hlTopic, "Lifetime.dvht", "", ""},
      {"Lifetime.dvht#fit", hlTopic, "Lifetime.dvht", "#fit", ""},
      {"Sub/Lifetime.dvht#fit#more", hlTopic, "Sub/Lifetime.dvht", "#fit#more", ""},
      {"Manual.pdf#page=3", hlPDF, "Manual.pdf", "#page=3", ""},
      {"Manual.pdf", hlPDF, "Manual.pdf", "", ""},
      // The extension is tested first: a web address of a topic file is a topic.
      {"https://example.org/Lifetime.dvht", hlTopic, "https://example.org/Lifetime.dvht", "", ""},
      {"https://example.org/", hlWeb, "", "", ""},
      {"http://example.org/a.html#x", hlWeb, "", "", ""},
      {"#fit", hlAnchor, "", "#fit", ""},
      {"ACTION:  HELPFIND ", hlAction, "", "", "HELPFIND"},
      {"ACTION:HELPCUSTOMIZE", hlAction, "", "", "HELPCUSTOMIZE"},
      // Case-sensitive throughout.
      {"Lifetime.DVHT", hlOther, "", "", ""},
      {"action:HELPFIND", hlOther, "", "", ""},
      {"Notes.txt", hlOther, "", "", ""},
      {"", hlOther, "", "", ""},
      // A dot in a folder is no extension.
      {"v1.dvht/readme", hlOther, "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Link);
    const THelpLink link = ClassifyHelpLink(c.Link);
    EXPECT_EQ(link.Kind, c.Kind);
    EXPECT_EQ(link.File, c.File);
    EXPECT_EQ(link.Anchor, c.Anchor);
    EXPECT_EQ(link.Action, c.Action);
  }
}

TEST(HelpBrowsing, OnlyHttpAndHttpsGoToTheSystem) {
  // The scheme may be written in capitals here, unlike the kinds of link above. The refused ones
  // lack the full "://", have nothing behind it, or only begin with the letters http.
  for (const char* ok : {"http://example.org", "https://example.org/a?b=1", "HTTPS://example.org"})
    EXPECT_TRUE(IsWebAddress(ok)) << ok;
  for (const char* refused : {"httpx://example.org", "http:/example.org", "http://", "https", "http-evil:x",
                              "httpfile:///etc/passwd"})
    EXPECT_FALSE(IsWebAddress(refused)) << refused;
}

TEST(HelpBrowsing, PDFsOpenOnlyFromInsideTheHelpFolder) {
  test::TempFolder temp;
  const auto help = temp / "Help";
  std::filesystem::create_directories(help / "Sub");
  Write(help / "Manual.pdf", "%PDF");
  Write(help / "Sub" / "Deep.pdf", "%PDF");
  Write(temp / "Outside.pdf", "%PDF");
  // The link lies inside the help folder but its target does not, so a comparison of the names
  // alone would accept it.
  std::filesystem::create_symlink(temp / "Outside.pdf", help / "Link.pdf");
  const std::string folder = help.string() + "/";
  // Results are compared in canonical form, with links and ".." resolved. That is why
  // "Sub/../Manual.pdf" gives the same path as "Manual.pdf".
  EXPECT_EQ(PDFInHelpFolder(folder, "Manual.pdf"), std::filesystem::canonical(help / "Manual.pdf"));
  EXPECT_EQ(PDFInHelpFolder(folder, "Sub/Deep.pdf"), std::filesystem::canonical(help / "Sub" / "Deep.pdf"));
  EXPECT_EQ(PDFInHelpFolder(folder, "Sub/../Manual.pdf"), std::filesystem::canonical(help / "Manual.pdf"));
  // An empty path means refused. That covers ways out of the folder, a file that does not exist, a
  // directory, and an absolute path.
  for (const char* refused : {"../Outside.pdf", "Link.pdf", "Missing.pdf", "Sub", "/etc/passwd"})
    EXPECT_TRUE(PDFInHelpFolder(folder, refused).empty()) << refused;
}

TEST(HelpBrowsing, TheHistoryStaysAtItsEndsAndDropsWhatLayAhead) {
  THelpHistory history;
  std::string shown = "unchanged";
  // With no entries both moves fail and leave the caller's string alone, and the pointer is at -1.
  EXPECT_FALSE(history.Back(shown));
  EXPECT_FALSE(history.Forward(shown));
  EXPECT_EQ(shown, "unchanged");
  EXPECT_EQ(history.Pointer(), -1);

  for (const char* topic : {"A", "B", "C", "D"}) history.Add(topic);
  struct TStep {
    bool Back;
    const char* Shown;
    int32_t Pointer;
  };
  // The pointer stands on the newest entry after the adds. A move past either end still succeeds
  // and shows the end entry again, as with the first step, which stays at "D", and the second "A".
  const TStep steps[] = {{false, "D", 3}, {true, "C", 2}, {true, "B", 1}, {true, "A", 0},
                         {true, "A", 0},  {false, "B", 1}, {false, "C", 2}, {false, "D", 3}, {false, "D", 3}};
  for (const TStep& s : steps) {
    ASSERT_TRUE(s.Back ? history.Back(shown) : history.Forward(shown));
    EXPECT_EQ(shown, s.Shown);
    EXPECT_EQ(history.Pointer(), s.Pointer);
  }
  // Back two, then a new topic: the two newer ones are gone.
  history.Back(shown);
  history.Back(shown);
  // The pointer went from 3 to 1, which is "B". Adding cuts off "C" and "D" behind it and puts "E"
  // at index 2.
  history.Add("E");
  EXPECT_EQ(history.Entries(), (std::vector<std::string>{"A", "B", "E"}));
  EXPECT_EQ(history.Pointer(), 2);
  EXPECT_TRUE(history.Forward(shown));
  EXPECT_EQ(shown, "E");
}

TEST(HelpBrowsing, TheTitleSearchListsMatchingTitlesButNoControlTopics) {
  test::TempFolder temp;
  Write(temp / "Fit.dvht", Topic("Text", "Lifetime fitting"));
  Write(temp / "Image.dvht", Topic("Equation", "The FLIM image"));
  Write(temp / "Button.dvht", Topic("Control", "Fitting button"));
  Write(temp / "Fit.html", Topic("Text", "Fitting page"));
  Write(temp / "Umlaut.dvht", "\xEF\xBB\xBF" + Topic("Text", "Größe der Fläche"));
  // A directory whose name ends like a topic file must not turn up as a hit.
  std::filesystem::create_directories(temp / "Folder.dvht");

  const auto titles = [&](std::string_view text) {
    std::vector<std::string> found;
    for (const THelpSearchHit& hit : SearchHelpTitles(temp.Path().string(), text))
      found.push_back(hit.Title + " @" + hit.FileName);
    // Sorted so that the expected lists do not depend on the order in which the folder is read.
    std::sort(found.begin(), found.end());
    return found;
  };
  // Three of the titles contain "fit", but one belongs to a control topic and one to a file that
  // is no .dvht file.
  EXPECT_EQ(titles("fit"), (std::vector<std::string>{"Lifetime fitting @Fit.dvht"}));
  // Case is ignored beyond ASCII too, and the byte order mark at the start of this file does not
  // hide its title. An empty search text matches every title that may be listed.
  EXPECT_EQ(titles("FLÄCHE"), (std::vector<std::string>{"Größe der Fläche @Umlaut.dvht"}));
  EXPECT_EQ(titles(""), (std::vector<std::string>{"Größe der Fläche @Umlaut.dvht", "Lifetime fitting @Fit.dvht",
                                                  "The FLIM image @Image.dvht"}));
  EXPECT_TRUE(titles("nothing like it").empty());
  EXPECT_TRUE(SearchHelpTitles((temp / "missing").string(), "").empty());
}

}  // namespace
}  // namespace vsk
