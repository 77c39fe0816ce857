#pragma once
// The multi-layer image container: equally sized float64 images ("layers"), each with an
// identifier, a unit, a layer type and a colour, and one pixel size for the whole container.
// The imaging windows export the layers of an analysis into its file and read such files back.
//
// The file is the container's stream, little-endian, without magic or version: the resolution
// (float64), the layer count (int32), then one record per layer: width and height (int32), the
// layer type in the low byte of 4 bytes, the colour (32 bits), identifier and unit as 256
// UTF-16LE code units each, then width × height float64 values row by row.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace vsk {

enum TImageLayerType : uint8_t { iltNone = 0, iltIntensity = 1, iltModulated = 2, iltDeleted = 3 };

class TVadavavevLayer {
 public:
  static constexpr int32_t kMaxSide = 4096;
  static constexpr size_t kTextUnits = 256;                     // of identifier and unit
  static constexpr int64_t kRecordHeadSize = 16 + 2 * 2 * 256;  // before the values: 1040 bytes

  TVadavavevLayer(int32_t width, int32_t height, const std::string& ident, const std::string& parUnit,
                  TImageLayerType layerType, uint32_t color);

  int32_t PixX() const { return FPixX; }
  int32_t PixY() const { return FPixY; }
  // Clamp to 0 ... 4096 and resize the values, which keep their linear order (new ones are 0).
  void SetPixX(int32_t value);
  void SetPixY(int32_t value);

  // The text up to the first zero unit.
  std::string GetIdent() const;
  std::string GetParUnit() const;
  // At most the first 255 UTF-16 units are kept (a character is never split in two).
  void SetIdent(const std::string& value);
  void SetParUnit(const std::string& value);

  TImageLayerType ImageLayerType() const { return FImageLayerType; }
  void SetImageLayerType(TImageLayerType value) { FImageLayerType = value; }
  uint32_t Color() const { return FColor; }  // red in the low byte
  void SetColor(uint32_t value) { FColor = value; }

  // NaN outside the layer; setting outside changes nothing.
  double GetData(int32_t x, int32_t y) const;
  void SetData(int32_t x, int32_t y, double value);
  // Row `y` (its width values); null outside 0 ... height − 1.
  double* GetScanLine(int32_t y);
  const double* GetScanLine(int32_t y) const;
  // All values, row by row.
  const std::vector<double>& Data() const { return FData; }

  // Writes the layer record; false when the stream fails.
  bool AddToStream(std::ostream& out) const;
  // Reads one record; null with `error` (the "Dirty Vadavavev" text) when the stream ends early
  // or the record describes a layer the stream cannot hold.
  static std::unique_ptr<TVadavavevLayer> GetFromStream(std::istream& in, std::string* error = nullptr);

 private:
  void Resize();

  std::vector<double> FData;
  int32_t FPixX = 0;
  int32_t FPixY = 0;
  std::array<char16_t, kTextUnits> FIdent{};
  std::array<char16_t, kTextUnits> FParUnit{};
  TImageLayerType FImageLayerType = iltNone;
  uint32_t FColor = 0;
};

// The container owns its layers.
class TVadavavev {
 public:
  TVadavavev(int32_t width, int32_t height, double resolution)
      : FPixX(width), FResolution(resolution), FPixY(height) {}

  // Those of the first layer when there is one, else the container's own.
  int32_t GetPixX() const { return FLayers.empty() ? FPixX : FLayers.front()->PixX(); }
  int32_t GetPixY() const { return FLayers.empty() ? FPixY : FLayers.front()->PixY(); }
  void SetPixX(int32_t value) { FPixX = value; }
  void SetPixY(int32_t value) { FPixY = value; }
  double Resolution() const { return FResolution; }
  void SetResolution(double value) { FResolution = value; }

  int32_t Count() const { return static_cast<int32_t>(FLayers.size()); }
  TVadavavevLayer* Layer(int32_t idx) const;  // null out of range
  // A layer of the container's size, appended.
  TVadavavevLayer* NewLayer(const std::string& ident, const std::string& parUnit, TImageLayerType layerType,
                            uint32_t color);
  void Delete(int32_t idx);  // destroys the layer
  void Clear();

  bool AddToStream(std::ostream& out) const;
  // Creates or replaces the file (never left half written); false with `error`.
  bool SaveToFile(const std::string& fileName, std::string* error = nullptr) const;
  // Null with `error` for a broken stream, a layer that cannot be read, or layers of different
  // sizes ("Dirty Vadavavev: ..."). Nothing is shown to the user: the caller reports it.
  static std::unique_ptr<TVadavavev> GetFromStream(std::istream& in, std::string* error = nullptr);
  // Null with `error` also when the file cannot be opened.
  static std::unique_ptr<TVadavavev> GetFromFile(const std::string& fileName, std::string* error = nullptr);

 private:
  std::vector<std::unique_ptr<TVadavavevLayer>> FLayers;
  int32_t FPixX;
  double FResolution;
  int32_t FPixY;
};

}  // namespace vsk
