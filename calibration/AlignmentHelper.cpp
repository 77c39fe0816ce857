#include "calibration/AlignmentHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace vsk::alignhelper {
namespace {

// Bytes per pixel and the offset of the intensity byte in it.
struct TLayout {
  int Bytes;
  int Offset;
};
constexpr TLayout k32{4, 2};
constexpr TLayout k8{1, 0};

uint8_t Level(double Maximum, float Threshold) {
  if (std::isnan(Threshold)) return 0;
  const double t = std::clamp(static_cast<double>(Threshold), 0.0, 1.0);
  return static_cast<uint8_t>(std::clamp(std::nearbyint(Maximum * t), 0.0, 255.0));
}

bool Calc(const TLayout L, QImage* Bitmap, std::vector<double>& H, std::vector<double>& V, QImage* Background,
          float Threshold, TAlignThresholtMethod Method, const QRect* Window, double& MaxIntensity) {
  if (Bitmap == nullptr || Bitmap->isNull() || Bitmap->depth() != L.Bytes * 8) return false;
  const int w = Bitmap->width(), h = Bitmap->height();
  if (H.size() != size_t(w) || V.size() != size_t(h)) return false;
  if (Background != nullptr &&
      (Background->width() != w || Background->height() != h || Background->depth() != L.Bytes * 8))
    return false;
  const QRect all(0, 0, w, h);
  const QRect region = Window != nullptr ? Window->intersected(all) : all;

  int maximum = 0;
  if (Background != nullptr) {
    for (int y = 0; y < h; ++y) {
      uint8_t* p = Bitmap->scanLine(y) + L.Offset;
      const uint8_t* b = Background->constScanLine(y) + L.Offset;
      for (int x = 0; x < w; ++x, p += L.Bytes, b += L.Bytes) {
        const int d = *p > *b ? *p - *b : 0;
        *p = static_cast<uint8_t>(d);
        maximum = std::max(maximum, d);
      }
    }
  } else {
    for (int y = region.top(); y <= region.bottom(); ++y) {
      const uint8_t* p = Bitmap->constScanLine(y) + L.Offset + size_t(region.left()) * L.Bytes;
      for (int x = region.left(); x <= region.right(); ++x, p += L.Bytes)
        maximum = std::max<int>(maximum, *p);
    }
  }
  const uint8_t level = Level(maximum, Threshold);
  for (int y = region.top(); y <= region.bottom(); ++y) {
    const uint8_t* p = Bitmap->constScanLine(y) + L.Offset + size_t(region.left()) * L.Bytes;
    double* hp = H.data();
    double rowSum = 0;
    bool any = false;
    for (int x = region.left(); x <= region.right(); ++x, p += L.Bytes) {
      const uint8_t v = *p;
      if (v < level) continue;
      switch (Method) {
        case tmNormal:
          hp[x] += v;
          rowSum += v;
          break;
        case tmAboveToOne:
          hp[x] += 1;
          rowSum += 1;
          break;
        case tmAllAboveToOne:
          hp[x] = 1;
          any = true;
          break;
      }
    }
    if (Method == tmAllAboveToOne) {
      if (any) V[y] = 1;
    } else {
      V[y] += rowSum;
    }
  }
  MaxIntensity = maximum;
  return true;
}

QRect SquareWindow(const QImage* Bitmap, int32_t CenterX, int32_t CenterY, int32_t HalfWidth) {
  const int64_t half = HalfWidth < 0 ? (Bitmap != nullptr ? Bitmap->width() : 0) : HalfWidth;
  const auto clampInt = [](int64_t v) {
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
  };
  const int left = clampInt(int64_t(CenterX) - half), top = clampInt(int64_t(CenterY) - half);
  const int right = clampInt(int64_t(CenterX) + half), bottom = clampInt(int64_t(CenterY) + half);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

bool CalcHVProfilesIn(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                      QImage* Background, float Threshold, TAlignThresholtMethod Method, const QRect* Window,
                      double& MaxIntensity) {
  return Calc(k32, Bitmap, HProfile, VProfile, Background, Threshold, Method, Window, MaxIntensity);
}

namespace {

bool CalcSquare(const TLayout L, QImage* Bitmap, std::vector<double>& H, std::vector<double>& V,
                QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                int32_t CenterX, int32_t CenterY, int32_t HalfWidth) {
  const QRect window = SquareWindow(Bitmap, CenterX, CenterY, HalfWidth);
  double maximum = 0;
  return Calc(L, Bitmap, H, V, Background, Threshold, Method, UseWindow ? &window : nullptr, maximum);
}

}  // namespace

bool CalcHVProfiles(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                    QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                    int32_t CenterX, int32_t CenterY, int32_t HalfWidth) {
  return CalcSquare(k32, Bitmap, HProfile, VProfile, Background, Threshold, Method, UseWindow, CenterX,
                    CenterY, HalfWidth);
}

bool CalcHVProfilesMono8(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                         QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                         int32_t CenterX, int32_t CenterY, int32_t HalfWidth) {
  return CalcSquare(k8, Bitmap, HProfile, VProfile, Background, Threshold, Method, UseWindow, CenterX,
                    CenterY, HalfWidth);
}

double CalcBarycenter(const std::vector<double>& Profile) {
  double weighted = 0, sum = 0;
  for (size_t i = 0; i < Profile.size(); ++i) {
    weighted += static_cast<double>(i) * Profile[i];
    sum += Profile[i];
  }
  return sum > 0 ? weighted / sum : std::numeric_limits<double>::quiet_NaN();
}

TLogPalette MakeGrayPalette() {
  TLogPalette palette;
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    palette.Entries[i] = {g, g, g, PC_RESERVED};
  }
  return palette;
}

namespace {

void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

bool SaveBmpMono8(const QImage* Bitmap, const std::string& FileName, std::string* Error) {
  auto fail = [&](const std::string& why) {
    if (Error != nullptr) *Error = why;
    return false;
  };
  if (Bitmap == nullptr || Bitmap->isNull()) return fail("no picture");
  const QImage src = Bitmap->depth() == 32 ? *Bitmap : Bitmap->convertToFormat(QImage::Format_RGB32);
  const uint32_t w = uint32_t(src.width()), h = uint32_t(src.height());
  const uint32_t stride = (w + 3) & ~3u;
  const uint32_t paletteBytes = 256 * 4, offset = 14 + 40 + paletteBytes;
  const uint64_t imageBytes = uint64_t(stride) * h;
  if (offset + imageBytes > 0xFFFFFFFFull) return fail("picture too large for a bitmap file");

  std::string file;
  file.reserve(offset + imageBytes);
  file += "BM";
  Put32(file, uint32_t(offset + imageBytes));
  Put32(file, 0);
  Put32(file, offset);
  Put32(file, 40);
  Put32(file, w);
  Put32(file, h);  // bottom-up rows, as bitmap files keep them
  Put16(file, 1);
  Put16(file, 8);
  Put32(file, 0);  // no compression
  Put32(file, uint32_t(imageBytes));
  Put32(file, 3780);  // 96 dpi
  Put32(file, 3780);
  Put32(file, 256);
  Put32(file, 0);
  // A file's palette holds blue, green, red and a zero byte: the flags of the logical palette
  // belong to the screen, not to the file.
  for (const TPaletteEntry& e : MakeGrayPalette().Entries) {
    file.push_back(char(e.Blue));
    file.push_back(char(e.Green));
    file.push_back(char(e.Red));
    file.push_back(0);
  }
  for (uint32_t row = h; row-- > 0;) {
    const uint8_t* p = src.constScanLine(int(row));
    for (uint32_t x = 0; x < w; ++x, p += 4)
      file.push_back(char(static_cast<uint8_t>(std::nearbyint(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]))));
    for (uint32_t x = w; x < stride; ++x) file.push_back(0);
  }

  const std::filesystem::path target(FileName);
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + temp.string());
    out.write(file.data(), std::streamsize(file.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return fail("cannot write " + temp.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return fail("cannot write " + FileName + ": " + ec.message());
  }
  return true;
}

}  // namespace vsk::alignhelper
