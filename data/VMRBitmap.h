#pragma once
// A picture stored as a data object with the rectangle, in its owner's coordinates, that it
// covers: an overview picture of an image result, or a camera picture.

#include "data/Bitmap32.h"
#include "data/VMRObject.h"

namespace vsk {

struct TFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TFloatRect&) const = default;
};

class TVMRBitmap : public TVMRObject {
  VSK_VMR_CLASS(TVMRBitmap, TVMRObject)

 public:
  // Both load the object first.
  TBitmap32& GetBitmap();
  TBitmap32& Bitmap() { return GetBitmap(); }
  const TFloatRect& GetBitmapRect();
  const TFloatRect& BitmapRect() { return GetBitmapRect(); }
  void SetBitmapRect(const TFloatRect& rect) { FBitmapRect = rect; }

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  TBitmap32 FBitmap;
  TFloatRect FBitmapRect;
};

class TVMRCameraBitmap : public TVMRBitmap {
  VSK_VMR_CLASS(TVMRCameraBitmap, TVMRBitmap)
};

}  // namespace vsk
