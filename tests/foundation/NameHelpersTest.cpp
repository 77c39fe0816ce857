/*
 * Checks how names from users or files become file names, paths and identifiers. The three
 * cleaning functions differ in what they let through: a single file name loses separators and
 * colons, a path keeps them, and the joined form applies the path rule to the folder and the
 * stricter rule to the name.
 */
#include "foundation/NameHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vsk {
namespace {

// Replaced characters become one underscore each, so the length stays the same. A name made only
// of dots loses them all, while "..hidden" keeps its dots because it names an ordinary entry. The
// control character literal is split in two because "\x01b" would be read as one longer escape.
TEST(SanitizeFileNameStr, ReplacesWhatNoFileNameMayHold) {
  struct Case {
    std::string name, clean;
  } cases[] = {{"a:b?c", "a_b_c"},
               {"x<y>z|w\"q*r", "x_y_z_w_q_r"},
               {"dir/file", "dir_file"},
               {"dir\\file", "dir_file"},
               {std::string("a\x01"
                            "b\tc\x1f",
                            6),
                "a_b_c_"},
               {"ok name (2).dat", "ok name (2).dat"},
               {"\xC2\xB5s-\xCE\xA9.txt", "\xC2\xB5s-\xCE\xA9.txt"},  // UTF-8 stays
               {"..", "__"},
               {".", "_"},
               {"...", "___"},
               {"../../etc/passwd", ".._.._etc_passwd"},
               {"..hidden", "..hidden"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(SanitizeFileNameStr(c.name), c.clean) << c.name;
}

// Whatever a user or a file names, the cleaned name joined to a folder names an entry directly
// inside that folder.
TEST(SanitizeFileNameStr, CleanedNamesStayInsideTheirFolder) {
  const std::filesystem::path folder = "/data/exports";
  for (const char* name : {"..", ".", "../x", "..\\..\\x", "a/../../b", "/etc/passwd", "C:\\Windows\\x",
                           "x?:*", "...", "./.", "sub/", "~/x"}) {
    const std::string clean = SanitizeFileNameStr(name);
    ASSERT_FALSE(clean.empty()) << name;
    // Normalizing resolves dots without touching the disk, so the folder need not exist. "../x"
    // becomes ".._x" and stays below the folder; left as it was, it would end up in /data.
    const std::filesystem::path joined = (folder / clean).lexically_normal();
    EXPECT_EQ(joined.parent_path(), folder) << name << " -> " << clean;
    EXPECT_EQ(joined.filename().string(), clean) << name;
  }
}

TEST(SanitizePathStr, KeepsSeparatorsAndColons) {
  EXPECT_EQ(SanitizePathStr("C:\\data\\x"), "C:\\data\\x");
  // Unlike a file name, a path may keep its ".." parts; this function does not confine it to a
  // folder.
  EXPECT_EQ(SanitizePathStr("/tmp/a b/../c"), "/tmp/a b/../c");
  EXPECT_EQ(SanitizePathStr("a<b>c|d\"e\n"), "a_b_c_d_e_");
}

TEST(SanitizeFullPathStr, JoinsWithOneSeparator) {
  EXPECT_EQ(SanitizeFullPathStr("/tmp/out", "a/b:c"), "/tmp/out/a_b_c");
  EXPECT_EQ(SanitizeFullPathStr("/tmp/out/", "x.dat"), "/tmp/out/x.dat");
  EXPECT_EQ(SanitizeFullPathStr("/tmp/out", ".."), "/tmp/out/__");
  EXPECT_EQ(SanitizeFullPathStr("/tmp/o|ut", "x"), "/tmp/o_ut/x");
  // With no folder the name stands alone; adding the separator would give "/x_".
  EXPECT_EQ(SanitizeFullPathStr("", "x?"), "x_");  // never the root folder
}

TEST(GetIndexedIdent, AppendsEachIndex) {
  EXPECT_EQ(GetIndexedIdent("Chan", {1, 2}), "Chan_1_2");
  EXPECT_EQ(GetIndexedIdent("Chan", {}), "Chan");
  // Negative indexes keep their minus sign, and the order of the list is the order in the name.
  EXPECT_EQ(GetIndexedIdent("ModelData", {0, -1, 12}), "ModelData_0_-1_12");
}

}  // namespace
}  // namespace vsk
