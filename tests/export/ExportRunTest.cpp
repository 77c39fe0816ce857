// A time-tagged file recorded from the simulated TCSPC unit, exported as Photon-HDF5 and read
// back with h5py, which decodes the raw records on its own, compares the photon arrays and holds
// the file to the standard's required fields.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "engine/WJFWriterAnalysis.h"
#include "export/HDF5Exporter.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"
#include "tests/export/H5Contents.h"
#include "tests/platform/WaitUntil.h"

namespace vsk {
namespace {

class ExportRun : public test::ZentavoskRunFixture {};

TEST_F(ExportRun, AT3RunOfTheSimulatedUnitExportsEveryPhoton) {
  SimSet(0, "stream_records", "300000");
  ASSERT_TRUE(Dev.Connect(0, T3)) << Dev.LastError();
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, 100));
  TVMRCatalog* catalog = NewVMRCatalog(Folder.File("Measurement"));
  ASSERT_NE(catalog, nullptr);
  std::filesystem::create_directories(catalog->BaseFolder());
  const std::string wjfPath = catalog->BaseFolder() + "RawImage.wjf";
  {
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetWriteWJF(true);
    m.SetWJFFilename(wjfPath);
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    test::RunUntilItEnds(m);
  }
  const auto raw = test::ReadWJF(wjfPath);
  ASSERT_EQ(raw.Records.size(), 300000u);
  // The raw file says what the run knew: its mode and the unit's detectors in use.
  EXPECT_EQ(raw.Int("Measurement_Mode"), 3);
  const int64_t detectors = raw.Int("DetectorCount");
  EXPECT_EQ(detectors, Dev.GetNumChannels() - 1);
  for (int32_t i = 0; i < detectors; ++i)
    EXPECT_EQ(raw.Header.GetEntryValueAsBool("DetectorInUse", i, false), Dev.Channel(i + 1)->GetEnabled())
        << i;

  auto* wjf = catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(wjfPath);
  THDF5Exporter e;
  e.SetVMRWJFFile(wjf);
  const std::string out = Folder.File("run.h5");
  ASSERT_TRUE(e.SaveHDF5(out)) << e.LastError();
  EXPECT_GT(e.PhotonCount(), 0);

  const QJsonObject root =
      test::ReadH5Contents(out, {QString::fromStdString(wjfPath), QString::number(raw.HeaderSize)});
  const QJsonObject check = root.value("check").toObject();
  EXPECT_EQ(check.value("photons").toInt(), e.PhotonCount());
  EXPECT_TRUE(check.value("equal").toBool());
  // The file of a real run holds to the standard's required fields.
  for (const QJsonValue& problem : root.value("problems").toArray())
    ADD_FAILURE() << problem.toString().toStdString();
  const QJsonObject objects = root.value("objects").toObject();
  auto text = [&root](const char* path) { return test::H5Text(root, path); };
  EXPECT_GT(objects.value("/setup/num_pixels").toObject().value("value").toInt(), 0);
  EXPECT_EQ(objects.value("/setup/lifetime").toObject().value("value").toInt(), 1);
  // The raw file it came from, made when the run began (to the second, rounded), by this program.
  EXPECT_EQ(text("/provenance/filename"), "RawImage.wjf");
  EXPECT_EQ(text("/provenance/filename_full"), wjfPath);
  const double made = raw.Header.GetEntryValueAsFloat("File_CreatingTime", -1, 0);
  ASSERT_NE(made, 0);
  EXPECT_GE(text("/provenance/creation_time"), DateTimeToText(made).substr(0, 19));
  EXPECT_LE(text("/provenance/creation_time"), DateTimeToText(made + 1.0 / 86400).substr(0, 19));
  EXPECT_EQ(text("/provenance/software"), CreatorSoftware().Name);
  EXPECT_FALSE(text("/provenance/modification_time").empty());
  while (IsValidCatalog(catalog)) ForgetVMRCatalog(catalog);
}

// A run that the user stops long before the unit's set time (100 h, as a point run's) lasted
// what it measured: h5py reads that duration from the export.
TEST_F(ExportRun, AStoppedRunExportsTheTimeItMeasured) {
  SimSet(0, "stream_records", "20000");
  ASSERT_TRUE(Dev.Connect(0, T2)) << Dev.LastError();
  constexpr int64_t kSetMs = 360000000;
  ASSERT_TRUE(Dev.SetValue(dpAcqTime, kSetMs));
  TVMRCatalog* catalog = NewVMRCatalog(Folder.File("Measurement"));
  ASSERT_NE(catalog, nullptr);
  std::filesystem::create_directories(catalog->BaseFolder());
  const std::string wjfPath = catalog->BaseFolder() + "RawPoint.wjf";
  {
    TMeasurement m;
    m.SetTCSPC(&Dev);
    m.SetWriteWJF(true);
    m.SetWJFFilename(wjfPath);
    ASSERT_TRUE(m.StartMeasurement()) << m.LastError();
    // Every record arrived and some time went by: the user stops the run.
    ASSERT_TRUE(test::WaitUntil(
        [&] { return m.WJFWriter()->RecordsWritten() >= 20000 && Dev.GetElapsedTime() > 0.01; },
        std::chrono::minutes(10)));
    m.StopMeasurement();
  }
  const auto raw = test::ReadWJF(wjfPath);
  const int64_t measuredMs = raw.Int("TTResult_StopAfter");
  ASSERT_GT(measuredMs, 0);
  ASSERT_LT(measuredMs, kSetMs);
  EXPECT_EQ(raw.Int("MeasDesc_AcquisitionTime"), measuredMs);

  auto* wjf = catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(wjfPath);
  THDF5Exporter e;
  e.SetVMRWJFFile(wjf);
  const std::string out = Folder.File("point.h5");
  ASSERT_TRUE(e.SaveHDF5(out)) << e.LastError();
  const QJsonObject h5 = test::ReadH5Contents(out);
  EXPECT_DOUBLE_EQ(
      h5.value("objects").toObject().value("/acquisition_duration").toObject().value("value").toDouble(),
      measuredMs / 1000.0);
  // The T2 file of a real run holds to the standard as the T3 one does.
  for (const QJsonValue& problem : h5.value("problems").toArray())
    ADD_FAILURE() << problem.toString().toStdString();
  while (IsValidCatalog(catalog)) ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
