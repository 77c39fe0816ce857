#pragma once
// Stored results for the whole-program tests, written as a measurement stores them: a measurement
// folder with its catalog in the workspace of the day, holding a lifetime scan with its photon
// file, an FCS curve, a FRAP trace and a live burst search of a FRET pair with its photon file.
// The data browser lists the folder, its overview lists the
// results, and a double click on one opens its analysis window.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data/VMRBurstFRETResult.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRNamedLink.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRSeriesResult.h"
#include "data/VMRTCSPCResult.h"
#include "tests/analysis/PlantedBursts.h"
#include "tests/ui/image/FLIMLoaderFiles.h"

namespace vsk::test {

// The names of the stored results, as the overview lists them.
inline const std::string kStoredFLIM = "Cells Online FastFLIM";
inline const std::string kStoredFCS = "Solution FCS";
inline const std::string kStoredFRAP = "Membrane FRAP";
inline const std::string kStoredBursts = "Solution smFRET";

// The folder of today's workspace of a program whose home is `Home`: the user's documents
// folder, "VeskaronMeasurements" and "WS_" with the local day, as the program names it.
inline std::filesystem::path TodaysWorkspace(const std::filesystem::path& Home) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  return Home / "Documents" / "VeskaronMeasurements" / (std::string("WS_") + day);
}

// Writes the measurement folder `Folder` with the three stored results; the lifetime scan has
// `Pixels` x `Pixels` pixels of a few hundred photons each, half at a short and half at a long
// lifetime.
inline void WriteStoredRuns(const std::filesystem::path& Folder, int32_t Pixels) {
  RegisterTestClasses();
  // The program opens only photon files that it wrote itself.
  const TCreatorSoftware creator = CreatorSoftware();
  SetCreatorSoftware("Veskaron", "2.1", 9077);
  SetCatalogWriting(true);
  // The catalog makes its folder itself, in a workspace that is there.
  std::filesystem::create_directories(Folder.parent_path());
  TVMRCatalog* catalog = NewVMRCatalog(Folder.string());
  ASSERT_NE(catalog, nullptr);

  // The lifetime scan at 40 MHz (a period of 1000 time channels) on detector 0.
  const std::string raw = catalog->BaseFolder() + "RawImage.sdvr";
  const auto tau = [](int32_t x, int32_t y) { return (x + y) % 2 ? 16.0 : 4.0; };
  WritePlantedPhotons(
      raw, Pixels, Pixels, [](int32_t x, int32_t y) { return 200 + (x + y) % 50; },
      [&](int32_t x, int32_t y, int32_t i, int32_t n) { return PlantedResponseDTime(i, n, tau(x, y)); },
      {{"TTResult_SyncRate", -1, 40e6}});
  auto* file = catalog->NewObject<TVMRSDVRFile>();
  file->AttachFile(raw);
  TVMRObject* flim = catalog->NewObject(FindVMRClass("TVMROnlineFastFLIM"));
  ASSERT_NE(flim, nullptr);
  flim->SetName(kStoredFLIM);
  auto* intensity = static_cast<TVMRPixelatedValue*>(catalog->NewObject(FindVMRClass("TVMRIntensityImage")));
  TChannelSet channels;
  channels.set(0);
  intensity->SetLogChannels(channels);
  SetNamedVMR(*flim, "Intensity", intensity);
  SetNamedVMR(*flim, "FastLT", catalog->NewObject(FindVMRClass("TVMRFastLTImage")));
  flim->AddNewSource(file);

  // An autocorrelation of one detector, without its photon file.
  auto* curve = catalog->NewObject<TVMRFCSCurve>();
  curve->SetFCSType(fcsAA);
  TChannelSet detector;
  detector.set(1);
  curve->SetCorrelationsChannels1(detector);
  curve->SetCorrelationsChannels2(detector);
  curve->SetCorrelationsChannelName1("Det1");
  curve->SetCorrelationsChannelName2("Det1");
  curve->SetMaxLagTime(0.05f);
  curve->SetParameter("MeasDesc_GlobalResolution", -1, htFloat8, 25e-9);
  curve->SetNumPoints(40);
  for (int32_t i = 0; i < 40; ++i) {
    curve->SetXPoint(i, 1e-3 * std::pow(1.3, i));
    curve->SetCurvePoint(i, 0.2 / (1 + std::pow(1.3, i) / 50));
    curve->SetWeightPoint(i, 0.01);
  }
  auto* fcs = catalog->NewObject<TVMROnlineFCS>();
  fcs->SetName(kStoredFCS);
  fcs->SetFCSCurve(curve);
  fcs->AddNewSource(curve);

  // A bleach and its recovery: 10 frames before, 2 of the bleach, 60 after.
  auto* trace = catalog->NewObject<TVMRFRAPCurve>();
  trace->SetNumPoints(72);
  for (int32_t i = 0; i < 72; ++i) {
    const double after = i - 12;
    trace->SetXPoint(i, 0.5 * i);
    trace->SetCurvePoint(i, i < 10 ? 1000 : i < 12 ? 200 : 800 - 600 * std::exp(-after / 12));
  }
  trace->SetPreBleachingPnts(10);
  trace->SetBleachingPnts(2);
  auto* frap = catalog->NewObject<TVMROnlineFRAPResult>();
  frap->SetName(kStoredFRAP);
  frap->SetIntPerFrameTrace(trace);

  // A live burst search: 20 bursts of a planted stream at 80 MHz, their photons on the donor,
  // FRET and acceptor channels with their first and last time tags, over their photon file.
  TPlantedStream stream = HundredBursts(20);
  const std::string bursts = catalog->BaseFolder() + "Bursts.wjf";
  {
    TWJFWriterAnalysis writer(bursts);
    writer.SetHeaderValue("TTResultFormat_TTTRRecType", -1, htInt8, int64_t{kRecordFormatGVT3});
    writer.SetHeaderValue("MeasDesc_GlobalResolution", -1, htFloat8, kPlantedGlobRes);
    writer.SetHeaderValue("MeasDesc_Resolution", -1, htFloat8, 25e-12);
    writer.SetHeaderValue("AnaChCount", -1, htInt8, int64_t{3});
    for (int32_t c = 0; c < 3; ++c)
      writer.SetHeaderValue("AnaChLgChannel", c, htAnsiString,
                            std::string(static_cast<size_t>(c), '.') + "V");
    writer.PrepareRecording();
    std::vector<uint32_t> records = stream.Records();
    TMemBlock block{static_cast<int32_t>(records.size()), 0, records.data()};
    EXPECT_TRUE(writer.GotBlock(&block)) << writer.LastError();
    writer.FinishRecording(srEnded);
  }
  auto* photons = catalog->NewObject<TVMRWJFFile>();
  photons->AttachFile(bursts);
  auto* burst = catalog->NewObject<TVMROnlineBurstFRETResult>();
  burst->SetName(kStoredBursts);
  burst->AddNewSource(photons);
  const auto value = [&](const char* name, int32_t channel, const auto& of) {
    auto* v = catalog->NewObject<TVMRBurstFRETIntensityValue>();
    v->SetName(name);
    v->SetSize(static_cast<int32_t>(stream.Bursts.size()), -1);
    v->AddNewSource(photons);
    if (channel >= 0) {
      TChannelSet set;
      set.set(static_cast<size_t>(channel + 1));
      v->SetLogChannels(set);
      v->SetAnalysisChannel(channel);
    }
    for (size_t b = 0; b < stream.Bursts.size(); ++b)
      v->SetPPixelValue(static_cast<int32_t>(b), static_cast<double>(of(stream.Bursts[b])));
    return v;
  };
  burst->SetBurstFRETIDemDex(value("IDemDex", 0, [](const TPlantedBurst& b) { return b.Photons[0]; }));
  burst->SetBurstFRETIAemDex(value("IAemDex", 1, [](const TPlantedBurst& b) { return b.Photons[1]; }));
  burst->SetBurstFRETIAemAex(value("IAemAex", 2, [](const TPlantedBurst& b) { return b.Photons[2]; }));
  burst->SetBurstFRETBurstStartTimes(value("Start", -1, [](const TPlantedBurst& b) { return b.FirstTag; }));
  burst->SetBurstFRETBurstEndTimes(value("End", -1, [](const TPlantedBurst& b) { return b.LastTag; }));
  burst->SetBurstFRETBurstLengths(
      value("Length", -1, [](const TPlantedBurst& b) { return b.LastTag - b.FirstTag; }));
  for (int32_t i = 0; i < 4; ++i) burst->SetCorrFactor(i, i == 1 || i == 2 ? 1.0f : 0.0f);
  burst->SetThreshold(10000);
  burst->SetMinNumPhotons(50);
  burst->SetGlobalResolution(static_cast<float>(kPlantedGlobRes));

  // The photon file is in the catalog as it was written: raw data files are never rewritten.
  for (TVMRObject* object : std::vector<TVMRObject*>{flim, curve, fcs, trace, frap, burst})
    EXPECT_TRUE(object->SaveToFile()) << object->ClassName() << ": " << object->LastError();
  EXPECT_TRUE(catalog->UpdateCatalog());
  while (IsValidCatalog(catalog)) {
    TVMRCatalog* c = catalog;
    ForgetVMRCatalog(c);
  }
  SetCatalogWriting(false);
  SetCreatorSoftware(creator.Name, creator.Version, creator.Build);
}

}  // namespace vsk::test
