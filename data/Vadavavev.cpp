/*
 * Holds a stack of float64 images in memory and moves it to and from the container's byte stream.
 * Writing sends a 12-byte head and then the layer records in list order; saving to a file puts the
 * same stream through a 64 KiB buffer over TFile and commits after the flush has succeeded.
 * Reading takes the same path backwards, and where the stream length is known a layer's size is
 * checked against it before its values are allocated. Failures inside the stream readers travel as
 * exceptions and leave as a null result with an error text.
 */
#include "data/Vadavavev.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <streambuf>

#include "data/FileIO.h"
#include "data/TextFormats.h"
#include "platform/FileRead.h"
#include "platform/TypeName.h"

namespace vsk {

// Heads and values are copied between memory and stream as raw bytes, without swapping, so the
// host's byte order has to be the file's.
static_assert(std::endian::native == std::endian::little, "the container file is little-endian");

// Raised inside the reader when the stream cannot give what a record needs.
class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace {

#pragma pack(push, 1)
// The fixed part of a layer record. Field order, widths and the 1-byte packing are the file
// format: 4 × 4 bytes and 2 × 256 × 2 bytes make the asserted 1040.
struct TLayerRecordHead {
  int32_t Width;
  int32_t Height;
  uint32_t LayerType;  // the ordinal in the low byte
  uint32_t Color;
  char16_t Ident[TVadavavevLayer::kTextUnits];
  char16_t ParUnit[TVadavavevLayer::kTextUnits];
};
// Packed to 8 + 4 = 12 bytes. With the usual 8-byte alignment of a double it would grow to 16, and
// four padding bytes would come before the first layer.
struct TContainerHead {
  double Resolution;
  int32_t Count;
};
#pragma pack(pop)
static_assert(sizeof(TLayerRecordHead) == TVadavavevLayer::kRecordHeadSize);
static_assert(sizeof(TContainerHead) == 12);

// A short read throws instead of leaving a half-filled buffer to be used. A size of 0 succeeds
// without touching the stream, as a layer without values needs.
void ReadExact(std::istream& in, void* data, size_t size) {
  if (size > 0 && !in.read(static_cast<char*>(data), static_cast<std::streamsize>(size)))
    throw EReadError("Stream read error");
}

// What is left of a seekable stream; -1 when the stream cannot tell.
int64_t RemainingBytes(std::istream& in) {
  const std::streampos here = in.tellg();
  if (here == std::streampos(-1)) return -1;
  // Measuring moves the read position to the end, so it has to be put back before the next read.
  in.seekg(0, std::ios::end);
  const std::streampos end = in.tellg();
  in.seekg(here);
  if (end == std::streampos(-1) || !in) {
    // A failed seek leaves the stream in an error state that would fail the following reads;
    // clearing it lets them go on from the old position.
    in.clear();
    in.seekg(here);
    return -1;
  }
  return static_cast<int64_t>(end - here);
}

void StoreText(std::array<char16_t, TVadavavevLayer::kTextUnits>& field, const std::string& value) {
  // The zero fill ends the text and clears what a longer earlier text left behind. At most 255
  // units are copied, so the last one stays zero; a text of 300 ASCII letters keeps its first 255.
  field.fill(0);
  const std::u16string units = Utf8ToUtf16(value);
  size_t count = std::min(units.size(), field.size() - 1);
  // A surrogate pair is kept whole or not at all.
  if (count > 0 && count < units.size() && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
  std::copy_n(units.begin(), count, field.begin());
}

std::string LoadText(const std::array<char16_t, TVadavavevLayer::kTextUnits>& field) {
  // A field read from a stream may lack a zero unit; the search then stops at the array's end and
  // all 256 units are the text.
  const auto end = std::find(field.begin(), field.end(), char16_t{0});
  return Utf16ToUtf8(std::u16string_view(field.data(), static_cast<size_t>(end - field.begin())));
}

std::string Failure(const char* what, const std::exception& e) {
  return std::string("Dirty Vadavavev: Error reading ") + what + ". Exception " + ExceptionClassName(e) +
         ": " + e.what() + ". Aborted.";
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Writes a file through its descriptor, in large steps.
class TFileOutBuf : public std::streambuf {
 public:
  explicit TFileOutBuf(TFile& file) : FFile(file) { setp(FBuffer, FBuffer + sizeof FBuffer); }
  bool Failed() const { return FFailed; }

 protected:
  // Called when the buffer is full. The flush empties it, so the pending character finds room; an
  // eof argument asks for the flush alone.
  int_type overflow(int_type ch) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  // Blocks of 65536 bytes or more, such as the values of a 128 × 64 layer, bypass the buffer. What
  // is buffered must be flushed first, or the file would get the bytes out of order.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    if (size >= static_cast<std::streamsize>(sizeof FBuffer)) {
      // Pixel rows go straight to the file, without passing the buffer.
      if (!Flush() || !FFile.WriteAt(FOffset, data, static_cast<size_t>(size))) return Fail();
      FOffset += size;
      return size;
    }
    return std::streambuf::xsputn(data, size);
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  // Failure is sticky: after one failed write nothing more is written, and FOffset moves on only
  // by bytes that were written.
  bool Flush() {
    const auto size = static_cast<size_t>(pptr() - pbase());
    if (FFailed || (size > 0 && !FFile.WriteAt(FOffset, pbase(), size))) {
      Fail();
      return false;
    }
    FOffset += static_cast<int64_t>(size);
    setp(FBuffer, FBuffer + sizeof FBuffer);
    return true;
  }
  // The result 0 tells the calling stream that none of the block was taken, which puts the stream
  // into its error state.
  std::streamsize Fail() {
    FFailed = true;
    return 0;
  }

  TFile& FFile;
  int64_t FOffset = 0;
  bool FFailed = false;
  char FBuffer[1 << 16];
};

}  // namespace

// --- TVadavavevLayer ---------------------------------------------------------------------

TVadavavevLayer::TVadavavevLayer(int32_t width, int32_t height, const std::string& ident,
                                 const std::string& parUnit, TImageLayerType layerType, uint32_t color) {
  // The height is still 0 while the width is set, so the values are allocated once, by SetPixY.
  SetPixX(width);
  SetPixY(height);
  SetIdent(ident);
  SetParUnit(parUnit);
  SetColor(color);
  SetImageLayerType(layerType);
}

// Values keep their index, not their x and y: widening a 4 × 2 layer to 5 moves value 4 from (0,
// 1) to (4, 0). A full 4096 × 4096 layer takes 128 MiB.
void TVadavavevLayer::Resize() {
  FData.resize(static_cast<size_t>(FPixX) * static_cast<size_t>(FPixY), 0.0);
}

void TVadavavevLayer::SetPixX(int32_t value) {
  FPixX = std::clamp(value, 0, kMaxSide);
  Resize();
}

void TVadavavevLayer::SetPixY(int32_t value) {
  FPixY = std::clamp(value, 0, kMaxSide);
  Resize();
}

std::string TVadavavevLayer::GetIdent() const {
  return LoadText(FIdent);
}

std::string TVadavavevLayer::GetParUnit() const {
  return LoadText(FParUnit);
}

void TVadavavevLayer::SetIdent(const std::string& value) {
  StoreText(FIdent, value);
}

void TVadavavevLayer::SetParUnit(const std::string& value) {
  StoreText(FParUnit, value);
}

double TVadavavevLayer::GetData(int32_t x, int32_t y) const {
  if (x < 0 || x >= FPixX || y < 0 || y >= FPixY) return std::nan("");
  // Row-major index: in a layer 10 wide, (3, 2) is value 3 + 2 × 10 = 23.
  return FData[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(FPixX)];
}

void TVadavavevLayer::SetData(int32_t x, int32_t y, double value) {
  if (x < 0 || x >= FPixX || y < 0 || y >= FPixY) return;
  FData[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(FPixX)] = value;
}

// The pointer goes straight into FData, so a later SetPixX or SetPixY can leave it dangling.
double* TVadavavevLayer::GetScanLine(int32_t y) {
  return y < 0 || y >= FPixY ? nullptr : FData.data() + static_cast<size_t>(y) * static_cast<size_t>(FPixX);
}

const double* TVadavavevLayer::GetScanLine(int32_t y) const {
  return const_cast<TVadavavevLayer*>(this)->GetScanLine(y);
}

bool TVadavavevLayer::AddToStream(std::ostream& out) const {
  TLayerRecordHead head{};
  head.Width = FPixX;
  head.Height = FPixY;
  // The one-byte type is widened to 32 bits, so the upper three bytes are written as zero; the
  // reader masks them off.
  head.LayerType = FImageLayerType;
  head.Color = FColor;
  std::copy(FIdent.begin(), FIdent.end(), head.Ident);
  std::copy(FParUnit.begin(), FParUnit.end(), head.ParUnit);
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  out.write(reinterpret_cast<const char*>(FData.data()),
            static_cast<std::streamsize>(FData.size() * sizeof(double)));
  return static_cast<bool>(out);
}

std::unique_ptr<TVadavavevLayer> TVadavavevLayer::GetFromStream(std::istream& in, std::string* error) {
  try {
    TLayerRecordHead head;
    ReadExact(in, &head, sizeof head);
    // Sizes outside the range the container writes would misplace every later byte.
    if (head.Width < 0 || head.Width > kMaxSide || head.Height < 0 || head.Height > kMaxSide)
      throw EReadError("Layer size " + std::to_string(head.Width) + " x " + std::to_string(head.Height) +
                       " is outside 0 ... " + std::to_string(kMaxSide));
    // With both sides checked, this is at most 4096 × 4096 × 8 = 134,217,728, so neither the
    // product nor the cast to a signed type below can overflow.
    const size_t bytes = static_cast<size_t>(head.Width) * static_cast<size_t>(head.Height) * sizeof(double);
    // The values are allocated only when the stream can hold them.
    const int64_t remaining = RemainingBytes(in);
    if (remaining >= 0 && static_cast<int64_t>(bytes) > remaining)
      throw EReadError("Layer of " + std::to_string(head.Width) + " x " + std::to_string(head.Height) +
                       " values needs " + std::to_string(bytes) + " bytes, the stream holds " +
                       std::to_string(remaining));
    // Built as 0 × 0 so that the constructor allocates no values; size and texts are filled in
    // below.
    auto layer = std::make_unique<TVadavavevLayer>(
        0, 0, std::string(), std::string(), static_cast<TImageLayerType>(head.LayerType & 0xFF), head.Color);
    // The raw units are copied, not converted, so units after the first zero survive being read
    // and written again.
    std::copy(std::begin(head.Ident), std::end(head.Ident), layer->FIdent.begin());
    std::copy(std::begin(head.ParUnit), std::end(head.ParUnit), layer->FParUnit.begin());
    layer->FPixX = head.Width;
    layer->FPixY = head.Height;
    if (remaining >= 0) {
      layer->Resize();
      ReadExact(in, layer->FData.data(), bytes);
    } else {
      // A stream of unknown length: the values grow with what arrives.
      constexpr size_t kStep = size_t{1} << 20;
      // Steps of 1 MiB are whole multiples of 8 bytes, so the resize ends on a whole value. A 512
      // × 512 layer, 2,097,152 bytes, arrives in two steps, and a stream that breaks off early has
      // cost at most one step too much.
      for (size_t done = 0; done < bytes;) {
        const size_t step = std::min(kStep, bytes - done);
        layer->FData.resize((done + step) / sizeof(double));
        ReadExact(in, reinterpret_cast<char*>(layer->FData.data()) + done, step);
        done += step;
      }
    }
    return layer;
  } catch (const std::exception& e) {
    SetError(error, Failure("layer", e));
    return nullptr;
  }
}

// --- TVadavavev ---------------------------------------------------------------------------

TVadavavevLayer* TVadavavev::Layer(int32_t idx) const {
  return idx >= 0 && idx < Count() ? FLayers[static_cast<size_t>(idx)].get() : nullptr;
}

TVadavavevLayer* TVadavavev::NewLayer(const std::string& ident, const std::string& parUnit,
                                      TImageLayerType layerType, uint32_t color) {
  // The list holds pointers, so the returned layer stays where it is when the list grows; it lives
  // until Delete, Clear or the container's end.
  FLayers.push_back(
      std::make_unique<TVadavavevLayer>(GetPixX(), GetPixY(), ident, parUnit, layerType, color));
  return FLayers.back().get();
}

void TVadavavev::Delete(int32_t idx) {
  if (idx >= 0 && idx < Count()) FLayers.erase(FLayers.begin() + idx);
}

void TVadavavev::Clear() {
  FLayers.clear();
}

bool TVadavavev::AddToStream(std::ostream& out) const {
  const TContainerHead head{FResolution, Count()};
  out.write(reinterpret_cast<const char*>(&head), sizeof head);
  for (const auto& layer : FLayers)
    if (!layer->AddToStream(out)) return false;
  return static_cast<bool>(out);
}

bool TVadavavev::SaveToFile(const std::string& fileName, std::string* error) const {
  TAtomicFile file(fileName);
  if (!file.Create()) {
    SetError(error, file.Error());
    return false;
  }
  TFileOutBuf buffer(file.File());
  std::ostream out(&buffer);
  // The last bytes may still sit in the buffer, so the flush has to succeed before the commit
  // below.
  if (!AddToStream(out) || !out.flush() || buffer.Failed()) {
    SetError(error, "Cannot write \"" + fileName + "\"");
    return false;
  }
  if (!file.Commit()) {
    SetError(error, file.Error());
    return false;
  }
  return true;
}

std::unique_ptr<TVadavavev> TVadavavev::GetFromStream(std::istream& in, std::string* error) {
  std::unique_ptr<TVadavavev> container;
  int32_t count = 0;
  try {
    double resolution = 0;
    ReadExact(in, &resolution, sizeof resolution);
    // The head holds no image size. The container starts as 0 × 0, takes the size of the layers it
    // reads, and stays 0 × 0 when the count is 0.
    container = std::make_unique<TVadavavev>(0, 0, resolution);
    ReadExact(in, &count, sizeof count);
  } catch (const std::exception& e) {
    SetError(error, Failure("file", e));
    return nullptr;
  }
  if (count < 0) {
    SetError(error, "Dirty Vadavavev: Layer count " + std::to_string(count) + " is negative. Aborted.");
    return nullptr;
  }
  // Layers are read one by one, so a count beyond the stream fails at the first missing layer
  // without anything allocated for it.
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TVadavavevLayer> layer = TVadavavevLayer::GetFromStream(in, error);
    if (!layer) return nullptr;
    // The first layer sets the size, as GetPixX and GetPixY answer from it; later ones must match
    // it.
    if (!container->FLayers.empty() &&
        (layer->PixX() != container->GetPixX() || layer->PixY() != container->GetPixY())) {
      SetError(error, "Dirty Vadavavev: Inconsistency in layer dimensions found. Aborted.");
      return nullptr;
    }
    container->FPixX = layer->PixX();
    container->FPixY = layer->PixY();
    container->FLayers.push_back(std::move(layer));
  }
  // The stream is the container: bytes after its last layer belong to layers its count left out.
  if (const int64_t left = RemainingBytes(in); left > 0) {
    SetError(error, "Dirty Vadavavev: " + std::to_string(left) + " bytes follow the " +
                        std::to_string(count) + " layers it counts; the layer count is wrong. Aborted.");
    return nullptr;
  }
  return container;
}

std::unique_ptr<TVadavavev> TVadavavev::GetFromFile(const std::string& fileName, std::string* error) {
  std::istringstream in = RegularFileStream(fileName);
  if (!in) {
    SetError(error, "Cannot open \"" + fileName + "\": " + std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<TVadavavev> container = GetFromStream(in, error);
  // Messages from the stream reader do not know the file, so its name is added here.
  if (!container && error) *error += " File: \"" + fileName + "\"";
  return container;
}

}  // namespace vsk
