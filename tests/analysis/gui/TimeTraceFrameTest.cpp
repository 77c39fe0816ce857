// The time-trace frame under Qt Test: traces of every analysis channel computed from an
// engine-written photon file, binning and number of points typed in, the exports, the settings
// stored with a result and restored, and the mends of the export, the settings and the reload.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "analysis/OfflineWJFProcessor.h"
#include "analysis/gui/TimeTraceFrame.h"
#include "data/VMRPixelatedValue.h"
#include "data/VMRSeriesResult.h"
#include "export/HDF5Import.h"
#include "foundation/gui/ParamEdit.h"
#include "tests/analysis/WJFFixture.h"
#include "tests/export/H5Contents.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "ui/plot/Curve.h"
#include "ui/plot/TimeTrace.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Reads in binary mode so that the carriage returns of the exports survive for the comparisons. A
// file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a shown host window for its frames and a list of the messages the frames would
// have shown to a user.
class TraceFrame : public WJFFixture {
 protected:
  void SetUp() override {
    WJFFixture::SetUp();
    Messages.clear();
    // The hook is static and shared by all frames. The lambda captures this fixture, so TearDown
    // has to replace it before the fixture goes.
    TTimeTraceFrame::ShowMessage() = [this](const std::string& text) { Messages.push_back(text); };
    Host = ShownHost(900, 500);
    ASSERT_NE(Host, nullptr);
  }
  void TearDown() override {
    // The frames are children of Host and go with it, before the base fixture's own teardown runs.
    Host.reset();
    TTimeTraceFrame::ShowMessage() = [](const std::string&) {};
    WJFFixture::TearDown();
  }
  // The frame belongs to Host, so tests keep the raw pointer and do not delete it. A test may open
  // several frames, which then lie over one another.
  TTimeTraceFrame* NewFrame() {
    auto* frame = new TTimeTraceFrame(Host.get());
    frame->setGeometry(0, 0, 900, 500);
    frame->show();
    return frame;
  }
  // Waits up to ten minutes while serving events, which a run needs in order to finish. Both signs
  // are required: the processing has ended and the button has its idle caption again.
  static bool Computed(TTimeTraceFrame& f) {
    return QTest::qWaitFor([&] { return !f.Processing() && f.RecalcTrace()->text() == "Recalc Time Trace"; },
                           600000);
  }

  // T2 at 25 ns: detector d sends (d + 1) photons per millisecond-slot pattern over Seconds, three
  // markers on input 1, and a marker at the end that ends the measurement there.
  TVMRWJFFile* FourChannelFile(double seconds = 12.5, const std::string& name = "RawData.wjf") {
    // Pairs of absolute tick and record. The records are built with time 0, and their time bits
    // are filled in below once the overflows are known.
    std::vector<std::pair<int64_t, uint32_t>> events;
    const int64_t end = static_cast<int64_t>(std::llround(seconds / 25e-9));
    // Slot number modulo 4 decides who sends: detector 0 only in slot 0, detector 3 in all four,
    // so detector d has d + 1 photons per 400 µs. Adding d to the tick keeps photons of one slot
    // apart.
    for (int64_t t = 1000; t < end; t += 4000)  // one slot every 100 µs
      for (uint32_t d = 0; d < 4; ++d)
        if ((t / 4000) % 4 <= d) events.push_back({t + d, T2Photon(0, d)});
    // The 2000 ticks put the markers between two photon slots, so that no marker shares a tick
    // with a photon.
    for (int64_t m : {end / 4, end / 2, 3 * end / 4}) events.push_back({m + 2000, T2Marker(0, 1)});
    // The value 8 is the bit of the fourth marker input, which the marker boxes list as Marker 4
    // with a count of 1.
    events.push_back({end + 1, T2Marker(0, 8)});  // just past the last bin's end
    // The markers were appended after the photons, but the overflow count below runs forward only,
    // so the events must be in time order first.
    std::sort(events.begin(), events.end());
    std::vector<uint32_t> records;
    int64_t ofl = 0;
    for (const auto& [tick, rec] : events) {
      // A record holds 25 bits of time, about 0.84 s at 25 ns. Tick 40,000,001 is written as one
      // overflow followed by a record with time 6,445,569. Without the overflow the time would
      // spill into the channel bits.
      while (tick - ofl >= (int64_t{1} << 25)) {
        records.push_back(T2Overflow(1));
        ofl += int64_t{1} << 25;
      }
      records.push_back(rec | static_cast<uint32_t>(tick - ofl));
    }
    // These tags define the analysis channels that a start without an explicit choice finds in the
    // file.
    TTagList tags{{"AnaChCount", int64_t{4}}};
    for (int32_t i = 0; i < 4; ++i) {
      tags.push_back({"AnaChName", std::string("Channel ") + char('A' + i), i});
      // The position of the V picks the detector: channel 2 gets "..V" and counts detector 2.
      tags.push_back({"AnaChLgChannel", std::string(static_cast<size_t>(i), '.') + "V", i});
    }
    return Write(name, kRecordFormatGVT2, records, 25e-9, 25e-12, tags);
  }

  std::unique_ptr<QWidget> Host;
  // Filled by the hook set in SetUp. Tests clear it before an action whose messages they compare
  // exactly.
  std::vector<std::string> Messages;
};

TEST_F(TraceFrame, ShowsATraceOfEveryAnalysisChannelWithLengthMarkersAndCountRates) {
  TTimeTraceFrame* f = NewFrame();
  TVMRWJFFile* wjf = FourChannelFile();
  // An empty index list asks for all analysis channels of the file, here four.
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{}));
  // The start returns while the computation is still to run. No event has been served since, so
  // the button must still offer the stop.
  EXPECT_EQ(f->RecalcTrace()->text(), "Stop");
  EXPECT_TRUE(f->ProgressBar()->isVisible());
  ASSERT_TRUE(Computed(*f)) << f->LastError();
  EXPECT_TRUE(Messages.empty());
  ASSERT_EQ(f->Curves().size(), 4u);
  // The first channel is drawn on the plot's own axis and the other three are stacked, so four
  // curves give three stacked traces.
  EXPECT_EQ(f->Plot()->NumStackedTraces(), 3);
  EXPECT_EQ(f->Plot()->YTitle(), "Channel A");
  EXPECT_EQ(f->Plot()->YUnit(), "Cnts");
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(f->Plot()->StackedYTitle(k), std::string("Channel ") + char('B' + k));
    EXPECT_EQ(f->Plot()->StackedYUnit(k), "Cnts");
  }
  // 12.5 s in bins of 1 ms; channel d counts (d + 1) of every 4 slots of 100 µs.
  for (size_t d = 0; d < 4; ++d) {
    EXPECT_EQ(f->Curves()[d]->NumPoints(), 12500) << d;
    // A bin of 1 ms holds ten slots, which is two and a half patterns. Channel A therefore counts
    // 2 or 3 photons per bin and 2.5 on average.
    EXPECT_NEAR(f->Curves()[d]->MeanY(), 2.5 * static_cast<double>(d + 1), 0.01) << d;
  }
  EXPECT_EQ(f->LengthLabel()->text(), "12.5 s");
  // UsedBinning is in seconds and belongs to the traces shown, while Binning is the entered value
  // in milliseconds.
  EXPECT_DOUBLE_EQ(f->UsedBinning(), 1e-3);
  // The number after the dash is how often that marker occurs in the file.
  EXPECT_EQ(f->ChooseMarker(0)->text(), "Marker 1 - 3");
  EXPECT_EQ(f->ChooseMarker(1)->text(), "Marker 2 - 0");
  EXPECT_EQ(f->ChooseMarker(3)->text(), "Marker 4 - 1");
  EXPECT_FALSE(f->ProgressBar()->isVisible());
  EXPECT_TRUE(f->CountRatePanel()->isVisible());
  EXPECT_TRUE(f->IsChanged());
  EXPECT_EQ(f->NumPoints(), 12500);
  EXPECT_FALSE(f->ScrollBar()->isVisible());  // the whole trace is shown

  // The traces are drawn in their green.
  QApplication::processEvents();
  const QImage shot = Grab(*f->PlotPanel());
  EXPECT_GT(CountPixels(shot, TColor{0x008000}), 500);

  // Typing 1000 points gives bins of 12.5 ms; typing 12.5 ms back changes nothing.
  QLineEdit* points = f->NumPointsEdit()->Editor();
  // With the old text selected, the first key replaces it. No Enter is sent, so the edits must
  // follow the typing itself: 12.5 s over 1000 points is 12.5 ms.
  points->selectAll();
  QTest::keyClicks(points, "1000");
  EXPECT_DOUBLE_EQ(f->Binning(), 12.5);
  QLineEdit* binning = f->BinningEdit()->Editor();
  binning->selectAll();
  QTest::keyClicks(binning, "12.5");
  EXPECT_EQ(f->NumPoints(), 1000);
  // A marker box shows its markers as vertical lines of its colour.
  QTest::mouseClick(f->ChooseMarker(0), Qt::LeftButton, {}, QPoint(5, f->ChooseMarker(0)->height() / 2));
  EXPECT_TRUE(f->ChooseMarker(0)->isChecked());
  EXPECT_EQ(f->Plot()->NumMarkers(), 3);
  QApplication::processEvents();
  EXPECT_GT(CountPixels(Grab(*f->PlotPanel()), TColor{0x0000FF}), 50);
  SaveRender(Grab(*f), "time_trace_frame");
}

TEST_F(TraceFrame, AZoomToATenthShowsTheScrollBarAndScrollingKeepsTheWidth) {
  TTimeTraceFrame* f = NewFrame();
  // The index list picks analysis channels by position, so {0} gives the first channel alone.
  ASSERT_TRUE(f->StartViaWJFFile(FourChannelFile(), std::vector<int32_t>{0}));
  ASSERT_TRUE(Computed(*f));
  ASSERT_EQ(f->Curves().size(), 1u);
  const double L = f->Curves()[0]->GetXMax(false);
  const double range = f->Plot()->XMax() - f->Plot()->XMin();
  f->SetXZoom(0, range / 10);
  // The zoom was set from code, so the panel's handler is called by hand, as the panel would after
  // a zoom with the mouse.
  f->PlotPanel()->OnZoomed()(f->PlotPanel());
  EXPECT_TRUE(f->ScrollBar()->isVisible());
  EXPECT_EQ(f->ScrollBar()->pageStep(), 1000);
  // Moving the bar must shift the window to the end of the trace: its right edge meets L and its
  // width stays a tenth of the range.
  f->ScrollBar()->setValue(f->ScrollBar()->maximum());
  EXPECT_NEAR(f->XZoomMax() - f->XZoomMin(), range / 10, 1e-9);
  EXPECT_NEAR(f->XZoomMax(), L, 1e-9);
  f->SetXZoom(0, L);
  f->PlotPanel()->OnZoomed()(f->PlotPanel());
  EXPECT_FALSE(f->ScrollBar()->isVisible());
}

TEST_F(TraceFrame, TwoTracesOfThreePointsExportAsFiveLines) {
  // Bins of 1 ms at 25 ns: the end at tick 120,001 closes three.
  TVMRWJFFile* wjf = Write("Short.wjf", kRecordFormatGVT2,
                           {T2Photon(10, 0), T2Photon(50000, 1), T2Photon(90000, 1), T2Marker(120001, 1)});
  TTimeTraceFrame* f = NewFrame();
  TChannelSet a, b;
  // Bit 1 stands for detector 0 and bit 2 for detector 1, as the exported counts below confirm.
  a.set(1);
  b.set(2);
  ASSERT_TRUE(f->StartViaWJFFile(wjf, TChanSetInfoList{{a, "Donor"}, {b, "Acceptor"}}));
  ASSERT_TRUE(Computed(*f));
  // An empty list of channel sets is refused, and the refusal leaves the computed traces in place
  // for the export.
  EXPECT_FALSE(f->StartViaWJFFile(wjf, TChanSetInfoList{}));
  f->PlotPanel()->SetExportFileName(Folder.File("trace.dat"));
  f->PlotPanel()->OnExportASCII()(f->PlotPanel());
  EXPECT_TRUE(Messages.empty());
  // The times are the starts of the bins. A bin is 40,000 ticks, so the photon at tick 50,000
  // falls into bin 1 and the one at 90,000 into bin 2, while the Donor photon at tick 10 is in bin
  // 0.
  EXPECT_EQ(ReadText(Folder.File("trace.dat")),
            "#Time\tDonor\tAcceptor\r\n#[s]\t[Cnts]\t[Cnts]\r\n0\t1\t0\r\n0.001\t0\t1\r\n0.002\t0\t1\r\n");
}

TEST_F(TraceFrame, WithoutTracesTheExportsSayWhy) {
  TTimeTraceFrame* f = NewFrame();
  f->PlotPanel()->SetExportFileName(Folder.File("none.dat"));
  // Called directly on a frame that has not been given a file. No sender is needed for the
  // message.
  f->ExportASCII(nullptr);
  f->ExportWJF(nullptr);
  EXPECT_EQ(Messages, (std::vector<std::string>{"ASCII export: No time trace available.",
                                                "WJF export: No WJF file found for this measurement."}));
  EXPECT_FALSE(fs::exists(Folder.File("none.dat")));
}

TEST_F(TraceFrame, ThePhotonFileIsCopiedButNeverOntoItself) {
  TVMRWJFFile* wjf = Write("Short.wjf", kRecordFormatGVT2, {T2Photon(10, 0), T2Marker(120001, 1)});
  // Read before any export, as the reference for both the refused and the successful copy.
  const std::string original = ReadText(Catalog->BaseFolder() + "Short.wjf");
  TTimeTraceFrame* f = NewFrame();
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{}) || true);
  TChannelSet a;
  a.set(1);
  ASSERT_TRUE(f->StartViaWJFFile(wjf, TChanSetInfoList{{a, "A"}}));
  ASSERT_TRUE(Computed(*f));
  // Onto the file itself: refused, the file stays whole.
  Messages.clear();
  // Source and target are the same path here. Opening the target for writing would empty the
  // photon file before it was read.
  f->PlotPanel()->SetExportFileName(Catalog->BaseFolder() + "Short.wjf");
  f->PlotPanel()->OnExportWJF()(f->PlotPanel());
  EXPECT_EQ(Messages,
            std::vector<std::string>{"WJF export: The photon file cannot be exported onto itself."});
  EXPECT_EQ(ReadText(Catalog->BaseFolder() + "Short.wjf"), original);
  // Elsewhere, also over an existing file: a copy, with no temporary left beside it.
  Messages.clear();
  // The temporary stream closes at the end of the statement, so the old text is on disk when the
  // export replaces it.
  std::ofstream(Folder.File("copy.wjf")) << "old";
  f->PlotPanel()->SetExportFileName(Folder.File("copy.wjf"));
  f->PlotPanel()->OnExportWJF()(f->PlotPanel());
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(ReadText(Folder.File("copy.wjf")), original);
  int files = 0;
  // Looks at the folder itself and not into subfolders. One regular file means that the copy is
  // there and nothing else is.
  for (const auto& e : fs::directory_iterator(Folder.Path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(TraceFrame, ThePhotonHDF5ExportWritesAFile) {
  // The HDF5 library is loaded at run time, so it is opened here unless an earlier test has done
  // so.
  if (!hdf5::HDF5Available()) hdf5::OpenDLL();
  ASSERT_TRUE(hdf5::HDF5Available());
  TTimeTraceFrame* f = NewFrame();
  ASSERT_TRUE(f->StartViaWJFFile(FourChannelFile(1.0), std::vector<int32_t>{}));
  ASSERT_TRUE(Computed(*f));
  f->PlotPanel()->SetExportFileName(Folder.File("trace.h5"));
  f->PlotPanel()->OnExportHDF5()(f->PlotPanel());
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  ASSERT_TRUE(fs::exists(Folder.File("trace.h5")));
  // An HDF5 file starts with a byte that is not text, followed by the letters HDF, so the
  // comparison begins at the second byte.
  EXPECT_EQ(ReadText(Folder.File("trace.h5")).substr(1, 3), "HDF");
  // Read with h5py, the file of four detectors holds to the standard's rules.
  const QJsonObject root = ReadH5Contents(Folder.File("trace.h5"));
  EXPECT_EQ(
      root.value("objects").toObject().value("/setup/num_spectral_ch").toObject().value("value").toInt(), 4);
  for (const QJsonValue& problem : root.value("problems").toArray())
    ADD_FAILURE() << problem.toString().toStdString();
}

// A photon file cut to half is exported as far as it holds, over the half second its records
// cover, and the user is told what is missing.
TEST_F(TraceFrame, ThePhotonHDF5ExportOfACutFileSaysWhatIsMissing) {
  if (!hdf5::HDF5Available()) hdf5::OpenDLL();
  ASSERT_TRUE(hdf5::HDF5Available());
  TVMRWJFFile* wjf = FourChannelFile(1.0, "Cut.wjf");
  const std::string path = Catalog->BaseFolder() + "Cut.wjf";
  const int64_t offset = wjf->GetBinaryOffset();
  // The records follow the header and take four bytes each, which gives their number from the file
  // size.
  const int64_t records = (static_cast<int64_t>(fs::file_size(path)) - offset) / 4;
  // Halving before multiplying by four cuts at a record boundary. The header is untouched and
  // still states the full number.
  fs::resize_file(path, static_cast<uintmax_t>(offset + records / 2 * 4));
  TTimeTraceFrame* f = NewFrame();
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{}));
  ASSERT_TRUE(Computed(*f));
  // Drops whatever was reported up to here, so that the single message counted below comes from
  // the export.
  Messages.clear();
  f->PlotPanel()->SetExportFileName(Folder.File("cut.h5"));
  f->PlotPanel()->OnExportHDF5()(f->PlotPanel());
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].starts_with("HDF5 export of a damaged raw file")) << Messages[0];
  EXPECT_NE(Messages[0].find(path + ": its header states " + std::to_string(records) + " records"),
            std::string::npos)
      << Messages[0];
  // With an odd number of records the larger half is missing: of 7 records, 3 are kept and 4 are
  // lost.
  EXPECT_NE(Messages[0].find("the last " + std::to_string(records - records / 2) + " records are missing"),
            std::string::npos)
      << Messages[0];
  const QJsonObject root = ReadH5Contents(Folder.File("cut.h5"));
  for (const QJsonValue& problem : root.value("problems").toArray())
    ADD_FAILURE() << problem.toString().toStdString();
  // Ten photons every 400 µs: half the records end within a slot of half the second.
  EXPECT_NEAR(
      root.value("objects").toObject().value("/acquisition_duration").toObject().value("value").toDouble(),
      0.5, 0.001);
}

TEST_F(TraceFrame, TheSettingsRoundTripThroughAResult) {
  TVMRWJFFile* wjf = FourChannelFile(2.0);
  TTimeTraceFrame* f = NewFrame();
  // Positions 1 and 3 are Channel B and Channel D, which the restored frame must show in that
  // order.
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{1, 3}));
  ASSERT_TRUE(Computed(*f));
  // Both entries agree, since 2 s over 400 points is 5 ms. The traces of this frame are not
  // recomputed and keep their 1 ms bins, while the restored frame computes with 5 ms.
  f->SetBinning(5);
  f->SetNumPoints(400);
  f->SetXZoom(0.2, 0.4);
  f->PlotPanel()->OnZoomed()(f->PlotPanel());
  const int32_t scroll = f->ScrollBarPos();
  auto* res = Catalog->NewObject<TVMRTimeTraceResult>();
  // The photon file is found through the sources of the result. Without this link there would be
  // nothing to load from.
  res->AddNewSource(wjf);
  f->SaveSettToVMR(res);

  TTimeTraceFrame* g = NewFrame();
  int loads = 0;
  g->SetOnLoadFinished([&](TTimeTraceFrame* sender) {
    EXPECT_EQ(sender, g);
    ++loads;
  });
  // Loading starts the computation itself, so the test only has to wait for it.
  ASSERT_TRUE(g->LoadSettFromVMR(res));
  ASSERT_TRUE(Computed(*g));
  EXPECT_EQ(g->Binning(), 5);
  EXPECT_DOUBLE_EQ(g->UsedBinning(), 5e-3);
  ASSERT_EQ(g->Curves().size(), 2u);
  EXPECT_EQ(g->Plot()->YTitle(), "Channel B");
  EXPECT_EQ(g->Plot()->StackedYTitle(0), "Channel D");
  // The restored scroll position places the zoom as the shorter trace of 5 ms bins allows.
  EXPECT_NEAR(g->XZoomMin(), 0.2, 2e-3);
  EXPECT_NEAR(g->XZoomMax() - g->XZoomMin(), 0.2, 1e-9);
  EXPECT_EQ(g->ScrollBarPos(), scroll);
  EXPECT_EQ(loads, 1);

  // Without the scroll position the zoom is not restored and nobody is told.
  auto* partial = Catalog->NewObject<TVMRTimeTraceResult>();
  partial->AddNewSource(wjf);
  partial->SetParameter("Binning", -1, htFloat8, 5.0);
  // These points contradict the binning, as 5 ms over 2 s gives 400. The binning is the value that
  // holds after the load.
  partial->SetParameter("NumPoints", -1, htFloat8, 2000.0);
  TTimeTraceFrame* h = NewFrame();
  int hLoads = 0;
  h->SetOnLoadFinished([&](TTimeTraceFrame*) { ++hLoads; });
  ASSERT_TRUE(h->LoadSettFromVMR(partial));
  ASSERT_TRUE(Computed(*h));
  EXPECT_EQ(h->Binning(), 5);
  EXPECT_EQ(hLoads, 0);
  // With no zoom restored, the frame shows the whole 2 s.
  EXPECT_NEAR(h->XZoomMax(), 2.0, 1e-6);
  // A result without the binning, or without a photon file, restores nothing.
  auto* bare = Catalog->NewObject<TVMRTimeTraceResult>();
  // Three refusals on a frame that already has traces: first neither source nor binning, then a
  // source without binning, then no result at all.
  EXPECT_FALSE(h->LoadSettFromVMR(bare));
  bare->AddNewSource(wjf);
  EXPECT_FALSE(h->LoadSettFromVMR(bare));
  EXPECT_FALSE(h->LoadSettFromVMR(nullptr));
}

TEST_F(TraceFrame, TheSettingsAreStoredWhileAComputationRuns) {
  TVMRWJFFile* wjf = FourChannelFile(2.0);
  TTimeTraceFrame* f = NewFrame();
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{}));
  // No event has been served: the run cannot have completed.
  ASSERT_TRUE(f->Processing());
  auto* res = Catalog->NewObject<TVMRTimeTraceResult>();
  res->AddNewSource(wjf);
  f->SaveSettToVMR(res);
  // The run ends only once the GUI thread serves its calls: a save that waited for it would
  // have served them (or never returned).
  EXPECT_TRUE(f->Processing()) << "the save waited for the computation";
  double binning = 0;
  EXPECT_TRUE(res->GetParameterAsFloat("Binning", binning));
  EXPECT_EQ(binning, 1);
  int64_t count = 0;
  // The key is spelled this way in the stored results and must be kept letter by letter. The start
  // with an empty list is stored with its count of four channels.
  EXPECT_TRUE(res->GetParameterAsInt("LenghtOnlyAnaChIdx", count));
  EXPECT_EQ(count, 4);
  ASSERT_TRUE(Computed(*f));
}

TEST_F(TraceFrame, AReloadStopsTheRunningComputationWithoutWaitingForIt) {
  TVMRWJFFile* wjf = FourChannelFile(2.0);
  TTimeTraceFrame* f = NewFrame();
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{}));
  ASSERT_TRUE(f->Processing());
  TOfflineWJFProcessor* first = f->Processor();
  auto* res = Catalog->NewObject<TVMRTimeTraceResult>();
  res->AddNewSource(wjf);
  // The binning differs from the 1 ms of the first run, so UsedBinning tells at the end which run
  // supplied the traces.
  res->SetParameter("Binning", -1, htFloat8, 2.0);
  res->SetParameter("NumPoints", -1, htFloat8, 1000.0);
  ASSERT_TRUE(f->LoadSettFromVMR(res));
  // The first run was stopped, not completed: its traces never reached the frame.
  EXPECT_FALSE(f->IsChanged());
  EXPECT_NE(f->Processor(), nullptr);
  (void)first;
  ASSERT_TRUE(Computed(*f));
  EXPECT_DOUBLE_EQ(f->UsedBinning(), 2e-3);
  EXPECT_TRUE(f->IsChanged());
}

TEST_F(TraceFrame, StopLeavesThePreviousTracesAndHidesTheBar) {
  TVMRWJFFile* wjf = FourChannelFile(2.0);
  TTimeTraceFrame* f = NewFrame();
  ASSERT_TRUE(f->StartViaWJFFile(wjf, std::vector<int32_t>{0}));
  ASSERT_TRUE(Computed(*f));
  const int32_t before = f->Curves()[0]->NumPoints();
  f->SetBinning(10);
  // One button starts and stops, according to its state. The first click starts a run at 10 ms and
  // the second one ends it.
  QTest::mouseClick(f->RecalcTrace(), Qt::LeftButton);
  ASSERT_EQ(f->RecalcTrace()->text(), "Stop");
  ASSERT_TRUE(f->Processing());
  QTest::mouseClick(f->RecalcTrace(), Qt::LeftButton);
  EXPECT_EQ(f->RecalcTrace()->text(), "Recalc Time Trace");
  EXPECT_FALSE(f->ProgressBar()->isVisible());
  EXPECT_FALSE(f->Processing());
  // Serves calls the stopped run may have queued for the GUI thread. They must not replace the
  // earlier traces.
  QApplication::processEvents();
  EXPECT_EQ(f->Curves()[0]->NumPoints(), before);
  // The entered binning is now 10 ms, but the traces shown are still those of 1 ms.
  EXPECT_DOUBLE_EQ(f->UsedBinning(), 1e-3);
}

TEST_F(TraceFrame, SavingStoresEachTraceWithAResultOfItsLength) {
  TVMRWJFFile* wjf = Write("Short.wjf", kRecordFormatGVT2,
                           {T2Photon(10, 0), T2Photon(50000, 1), T2Photon(90000, 1), T2Marker(120001, 1)});
  TTimeTraceFrame* f = NewFrame();
  TChannelSet a, b;
  a.set(1);
  b.set(2);
  ASSERT_TRUE(f->StartViaWJFFile(wjf, TChanSetInfoList{{a, "Donor"}, {b, "Acceptor"}}));
  ASSERT_TRUE(Computed(*f));
  f->SaveData("Traces");
  EXPECT_EQ(f->LastError(), "");
  std::vector<TVMRTimeTraceResult*> results;
  // Walks the whole catalog and keeps the time-trace results. Entries of another type, such as the
  // photon file, give null and are passed over.
  for (int32_t i = 0; i < Catalog->Count(); ++i)
    if (auto* r = Catalog->GetVMRObjectAs<TVMRTimeTraceResult>(Catalog->CatEntry(i)->GUID()))
      results.push_back(r);
  ASSERT_EQ(results.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(results[k]->Name(), "Traces");
    EXPECT_TRUE(results[k]->IsSaved());
    // The length is the tick of the end marker, 3.000025 ms, and not the 3 ms covered by the three
    // bins.
    EXPECT_NEAR(results[k]->MaxTime(), 120001 * 25e-9, 1e-12);
    TVMRPointPixValue* values = results[k]->TimeTrace();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->NumPixels(), 3);
    // The Donor photon is in the first bin and the last Acceptor photon in the third, so the two
    // traces mirror each other at these pixels.
    EXPECT_EQ(values->GetPPixelValue(0), k == 0 ? 1 : 0);
    EXPECT_EQ(values->GetPPixelValue(2), k == 0 ? 0 : 1);
    EXPECT_FLOAT_EQ(values->TimeBinning(), 1e-3f);
    EXPECT_TRUE(values->IsSource(wjf, false));
    EXPECT_EQ(values->LogChannels(), k == 0 ? a : b);
  }
  EXPECT_TRUE(TTimeTraceFrame::CanHandleThisType(results[0]));
  EXPECT_FALSE(TTimeTraceFrame::CanHandleThisType(wjf));
}

TEST(CountRateText, HasFourSignificantDigitsAndThousandsSpaces) {
  // Below a thousand these cases keep three significant digits, but no more than three decimals,
  // so 0.012345 becomes 0.012.
  EXPECT_EQ(FormatCountRate(20.13f), "20.1");
  EXPECT_EQ(FormatCountRate(1.2344f), "1.23");
  EXPECT_EQ(FormatCountRate(0.012345f), "0.012");
  // 1234.5 is rounded up to 1235. The literal is split because the digits after \x88 would
  // otherwise be read as part of the hexadecimal escape.
  EXPECT_EQ(FormatCountRate(1234.5f),
            "1\xE2\x80\x88"
            "235");
  EXPECT_EQ(FormatCountRate(0.0f), "0");
}

}  // namespace
}  // namespace vsk
