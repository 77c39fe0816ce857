/*
 * Renders equation formulas to images, either from a tree the caller holds or from a topic file
 * that is read, parsed and reduced to its last definition. The file path ends in the tree path, so
 * both share font, colours and measuring. Each picture takes two passes: a throwaway painter
 * measures the tree, then a second one draws into an image of that size. Rendering changes the
 * tree passed in: its font, colour, export flag and possibly its link texts.
 */
#include "help/EquationView.h"

#include <QPainter>

#include <filesystem>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/HelpTopics.h"

namespace vsk {

namespace {

// A font sized in points has no pixel size, so its points are converted at 96 dpi: 12 points give
// 16 pixels.
int PixelHeight(const QFont& f) {
  if (f.pixelSize() > 0) return f.pixelSize();
  return std::max(1, static_cast<int>(std::lround(f.pointSizeF() * 96.0 / 72.0)));
}

}  // namespace

// The check is purely lexical, so "a/../b" is refused although it would stay inside the folder.
bool IsHelpFolderRelativeName(const QString& fileName) {
  const std::filesystem::path p(fileName.toStdString());
  if (p.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

std::string NotFoundEquationTopic() {
  return "@TYPE\r\nEquation\r\n@TITLE\r\nNot Found\r\n@HEADER\r\n@EQUATION\r\n"
         "@DEF @EqFile-not-found-or-damaged@EqEnd {{{{{ File} - { not}} - { found}} - { or}} - { "
         "damaged}}\r\n"
         "@TEXT\r\n";
}

void PrepareEquationFont(const QFont& source, QFont& target, int factor) {
  const int height = PixelHeight(source) * factor;
  target = QFont(QStringLiteral("Times New Roman"));
  target.setPixelSize(std::max(1, height));
}

QImage GetViewMapFromEquation(const QFont& canvasFont, TExpression& expression, const TDefs* defs,
                              TLinkRects* links, int* centerLine) {
  if (links) links->clear();
  QFont font;
  PrepareEquationFont(canvasFont, font, 2);
  const QColor color = ToQColor(clHelpTextColor());
  QImage probe(1, 1, QImage::Format_RGB32);
  TExtent extent;
  {
    // The painter's font must equal the one used for drawing below, or extent and centre line
    // would not fit the picture.
    QPainter p(&probe);
    p.setFont(font);
    if (centerLine) *centerLine = expression.GetCenterLinePos(p);
    expression.SetDefaultFont(font, color);
    extent = expression.GetExtent(p);
  }
  expression.SetIsExport(defs == nullptr);
  // An empty extent still gives one pixel, because a painter cannot open on a null image.
  QImage map(std::max(1, extent.cx), std::max(1, extent.cy), QImage::Format_RGB32);
  map.fill(ToQColor(IntermediateColor(StyleColors().Panel, clBlack, 0.75)));
  if (defs) expression.SetLinks(*defs);
  QPainter p(&map);
  p.setFont(font);
  p.setPen(color);
  p.setBrush(Qt::NoBrush);
  TLinkRects drawn;
  expression.Draw(p, QRect(0, 0, extent.cx, extent.cy), drawn);
  if (links) *links = std::move(drawn);
  return map;
}

QImage GetViewMapFromEquationFile(const QFont& canvasFont, const QString& fileName, TLinkRects* links,
                                  int* centerLine) {
  if (links) links->clear();
  if (centerLine) *centerLine = 0;
  std::string text;
  const std::string path = HintPath() + fileName.toStdString();
  if (!IsHelpFolderRelativeName(fileName) || !std::filesystem::is_regular_file(path) ||
      !ReadTopicFile(path, text))
    text = NotFoundEquationTopic();
  const std::string section = GetSection(text, skEquation);
  if (section.empty()) return {};
  TDefs defs;
  defs.GetFromSection(section);
  if (defs.empty() || !defs.back().Expression()) return {};
  // Passing no definitions selects export mode; GetFromSection has already set the link texts on
  // this tree.
  return GetViewMapFromEquation(canvasFont, *defs.back().Expression(), nullptr, links, centerLine);
}

}  // namespace vsk
