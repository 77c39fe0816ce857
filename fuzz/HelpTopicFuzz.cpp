// The help topic files ".dvht": a topic reads as UTF-8 text whose lines all end in CR LF,
// whatever its encoding, and each of its sections is trimmed and, but for the texts that give
// back the tags their file escaped, holds no section tag. The
// markup of its texts lays out into lines that follow each other without gap or overlap, at a
// narrow and a wide margin, and draws.

#include <QImage>
#include <QPainter>
#include <array>
#include <optional>

#include "fuzz/FuzzSupport.h"
#include "help/FormattedText.h"
#include "help/HelpTopics.h"
#include "platform/Utf8.h"

namespace vsk::fuzz {

namespace {

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    std::string again;
    AppendUtf8(again, DecodeUtf8(text, i));
    if (text.substr(start, i - start) != again) return false;
  }
  return true;
}

bool LinesEndInCrLf(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

void CheckMarkup(const std::string& text, QPainter& canvas, size_t size) {
  AllocationBound bound(size);
  for (const int margin : {40, 400}) {
    TFormattedStringList list;
    list.SetRightMarginPos(margin);
    list.SetBorderWidth(2);
    int32_t maxHgt = -1;
    canvas.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    NoThrow("laying out help markup", [&] {
      list.Parse(text, canvas, maxHgt);
      return 0;
    });
    int32_t bottom = 2;
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TFormattedString& line = list.Line(i);
      if (i > 0) Check(line.TopInPixels() == bottom, "a line starts where the one before it ends");
      Check(line.HeightInPixels() >= 0, "a line has a height");
      bottom = line.TopInPixels() + line.HeightInPixels();
    }
    Check(maxHgt == (list.Count() ? bottom : 0), "the text's height is the bottom of its last line");
    TLinkRects rects;
    canvas.setFont(QFont(QStringLiteral("Liberation Sans"), 9));
    NoThrow("drawing help markup", [&] {
      list.Draw(canvas, QRect(0, -10, margin, 300), rects);
      return 0;
    });
  }
  AttribChangeItems().Clear();
}

}  // namespace

int FuzzHelpTopic(const uint8_t* data, size_t size) {
  EnsureGuiApplication();
  ScratchFolder scratch;
  const std::string path = scratch.Write("Topic.dvht", data, size);
  QImage canvasImage(400, 300, QImage::Format_RGB32);
  QPainter canvas(&canvasImage);
  std::optional<AllocationBound> bound(size);
  std::string text;
  Check(NoThrow("reading a topic", [&] { return ReadTopicFile(path, text); }),
        "a topic file that exists reads");
  Check(IsUtf8(text), "a topic reads as UTF-8");
  Check(LinesEndInCrLf(text), "every line of a topic ends in CR LF");
  const TSections sections = NoThrow("taking the sections of a topic", [&] { return GetAllSections(text); });
  for (size_t kind = 0; kind < sections.size(); ++kind) {
    const std::string& section = sections[kind];
    Check(section.empty() || (static_cast<unsigned char>(section.front()) > ' ' &&
                              static_cast<unsigned char>(section.back()) > ' '),
          "a section is trimmed");
    // A text section gives back the tags its file escaped.
    if (HoldsEscapedText(static_cast<TSectionKind>(kind))) continue;
    for (std::string_view tag : kSectionTags)
      Check(section.find(tag) == std::string::npos, "a section holds no section tag");
  }
  bound.reset();
  for (const TSectionKind kind : {skHeader, skText}) CheckMarkup(sections[kind], canvas, size);
  return 0;
}

}  // namespace vsk::fuzz
