// The plot panel's exports: the formats each plot class offers, as the listing of export
// handlers shows them; the text export with its options dialog; and the bitmap export through
// the export menu, read back with Qt's image reader, with its sizes and failures.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/gui/ExportDialog.h"
#include "foundation/gui/ParamEdit.h"
#include "tests/ui/plot/gui/PlotPanelTest.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/TCSPCPatternPlot.h"
#include "ui/plot/TimeTrace.h"

namespace vsk {
namespace {

using test::PlotPanelTest;

// Builds a panel for each test, triggers an export and compares what the panel offers, what lands
// on disk and which messages were shown. Two paths lead in: the parameterised suite reads the
// handler listing and the file filter, while the fixture further down exports one three-point
// curve into a temporary folder. A file or options dialog is modal and opens inside the export
// call, so its answer has to be registered with test::WhenModalShown before that call is made.
constexpr TColor kBlue = 0xFF0000;

QPushButton* Button(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Answers the bitmap options dialog: the size typed in (none keeps the preset), then OK or Cancel.
void AnswerBitmapOptions(const char* width, const char* height, bool ok = true) {
  // The lambda runs after this function has returned, so it copies its arguments; the width and
  // height pointers must stay valid until the dialog opens, which string literals do.
  test::WhenModalShown([=](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Bitmap Export Options");
    auto* w = dialog->findChild<TIntParamEdit*>("Option0");
    auto* h = dialog->findChild<TIntParamEdit*>("Option1");
    ASSERT_NE(w, nullptr);
    ASSERT_NE(h, nullptr);
    // The preset is checked at each dialog before anything is typed. In the loop over sizes this
    // also shows that 300 x 200, typed for one export, is not carried into the next.
    EXPECT_EQ(w->Value(), 1000);
    EXPECT_EQ(h->Value(), 720);
    // A null text leaves its edit alone, whereas "0" is a real pointer and is typed: width "0"
    // with a null height asks for 0 x 720.
    for (auto [edit, text] : {std::pair{w, width}, std::pair{h, height}}) {
      if (!text) continue;
      // With the whole preset selected the first key replaces it; otherwise 300 would be typed
      // into the existing 1000.
      edit->Editor()->selectAll();
      QTest::keyClicks(edit->Editor(), text);
    }
    QTest::mouseClick(Button(dialog, ok ? "OK" : "Cancel"), Qt::LeftButton);
  });
}

// Binary mode keeps each \r\n as written, so line ends can be compared; a file that cannot be
// opened reads as an empty string.
std::string Read(const QString& path) {
  std::ifstream f(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A fit view of the fitting subsystem, known to the panel by its class name only.
class TFittingVisualizer : public TSimple {
 public:
  using TSimple::TSimple;
};

struct TOfferCase {
  const char* Name;
  std::function<TVMRPlotClass()> Class;
  const char* Ident;
  bool Ascii;          // the panel connects the text export itself
  bool NoPhotonFiles;  // the two photon formats are switched off
};

// Takes the parameter through WithParamInterface because PlotPanelTest already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class PlotPanelOffers : public PlotPanelTest, public ::testing::WithParamInterface<TOfferCase> {};

TEST_P(PlotPanelOffers, TheFormatsOfItsPlotClass) {
  const TOfferCase& c = GetParam();
  auto* panel = new TVMRPlotPanel(FHost.get(), c.Class());
  ASSERT_EQ(panel->ExportCount(), 4);
  EXPECT_EQ(panel->ExportControlIdent(), c.Ident);
  const std::string path = std::string("Form = QWidget => ") + c.Ident + "(#0) => ";
  auto done = [&](const char* format, const char* state) {
    return "DONE|" + path + format + " (" + state + ")";
  };
  auto todo = [&](const char* format) {
    return std::string("TODO|Form = QWidget|") + c.Ident + "(#0)|" + format;
  };
  const std::string photons[] = {"Time Tagged (wjf)", "Time Tagged (hdf5)"};
  std::string expected =
      (c.Ascii ? done("ASCII", "implemented") : todo("ASCII")) + "\r\n" + done("Bitmap", "implemented");
  for (const std::string& f : photons)
    expected += "\r\n" + (c.NoPhotonFiles ? done(f.c_str(), "disabled") : todo(f.c_str()));
  EXPECT_EQ(ListExportHandlers(), expected);
  EXPECT_EQ(ExportFilter(*panel), c.Ascii ? "ASCII|*.dat|Bitmap|*.bmp" : "Bitmap|*.bmp");
  // An owner's handler fills the gap.
  panel->SetOnExportASCII([](QObject*) {});
  EXPECT_EQ(ExportFilter(*panel), "ASCII|*.dat|Bitmap|*.bmp");
  // Deleted here, while the list of exporting controls still exists; in TearDown it would go too
  // late for the check below. Qt takes the panel off its parent, so the host does not delete it
  // again.
  delete panel;
  EXPECT_EQ(ListExportHandlers(), "");  // the panel left the list
}

// TFittingVisualizer derives from TSimple yet expects no text export, so its row fails if the
// panel goes by inheritance instead of by class.
INSTANTIATE_TEST_SUITE_P(
    Classes, PlotPanelOffers,
    ::testing::Values(TOfferCase{"Simple", PlotClassOf<TSimple>, "TSimple", true, true},
                      TOfferCase{"TCSPC", PlotClassOf<TTCSPCPlot>, "TTCSPCPlot", true, true},
                      TOfferCase{"Pattern", PlotClassOf<TTCSPCPatternPlot>, "TTCSPCPatternPlot", true, true},
                      TOfferCase{"TimeTrace", PlotClassOf<TTimeTrace>, "TTimeTrace", false, false},
                      TOfferCase{"FCS", PlotClassOf<TFCSPlot>, "TFCSPlot", false, false},
                      TOfferCase{"Gaussian", PlotClassOf<TGaussianPlot>, "TGaussianPlot", false, false},
                      TOfferCase{"FitView", PlotClassOf<TFittingVisualizer>, "TFittingVisualizer", false,
                                 true}),
    [](const ::testing::TestParamInfo<TOfferCase>& info) { return std::string(info.param.Name); });

class PlotPanelExport : public PlotPanelTest {
 protected:
  // The base runs first because NewPanel puts the panel on the host created there. Without a
  // temporary folder the fatal assertion ends SetUp, and the test body does not run with a null
  // Panel.
  void SetUp() override {
    PlotPanelTest::SetUp();
    ASSERT_TRUE(FDir.isValid());
    Panel = NewPanel<TSimple>();
    Plot = PlotOf<TSimple>(Panel);
    Plot->SetXTitle("Time");
    Plot->NewCurve(kBlue, "Decay", nullptr)
        ->Update(std::vector<double>{0, 1, 2}, std::vector<double>{5, 1, 3});
    Plot->Rescale();
    Panel->Repaint();
  }
  QString Path(const char* name) const { return FDir.filePath(name); }
  test::TPlotMessages Messages;
  QTemporaryDir FDir;
  TVMRPlotPanel* Panel = nullptr;
  TSimple* Plot = nullptr;
};

TEST_F(PlotPanelExport, TheTextExportAsksForItsOptionsAndWritesTheFile) {
  const QString path = Path("decay.dat");
  test::WhenModalShown([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "ASCII Export Options");
    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);
  });
  Panel->SetExportFileName(path.toStdString());  // as the export dialog leaves it
  EXPECT_EQ(DispatchExport(*Panel, path.toStdString()), 1);
  EXPECT_TRUE(Messages.Texts.empty());
  const std::string text = Read(path);
  // 8 characters for "#Decay\r\n", 8 for "#Time\t\r\n" and 3 for "#[]" make the 19.
  EXPECT_EQ(text.substr(0, 19), "#Decay\r\n#Time\t\r\n#[]");  // no grid caption by default
  EXPECT_NE(text.find("2\t3\r\n"), std::string::npos);
}

TEST_F(PlotPanelExport, TheBitmapComesThroughTheExportMenuAtThePresetSize) {
  const QString path = Path("decay.bmp");
  QStringList filters;
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    dialog->setDirectory(FDir.path());
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, "decay.bmp");
    // Registered before Return is pressed, because that key closes the file dialog and the options
    // dialog follows within the same trigger().
    AnswerBitmapOptions(nullptr, nullptr);  // the next dialog
    QTest::keyClick(edit, Qt::Key_Return);
  });
  ASSERT_TRUE(Panel->ExportMenuItem()->isVisible());
  Panel->ExportMenuItem()->trigger();
  EXPECT_EQ(filters, (QStringList{"ASCII (*.dat)", "Bitmap (*.bmp)"}));
  EXPECT_EQ(Panel->ExportFileName(), path.toStdString());

  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "bmp");
  const QImage img = reader.read();
  ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
  test::SaveRender(img, "PlotPanel_Bitmap");
  EXPECT_EQ(img.size(), QSize(1000, 720));
  const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(test::PixelAt(rgb, 2, 2), StyleColors().Panel);  // beside the y axis
  EXPECT_GT(test::CountPixels(rgb, kBlue), 1000);            // the curve, drawn at that size
  EXPECT_GT(test::CountPixels(rgb, PlotBackgroundColor()), 500000);
  // The plot is back on the screen's rectangle.
  EXPECT_EQ(Plot->DrawRect(), (TPlotRect{0, 0, 500, 400}));
  EXPECT_EQ(Plot->XAxis()->DrawRect().Right, 500);
  EXPECT_EQ(Plot->DBBmp().size(), QSize(500, 400));
}

TEST_F(PlotPanelExport, BitmapSizesAndFailures) {
  test::TPlotMessages& messages = Messages;
  const struct {
    const char* Name;
    const char *Width, *Height;
    bool Ok;
    QString File;
    QSize Size;  // empty: no file
    const char* Message;
  } cases[] = {
      {"typed size", "300", "200", true, Path("small.bmp"), QSize(300, 200), nullptr},
      {"cancelled", nullptr, nullptr, false, Path("cancelled.bmp"), QSize(), nullptr},
      {"zero width", "0", nullptr, true, Path("zero.bmp"), QSize(),
       "Cannot export a bitmap of 0 x 720 pixels."},
      {"too large", "100000", "100000", true, Path("huge.bmp"), QSize(),
       "Cannot export a bitmap of 100000 x 100000 pixels."},
      {"no folder", nullptr, nullptr, true, Path("missing/x.bmp"), QSize(), "Cannot create file \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    messages.Texts.clear();
    // ExportBitmap takes the file name from the panel, so no file dialog opens and only the
    // options need an answer.
    Panel->SetExportFileName(c.File.toStdString());
    AnswerBitmapOptions(c.Width, c.Height, c.Ok);
    Panel->ExportBitmap(Panel);
    if (c.Size.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(c.File));
    } else {
      EXPECT_EQ(QImage(c.File).size(), c.Size);
    }
    if (c.Message) {
      ASSERT_EQ(messages.Texts.size(), 1u);
      // Compared as a prefix, because the message about the missing folder goes on after its
      // opening quote with text the table leaves out.
      EXPECT_EQ(messages.Texts[0].substr(0, std::string(c.Message).size()), c.Message);
    } else {
      EXPECT_TRUE(messages.Texts.empty());
    }
  }
  // Nothing but the one written file is left in the folder, not even a temporary one.
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{"small.bmp"});
}

}  // namespace
}  // namespace vsk
