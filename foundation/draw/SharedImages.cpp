/*
 * Owns the shared images in one TResources object that lives until the process ends.
 * StartUpDrawingResources fills it from the compiled-in PNG files and from computed colour strips,
 * the accessors return references into it, and ShutDownDrawingResources replaces the images with
 * null ones. A reference therefore stays valid, but the image behind it is null before start-up
 * and after shutdown. There is no locking, so loading and freeing must not overlap with drawing on
 * another thread.
 */
#include "foundation/draw/SharedImages.h"

#include <QFile>

#include <array>

#include "foundation/ColorHelper.h"
#include "foundation/ColorSchemes.h"
#include "foundation/ExportItems.h"

// Resources of a static library are registered by hand; the macro cannot stand in a namespace.
static void InitSharedImagesResource() {
  Q_INIT_RESOURCE(SharedImages);
}

namespace vsk {

namespace {

// The values index TResources::Scales, and scCount gives its size, so it has to stay last.
enum TScale { scGray, scRed, scGreen, scBlue, scCyan, scMagenta, scYellow, scRainbow, scCount };

// Lock, eye, pin and disabled pin have a pair (state true, state false), close and settings one.
constexpr const char* kLockImageFiles[] = {"LockClosed", "LockOpen", "EyeOpen",          "EyeClosed",
                                           "PinFixed",   "PinFree",  "PinDisabledFixed", "PinDisabledFree",
                                           "Close",      "Settings"};
// Has to match the number of names above, whose order LockImageIndex relies on.
constexpr int kLockImageCount = 10;

struct TResources {
  std::array<QImage, scCount> Scales;
  std::array<QImage, kLockImageCount> LockImages;
  QImage DragDrop, AddArr, RemArr;
  std::array<QImage, 4> ScrollArrows;
};

// Built on the first call, so it is usable whichever function comes first.
TResources& Res() {
  static TResources r;
  return r;
}

// Returns a null image both when the resource cannot be opened and when its data does not decode.
QImage LoadImage(const char* name) {
  QFile f(QStringLiteral(":/foundation/images/%1.png").arg(QLatin1String(name)));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QImage image;
  image.loadFromData(f.readAll(), "PNG");
  return image;
}

// Turns a style into a position in kLockImageFiles. The first four styles have the values 0 to 3
// and two files each: lsPin is 2, so true gives 4, PinFixed, and false gives 5, PinFree.
// Reordering TLockStyle or the names breaks this.
int LockImageIndex(TLockStyle style, bool state) {
  switch (style) {
    case lsLock:
    case lsEye:
    case lsPin:
    case lsPinDisabled:
      return static_cast<int>(style) * 2 + (state ? 0 : 1);
    case lsSettings:
      return 9;
    default:
      return 8;
  }
}

}  // namespace

bool LoadImages() {
  // The resource paths opened by LoadImage exist only after this registration.
  InitSharedImagesResource();
  TResources& r = Res();
  bool ok = true;
  // A failed image does not stop the loading; the remaining ones are still tried and the result
  // stays false.
  auto load = [&ok](const char* name) {
    QImage i = LoadImage(name);
    ok = ok && !i.isNull();
    return i;
  };
  for (int i = 0; i < kLockImageCount; ++i) r.LockImages[i] = load(kLockImageFiles[i]);
  r.DragDrop = load("DragDrop");
  r.AddArr = load("AddArrow");
  r.RemArr = load("RemoveArrow");
  return ok;
}

// Drops only what LoadImages made; the strips and scroll arrows are released in
// ShutDownDrawingResources.
void DestroyImages() {
  TResources& r = Res();
  for (QImage& i : r.LockImages) i = QImage();
  r.DragDrop = r.AddArr = r.RemArr = QImage();
}

void InitBitmaps() {
  TResources& r = Res();
  const auto& colors = Colors();
  for (int s = 0; s < scCount; ++s) {
    QImage& img = r.Scales[s];
    img = QImage(256, 1, QImage::Format_RGB32);
    // Format_RGB32 stores one 32-bit QRgb per pixel, which permits writing the row directly.
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(0));
    for (int i = 0; i < 256; ++i) {
      const int z = 0;
      switch (s) {
        case scGray:
          line[i] = qRgb(i, i, i);
          break;
        case scRed:
          line[i] = qRgb(i, z, z);
          break;
        case scGreen:
          line[i] = qRgb(z, i, z);
          break;
        case scBlue:
          line[i] = qRgb(z, z, i);
          break;
        case scCyan:
          line[i] = qRgb(z, i, i);
          break;
        case scMagenta:
          line[i] = qRgb(i, z, i);
          break;
        case scYellow:
          line[i] = qRgb(i, i, z);
          break;
        // Only scRainbow gets here, so a new plain colour needs its own case. Entries 0 to 255 of
        // the colour table are read.
        default:
          line[i] = qRgb(GetRValue(colors[i]), GetGValue(colors[i]), GetBValue(colors[i]));
      }
    }
  }
}

void StartUpDrawingResources() {
  SetLinkColor(IntermediateColor(0x29A837, 0x80FF80, 0.25));
  LoadUserRegistrySettings();
  MakeColors(ColorSchemeIndex());
  LoadImages();
  for (QImage& i : Res().ScrollArrows) i = QImage();  // drawn on first use
  InitBitmaps();
  CreateExportingControls();
}

void ShutDownDrawingResources() {
  // The settings are saved before anything is released.
  SaveUserRegistrySettings();
  for (QImage& i : Res().Scales) i = QImage();
  DestroyImages();
  for (QImage& i : Res().ScrollArrows) i = QImage();
  FreeExportingControls();
  ClearColors();
}

const QImage& GrayScaleBitmap() {
  return Res().Scales[scGray];
}
const QImage& RedScaleBitmap() {
  return Res().Scales[scRed];
}
const QImage& GreenScaleBitmap() {
  return Res().Scales[scGreen];
}
const QImage& BlueScaleBitmap() {
  return Res().Scales[scBlue];
}
const QImage& CyanScaleBitmap() {
  return Res().Scales[scCyan];
}
const QImage& MagentaScaleBitmap() {
  return Res().Scales[scMagenta];
}
const QImage& YellowScaleBitmap() {
  return Res().Scales[scYellow];
}
const QImage& RainbowScaleBitmap() {
  return Res().Scales[scRainbow];
}

const QImage& LockStyleImage(TLockStyle style, bool state) {
  return Res().LockImages[LockImageIndex(style, state)];
}
const QImage& DragDropBitmap() {
  return Res().DragDrop;
}
const QImage& AddArrBitmap() {
  return Res().AddArr;
}
const QImage& RemArrBitmap() {
  return Res().RemArr;
}

// Returned for writing, so that the drawing code can store the arrow here; a null image means it
// has not been drawn yet.
QImage& ScrollArrowBitmap(TScrollArrow arrow) {
  return Res().ScrollArrows[arrow];
}

}  // namespace vsk
