/*
 * Runs the export helpers against a fake control built from four templates, none of which has a
 * handler at first. A test gives handlers to the indexes it needs, then looks up an extension,
 * builds the file filter or dispatches a file name. The handlers write down what ran and for which
 * sender, so order and count can be compared afterwards. The last test turns to the list of
 * registered controls, which takes entries only between its creation and its release.
 */
#include "foundation/ExportItems.h"

#include <gtest/gtest.h>

#include <QObject>

#include <string>
#include <vector>

namespace vsk {
namespace {

// Two entries share the extension "dat", at indexes 0 and 2. Lookup, filter and dispatch each
// treat that duplicate differently, so the tests depend on it and on this order.
constexpr TExportItemTemplate kTemplates[] = {{"ASCII table", "dat", efASCII},
                                              {"PNG picture", "png", efPNG},
                                              {"Metadata", "dat", efMetaData},
                                              {"SVG drawing", "svg", efSVG}};

// A control with the four formats above that records which handlers ran with which sender.
class TFakeExporter : public IExportingControl {
 public:
  TFakeExporter() { InitExports(kTemplates, FExports); }
  ~TFakeExporter() override { FreeExports(FExports); }
  QObject* ExportControl() override { return &FObject; }
  int32_t ExportCount() override { return static_cast<int32_t>(FExports.size()); }
  TExportItem* ExportDefinition(int32_t i) override {
    return i >= 0 && i < ExportCount() ? &FExports[static_cast<size_t>(i)] : nullptr;
  }
  std::string ExportControlIdent() override { return "FakeExporter"; }
  void Handle(int32_t i) {
    // The handler captures the control and the index and reads the name only when it runs, so it
    // must not be called once the list has been emptied.
    FExports[static_cast<size_t>(i)].OnExport = [this, i](QObject* sender) {
      Calls.push_back(FExports[static_cast<size_t>(i)].Ident);
      Senders.push_back(sender);
    };
  }
  std::vector<std::string> Calls;
  std::vector<QObject*> Senders;
  QObject FObject;
  TExports FExports;
};

TEST(ExportItems, MadeFromTheTemplateWithoutHandlers) {
  TFakeExporter c;
  ASSERT_EQ(c.ExportCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const TExportItem* item = c.ExportDefinition(i);
    EXPECT_EQ(item->Ident, kTemplates[i].Ident);
    EXPECT_EQ(item->Extension, kTemplates[i].Extension);
    EXPECT_EQ(item->ExportFormat, kTemplates[i].ExportFormat);
    EXPECT_FALSE(item->OnExport);
    EXPECT_FALSE(item->Disused);
  }
  EXPECT_EQ(c.ExportDefinition(4), nullptr);
  // The destructor calls FreeExports again on the same list, so a second call on an empty list has
  // to work.
  FreeExports(c.FExports);
  EXPECT_EQ(c.ExportCount(), 0);
}

TEST(ExportItems, ByExtensionIgnoresCaseAndTakesTheLast) {
  TFakeExporter c;
  EXPECT_EQ(ExportItemByExtension("PNG", c), c.ExportDefinition(1));
  // Indexes 0 and 2 both match "dat"; the later one wins.
  EXPECT_EQ(ExportItemByExtension("dat", c), c.ExportDefinition(2));
  EXPECT_EQ(ExportItemByExtension("tif", c), nullptr);
  EXPECT_EQ(ExportItemByExtension(".png", c), nullptr);  // no dot
}

TEST(ExportItems, FilterOffersOnlyFormatsWithHandlers) {
  TFakeExporter c;
  EXPECT_EQ(ExportFilter(c), "");
  // The default extension does not depend on handlers: it is "dat" even while the filter is empty.
  EXPECT_EQ(ExportDefaultExtension(c), "dat");
  // Handlers are attached in the order 3, 0, yet the filter below lists 0 before 3: it follows the
  // order of the definitions.
  c.Handle(3);
  c.Handle(0);
  EXPECT_EQ(ExportFilter(c), "ASCII table|*.dat|SVG drawing|*.svg");
  c.Handle(2);
  EXPECT_EQ(ExportFilter(c), "ASCII table|*.dat|Metadata|*.dat|SVG drawing|*.svg");
}

TEST(ExportItems, DispatchCallsEveryHandlerOfTheExactExtension) {
  struct Case {
    const char* file;
    std::vector<std::string> calls;
  } cases[] = {{"/tmp/run.dat", {"ASCII table", "Metadata"}},
               {"/tmp/run.DAT", {}},  // the case of the extension counts here
               {"/tmp/run.svg", {"SVG drawing"}},
               {"/tmp/run.png", {}},  // PNG has no handler
               {"/tmp/a.dat/run", {}},
               {"run", {}}};
  for (const Case& k : cases) {
    // A new control for each case, so calls recorded for one file name do not count for the next.
    TFakeExporter c;
    c.Handle(0);
    c.Handle(2);
    c.Handle(3);
    // The return value is the number of handlers that ran: 2 for run.dat, 0 where nothing matches.
    EXPECT_EQ(DispatchExport(c, k.file), static_cast<int32_t>(k.calls.size())) << k.file;
    EXPECT_EQ(c.Calls, k.calls) << k.file;
    for (QObject* s : c.Senders) EXPECT_EQ(s, &c.FObject);
  }
}

TEST(ExportingControls, ListLivesBetweenCreateAndFree) {
  TFakeExporter a, b;
  RegisterExportingControl(&a);  // no list yet
  EXPECT_TRUE(ExportingControls().empty());
  CreateExportingControls();
  RegisterExportingControl(&a);
  RegisterExportingControl(&b);
  // Registering a second time adds nothing: the list stays a, b in the order of first
  // registration.
  RegisterExportingControl(&a);
  EXPECT_EQ(ExportingControls(), (std::vector<IExportingControl*>{&a, &b}));
  UnregisterExportingControl(&a);
  EXPECT_EQ(ExportingControls(), (std::vector<IExportingControl*>{&b}));
  // b is still listed here. The controls are locals of this test, so freeing the list must drop
  // the pointers without deleting what they point to.
  FreeExportingControls();
  EXPECT_TRUE(ExportingControls().empty());
  UnregisterExportingControl(&b);  // after shutdown: nothing happens
}

}  // namespace
}  // namespace vsk
