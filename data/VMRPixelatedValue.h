#pragma once
// Pixelated values: one float64 per pixel of an image or image series, per point of a trace or
// per burst, kept in blocks of a fixed size. Each block is one float-array tag of the object's
// file, read only when one of its values is first needed.
//
// Image matrices exchanged with callers are indexed [x][y] (column first); inside a block the
// value of pixel (x, y) is at position y × width + x.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/ChannelSet.h"
#include "data/VMRObject.h"

namespace vsk {

using TSingleMatrix = std::vector<std::vector<float>>;
using TDoubleImage = std::vector<std::vector<double>>;
using TInt64Image = std::vector<std::vector<int64_t>>;

// One block of values.
struct TDataBlock {
  bool Loaded = false;      // `Data` holds the block's values
  bool Unreadable = false;  // the block's tag is missing or broken: it reads as empty
  std::vector<double> Data;
  uint64_t Tag = 0;  // free tag stored with the block; framed images keep the frame number here
};

class TVMRPixelatedValue : public TVMRObject {
  VSK_VMR_CLASS(TVMRPixelatedValue, TVMRObject)

 public:
  static constexpr int32_t kDefaultBlockSize = 100000;

  // Sets the number of values and lays out the blocks: a block size of 0 or less means 100000,
  // and a block size larger than the number of values shrinks to it.
  void SetSize(int64_t numPPixel, int32_t blockSize);

  // 0 when the position is not in a block (loads the object and reads the block first).
  virtual double GetPPixelValue(int64_t pixel);
  virtual void SetPPixelValue(int64_t pixel, double value);
  // Block number and position in it; -1 (position 0) for a pixel beyond the values.
  int32_t GetBlockByPixelNum(int64_t pixel, int32_t& posInBlock);
  // The values of block `num`, read first when needed (the object itself is not loaded); null
  // and 0 for no block or an empty one.
  double* GetPixelBlock(int32_t num, int32_t& length);

  int32_t BlockSize() const { return FBlockSize; }
  // Whether block `num` holds its values in memory (blocks of a stored object are read on use).
  bool IsBlockLoaded(int64_t num) const {
    return num >= 0 && num < static_cast<int64_t>(FDataBlocks.size()) &&
           FDataBlocks[static_cast<size_t>(num)]->Loaded;
  }
  int64_t GetBlockCount();
  int64_t BlockCount() { return GetBlockCount(); }
  virtual int64_t GetNumPixel();
  int64_t NumPixels() { return GetNumPixel(); }

  virtual double GetScaleMin();
  virtual double GetScaleMax();
  double ScaleMin() { return GetScaleMin(); }
  double ScaleMax() { return GetScaleMax(); }
  void SetScaleMin(double value) { FScaleMin = value; }
  void SetScaleMax(double value) { FScaleMax = value; }
  double GetScaleMean();
  double GetScaleStdDev();
  double ScaleMean() { return GetScaleMean(); }
  double ScaleStdDev() { return GetScaleStdDev(); }
  void SetScaleMean(double value) { FScaleMean = value; }
  void SetScaleStdDev(double value) { FScaleStdDev = value; }

  // The detector channels the values come from.
  TChannelSet GetLogChannels();
  TChannelSet LogChannels() { return GetLogChannels(); }
  void SetLogChannels(const TChannelSet& channels);
  int64_t AnalysisChannel() { return ReadInt("VMRAnalysisChannel", -1, true); }
  void SetAnalysisChannel(int64_t value) { SetParameter("VMRAnalysisChannel", -1, htInt8, value); }
  std::string VUnit() { return ReadString("VMRPixValueUnit", -1, false); }
  void SetVUnit(const std::string& unit) { SetParameter("VMRPixValueUnit", -1, htWideString, unit); }
  std::string Prefix() { return ReadString("VMRPixValuePrefix", -1, false); }
  void SetPrefix(const std::string& prefix) { SetParameter("VMRPixValuePrefix", -1, htWideString, prefix); }
  float Factor() { return static_cast<float>(ReadFloat("VMRPixValueOoM", -1, true)); }
  void SetFactor(float value) { SetParameter("VMRPixValueOoM", -1, htFloat8, double{value}); }
  int64_t Decimals() { return ReadInt("VMRDigits", -1, true); }
  void SetDecimals(int64_t value) { SetParameter("VMRDigits", -1, htInt8, value); }

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

  // The block ready to use, read from the file when needed; null when `num` is not a block.
  TDataBlock* Block(int64_t num) {
    if (num < 0 || num >= static_cast<int64_t>(FDataBlocks.size())) return nullptr;
    TDataBlock& block = *FDataBlocks[static_cast<size_t>(num)];
    if (!block.Loaded && !block.Unreadable) ReadBlock(num, block);
    return &block;
  }
  void ResizeBlocks(int64_t count, int32_t blockSize);
  // Copies a frame block into a matrix of width × height, row by row while values last.
  template <class T>
  bool BlockToMatrix(TDataBlock* block, std::vector<std::vector<T>>& image);
  // Copies a matrix into a frame block (see the image classes).
  template <class T>
  void MatrixToBlock(const std::vector<std::vector<T>>& image, TDataBlock& block);
  void WidenRange(double value);
  // Width and height of a stored image with `frames` frames in a file of `fileBytes`; false
  // (with `LastError`) for an impossible size or one the file cannot hold.
  bool ReadImageSize(int32_t& pixX, int32_t& pixY, int64_t frames, int64_t fileBytes);
  // Every stored frame block holds no value (a frame that read as zeros) or exactly the
  // pixX × pixY values of the stated size: a size that disagrees with the stored values would
  // hand out its frames shifted. False (with `LastError`) otherwise.
  bool StoredFramesFit(int32_t pixX, int32_t pixY);
  // Notes a block size that disagrees with the frames of a pixX × pixY image.
  void NoteFrameSize(int32_t pixX, int32_t pixY);
  // Leaves no block behind a load that failed, so that sizes and blocks stay in step.
  void DropBlocks();
  // Notes what the `count` stored blocks contradict of the block size and the number of values,
  // and takes the number of values the blocks hold when it disagrees.
  void CheckStoredBlocks(int64_t count);
  // Whether the last block holds the block size of values as every other (a trace's holds the
  // rest of its values only).
  virtual bool FillsLastBlock() const { return true; }
  // Block number and position of a pixel, with one division at most (none within block 0).
  bool Locate(int64_t pixel, int64_t& block, size_t& pos) const {
    if (FBlockSize <= 0 || pixel < 0) return false;
    if (pixel < FBlockSize) {
      block = 0;
      pos = static_cast<size_t>(pixel);
    } else if (pixel <= UINT32_MAX) {
      const uint32_t quotient = static_cast<uint32_t>(pixel) / static_cast<uint32_t>(FBlockSize);
      block = quotient;
      pos = static_cast<uint32_t>(pixel) - quotient * static_cast<uint32_t>(FBlockSize);
    } else {
      block = pixel / FBlockSize;
      pos = static_cast<size_t>(pixel - block * FBlockSize);
    }
    return true;
  }

  int32_t FBlockSize = kDefaultBlockSize;
  std::vector<std::unique_ptr<TDataBlock>> FDataBlocks;
  int64_t FNumPixel = 0;
  double FScaleMin = 0, FScaleMax = 0, FScaleMean = 0, FScaleStdDev = 0;
  double FAbsMin = 0, FAbsMax = 0;  // in memory only: the range of the values set by frames
  bool FRangeSet = false;
  int32_t FPixX = 0, FPixY = 0;  // of the image classes

 private:
  void ReadBlock(int64_t num, TDataBlock& block);
};

class TVMRBurstFRETIntensityValue : public TVMRPixelatedValue {
  VSK_VMR_CLASS(TVMRBurstFRETIntensityValue, TVMRPixelatedValue)
};

class TVMRBurstAnisoIntensityValue : public TVMRPixelatedValue {
  VSK_VMR_CLASS(TVMRBurstAnisoIntensityValue, TVMRPixelatedValue)
};

// Gives Copy the layout of Value (name, number of values and block size, scale, channels, analysis
// channel, unit, prefix, factor, decimals and sources), and its values when CopyValues: the empty
// copies a burst search fills.
void CopyPixValLayout(TVMRPixelatedValue& Value, TVMRPixelatedValue& Copy, bool CopyValues);

// An image or image series: one block per frame.
class TVMRImagePixValue : public TVMRPixelatedValue {
  VSK_VMR_CLASS(TVMRImagePixValue, TVMRPixelatedValue)

 public:
  // Negative sizes count as 0; one block of width × height values per frame.
  void SetSize(int32_t pixX, int32_t pixY, int32_t numFrames);
  int32_t Frames();
  int32_t PixX();
  int32_t PixY();

  // False (and an empty matrix) for a frame that is not a block.
  bool GetFrame(TSingleMatrix& image, int32_t frameNum);
  bool GetFrame(TDoubleImage& image, int32_t frameNum);
  // Values are clamped to the int64 range and rounded, halves to even.
  bool GetFrame(TInt64Image& image, int32_t frameNum);
  // GetFrame for a frame read once: a block not yet in memory is read from the object's file a
  // band of rows at a time and stays unread, so that no second copy in double precision is
  // made. Safe on several objects at once once each is loaded (Frames()).
  bool ReadFrame(TSingleMatrix& image, int32_t frameNum);
  // An empty image (0 × 0 or no frames) is first sized to the matrix with one frame; pixels
  // outside the matrix keep their values.
  void SetFrame(const TSingleMatrix& image, int32_t frameNum);
  void SetFrame(const TDoubleImage& image, int32_t frameNum);
  void SetFrame(const TInt64Image& image, int32_t frameNum);

  int32_t PixelBinning() { return static_cast<int32_t>(ReadInt("VMRPixelBinning", -1, false, 1)); }
  void SetPixelBinning(int32_t value) { SetParameter("VMRPixelBinning", -1, htInt8, value); }
  float PixelResolution();  // pixel size before binning × binning; 1.0 when unknown

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  template <class T>
  bool GetFrameAs(std::vector<std::vector<T>>& image, int32_t frameNum);
  template <class T>
  void SetFrameFrom(const std::vector<std::vector<T>>& image, int32_t frameNum);
  void Layout(int32_t pixX, int32_t pixY, int32_t numFrames, bool allocateNewBlocks);

  int32_t FFrames = 0;
};

// An image series addressed by frame number, in any order and with gaps; each block carries its
// frame number in its tag.
class TVMRFramedImagePixValue : public TVMRPixelatedValue {
  VSK_VMR_CLASS(TVMRFramedImagePixValue, TVMRPixelatedValue)

 public:
  void SetSize(int32_t pixX, int32_t pixY);  // removes all frames
  int32_t PixX();
  int32_t PixY();
  // The first block tagged with the frame number; false when there is none.
  bool GetFrame(TSingleMatrix& image, int32_t frameNum);
  bool GetFrame(TDoubleImage& image, int32_t frameNum);
  bool GetFrame(TInt64Image& image, int32_t frameNum);
  // Uses the frame's block, or appends one for a new frame number.
  void SetFrame(const TSingleMatrix& image, int32_t frameNum);
  void SetFrame(const TDoubleImage& image, int32_t frameNum);
  void SetFrame(const TInt64Image& image, int32_t frameNum);
  int32_t GetFrameNum(int32_t blockNumber);  // -1 out of range
  int32_t GetPixelBinning(int32_t frameIdx) {
    return static_cast<int32_t>(ReadInt("VMRPixelBinning", frameIdx, false, 1));
  }
  void SetPixelBinning(int32_t frameIdx, int32_t value) {
    SetParameter("VMRPixelBinning", frameIdx, htInt8, value);
  }

 protected:
  bool SaveToStream(TFile& file) override;
  bool LoadFromStream(TFile& file) override;

 private:
  TDataBlock* FrameBlock(int32_t frameNum);
  template <class T>
  bool GetFrameAs(std::vector<std::vector<T>>& image, int32_t frameNum);
  template <class T>
  void SetFrameFrom(const std::vector<std::vector<T>>& image, int32_t frameNum);
};

// A trace of points; the last block holds only the remainder.
class TVMRPointPixValue : public TVMRPixelatedValue {
  VSK_VMR_CLASS(TVMRPointPixValue, TVMRPixelatedValue)

 public:
  void SetSize(int64_t numPixels);
  bool FillsLastBlock() const override { return false; }
  float TimeBinning() { return static_cast<float>(ReadFloat("VMRTimeBinning", -1, false, 1.0)); }
  void SetTimeBinning(float value) { SetParameter("VMRTimeBinning", -1, htFloat8, double{value}); }
};

class TVMRIntensityImage : public TVMRImagePixValue {
  VSK_VMR_CLASS(TVMRIntensityImage, TVMRImagePixValue)
};

class TVMRFastLTImage : public TVMRImagePixValue {
  VSK_VMR_CLASS(TVMRFastLTImage, TVMRImagePixValue)

 public:
  float TimeZero() { return static_cast<float>(ReadFloat("VMRTimeZero", -1, false)); }
  void SetTimeZero(float value) { SetParameter("VMRTimeZero", -1, htFloat8, double{value}); }
};

class TVMRFRETEffImage : public TVMRImagePixValue {
  VSK_VMR_CLASS(TVMRFRETEffImage, TVMRImagePixValue)
};

class TVMRLTFRETEffImage : public TVMRFRETEffImage {
  VSK_VMR_CLASS(TVMRLTFRETEffImage, TVMRFRETEffImage)

 public:
  float DonorOnlyLT() { return static_cast<float>(ReadFloat("VMRDonorOnlyLT", -1, true)); }
  void SetDonorOnlyLT(float value) { SetParameter("VMRDonorOnlyLT", -1, htFloat8, double{value}); }
};

class TVMRImageFitValue : public TVMRImagePixValue {
  VSK_VMR_CLASS(TVMRImageFitValue, TVMRImagePixValue)

 public:
  std::string Model() { return ReadString("VMRFitModel", -1, false); }
  void SetModel(const std::string& model) { SetParameter("VMRFitModel", -1, htWideString, model); }
  std::string ValueIdent() { return ReadString("VMRFitValueIdent", -1, false); }
  void SetValueIdent(const std::string& ident) { SetParameter("VMRFitValueIdent", -1, htWideString, ident); }
};

}  // namespace vsk
