#pragma once
// A help folder of a few topics for the tests of the topic frames and help windows, and a click
// on a link of a frame's text as the user makes it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "help/HelpTopics.h"
#include "help/gui/HelpControls.h"
#include "help/gui/HelpDisplay.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

inline std::string TopicText(const std::string& type, const std::string& title, const std::string& text) {
  return "@TYPE\r\n" + type + "\r\n@TITLE\r\n" + title + "\r\n@HEADER\r\n@EQUATION\r\n@TEXT\r\n" + text + "\r\n";
}

class THelpFolderFixture {
 public:
  THelpFolderFixture() {
    Write("GettingStarted.dvht", TopicText("Text", "Start",
                                           "See [url]Alpha[/url=\"A.dvht\"] and [url]Beta[/url=\"B.dvht#end\"]."));
    Write("GettingStartedSearch.dvht", TopicText("Text", "Search start", "Find topics at the left."));
    Write("A.dvht", TopicText("Text", "Alpha", "On to [url]Beta[/url=\"B.dvht\"]."));
    Write("B.dvht", TopicText("Text", "Beta", "Text"));
    Write("C.dvht", TopicText("Text", "Gamma of alpha", "Text"));
    Write("Ctl.dvht", TopicText("Control", "Alpha control", "The control"));
    Write("Footer.dvfht", "[url]Home[/url=\"GettingStarted.dvht\"]");
    Write("Manual.pdf", "%PDF-1.4");
    Write("../Outside.pdf", "%PDF-1.4");
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Folder.Path() / "Help" / name, std::ios::binary) << text;
  }
  std::string Help() const { return (Folder.Path() / "Help").string() + "/"; }

 private:
  struct TMade {
    explicit TMade(const std::filesystem::path& p) { std::filesystem::create_directories(p / "Help"); }
  };
  TempFolder Folder;
  TMade Made{Folder.Path()};
};

// Clicks the link of `frame`'s text whose target is `target`, with `modifiers`; false when the
// text has no such link.
inline bool ClickLink(THelpControls& frame, const std::string& target, Qt::KeyboardModifiers modifiers = {}) {
  TTextContainer* text = frame.HelpDisplay()->GetFirstTextContainer();
  if (!text) return false;
  text->grab();  // lays the text out as the screen would
  for (const TLinkRect& r : text->LinkRects()) {
    if (r.IsTarget || r.LinkText != target) continue;
    // The move goes to the text itself: QTest moves the offscreen platform's cursor, which
    // finds the first window at that place, and help windows lie over each other.
    const QPoint at = r.Rect.center();
    QMouseEvent move(QEvent::MouseMove, at, text->mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(text, &move);
    QTest::mouseClick(text, Qt::LeftButton, modifiers, r.Rect.center());
    QCoreApplication::processEvents();  // the link is followed after the click
    return true;
  }
  return false;
}

}  // namespace vsk::test
