/*
 * Encodes a picture completely in memory and hands the bytes to the atomic writer only if encoding
 * succeeded.
 */
#include "foundation/draw/ImageFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <string_view>

#include "platform/AtomicFile.h"

namespace vsk {

bool SaveImageFile(const QImage& Image, const std::string& FileName, const char* Format, std::string* Error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, Format);
  if (!writer.write(Image)) {
    if (Error != nullptr) *Error = "cannot encode " + FileName + ": " + writer.errorString().toStdString();
    return false;
  }
  // The length is passed explicitly because encoded pictures contain zero bytes, which would end a
  // plain C string early.
  return WriteFileAtomically(FileName, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                             Error);
}

}  // namespace vsk
