/*
 * Answers questions about a data object by walking the graph of its sources or by reading its
 * stored parameters. RawDataFileProblem builds on GetRawDataSources, whose search stops at
 * raw-data files, while StoredDataDamage walks the whole graph itself, raw-data files included.
 * Both walks compare pointers with those already met, so shared or circular sources can't make
 * them run forever. The hook, the start error and the log handle are process-wide state.
 */
#include "analysis/AnalysisSupport.h"

#include <algorithm>

#include "data/VMRAnalysisResult.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "foundation/DVDCImport.h"

namespace vsk {

TUpdateOverviewProc OnUpdateOverview;

void DoUpdateOverview(TVMRAnalysisResult* Result) {
  if (OnUpdateOverview) OnUpdateOverview(Result);
}

// Callers write and read the reason through the same reference; the text stays until someone
// overwrites it, so it means something only right after a failed start.
std::string& AnalysisStartError() {
  static std::string error;
  return error;
}

// The lambda runs once, and C++ makes concurrent first callers wait for it. A registration that
// leaves h at 0 is not tried again.
uint64_t AnalysesLogSource() {
  static const uint64_t handle = [] {
    uint64_t h = 0;
    DVDC_RegisterLogSource("Analyses", "Analyses", h);
    return h;
  }();
  return handle;
}

namespace {

void CollectRawSources(TVMRObject* obj, std::vector<TVMRObject*>& found, std::vector<TVMRObject*>& visited) {
  for (TVMRObject* source : obj->Sources()) {
    if (!source) continue;
    if (source->InheritsFrom(TVMRRawDataFile::StaticClass())) {
      // Raw files are checked against found instead of visited: two curves computed from the same
      // file yield it once.
      if (std::find(found.begin(), found.end(), source) == found.end()) found.push_back(source);
      continue;
    }
    // A source graph that meets itself again is searched once.
    if (std::find(visited.begin(), visited.end(), source) != visited.end()) continue;
    visited.push_back(source);
    CollectRawSources(source, found, visited);
  }
}

}  // namespace

std::vector<TVMRObject*> GetRawDataSources(TVMRObject* Obj) {
  std::vector<TVMRObject*> found, visited;
  if (Obj) CollectRawSources(Obj, found, visited);
  return found;
}

// An object with no raw-data file behind it passes, because the loop has nothing to check.
std::string RawDataFileProblem(TVMRObject* Obj) {
  if (!Obj) return {};
  std::vector<TVMRObject*> files;
  if (Obj->InheritsFrom(TVMRRawDataFile::StaticClass()))
    files.push_back(Obj);
  else
    files = GetRawDataSources(Obj);
  for (TVMRObject* object : files) {
    auto* raw = static_cast<TVMRRawDataFile*>(object);
    switch (raw->GetCRCStatus()) {
      case csMissing:
        return "Invalid Data file (ErrorCode = 2)";
      case csInvalid:
        return "Invalid Data file (ErrorCode = 1)";
      case csValid: {
        std::string creator;
        // The creator is looked at only once the seal is valid, and a file without the parameter
        // counts as foreign.
        if (!raw->GetParameterAsString("CreatorSW_Name", creator, -1, true) || creator != CreatorSoftware().Name)
          return "Invalid Data file (ErrorCode = 3)";
        break;
      }
      default:
        return "Invalid Data file (ErrorCode = -1)";
    }
  }
  return {};
}

std::string StoredDataDamage(TVMRObject* Obj) {
  std::string text;
  std::vector<TVMRObject*> seen, queue;
  if (Obj) queue.push_back(Obj);
  while (!queue.empty()) {
    TVMRObject* object = queue.back();
    queue.pop_back();
    // Checked when taken off the stack, since an object can be pushed by several parents before
    // its first visit.
    if (!object || std::find(seen.begin(), seen.end(), object) != seen.end()) continue;
    seen.push_back(object);
    if (const std::string damage = object->GetDamage(); !damage.empty())
      text += (text.empty() ? "" : "; ") + object->FileName() + ": " + damage;
    const std::vector<TVMRObject*>& sources = object->Sources();
    // The vector is popped from its end, so the sources go in reversed: for A, B it pushes B, A
    // and visits A first.
    queue.insert(queue.end(), sources.rbegin(), sources.rend());
  }
  return text;
}

bool IsISMMeasurement(TVMRObject* Obj, int32_t& DetectorChannel) {
  DetectorChannel = -1;
  if (!Obj) return false;
  int64_t count = 0;
  if (!Obj->GetParameterAsInt("DetectorCount", count, -1, true)) return false;
  // The second bound keeps idx within 32 bits for the cast, whatever count the header claims.
  for (int64_t idx = 0; idx < count && idx <= 0x7FFFFFFF; ++idx) {
    const auto i = static_cast<int32_t>(idx);
    bool inUse = false;
    int64_t numChan = 0, chan = 0;
    // The first detector that meets all conditions wins; a missing parameter merely moves on to
    // the next one.
    if (Obj->GetParameterAsBool("DetectorInUse", inUse, i, true) && inUse &&
        Obj->GetParameterAsInt("DetectorNumTCSPCChan", numChan, i, true) && numChan == 23 &&
        Obj->GetParameterAsInt("DetectorTCSPCChan", chan, i, true)) {
      DetectorChannel = static_cast<int32_t>(chan);
      return true;
    }
  }
  return false;
}

std::array<float, 4> RectFromVMR(TVMRObject* Obj, bool Flag) {
  if (!Obj) return {0, 0, 0, 0};
  // The fallback is assigned again on failure, so the result does not depend on what the failed
  // call left in v.
  auto f = [Obj](const char* ident, double fallback) {
    double v = fallback;
    if (!Obj->GetParameterAsFloat(ident, v, -1, true)) v = fallback;
    return v;
  };
  auto i = [Obj](const char* ident, int64_t fallback) {
    int64_t v = fallback;
    if (!Obj->GetParameterAsInt(ident, v, -1, true)) v = fallback;
    return v;
  };
  const double posX = f("ImgSamplePosX", 0), posY = f("ImgSamplePosY", 0);
  const double x0 = f("ImgHdr_X0", 0), y0 = f("ImgHdr_Y0", 0), z0 = f("ImgHdr_Z0", 0);
  double left = 0, top = 0, right = 0, bottom = 0;
  if (i("ImgHdr_Dimensions", 1) == 3) {
    const int64_t dir = i("ImgHdr_ScanDirection", 0);
    const double pixX = f("ImgHdr_PixX", 0), pixY = f("ImgHdr_PixY", 0), res = f("ImgHdr_PixResol", 1);
    // Direction 1 runs along X and direction 2 along Y; the vertical axis is then Z, which gets no
    // sample offset.
    if (dir == 1 || dir == 2) {
      left = (dir == 1 ? posX + x0 : posY + y0);
      right = left + res * pixX;
      top = z0;
      bottom = Flag ? z0 : z0 + res * pixY;
    } else {
      left = posX + x0;
      // With posX 100, X0 10, resolution 0.5 and PixX 200, left is 110 and right 210, returned as
      // 1.1e-4 and 2.1e-4.
      right = left + res * pixX;
      top = posY + y0;
      bottom = top + res * pixY;
    }
  } else {
    // Here X1 and Y1 are end positions relative to the sample position, not lengths added to X0
    // and Y0.
    left = posX + x0;
    top = posY + y0;
    right = posX + f("ImgHdr_X1", 0);
    bottom = posY + f("ImgHdr_Y1", 0);
  }
  return {static_cast<float>(left * 1e-6), static_cast<float>(top * 1e-6), static_cast<float>(right * 1e-6),
          static_cast<float>(bottom * 1e-6)};
}

}  // namespace vsk
