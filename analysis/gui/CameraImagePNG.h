#pragma once
// The PNG export of a stored camera picture: the picture with its metadata in uncompressed text
// chunks (what program wrote it, which object and measurement it comes from, and the rectangle of
// the sample it covers in micrometres), texts in Windows-1252 as PNG's Latin-1 text chunks take
// them. Headless; the camera image window calls it.

#include <string>
#include <vector>

namespace vsk {

class TBitmap32;
class TVMRCameraBitmap;

struct TPNGText {
  std::string Keyword;
  std::string Text;  // UTF-8
};

// A coordinate of the covered rectangle, given in metres: micrometres with 3 decimals and " µm"
// (UTF-8), "100.000 µm" for 0.0001.
std::string RealCoordinateText(float Metres);
// The text chunks of the picture in their order; the optional ones only when they exist.
std::vector<TPNGText> CameraImageTexts(TVMRCameraBitmap& Bitmap);
// Writes the picture as an 8-bit RGB PNG with the texts before the image data, through a
// temporary file renamed into place. False with the reason in Error; an old file stays.
bool WritePNGWithTexts(const std::string& FileName, const TBitmap32& Picture,
                       const std::vector<TPNGText>& Texts, std::string& Error);

}  // namespace vsk
