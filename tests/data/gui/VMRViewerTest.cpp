// The data-object viewer on objects of a real catalog: one tab per object however the sources
// meet, tag order, search, the detail views, and the XML export.

#include "data/gui/VMRViewer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>

#include "data/HeaderEntries.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "tests/data/CatalogFixture.h"
#include "tests/data/PhotonFiles.h"

namespace vsk {
namespace {

// Builds small graphs of catalog objects, loads them into a viewer window and reads back the tabs,
// the tag table, the detail widgets and the exported file. SetUp makes the catalog the objects
// live in, Object adds a named one, and Row finds a tag's place in the table of the current
// window. The tests link sources with AddNewSource before LoadHeader, because the tabs follow from
// the links found at loading. After that they drive the window as a user would, by selecting a
// cell, typing in the search box or clicking, and check what the widgets then hold.
class Viewer : public test::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Catalog = NewCatalog();
  }
  TVMRObject* Object(const std::string& name) {
    TVMRObject* o = Catalog->NewObject<TVMRObject>();
    o->SetName(name);
    return o;
  }
  // The name and the index must both match. An idx of -1 means a tag without index, whose second
  // cell is empty, so Row(w, "Alpha") passes over the row of Alpha with index 3. The result is -1
  // when no row fits.
  int Row(TVMRViewerWin& w, const std::string& tag, int idx = -1) {
    for (int r = 0; r < w.HeaderList()->rowCount(); ++r)
      if (w.HeaderList()->item(r, 0)->text().toStdString() == tag &&
          w.HeaderList()->item(r, 1)->text() == (idx == -1 ? QString() : QString::number(idx)))
        return r;
    return -1;
  }
  TVMRCatalog* Catalog = nullptr;
};

TEST_F(Viewer, ADiamondOfSourcesGivesEachObjectOneTab) {
  TVMRObject* a = Object("Result");
  TVMRObject* b = Object("Left");
  TVMRObject* c = Object("Right");
  TVMRObject* d = Object("Raw");
  // Both b and c get d as their source, so a reaches it by two ways. Following each way without
  // merging would list five entries instead of four.
  b->AddNewSource(d);
  c->AddNewSource(d);
  a->AddNewSource(b);
  a->AddNewSource(c);
  TVMRViewerWin w;
  w.LoadHeader(a);
  EXPECT_EQ(w.windowTitle(), "Viewer: Meta Data - Result");
  ASSERT_EQ(w.VMRObjList().size(), 4u);
  // Place 3 also fixes the order: the direct sources b and c come before the source they share.
  // Going down through b first would put d at place 2.
  EXPECT_EQ(w.VMRObjList()[3], d);
  // Four object tabs and the search tab, which comes last and stays hidden until a search.
  ASSERT_EQ(w.Tabs()->count(), 5);
  EXPECT_EQ(w.Tabs()->tabText(3), "Raw");
  EXPECT_FALSE(w.Tabs()->isTabVisible(4));  // "Search Results"
}

// A loader that opens every file and tells the damage it was given.
class TDamagedSDVRLoader : public ISDVRLoader {
 public:
  explicit TDamagedSDVRLoader(std::string damage) : FDamage(std::move(damage)) {}
  // Validity, error text and checksum state report a good file, so the damage text is the one
  // thing that differs between the two files.
  bool IsValidFile() const override { return true; }
  std::string GetErrMsg() const override { return ""; }
  TCRCStatus GetCRCStatus() override { return csValid; }
  std::string GetDamage() const override { return FDamage; }

 private:
  std::string FDamage;
};

TEST_F(Viewer, APerPixelFileReadInPartSaysSoOnItsTab) {
  const std::string damage = "line 3 of frame 0: the line has no end mark";
  const struct {
    const char* file;
    std::string damage;
  } files[] = {{"Whole.sdvr", ""}, {"Damaged.sdvr", damage}};
  TVMRObject* result = Object("Result");
  for (const auto& f : files) {
    // The lambda captures this string by value, so the factory does not depend on the loop's
    // variables.
    const std::string told = f.damage;
    // Replaced in each turn before the file is attached, so that each file meets a loader with its
    // own text.
    SetSDVRLoaderFactory([told](const std::string&) { return std::make_unique<TDamagedSDVRLoader>(told); });
    test::WritePhotonFile(Catalog->BaseFolder() + f.file, "DVSDVR");
    auto* sdvr = Catalog->NewObject<TVMRSDVRFile>();
    sdvr->AttachFile(Catalog->BaseFolder() + f.file);
    ASSERT_EQ(sdvr->FileName(), f.file);
    EXPECT_EQ(sdvr->GetDamage(), f.damage);
    result->AddNewSource(sdvr);
  }
  TVMRViewerWin w;
  w.LoadHeader(result);
  // The factory is set through a free function and outlives this test, so it is put back once the
  // header is loaded.
  SetSDVRLoaderFactory(nullptr);
  w.resize(900, 600);
  w.show();
  // The tab bar must be laid out and painted before it can be grabbed and measured.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The result takes tab 0, the two files tabs 1 and 2 in the order they were added, and the
  // search tab is the fourth.
  ASSERT_EQ(w.Tabs()->count(), 4);
  EXPECT_EQ(w.Tabs()->tabToolTip(1), "");
  EXPECT_EQ(w.Tabs()->tabToolTip(2), QString::fromStdString("Damaged, read in part: " + damage));
  // The damaged file's caption is drawn in red, the whole one's not.
  const QImage picture = w.Tabs()->grab().toImage();
  auto redPixels = [&](int tab) {
    // Cut to the picture, because a tab may reach beyond its edge and pixelColor needs a position
    // inside the image.
    const QRect r = w.Tabs()->tabRect(tab) & picture.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QColor c = picture.pixelColor(x, y);
        // Adds 1 for a clearly red pixel. Gray, black and white have three equal parts and cannot
        // pass, while the blended edges of red letters still can.
        n += c.red() > 120 && c.green() < 80 && c.blue() < 80;
      }
    return n;
  };
  EXPECT_EQ(redPixels(1), 0);
  // A lower bound instead of an exact number, since the count of coloured pixels depends on the
  // font.
  EXPECT_GT(redPixels(2), 10);
}

TEST_F(Viewer, TagsSortByNameThenIndexAndTheSearchFindsNamesOfEveryObject) {
  TVMRObject* a = Object("A");
  TVMRObject* b = Object("B");
  a->AddNewSource(b);
  // Index 3 is set before the entry without index, so a table that kept the order of insertion
  // would fail the first comparison.
  a->SetParameter("Alpha", 3, htInt8, 1);
  a->SetParameter("Alpha", -1, htInt8, 2);
  a->SetParameter("Beta", 0, htInt8, 3);
  ASSERT_TRUE(a->SaveToFile());  // saved objects carry their "File_GUID"
  TVMRViewerWin w;
  w.LoadHeader(a);
  EXPECT_LT(Row(w, "Alpha"), Row(w, "Alpha", 3));
  EXPECT_LT(Row(w, "Alpha", 3), Row(w, "Beta", 0));
  // The search starts from tab 1, not from the first tab, so that the return after clearing can be
  // told from a jump to tab 0.
  w.Tabs()->setCurrentIndex(1);
  // Lower case and only part of "File_GUID": the search ignores case and matches inside a name.
  QTest::keyClicks(w.SearchBox(), "guid");
  EXPECT_EQ(w.Tabs()->currentIndex(), 2);
  size_t guids = 0;
  // Other tag names may contain the text as well, so just this one is counted.
  for (const TListEntry& e : w.HSearchList()) guids += e.HE->Ident() == "File_GUID";
  EXPECT_EQ(guids, 2u);  // one per object
  w.SearchBox()->clear();
  EXPECT_EQ(w.Tabs()->currentIndex(), 1);  // back where the search started
  EXPECT_FALSE(w.Tabs()->isTabVisible(2));
}

TEST_F(Viewer, CurvesAreScaledByPowersOfAThousand) {
  struct {
    std::vector<double> Values;
    const char* Title;
    // The expected first point after scaling: 1500 / 10^3 = 1.5 and 0.002 / 10^-3 = 2. The curve
    // of 0 and -1 keeps its values and a title without a factor.
    double First;
  } cases[] = {{{1500, 2500}, "Y [10^3]", 1.5}, {{0.002, 0.004}, "Y [10^-3]", 2}, {{0, -1}, "Y", 0}};
  for (const auto& c : cases) {
    TVMRObject* o = Object("curve");
    static_cast<TFloatArray*>(o->AddParameter("Decay", -1, htFloatArray))->SetValues(std::vector<double>(c.Values));
    TVMRViewerWin w;
    w.LoadHeader(o);
    // Selecting the row is what fills the curve, so it has to come before the checks.
    w.HeaderList()->setCurrentCell(Row(w, "Decay"), 0);
    EXPECT_EQ(w.Curve()->YTitle, c.Title);
    EXPECT_EQ(w.Curve()->XTitle, "Point number");
    ASSERT_EQ(w.Curve()->Y.size(), 2u);
    EXPECT_NEAR(w.Curve()->Y[0], c.First, 1e-6);
    // The window is never shown here, so isVisible would be false; isVisibleTo asks whether the
    // curve would appear if it were.
    EXPECT_TRUE(w.Curve()->isVisibleTo(&w));
  }
}

TEST_F(Viewer, PreviewImagesLinksAndDeviceStates) {
  TVMRObject* o = Object("image");
  TVMRObject* src = Object("source");
  o->AddNewSource(src);
  // Four bytes of marker, then 128 x 128 pixels of four bytes: 4 + 65536 = 65540 bytes.
  std::vector<uint8_t> blob(4 + 128 * 128 * 4, 0);
  // Red is the third byte of a pixel, hence the offset 2 behind the marker.
  blob[4 + 2] = 0xFF;  // first pixel red
  static_cast<TBinaryBlob*>(o->AddParameter("PreviewImage", -1, htBinaryBlob))->SetBinary(blob.data(), static_cast<int64_t>(blob.size()));
  // The link is the GUID of an object as text. Its target is loaded in the same window, which is
  // why a tab number can be found for it.
  o->SetParameter("Parent", -1, htAnsiString, GUIDToString(src->GUID()));
  o->SetParameter("VMRDevice", -1, htAnsiString,
                  "<DVAutomationValues><Device Name=\"Laser\"><Field DBFieldName=\"Power\" Value=\"3\" "
                  "ValueString=\"on\"/></Device></DVAutomationValues>");
  TVMRViewerWin w;
  w.LoadHeader(o);
  w.HeaderList()->setCurrentCell(Row(w, "PreviewImage"), 0);
  EXPECT_TRUE(w.ShowsImage());
  EXPECT_EQ(w.Bitmap().pixelColor(0, 0), QColor(255, 0, 0));
  w.HeaderList()->setCurrentCell(Row(w, "Parent"), 0);
  EXPECT_EQ(w.LinkTabNr(), 1);
  QTest::mouseClick(w.OpenLinkButton(), Qt::LeftButton);
  EXPECT_EQ(w.Tabs()->currentIndex(), 1);
  // The click on the link left the source's tab active, so go back to the image before looking for
  // its tags.
  w.Tabs()->setCurrentIndex(0);
  w.HeaderList()->setCurrentCell(Row(w, "VMRDevice"), 0);
  // One row for the device and one for its field. The field's name is indented by ten spaces, and
  // its third column shows the ValueString "on", not the raw 3.
  ASSERT_EQ(w.DeviceGrid()->rowCount(), 2);
  EXPECT_EQ(w.DeviceGrid()->item(0, 0)->text(), "Laser");
  EXPECT_EQ(w.DeviceGrid()->item(1, 0)->text(), "          Power");
  EXPECT_EQ(w.DeviceGrid()->item(1, 2)->text(), "on");
  // A preview with another marker leaves the picture as it was.
  blob[0] = 1;
  // The new blob's first pixel is no longer red, so a red pixel below proves that the old picture
  // stayed.
  blob[4 + 2] = 0;
  static_cast<TBinaryBlob*>(o->AddParameter("PreviewImage", -1, htBinaryBlob))->SetBinary(blob.data(), static_cast<int64_t>(blob.size()));
  // The current cell was on the VMRDevice row, so this is a real change of selection.
  w.HeaderList()->setCurrentCell(Row(w, "PreviewImage"), 0);
  EXPECT_EQ(w.Bitmap().pixelColor(0, 0), QColor(255, 0, 0));
}

TEST_F(Viewer, TheExportWritesTheTagsAsXmlAndProposesASafeName) {
  // The slashes and the colon must vanish from the proposed file name, yet the XML below has to
  // keep the name unchanged.
  TVMRObject* o = Object("../../etc/passwd:x");
  o->SetParameter("Count", 2, htInt8, 42);
  TVMRViewerWin w;
  w.LoadHeader(o);
  EXPECT_EQ(w.ProposedExportName().find('/'), std::string::npos);
  EXPECT_EQ(w.ProposedExportName().find(':'), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(w.ProposedExportName().rfind("MetaData_", 0), 0u);
  const std::string path = Folder.File("meta.xml");
  // Both questions to the user are answered by hooks, which must be set before the click. Here the
  // answer is to go on and to export more than the active tab.
  w.AskExportOptions = [](bool& only) {
    only = false;
    return true;
  };
  w.ChooseExportFile = [&](const std::string&) { return path; };
  w.BtnExportClick();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path.c_str()));
  const pugi::xml_node file = doc.child("Files").child("File");
  EXPECT_STREQ(file.attribute("Name").as_string(), "../../etc/passwd:x");
  // The checks in the loop run only for a matching tag; without this flag a file lacking the tag
  // would pass.
  bool found = false;
  for (pugi::xml_node tag : file.children("Tag"))
    if (std::string(tag.attribute("Name").as_string()) == "Count") {
      found = true;
      EXPECT_EQ(tag.attribute("Idx").as_int(), 2);
      EXPECT_STREQ(tag.attribute("Type").as_string(), "htInt8");
      EXPECT_STREQ(tag.text().as_string(), "42");
    }
  EXPECT_TRUE(found);
  // Only the active tab, while the search tab is active: only the search results.
  QTest::keyClicks(w.SearchBox(), "count");
  ASSERT_TRUE(w.ExportToXML(path, true));
  // Loading again discards the earlier tree, so the node taken from it above must not be used any
  // more.
  ASSERT_TRUE(doc.load_file(path.c_str()));
  EXPECT_STREQ(doc.child("Files").child("File").attribute("Name").as_string(), "Search Results");
  EXPECT_FALSE(doc.child("Files").child("File").next_sibling("File"));
  // A folder that does not exist makes the export return false.
  EXPECT_FALSE(w.ExportToXML(Folder.File("no/such/folder/meta.xml"), false));
}

}  // namespace
}  // namespace vsk
