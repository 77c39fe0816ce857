#pragma once
// Access codes for the tests: an installation file in a temporary folder with the hashes of two
// codes made up here, and the pause after a refused code counted instead of waited.

#include <gtest/gtest.h>

#include <string>

#include "instrument/startup/AccessCodes.h"
#include "tests/platform/TempFolder.h"

namespace vsk::test {

inline const std::string kTestSupportCode = "tsupport";
inline const std::string kTestUserCode = "tuser123";

class AccessCodesInstalled {
 public:
  // `withCodes` false: an installation without the file.
  explicit AccessCodesInstalled(bool withCodes = true) {
    if (withCodes) {
      TAccessCodes codes;
      EXPECT_TRUE(codes.SetHash(kSupportCodeName, HashAccessCode(kTestSupportCode)));
      EXPECT_TRUE(codes.SetHash(kUserCodeName, HashAccessCode(kTestUserCode)));
      std::string error;
      EXPECT_TRUE(codes.SaveToFile(File(), &error)) << error;
    }
    LoadInstallationAccessCodes(File());
    SetRefusedAccessCodePause([this] { ++Pauses; });
  }
  ~AccessCodesInstalled() {
    RestoreRefusedAccessCodePause();
    LoadInstallationAccessCodes(FFolder / "none");
  }
  std::filesystem::path File() const { return FFolder / kAccessCodeFile; }

  int Pauses = 0;

 private:
  TempFolder FFolder;
};

}  // namespace vsk::test
