#pragma once
// What the help browsers load for a page: pictures and style sheets from the help folder only,
// SVG pictures drawn without anything they name outside themselves, and for a refused address a
// resource of its own, so that the text document does not go and read the file itself.

#include <QByteArray>
#include <QImage>
#include <QUrl>
#include <QVariant>

namespace vsk {

// The resource for an address already resolved against the page: read from the help folder
// (an SVG picture drawn by SafeSvgPicture), or an empty one of the type asked for.
QVariant LoadHelpResource(int type, const QUrl& resolved);
// An empty resource of the type, which the document shows as nothing.
QVariant RefusedHelpResource(int type);
// The SVG document with every reference to something outside it removed: the address of each
// picture but an inline "data:" one, and processing instructions. Empty when the text does not
// read as XML or declares a document type (whose entities could spell an address).
QByteArray SvgWithoutOutsideReferences(const QByteArray& svg);
// The picture of such a cleaned SVG document at its own size (at most 4000 pixels each way); a
// transparent pixel when it does not draw.
QImage SafeSvgPicture(const QByteArray& svg);

}  // namespace vsk
