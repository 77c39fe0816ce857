/*
 * Supplies the pictures, style sheets and other data a help page asks for, and answers a refused
 * or unreadable address with an empty resource of the same kind. LoadHelpResource checks the
 * folder before it opens the file, then picks the form of the result by type. Pictures are
 * recognised by their content, and SVG goes through SvgWithoutOutsideReferences before it is
 * drawn.
 */
#include "help/gui/HelpResources.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "help/gui/HelpFrame.h"

namespace vsk {

namespace {

QImage TransparentPixel() {
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(Qt::transparent);
  return pixel;
}

}  // namespace

QVariant RefusedHelpResource(int type) {
  // Not an invalid or null variant: the document would then read the file on its own.
  switch (type) {
    case QTextDocument::ImageResource:
      return TransparentPixel();
    case QTextDocument::StyleSheetResource:
      return QStringLiteral("");
    default:
      return QByteArray("");
  }
}

// Copies the document token by token; elements other than image pass unchanged. An image element
// is rebuilt: an href of "a.png" is dropped, with or without a namespace prefix, while its width
// and an href that starts with "data:" stay.
QByteArray SvgWithoutOutsideReferences(const QByteArray& svg) {
  QXmlStreamReader reader(svg);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        return {};
      case QXmlStreamReader::ProcessingInstruction:
        break;
      case QXmlStreamReader::StartElement:
        if (reader.name() == QLatin1String("image")) {
          writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
          for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations())
            writer.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
          for (const QXmlStreamAttribute& a : reader.attributes())
            if (a.name() != QLatin1String("href") || a.value().startsWith(QLatin1String("data:")))
              writer.writeAttribute(a);
        } else {
          writer.writeCurrentToken(reader);
        }
        break;
      // What was written so far is thrown away on an error, so no half document is returned.
      case QXmlStreamReader::Invalid:
        return {};
      default:
        writer.writeCurrentToken(reader);
    }
  }
  return reader.hasError() ? QByteArray() : out;
}

QImage SafeSvgPicture(const QByteArray& svg) {
  QSvgRenderer renderer(SvgWithoutOutsideReferences(svg));
  const QSize size = renderer.defaultSize();
  // SVG that the cleaning rejected arrives as empty data and ends here too.
  if (!renderer.isValid() || size.isEmpty()) return TransparentPixel();
  // Each side is limited by itself: 8000 by 1000 becomes 4000 by 1000.
  QImage picture(size.boundedTo(QSize(4000, 4000)), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  renderer.render(&p);
  return picture;
}

QVariant LoadHelpResource(int type, const QUrl& resolved) {
  if (!InsideHelpFolder(resolved)) return RefusedHelpResource(type);
  QFile file(resolved.isLocalFile() ? resolved.toLocalFile() : resolved.path());
  if (!file.open(QIODevice::ReadOnly)) return RefusedHelpResource(type);
  const QByteArray data = file.readAll();
  if (type == QTextDocument::StyleSheetResource) return QString::fromUtf8(data);
  if (type != QTextDocument::ImageResource) return data;
  // The picture is decoded here, by its content: an SVG picture under any name is cleaned first.
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  if (format == "svg") return SafeSvgPicture(data);
  // Compressed SVG is not drawn, as its text has not passed the cleaning; an empty format means
  // content that no image reader recognises.
  if (format == "svgz" || format.isEmpty()) return TransparentPixel();
  QImage picture;
  return picture.loadFromData(data, format.constData()) ? picture : TransparentPixel();
}

}  // namespace vsk
