#pragma once
// What the data objects need of the per-pixel photon file loader, which the measurement engine
// provides: the engine registers a factory at start-up, and a per-pixel file object of a
// catalog opens its file through it.

#include <functional>
#include <memory>
#include <string>

#include "data/HeaderSeal.h"

namespace vsk {

class ISDVRLoader {
 public:
  virtual ~ISDVRLoader() = default;
  // True only when the file was opened and every check of its header passed.
  virtual bool IsValidFile() const = 0;
  // The last error text; empty after a successful opening.
  virtual std::string GetErrMsg() const = 0;
  // The seal of the file's header, computed once; csUnknown while the file is not open.
  virtual TCRCStatus GetCRCStatus() = 0;
  // What the loader found it could not read so far, in words for the user (the first case);
  // empty while everything it read was sound. A valid file may still be damaged in part: its
  // sound data are read, the rest is told here.
  virtual std::string GetDamage() const { return {}; }
};

// Opens the per-pixel file at a full path (never raises for a bad file).
using TSDVRLoaderFactory = std::function<std::unique_ptr<ISDVRLoader>(const std::string& fileName)>;
void SetSDVRLoaderFactory(TSDVRLoaderFactory factory);
const TSDVRLoaderFactory& SDVRLoaderFactory();

}  // namespace vsk
