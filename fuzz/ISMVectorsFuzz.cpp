// The reassignment vectors' two outside inputs: the store "DefaultRAVectors.xml" and the vector
// text files. Whatever they hold, they read without throwing; a store that loads takes a set,
// saves it and finds it again after a new load; the vectors a text file gave write out and read
// back as the same 23 vectors.

#include <cmath>

#include "calibration/ISMDefaultReassignment.h"
#include "calibration/RAVectorFile.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

int FuzzRAVectorStore(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  ScratchFolder folder;
  const std::string file = folder.Write(kDefaultRAVectorsFile, data, size);
  TISMDefaultReassignment store(file);
  TReassignmentVector read{};
  NoThrow("reading the store", [&] {
    store.GetReassignment("60x", "L1", "Linear", 9, read);
    store.GetReassignment("60x", "L1", "Linear", 7, true, read);
    return 0;
  });
  if (!store.IsLoaded()) {
    Check(NoThrow("saving a store that did not load", [&] { return store.SaveDefaultRAVectors(); }) &&
              ReadFile(file) == std::string(reinterpret_cast<const char*>(data), size),
          "a file that is not a store is never rewritten");
    return 0;
  }
  TReassignmentVector v{};
  for (size_t k = 0; k < v.size(); ++k) v[k] = {0.1f * static_cast<float>(k), -1.5f * static_cast<float>(k)};
  std::string error;
  Check(NoThrow("storing a set", [&] { return store.SetReassignment("Fuzz", "L", "Circular", 1, v, false); }),
        "a loaded store takes a set");
  Check(NoThrow("saving", [&] { return store.SaveDefaultRAVectors(&error); }),
        "a loaded store saves: " + error);
  TISMDefaultReassignment again(file);
  TReassignmentVector back{};
  Check(again.IsLoaded() && again.GetReassignment("Fuzz", "L", "Circular", 6, false, back) && back == v,
        "the saved set is found again");
  return 0;
}

int FuzzRAVectorFile(const uint8_t* data, size_t size) {
  AllocationBound bound(size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TRAVectorFileRead read =
      NoThrow("reading the vector file", [&] { return ReadRAVectorLines(text, 50); });
  Check(read.DataLines >= 0, "the count of data lines is never negative");
  const std::string message = NoThrow("judging the read", [&] { return RAVectorReadMessage(read); });
  Check(!read.TooManyColumns || message == kRAFileColumnsError, "a line of three columns is reported");
  for (const TPointF& p : read.Vectors)
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return 0;
  const TRAVectorFileRead back = ReadRAVectorLines(RAVectorFileText("fuzz header", read.Vectors, 50), 50);
  Check(back.DataLines == 23 && !back.Faulty && !back.TooManyColumns, "a written file reads 23 vectors");
  for (size_t k = 0; k < back.Vectors.size(); ++k) {
    const double x = read.Vectors[k].X, y = read.Vectors[k].Y;
    Check(std::fabs(back.Vectors[k].X - x) <= 1e-6 * std::fabs(x) + 1e-30 &&
              std::fabs(back.Vectors[k].Y - y) <= 1e-6 * std::fabs(y) + 1e-30,
          "written vectors read back to 7 digits");
  }
  return 0;
}

}  // namespace vsk::fuzz
