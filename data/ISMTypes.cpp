/*
 * Stores the five values of a sectioning fit as separately named header parameters, and copies and
 * compares sets of reassignment vectors. Load and Save build the same names through SecFitName, so
 * what one writes the other finds.
 */
#include "data/ISMTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vsk {

namespace {

// In the order of the values: SigmaX, SigmaY, ShiftX, ShiftY, Amplitude.
constexpr const char* kSecFitFormats[] = {"SecFitParSigmaX_%d_%d_%d", "SecFitParSigmaY_%d_%d_%d",
                                          "SecFitParShiftX_%d_%d_%d", "SecFitParShiftY_%d_%d_%d",
                                          "SecFitParAmp_%d_%d_%d"};

// Frame 0, channel 1 and analysis 2 give "SecFitParSigmaX_0_1_2". Three 11-character numbers still
// need only 52 bytes with the terminator.
std::string SecFitName(const char* format, int32_t fr, int32_t ch, int32_t anaIdx) {
  char name[64];
  std::snprintf(name, sizeof name, format, fr, ch, anaIdx);
  return name;
}

// The tolerance is relative: 1000 and 1000.001 match, 0 matches only 0, and NaN matches nothing.
bool NearlyEqual(float a, float b) {
  const double x = a, y = b;
  return std::fabs(x - y) <= 1.25e-6 * std::max(std::fabs(x), std::fabs(y));
}

}  // namespace

bool TISMSecFitParams::Load(TVMRObject* obj, int32_t fr, int32_t ch, int32_t anaIdx) {
  if (!obj) return false;
  // The order must follow kSecFitFormats, as the index pairs name and field; Save relies on the
  // same order.
  double* fields[] = {&FSigmaX, &FSigmaY, &FshiftX, &FShiftY, &FAmplitude};
  for (size_t i = 0; i < 5; ++i)
    if (const TBaseHeaderEntry* entry =
            obj->GetParameter(SecFitName(kSecFitFormats[i], fr, ch, anaIdx), -1, false, false))
      *fields[i] = entry->GetAsFloat();
  return true;
}

bool TISMSecFitParams::Save(TVMRObject* obj, int32_t fr, int32_t ch, int32_t anaIdx) const {
  if (!obj) return false;
  const double values[] = {FSigmaX, FSigmaY, FshiftX, FShiftY, FAmplitude};
  for (size_t i = 0; i < 5; ++i)
    obj->SetParameter(SecFitName(kSecFitFormats[i], fr, ch, anaIdx), -1, htFloat8, values[i]);
  return true;
}

void TRAVecEnty::Assign(const TRAVecEnty* src) {
  if (!src) return;
  RAVec = src->RAVec;
  FileName = src->FileName;
}

bool TRAVecEnty::EqualsTo(const TRAVecEnty* src) const {
  // File names are compared first, so differing names skip the coordinates.
  if (!src || src->FileName != FileName) return false;
  for (size_t i = 0; i < RAVec.size(); ++i)
    if (!NearlyEqual(RAVec[i].X, src->RAVec[i].X) || !NearlyEqual(RAVec[i].Y, src->RAVec[i].Y)) return false;
  return true;
}

}  // namespace vsk
