// Both photon-file writers record under a temporary name: an earlier file of the writer's name
// stays whole until the new recording is sealed, however the writer ends.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/SDVRWriterAnalysis.h"
#include "engine/WJFWriterAnalysis.h"
#include "tests/engine/ImageStream.h"
#include "tests/engine/SDVRFile.h"
#include "tests/engine/SDVRScanFile.h"
#include "tests/engine/WJFFile.h"

namespace vsk {
namespace {

// A line start, a photon and a line stop.
std::vector<uint32_t> Records() {
  std::vector<uint32_t> r;
  // The encoder appends to `r`. The photon at 1100 lies within the line that runs from 1000 to
  // 1400.
  test::TT3Encoder e{r};
  e.Marker(1000, 1);
  e.Photon(1100, 1, 5);
  e.Marker(1400, 2);
  return r;
}

// One writer kind: how it is made, where it records now, and whether a finished file is sound.
struct TWriterKind {
  const char* Name;
  const char* File;
  std::function<std::unique_ptr<TBlockAnalysis>(const std::string&)> Make;
  // Each writer class has its own accessor for this name, so the function casts down to that
  // class. It may only be given a writer made by the same entry's Make.
  std::function<std::string(TBlockAnalysis&)> RecordingFile;
  std::function<bool(const std::string&)> IsSealedFile;
};

// The two entries let each test below run the same steps on both writers, with only the making and
// checking of files differing.
std::vector<TWriterKind> Kinds() {
  return {
      {"time-tagged", "RawData.wjf",
       [](const std::string& path) -> std::unique_ptr<TBlockAnalysis> {
         return std::make_unique<TWJFWriterAnalysis>(path);
       },
       [](TBlockAnalysis& w) { return static_cast<TWJFWriterAnalysis&>(w).RecordingFileName(); },
       [](const std::string& path) {
         // Besides the seal, the records are compared with the ones fed in, so an empty but sealed
         // file does not pass.
         const test::TWJFContents f = test::ReadWJF(path);
         return f.LoadResult == lhOK && f.Seal == csValid && f.Records == Records();
       }},
      {"per-pixel", "RawImage.sdvr",
       [](const std::string& path) -> std::unique_ptr<TBlockAnalysis> {
         // Two lines are set up while Records() holds only one, so the per-pixel writer has to
         // seal a file whose image is incomplete.
         test::TImageScan scan;
         scan.PixX = 4;
         scan.PixY = 2;
         return test::MakeSDVRWriter(path, scan);
       },
       [](TBlockAnalysis& w) { return static_cast<TSDVRWriterAnalysis&>(w).RecordingFilename(); },
       [](const std::string& path) {
         const test::TSDVRContents f = test::ReadSDVR(path);
         return f.LoadResult == lhOK && f.Seal == csValid && f.DirectoryRead;
       }},
  };
}

enum TEnding { enFreedUnprepared, enFinishedUnprepared, enFreedWhileRecording, enFinished };

// The order of a directory listing is not specified, so the names are sorted before they are
// compared.
std::vector<std::string> FolderFiles(const test::TTempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A run killed with -9 leaves its recording under its temporary name; the next run into that
// folder removes it (its writer is gone), and keeps a temporary whose writer still runs.
TEST(PhotonFileReplace, ARecordingLeftByAKilledRunGoesWhenTheNextRunWritesBesideIt) {
  // Gets the process number of a writer that is gone. The child leaves with _exit, so it runs none
  // of the test program's exit handlers. Waiting for it matters: until then its number would still
  // belong to a zombie process.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  for (const TWriterKind& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    test::TTempFolder folder;
    // A temporary name is the file's name, ".tmp", the writer's process number and a counter, for
    // example RawData.wjf.tmp4711_0.
    const std::string killed = std::string(kind.File) + ".tmp" + std::to_string(gone) + "_0";
    // The parent process is certain to be another one that is still alive, so this recording has
    // to stay.
    const std::string running = std::string("Other") + kind.File + ".tmp" + std::to_string(::getppid()) + "_0";
    test::WriteBytes(folder.File(killed), std::vector<uint8_t>(100, 0xEE));
    test::WriteBytes(folder.File(running), std::vector<uint8_t>(100, 0xEE));
    std::unique_ptr<TBlockAnalysis> w = kind.Make(folder.File(kind.File));
    w->PrepareRecording();
    EXPECT_FALSE(std::filesystem::exists(folder.File(killed)));
    EXPECT_TRUE(std::filesystem::exists(folder.File(running)));
    w->FinishRecording(srEnded);
  }
}

TEST(PhotonFileReplace, AnEarlierFileSurvivesUntilTheNewRecordingIsSealed) {
  const struct {
    const char* name;
    TEnding ending;
    bool earlier;
  } cases[] = {
      {"freed before preparing", enFreedUnprepared, true},
      {"finished without preparing", enFinishedUnprepared, true},
      {"freed while recording", enFreedWhileRecording, true},
      {"finished after recording", enFinished, true},
      {"finished without an earlier file", enFinished, false},
      {"freed while recording without an earlier file", enFreedWhileRecording, false},
  };
  // These bytes form no valid photon file, so any change to them or a replacement is easy to see.
  const std::vector<uint8_t> earlier(5000, 0xEE);
  for (const TWriterKind& kind : Kinds())
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + c.name);
      test::TTempFolder folder;
      const std::string path = folder.File(kind.File);
      if (c.earlier) test::WriteBytes(path, earlier);
      {
        std::unique_ptr<TBlockAnalysis> w = kind.Make(path);
        const std::string recording = kind.RecordingFile(*w);
        EXPECT_NE(recording, path);
        // Both names lie in one folder, so the finished recording can take over the final name by
        // a rename within one file system.
        EXPECT_EQ(std::filesystem::path(recording).parent_path(), std::filesystem::path(path).parent_path());
        // Nothing has been recorded, so this finish must neither replace the earlier file nor
        // leave a new one.
        if (c.ending == enFinishedUnprepared) w->FinishRecording(srEnded);
        if (c.ending == enFreedWhileRecording || c.ending == enFinished) {
          w->PrepareRecording();
          std::vector<uint32_t> records = Records();
          // The block only points to the records, so the vector has to live until GotBlock
          // returns.
          TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
          EXPECT_TRUE(w->GotBlock(&block));
          // The recording grows beside the earlier file, which is untouched.
          EXPECT_GT(std::filesystem::file_size(recording), 0u);
          if (c.earlier) {
            EXPECT_EQ(test::ReadBytes(path), earlier);
          }
          if (c.ending == enFinished) {
            w->FinishRecording(srEnded);
            // After sealing, the writer reports the final name, as the temporary one no longer
            // exists.
            EXPECT_EQ(kind.RecordingFile(*w), path);
            EXPECT_TRUE(kind.IsSealedFile(path));
          }
        }
      }
      // Nothing else is left in the folder: only the earlier file or the finished one.
      if (c.ending == enFinished) {
        // Checked again after the writer is freed, since its destructor must not remove or change
        // the finished file.
        EXPECT_TRUE(kind.IsSealedFile(path));
        EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{kind.File});
      } else if (c.earlier) {
        EXPECT_EQ(test::ReadBytes(path), earlier);
        EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{kind.File});
      } else {
        // With no earlier file and no finish, the temporary has to go as well, which leaves the
        // folder empty.
        EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{});
      }
    }
}

TEST(PhotonFileReplace, TwoWritersOfOneNameRecordApartAndTheLaterFinishWins) {
  for (const TWriterKind& kind : Kinds()) {
    SCOPED_TRACE(kind.Name);
    test::TTempFolder folder;
    const std::string path = folder.File(kind.File);
    std::unique_ptr<TBlockAnalysis> first = kind.Make(path), second = kind.Make(path);
    // Both writers aim at the same final name in the same process, so the process number alone
    // could not keep their temporaries apart.
    EXPECT_NE(kind.RecordingFile(*first), kind.RecordingFile(*second));
    for (TBlockAnalysis* w : {first.get(), second.get()}) {
      w->PrepareRecording();
      std::vector<uint32_t> records = Records();
      TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
      EXPECT_TRUE(w->GotBlock(&block));
    }
    // The first writer takes the final name while the second still has its recording open. Freeing
    // the second unfinished must remove only its own temporary and leave the sealed file alone.
    first->FinishRecording(srEnded);
    second.reset();
    EXPECT_TRUE(kind.IsSealedFile(path));
    EXPECT_EQ(FolderFiles(folder), std::vector<std::string>{kind.File});
  }
}

}  // namespace
}  // namespace vsk
