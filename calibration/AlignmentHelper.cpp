/*
 * Sums the pixels of a picture that reach a threshold into a column and a row profile, finds a
 * profile's centre of mass, and writes a picture as an 8-bit grey bitmap file. The public profile
 * functions all end in Calc, which subtracts the background, finds the maximum, turns the relative
 * threshold into a level and lets AddRegion do the summing. The caller sizes the profiles to the
 * picture's width and height first; they are not cleared here, so sums add to what they hold. A
 * background changes the picture itself, so a second call with it subtracts again.
 */
#include "calibration/AlignmentHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/AtomicFile.h"

namespace vsk::alignhelper {
namespace {

// The intensity of pixel x of a row: the red byte of a 32-bit pixel, or the byte itself.
struct TPix32 {
  using Word = uint32_t;
  static constexpr int Depth = 32;
  static uint32_t Get(Word w) { return (w >> 16) & 0xFF; }
  // Keeps the other three bytes of the pixel; v must stay below 256 or it would spill into the top
  // byte.
  static Word Put(Word w, uint32_t v) { return (w & ~Word(0xFF0000)) | (v << 16); }
};
struct TPix8 {
  using Word = uint8_t;
  static constexpr int Depth = 8;
  static uint32_t Get(Word w) { return w; }
  static Word Put(Word, uint32_t v) { return Word(v); }
};

// The threshold is a fraction of the maximum: 200 at 0.5 gives level 100. NaN is caught first
// because clamp would let it through to the integer conversion; it gives level 0, which every
// pixel reaches.
uint8_t Level(double Maximum, float Threshold) {
  if (std::isnan(Threshold)) return 0;
  const double t = std::clamp(static_cast<double>(Threshold), 0.0, 1.0);
  return static_cast<uint8_t>(std::clamp(std::nearbyint(Maximum * t), 0.0, 255.0));
}

// Integer column sums of the region, added to the profiles once at the end: the pixel loops
// stay free of branches and of double arithmetic, so the compiler vectorises them.
template <class P, TAlignThresholtMethod M>
void AddRegion(const QImage& Bitmap, const QRect& region, uint32_t level, std::vector<double>& H,
               std::vector<double>& V) {
  const int w = region.width();
  std::vector<uint32_t> cols(size_t(std::max(w, 0)), 0);
  // A 32-bit sum has room for 16,843,009 pixels of full intensity 255 in one column or row.
  uint32_t* __restrict c = cols.data();
  for (int y = region.top(); y <= region.bottom(); ++y) {
    const typename P::Word* __restrict row =
        reinterpret_cast<const typename P::Word*>(Bitmap.constScanLine(y)) + region.left();
    uint32_t rowSum = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = P::Get(row[x]);
      // At level 100 a pixel of 120 gives all ones and adds 120 under tmNormal or 1 otherwise; a
      // pixel of 99 gives 0 and adds nothing.
      const uint32_t pass = 0u - uint32_t(v >= level);  // all ones or none: no multiply
      const uint32_t add = M == tmNormal ? v & pass : pass & 1u;
      if constexpr (M == tmAllAboveToOne) {
        c[x] |= add;
        rowSum |= add;
      } else {
        c[x] += add;
        rowSum += add;
      }
    }
    // Here the profile is set rather than added to, so it marks rows with at least one passing
    // pixel and repeated calls leave it at 1.
    if constexpr (M == tmAllAboveToOne) {
      if (rowSum != 0) V[size_t(y)] = 1;
    } else {
      V[size_t(y)] += rowSum;
    }
  }
  for (int x = 0; x < w; ++x) {
    if constexpr (M == tmAllAboveToOne) {
      if (cols[size_t(x)] != 0) H[size_t(region.left() + x)] = 1;
    } else {
      H[size_t(region.left() + x)] += cols[size_t(x)];
    }
  }
}

template <class P>
bool Calc(QImage* Bitmap, std::vector<double>& H, std::vector<double>& V, QImage* Background, float Threshold,
          TAlignThresholtMethod Method, const QRect* Window, double& MaxIntensity) {
  using Word = typename P::Word;
  // All checks come before the first write: on false the picture, the profiles and MaxIntensity
  // are as they were.
  if (Bitmap == nullptr || Bitmap->isNull() || Bitmap->depth() != P::Depth) return false;
  const int w = Bitmap->width(), h = Bitmap->height();
  if (H.size() != size_t(w) || V.size() != size_t(h)) return false;
  if (Background != nullptr &&
      (Background->width() != w || Background->height() != h || Background->depth() != P::Depth))
    return false;
  const QRect all(0, 0, w, h);
  // A window partly outside the picture counts only its overlap. One wholly outside leaves the
  // profiles unchanged, yet the call still returns true.
  const QRect region = Window != nullptr ? Window->intersected(all) : all;

  uint32_t maximum = 0;
  // With a background the whole picture is subtracted and searched for the maximum, even if a
  // window is given; without one the maximum comes from the window alone.
  if (Background != nullptr) {
    // One detach of the picture, not one per row.
    uint8_t* bits = Bitmap->bits();
    const uint8_t* bgBits = Background->constBits();
    const qsizetype pitch = Bitmap->bytesPerLine(), bgPitch = Background->bytesPerLine();
    for (int y = 0; y < h; ++y) {
      Word* __restrict p = reinterpret_cast<Word*>(bits + y * pitch);
      const Word* __restrict b = reinterpret_cast<const Word*>(bgBits + y * bgPitch);
      for (int x = 0; x < w; ++x) {
        const int32_t diff = int32_t(P::Get(p[x])) - int32_t(P::Get(b[x]));
        // The shift spreads the sign bit: 50 - 80 = -30 gives a mask of zero and so 0, while 80 -
        // 50 = 30 passes unchanged.
        const uint32_t d = uint32_t(diff & ~(diff >> 31));  // 0 where the background is brighter
        p[x] = P::Put(p[x], d);
        maximum = std::max(maximum, d);
      }
    }
  } else {
    for (int y = region.top(); y <= region.bottom(); ++y) {
      const auto* row = reinterpret_cast<const Word*>(Bitmap->constScanLine(y));
      for (int x = region.left(); x <= region.right(); ++x) maximum = std::max(maximum, P::Get(row[x]));
    }
  }
  // A black region has maximum 0 and so level 0, and tmAboveToOne then counts each of its pixels.
  const uint32_t level = Level(maximum, Threshold);
  if (!region.isEmpty()) {
    // The method is chosen once here, as a template argument, to keep the choice out of the pixel
    // loops.
    switch (Method) {
      case tmNormal:
        AddRegion<P, tmNormal>(*Bitmap, region, level, H, V);
        break;
      case tmAboveToOne:
        AddRegion<P, tmAboveToOne>(*Bitmap, region, level, H, V);
        break;
      case tmAllAboveToOne:
        AddRegion<P, tmAllAboveToOne>(*Bitmap, region, level, H, V);
        break;
    }
  }
  MaxIntensity = maximum;
  return true;
}

// The corners are inclusive: centre 100 and half width 10 span 90 to 110, which is 21 pixels. A
// negative half width stands for the picture's width. The sums are made in 64 bits because centre
// plus half width can exceed an int.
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
  return Calc<TPix32>(Bitmap, HProfile, VProfile, Background, Threshold, Method, Window, MaxIntensity);
}

namespace {

template <class P>
bool CalcSquare(QImage* Bitmap, std::vector<double>& H, std::vector<double>& V, QImage* Background,
                float Threshold, TAlignThresholtMethod Method, bool UseWindow, int32_t CenterX,
                int32_t CenterY, int32_t HalfWidth) {
  // This runs before Calc has checked the picture, so SquareWindow has to cope with a null one
  // itself.
  const QRect window = SquareWindow(Bitmap, CenterX, CenterY, HalfWidth);
  double maximum = 0;
  return Calc<P>(Bitmap, H, V, Background, Threshold, Method, UseWindow ? &window : nullptr, maximum);
}

}  // namespace

bool CalcHVProfiles(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                    QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                    int32_t CenterX, int32_t CenterY, int32_t HalfWidth) {
  return CalcSquare<TPix32>(Bitmap, HProfile, VProfile, Background, Threshold, Method, UseWindow, CenterX,
                            CenterY, HalfWidth);
}

bool CalcHVProfilesMono8(QImage* Bitmap, std::vector<double>& HProfile, std::vector<double>& VProfile,
                         QImage* Background, float Threshold, TAlignThresholtMethod Method, bool UseWindow,
                         int32_t CenterX, int32_t CenterY, int32_t HalfWidth) {
  return CalcSquare<TPix8>(Bitmap, HProfile, VProfile, Background, Threshold, Method, UseWindow, CenterX,
                           CenterY, HalfWidth);
}

// The result is in pixel indices, with fractions: {0, 1, 3} gives (1 + 6) / 4 = 1.75. An empty or
// all-zero profile has no centre and gives NaN, which callers must test for.
double CalcBarycenter(const std::vector<double>& Profile) {
  double weighted = 0, sum = 0;
  for (size_t i = 0; i < Profile.size(); ++i) {
    weighted += static_cast<double>(i) * Profile[i];
    sum += Profile[i];
  }
  return sum > 0 ? weighted / sum : std::numeric_limits<double>::quiet_NaN();
}

// Entry i is the grey of level i, so SaveBmpMono8 can store a pixel's brightness directly as its
// palette index.
TLogPalette MakeGrayPalette() {
  TLogPalette palette;
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i);
    palette.Entries[i] = {g, g, g, PC_RESERVED};
  }
  return palette;
}

namespace {

// Bytes go out low first, as bitmap files need them, whatever the byte order of the machine.
void Put16(std::string& s, uint16_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Error may be null and is written only on failure.
bool SaveBmpMono8(const QImage* Bitmap, const std::string& FileName, std::string* Error) {
  auto fail = [&](const std::string& why) {
    if (Error != nullptr) *Error = why;
    return false;
  };
  if (Bitmap == nullptr || Bitmap->isNull()) return fail("no picture");
  const QImage src = Bitmap->depth() == 32 ? *Bitmap : Bitmap->convertToFormat(QImage::Format_RGB32);
  const uint32_t w = uint32_t(src.width()), h = uint32_t(src.height());
  // Bitmap rows are padded to a multiple of four bytes: a width of 5 takes 8, a width of 8 stays
  // 8.
  const uint32_t stride = (w + 3) & ~3u;
  const uint32_t paletteBytes = 256 * 4, offset = 14 + 40 + paletteBytes;
  const uint64_t imageBytes = uint64_t(stride) * h;
  // The header's size fields have 32 bits, so the total is checked in 64 bits before it is
  // narrowed.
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
  // The test comes before the decrement, so the unsigned counter runs from h - 1 down to 0 and the
  // loop ends without using a wrapped value.
  for (uint32_t row = h; row-- > 0;) {
    const uint8_t* p = src.constScanLine(int(row));
    for (uint32_t x = 0; x < w; ++x, p += 4)
      file.push_back(char(static_cast<uint8_t>(std::nearbyint(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]))));
    for (uint32_t x = w; x < stride; ++x) file.push_back(0);
  }

  std::string why;
  if (!WriteFileAtomically(FileName, file, &why)) return fail(why);
  return true;
}

}  // namespace vsk::alignhelper
