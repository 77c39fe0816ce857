#pragma once
// Saving a picture so that a reader or a full disk never leaves it half written: encoded in
// memory, then written through the program's atomic file writer (a temporary of its own, never a
// name that a link could have been planted on, renamed into place).

#include <QImage>

#include <string>

namespace vsk {

// Writes `Image` as `Format` ("PNG", "BMP", ...) to `FileName`. On failure the file that was there
// stays as it was, the reason goes to `Error` (when not null) and the result is false.
bool SaveImageFile(const QImage& Image, const std::string& FileName, const char* Format,
                   std::string* Error = nullptr);

}  // namespace vsk
