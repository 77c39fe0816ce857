#pragma once
// The output parameters of a frame series, one per analysis result that its frames show (name,
// unit, layer kind and a colour-scale lock shared by every frame and view of it), and the state
// the viewer keeps per frame and analysis channel: which parameters a representation shows and
// with which scale, the scales of the fixed representations and the histogram selectors.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/image/ImgAnaITF.h"

namespace vsk {

class TOutputParam {
 public:
  TImgAnaITFClass AnaClass() const { return FAnaClass; }
  void SetAnaClass(TImgAnaITFClass value) { FAnaClass = value; }
  // The AnalysisIdx of the analysis.
  int32_t AnalysisChannel() const { return FAnalysisChannel; }
  void SetAnalysisChannel(int32_t value) { FAnalysisChannel = value; }
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  TImageLayerKind ImageLayerKind() const { return FImageLayerKind; }
  void SetImageLayerKind(TImageLayerKind value) { FImageLayerKind = value; }
  const std::string& ParUnit() const { return FParUnit; }
  void SetParUnit(std::string value) { FParUnit = std::move(value); }
  bool IsLocked() const { return FIsLocked; }
  void SetIsLocked(bool value) { FIsLocked = value; }
  double LockedTo() const { return FLockedTo; }
  void SetLockedTo(double value) { FLockedTo = value; }
  double LockedFrom() const { return FLockedFrom; }
  void SetLockedFrom(double value) { FLockedFrom = value; }
  bool IsInteger() const { return FIsInteger; }
  void SetIsInteger(bool value) { FIsInteger = value; }

 private:
  TImgAnaITFClass FAnaClass = nullptr;
  int32_t FAnalysisChannel = 0;
  std::string FName;
  TImageLayerKind FImageLayerKind = ilkRainbow;
  std::string FParUnit;
  bool FIsLocked = false;
  double FLockedTo = 0;
  double FLockedFrom = 0;
  bool FIsInteger = false;
};

class TOutputParams {
 public:
  // The parameter of the analysis's index and class with that name (case-sensitive) and kind,
  // made and appended when there is none; unit and integer flag are neither compared nor
  // changed. So the same result of every frame shares one parameter, and one lock.
  TOutputParam* New(const TImgAnaITF* analysis, const std::string& name, const std::string& parUnit,
                    TImageLayerKind imageLayerKind, bool isInteger);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TOutputParam* Items(int32_t index) const { return FItems.at(static_cast<size_t>(index)).get(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TOutputParam>> FItems;
};

// What one view shows: the parameter and its colour scale. While the parameter is locked, its
// scale is the one every record of it reads and the last one written through any of them.
struct TDataIndexRecord {
  double FScaleMin = 0;
  double FScaleMax = 0;
  TOutputParam* FOutputParam = nullptr;  // not owned
  int32_t Image = 0;                     // the image in the viewer
  int32_t Layer = 0;                     // the layer in that image's frame
  int32_t BaryPrc = 0;                   // barycentre of the visible histogram, % of the legend

  double GetScaleMin() const;
  void SetScaleMin(double value);
  double GetScaleMax() const;
  void SetScaleMax(double value);
  double ScaleMin() const { return GetScaleMin(); }
  double ScaleMax() const { return GetScaleMax(); }
  // The record's own limits, whatever the lock.
  double UsrScaleMin() const { return FScaleMin; }
  double UsrScaleMax() const { return FScaleMax; }
  TOutputParam* OutputParam() const { return FOutputParam; }
  void SetOutputParam(TOutputParam* value) { FOutputParam = value; }
};

// A representation the user put together.
class TUserDefRepr {
 public:
  // The records by value; the parameters they point to are shared.
  void Assign(const TUserDefRepr& src) { *this = src; }

  int32_t FAnalysisChannel = 0;
  std::vector<TDataIndexRecord> FDataIndices;
  bool FMinimized = false;
};

// The saved scale limits of a fixed representation.
class TFixedReprState {
 public:
  int32_t FAnalysisChannel = 0;
  std::string FTitle;
  bool FMinimized = false;
  std::vector<double> FScaleLowerArr;
  std::vector<double> FScaleUpperArr;
};

// The histogram selector of one analysis channel.
struct THistoSelectorData {
  double HistoMin = 0;
  double HistoMax = 0;
  int32_t HistoBin = 0;
  std::vector<bool> Selected;  // one flag per bin
  bool IntWeighting = false;
};

}  // namespace vsk
