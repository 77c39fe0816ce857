#pragma once
// The hot pixels of a detector array, from the "HotPixels" element of the detector-array
// settings file: they count far more than their neighbours and are left out of images and of
// the centre-of-mass computation of the fine alignment. GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace vsk {

class THotPixels {
 public:
  explicit THotPixels(std::string ADetectorName) : FDetectorName(std::move(ADetectorName)) {}
  virtual ~THotPixels() = default;
  // Empties both lists and reads them anew from the file.
  virtual void LoadFromXML();
  virtual int32_t GetHotPixelCount() const { return static_cast<int32_t>(FHotPixels.size()); }
  // -1 outside the list.
  virtual int32_t GetHotPixel(int32_t Idx) const;
  // One character per pixel, "V" for a hot one and "." for the others.
  virtual std::string GetHotPixelAsString() const = 0;
  // The pixel that lies symmetric to PixNum about the centre.
  virtual int32_t SymmetricPixNum(int32_t PixNum) const = 0;
  // Every hot pixel and its symmetric partner, each once.
  virtual int32_t GetHotPixelForCoMCount() const { return static_cast<int32_t>(FHotPixelsForCoM.size()); }
  virtual int32_t GetHotPixelForCoM(int32_t Idx) const;
  const std::string& DetectorName() const { return FDetectorName; }

 protected:
  std::vector<int32_t> FHotPixels;
  std::vector<int32_t> FHotPixelsForCoM;
  std::string FDetectorName;
};

// The 23-element array: pixels 1 to 23, pixel 12 in the centre.
class THotPixelsGRX23 : public THotPixels {
 public:
  static constexpr int32_t kPixelCount = 23;
  // Reads the list at once.
  explicit THotPixelsGRX23(std::string ADetectorName);
  std::string GetHotPixelAsString() const override;
  int32_t SymmetricPixNum(int32_t PixNum) const override { return kPixelCount + 1 - PixNum; }
};

}  // namespace vsk
