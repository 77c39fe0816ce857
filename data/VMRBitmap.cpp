#include "data/VMRBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/FileIO.h"

namespace vsk {

VSK_DEFINE_VMR_CLASS(TVMRBitmap, TVMRObject, "Bitmap", ".dvdat", "DVDATA", "Bitmap")
VSK_DEFINE_VMR_CLASS(TVMRCameraBitmap, TVMRBitmap, "Bitmap", ".dvdat", "DVDATA", "Bitmap")

namespace {

// A picture side no camera or overview reaches; larger sizes in a file are damage.
constexpr int64_t kMaxSide = 1 << 16;

}  // namespace

TBitmap32& TVMRBitmap::GetBitmap() {
  EnsureLoaded();
  return FBitmap;
}

const TFloatRect& TVMRBitmap::GetBitmapRect() {
  EnsureLoaded();
  return FBitmapRect;
}

bool TVMRBitmap::SaveToStream(TFile& file) {
  SetParameter("VMRPixelX", -1, htInt8, FBitmap.Width());
  SetParameter("VMRPixelY", -1, htInt8, FBitmap.Height());
  std::vector<uint8_t> pixels(FBitmap.ByteCount());
  if (!pixels.empty()) std::memcpy(pixels.data(), FBitmap.Bits(), pixels.size());
  if (!StoreBlob("VMRBitmap", -1, std::move(pixels))) return false;
  SetParameter("VMRBmpRectL", -1, htFloat8, double{FBitmapRect.Left});
  SetParameter("VMRBmpRectT", -1, htFloat8, double{FBitmapRect.Top});
  SetParameter("VMRBmpRectW", -1, htFloat8, double{FBitmapRect.Right} - FBitmapRect.Left);
  SetParameter("VMRBmpRectH", -1, htFloat8, double{FBitmapRect.Bottom} - FBitmapRect.Top);
  return TVMRObject::SaveToStream(file);
}

bool TVMRBitmap::LoadFromStream(TFile& file) {
  if (!TVMRObject::LoadFromStream(file)) return false;
  const int64_t width = OwnInt("VMRPixelX"), height = OwnInt("VMRPixelY");
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    Fail(3, ".LoadFromStream: ", "Picture size " + size + " is impossible");
    return false;
  }
  // A blob shorter than the picture leaves the rest black, but a picture larger than its whole
  // file is damage, and is not allocated.
  const int64_t fileBytes = file.Size();
  if (width * height * 4 > fileBytes) {
    Fail(
        3, ".LoadFromStream: ",
        "Picture size " + size + " is larger than the file of " + std::to_string(fileBytes) + " bytes holds");
    return false;
  }
  FBitmap.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (width > 0 && height > 0) {
    if (const auto* blob = OwnTagAs<TBinaryBlob>("VMRBitmap")) {
      // A shorter blob leaves the rest black and transparent.
      const std::vector<uint8_t>& bytes = blob->Bytes();
      if (!bytes.empty())
        std::memcpy(FBitmap.Bits(), bytes.data(), std::min(bytes.size(), FBitmap.ByteCount()));
    }
  }
  TFloatRect rect = FBitmapRect;
  if (const TBaseHeaderEntry* left = OwnTag("VMRBmpRectL"))
    rect.Left = static_cast<float>(left->GetAsFloat());
  if (const TBaseHeaderEntry* top = OwnTag("VMRBmpRectT")) rect.Top = static_cast<float>(top->GetAsFloat());
  if (const TBaseHeaderEntry* w = OwnTag("VMRBmpRectW"))
    rect.Right = static_cast<float>(rect.Left + w->GetAsFloat());
  if (const TBaseHeaderEntry* h = OwnTag("VMRBmpRectH"))
    rect.Bottom = static_cast<float>(rect.Top + h->GetAsFloat());
  // A corner that no float holds is damage: it could not be stored again as it reads.
  if (std::isfinite(rect.Left) && std::isfinite(rect.Top) && std::isfinite(rect.Right) &&
      std::isfinite(rect.Bottom))
    FBitmapRect = rect;
  else
    Log(2, ClassName() + ".LoadFromStream: the picture's rectangle is not finite, ignored");
  return true;
}

}  // namespace vsk
