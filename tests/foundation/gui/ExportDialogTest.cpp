/*
 * Exports a fake plot through the save dialog into a temporary directory and checks which handlers
 * ran, what they wrote and what the listing of controls says. The fixture creates the registry of
 * exporting controls first, then the plot, which registers itself. A test gives some items a
 * handler, schedules what to type into the dialog and then starts the export. Handlers read the
 * plot's file name while they run, so the export must store the chosen name before it calls them.
 */
#include "foundation/gui/ExportDialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Two items share the extension dat, so one chosen name can call for two handlers.
constexpr TExportItemTemplate kFormats[] = {{"ASCII table", "dat", efASCII},
                                            {"PNG picture", "png", efPNG},
                                            {"Metadata", "dat", efMetaData},
                                            {"Photon file", "wjf", efWJF}};

// A plot-like control that writes each format into the chosen file (the metadata beside it).
class TFakePlot : public QWidget, public IExportingControl {
 public:
  explicit TFakePlot(QWidget* parent) : QWidget(parent) {
    InitExports(kFormats, FExports);
    RegisterExportingControl(this);
  }
  ~TFakePlot() override {
    UnregisterExportingControl(this);
    FreeExports(FExports);
  }
  QObject* ExportControl() override { return this; }
  int32_t ExportCount() override { return static_cast<int32_t>(FExports.size()); }
  TExportItem* ExportDefinition(int32_t i) override {
    // The pointer leads into FExports, so a change through it, such as setting Disused, alters the
    // plot's own item.
    return i >= 0 && i < ExportCount() ? &FExports[static_cast<size_t>(i)] : nullptr;
  }
  std::string ExportControlIdent() override { return "FakePlot"; }
  // The handler of item i writes `content` to the chosen file plus `suffix`.
  void Handle(int32_t i, std::string suffix, std::string content) {
    // Suffix and content are captured by value because the handler runs after Handle has returned;
    // FileName is read only when it runs. With run.dat chosen, the suffix .xml gives run.dat.xml.
    FExports[static_cast<size_t>(i)].OnExport = [this, suffix, content](QObject* sender) {
      EXPECT_EQ(sender, this);
      std::ofstream(FileName + suffix) << content;
      Written.push_back(FileName + suffix);
    };
  }
  std::string FileName;  // what the export dialog hands back
  std::vector<std::string> Written;
  TExports FExports;
};

class ExportDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    CreateExportingControls();
    FHost = test::ShownHost(300, 200);
    ASSERT_NE(FHost, nullptr);
    FPanel = new QWidget(FHost.get());
    FPanel->setObjectName("PlotPanel");
    FPlot = new TFakePlot(FPanel);
  }
  void TearDown() override {
    // The host owns the panel and with it the plot, whose destructor unregisters, so the host goes
    // while the registry still exists.
    FHost.reset();
    FreeExportingControls();
  }
  // Types the name into the save dialog and confirms with Return.
  void ChooseInDialog(const QString& name, QStringList* filters = nullptr) {
    // This only schedules the typing, so it must be called before the export that opens the
    // dialog. The filters are written while the dialog is open and must live until then.
    test::WhenModalShown([this, name, filters](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      if (filters) *filters = dialog->nameFilters();
      dialog->setDirectory(FDir.path());
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(edit, nullptr);
      edit->clear();
      QTest::keyClicks(edit, name);
      QTest::keyClick(edit, Qt::Key_Return);
    });
  }
  std::string Read(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  QTemporaryDir FDir;
  std::unique_ptr<QWidget> FHost;
  QWidget* FPanel = nullptr;
  TFakePlot* FPlot = nullptr;
};

TEST_F(ExportDialog, WithoutHandlersNoDialogOpens) {
  FPlot->FileName = "kept";
  EXPECT_FALSE(ExportViaTExportItems(*FPlot, FPlot->FileName));  // a dialog would block here
  EXPECT_EQ(FPlot->FileName, "kept");
}

TEST_F(ExportDialog, BothHandlersOfTheChosenExtensionWriteTheirFiles) {
  FPlot->Handle(0, "", "table");
  FPlot->Handle(2, ".xml", "<meta/>");
  FPlot->Handle(3, "", "photons");
  QStringList filters;
  ChooseInDialog("run.dat", &filters);
  EXPECT_TRUE(ExportViaTExportItems(*FPlot, FPlot->FileName));
  // The PNG item has no handler and so is not offered.
  EXPECT_EQ(filters, (QStringList{"ASCII table (*.dat)", "Metadata (*.dat)", "Photon file (*.wjf)"}));
  const std::string chosen = QDir(FDir.path()).filePath("run.dat").toStdString();
  EXPECT_EQ(FPlot->FileName, chosen);
  EXPECT_EQ(FPlot->Written, (std::vector<std::string>{chosen, chosen + ".xml"}));
  EXPECT_EQ(Read(chosen), "table");
  EXPECT_EQ(Read(chosen + ".xml"), "<meta/>");
}

TEST_F(ExportDialog, TheExtensionMustMatchExactly) {
  FPlot->Handle(0, "", "table");
  ChooseInDialog("RUN.DAT");
  EXPECT_TRUE(ExportViaTExportItems(*FPlot, FPlot->FileName));
  // The export returns true although no handler ran: RUN.DAT does not match dat.
  EXPECT_TRUE(FPlot->Written.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(FPlot->FileName + ".unused")));
  // Unlike the export, this lookup ignores case, and of the two dat items it returns the later
  // one, which has no handler.
  EXPECT_EQ(ExportItemByExtension("DAT", *FPlot), FPlot->ExportDefinition(2));
  // Without an extension the dialog adds the first item's.
  ChooseInDialog("plain");
  EXPECT_TRUE(ExportViaTExportItems(*FPlot, FPlot->FileName));
  EXPECT_EQ(FPlot->FileName, QDir(FDir.path()).filePath("plain.dat").toStdString());
  EXPECT_EQ(Read(FPlot->FileName), "table");
}

TEST_F(ExportDialog, ListingShowsEveryItemOfEveryControl) {
  FPlot->Handle(1, "", "png");
  FPlot->ExportDefinition(2)->Disused = true;
  auto* second = new TFakePlot(FHost.get());
  second->setObjectName("Second");
  const std::string lines = ListExportHandlers();
  const std::string path = "Form = QWidget => PlotPanel(QWidget) => FakePlot(#0)";
  // An item counts as done once it has a handler or is marked disused; those lines join the path
  // with arrows, the others with bars. No line break follows the last line.
  EXPECT_EQ(lines,
            "TODO|Form = QWidget|PlotPanel(QWidget)|FakePlot(#0)|ASCII table\r\n"
            "DONE|" +
                path +
                " => PNG picture (implemented)\r\n"
                "DONE|" +
                path +
                " => Metadata (disabled)\r\n"
                "TODO|Form = QWidget|PlotPanel(QWidget)|FakePlot(#0)|Photon file\r\n"
                "TODO|Form = QWidget|FakePlot(#1)|ASCII table\r\n"
                "TODO|Form = QWidget|FakePlot(#1)|PNG picture\r\n"
                "TODO|Form = QWidget|FakePlot(#1)|Metadata\r\n"
                "TODO|Form = QWidget|FakePlot(#1)|Photon file");
  delete second;
  EXPECT_EQ(ExportingControls().size(), 1u);
}

}  // namespace
}  // namespace vsk
