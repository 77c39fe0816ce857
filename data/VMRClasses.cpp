#include "data/VMRClasses.h"

#include "data/VMRRawDataFile.h"

namespace vsk {

std::vector<TVMRClass> BuiltInVMRClasses() {
  return {
      &TVMRWJFFile::StaticClass(),
      &TVMRSDVRFile::StaticClass(),
  };
}

}  // namespace vsk
