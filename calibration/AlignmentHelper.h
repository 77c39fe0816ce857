#pragma once
// The column and row intensity profiles of camera pictures (optionally background-subtracted,
// thresholded and limited to a square window), their barycentre, and camera pictures written as
// 8-bit grey bitmap files. Pictures are 32 bits a pixel in the byte order blue, green, red,
// alpha (the red byte is the intensity) or 8 bits a pixel (the byte is the intensity).
//
// These are not the camera debug window's profiles (devices/CameraProfiles.h), which sum every
// pixel and scale to 0..1: these add to the caller's arrays and leave the scaling to the caller.

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

// What a pixel that passes the threshold adds to the profiles (the spelling is the system's).
enum TAlignThresholtMethod : uint8_t {
  tmNormal,         // its intensity
  tmAboveToOne,     // 1: the profiles count pixels
  tmAllAboveToOne,  // the entry becomes 1: the profiles are masks
};

namespace alignhelper {

// For 32-bit pictures. False, and the profiles untouched, without picture, for profiles that
// do not have the picture's width and height, for a background of another size or for a
// picture of another depth. A background is subtracted in place over the whole picture
// (negative differences become 0) before the maximum is taken; the threshold (clamped to 0..1)
// times the maximum, rounded, is the level a pixel must reach. With UseWindow the square of
// half-width HalfWidth around (CenterX, CenterY) is used, clipped to the picture; a negative
// HalfWidth stands for the picture's width.
bool CalcHVProfiles(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                    QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                    int32_t CenterX, int32_t CenterY, int32_t HalfWidth);
// The same for 8-bit pictures.
bool CalcHVProfilesMono8(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                         QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                         int32_t CenterX, int32_t CenterY, int32_t HalfWidth);

// The rule both share, on the rectangle `Window` (the whole picture when it is null, else
// clipped to it); the maximum found lands in MaxIntensity. The beam profiles of the
// auto-alignment use it with their own window.
bool CalcHVProfilesIn(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                      QImage* Background, float Threshold, TAlignThresholtMethod Method, const QRect* Window,
                      double& MaxIntensity);

// Σ index × value / Σ value, indices from 0; NaN when the values sum to 0 or less (no light) or
// the profile is empty.
double CalcBarycenter(const std::vector<double>& Profile);

// One entry of a logical palette: red, green, blue and the flags byte.
struct TPaletteEntry {
  uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
};
struct TLogPalette {
  uint16_t Version = 0x300;
  std::array<TPaletteEntry, 256> Entries{};
};
inline constexpr uint8_t PC_RESERVED = 1;
// 256 greys, entry i all i, each flagged PC_RESERVED.
TLogPalette MakeGrayPalette();

// Writes a 32-bit picture as an 8-bit grey Windows bitmap file with the grey palette, each pixel
// Round(0.299 R + 0.587 G + 0.114 B); other depths are read converted to 32 bits. The file is
// written to a temporary name and renamed into place. False without picture or when the file
// cannot be written (the reason in Error when given).
bool SaveBmpMono8(const QImage* Bitmap, const std::string& FileName, std::string* Error = nullptr);

}  // namespace alignhelper
}  // namespace vsk
