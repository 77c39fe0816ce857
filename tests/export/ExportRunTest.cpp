// A time-tagged file recorded from the simulated TCSPC unit, exported as Photon-HDF5 and read
// back with h5py, which decodes the raw records on its own, compares the photon arrays and holds
// the file to the standard's required fields.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>

#include "data/VMRCatalog.h"
#include "data/VMRRawDataFile.h"
#include "export/HDF5Exporter.h"
#include "tests/engine/WJFFile.h"
#include "tests/engine/ZentavoskRunFixture.h"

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
    EXPECT_EQ(raw.Header.GetEntryValueAsBool("DetectorInUse", i, false), Dev.Channel(i + 1)->GetEnabled()) << i;

  auto* wjf = catalog->NewObject<TVMRWJFFile>();
  wjf->AttachFile(wjfPath);
  THDF5Exporter e;
  e.SetVMRWJFFile(wjf);
  const std::string out = Folder.File("run.h5");
  ASSERT_TRUE(e.SaveHDF5(out)) << e.LastError();
  EXPECT_GT(e.PhotonCount(), 0);

  QProcess p;
  p.start("/usr/bin/python3",
          {QString(VSK_SOURCE_DIR) + "/tests/export/h5contents.py", QString::fromStdString(out),
           QString::fromStdString(wjfPath), QString::number(raw.HeaderSize)});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  const QJsonObject check = root.value("check").toObject();
  EXPECT_EQ(check.value("photons").toInt(), e.PhotonCount());
  EXPECT_TRUE(check.value("equal").toBool());
  // The file of a real run holds to the standard's required fields.
  for (const QJsonValue& problem : root.value("problems").toArray())
    ADD_FAILURE() << problem.toString().toStdString();
  const QJsonObject objects = root.value("objects").toObject();
  EXPECT_GT(objects.value("/setup/num_pixels").toObject().value("value").toInt(), 0);
  EXPECT_EQ(objects.value("/setup/lifetime").toObject().value("value").toInt(), 1);
  while (IsValidCatalog(catalog)) ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
