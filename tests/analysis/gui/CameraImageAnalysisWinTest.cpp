// The camera image window under Qt Test: the stored picture of the simulated camera shown with
// its proportions, and the PNG it saves read back chunk by chunk: the text chunks in their order,
// uncompressed and in Windows-1252, the optional ones left out when their data is missing, the
// picture's pixels, and a cancelled or failing save.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/CameraImageAnalysisWin.h"
#include "analysis/gui/CameraImagePNG.h"
#include "data/Guid.h"
#include "data/VMRBitmap.h"
#include "devices/camerasim/CameraSimControl.h"
#include "foundation/gui/Prompt.h"
#include "tests/data/CatalogFixture.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using namespace test;

// One PNG chunk reduced to its four-letter type and its payload. The length and the CRC around
// them are not kept, and the CRC is not compared with anything.
struct TChunk {
  std::string Type;
  std::string Data;
};

// The chunks of a PNG file in file order; empty when the signature is wrong or a chunk is cut.
std::vector<TChunk> ReadChunks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The explicit count of 8 takes in the whole signature. A file that could not be opened gives an
  // empty string, which fails this comparison and ends as an empty list as well.
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return {};
  std::vector<TChunk> chunks;
  size_t at = 8;
  // A chunk takes at least 12 bytes: four of length, four of type and four of CRC. IEND, which has
  // no payload, takes exactly that, so the limit must include equality.
  while (at + 12 <= bytes.size()) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    // PNG stores the length with the high byte first. Each byte is widened before its shift, since
    // a high byte of 0x80 or more would not fit a shifted int. The bytes 00 00 00 0D give 13, so
    // the first chunk moves the position from 8 to 33.
    const size_t length = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
    if (at + 12 + length > bytes.size()) return {};
    chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// The keyword and text of every tEXt chunk, in order.
std::vector<std::pair<std::string, std::string>> TextsOf(const std::vector<TChunk>& chunks) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const TChunk& c : chunks) {
    if (c.Type != "tEXt") continue;
    // A zero byte ends the keyword and the rest is the text. If there were none, npos + 1 would
    // wrap to 0 and both strings would hold the whole payload, which the tests would see as a
    // wrong keyword.
    const size_t zero = c.Data.find('\0');
    texts.emplace_back(c.Data.substr(0, zero), c.Data.substr(zero + 1));
  }
  return texts;
}

// Order and repeats are kept, so one comparison with an expected list finds a missing, extra,
// doubled or misplaced chunk.
std::vector<std::string> Keywords(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<std::string> keys;
  for (const auto& t : texts) keys.push_back(t.first);
  return keys;
}

// The simulated camera's test pattern: its quadrants in the grey levels of the simulator, with
// the fourth byte 0 as its frames deliver it.
TBitmap32 SimCameraPattern(int32_t w, int32_t h) {
  TBitmap32 bitmap(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The lower half adds 2 to the index and the right half adds 1. In a 64 x 48 picture (60, 3)
      // takes level 1 and (3, 40) takes level 2.
      const uint32_t g = kCameraSimLevels[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      bitmap.SetPixel(x, y, g << 16 | g << 8 | g);
    }
  return bitmap;
}

class CameraWindow : public CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    // These three values come back in the Software chunk as "Veskaron 2.1.9077", and the catalog
    // comment set below ends the Comment chunk.
    SetCreatorSoftware("Veskaron", "2.1", 9077);
    Catalog = NewCatalog();
    Catalog->SetComment("Bench A");
  }
  void TearDown() override {
    // The window was loaded with an object of the catalog, so it is destroyed before the fixture
    // is torn down.
    Window.reset();
    CatalogFixture::TearDown();
  }
  // The rectangle is in metres: the default has its left and top edges at 100 micrometres and is
  // 200 wide and high. With `source` false the picture carries no camera parameter of its own.
  TVMRCameraBitmap* MakePicture(TFloatRect rect = {0.0001f, 0.0001f, 0.0003f, 0.0003f}, bool source = true) {
    auto* picture = Catalog->NewObject<TVMRCameraBitmap>();
    picture->SetName("Camera 1");
    picture->GetBitmap() = SimCameraPattern(64, 48);
    picture->SetBitmapRect(rect);
    if (source) picture->SetParameter("VMRCamera", -1, htAnsiString, std::string("SimCam-1280U3"));
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_TRUE(picture->SaveToFile()) << picture->LastError();
    return picture;
  }
  TCameraImageAnalysisWin& Open(TVMRObject* picture) {
    Window = std::make_unique<TCameraImageAnalysisWin>();
    Window->resize(640, 520);
    EXPECT_TRUE(Window->LoadByVMR(picture)) << Window->LastError();
    // Nothing here calls show(), so the wait succeeds only if constructing or loading the window
    // has already shown it.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    return *Window;
  }
  // Saves through the button, the dialog answered with `file` (empty: cancelled).
  void ClickSave(const std::string& file) {
    // The answer must be in place before the click. The click is delivered within the call, so the
    // tests look for the file as soon as this method returns.
    Window->SetChooseSaveFile([file](QWidget*) { return file; });
    QPushButton* b = Window->SaveImageButton();
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
  }

  TVMRCatalog* Catalog = nullptr;
  std::unique_ptr<TCameraImageAnalysisWin> Window;
};

TEST_F(CameraWindow, ShowsThePictureAsLargeAsFitsWithItsProportions) {
  TCameraImageAnalysisWin& w = Open(MakePicture());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Camera Image: Camera 1 [Measurement: Measurement]");
  const QRect r = w.Image1()->PictureRect();
  // The picture has to touch the widget's borders in at least one direction; the tolerance below
  // allows for rounding to whole pixels.
  EXPECT_TRUE(r.width() == w.Image1()->width() || r.height() == w.Image1()->height());
  EXPECT_NEAR(double(r.width()) / r.height(), 64.0 / 48.0, 0.02);
  const QImage shown = Grab(*w.Image1());
  SaveRender(Grab(w), "camera_image_window");
  // The quadrant centres, in the index order of kCameraSimLevels, lie far from the edges where
  // scaling could mix two greys.
  const QPoint quarters[4] = {{r.left() + r.width() / 4, r.top() + r.height() / 4},
                              {r.left() + 3 * r.width() / 4, r.top() + r.height() / 4},
                              {r.left() + r.width() / 4, r.top() + 3 * r.height() / 4},
                              {r.left() + 3 * r.width() / 4, r.top() + 3 * r.height() / 4}};
  for (int q = 0; q < 4; ++q) {
    const uint32_t g = kCameraSimLevels[q];
    EXPECT_EQ(PixelAt(shown, quarters[q].x(), quarters[q].y()), TColor(g << 16 | g << 8 | g)) << q;
  }
  EXPECT_FALSE(w.IsChanged());
  EXPECT_FALSE(TCameraImageAnalysisWin::CanHandleThisType(Catalog->NewObject<TVMRBitmap>()));
  EXPECT_FALSE(w.LoadByVMR(Catalog->NewObject<TVMRBitmap>()));
}

TEST_F(CameraWindow, SavesThePictureWithItsTextChunksInOrder) {
  TVMRCameraBitmap* picture = MakePicture();
  Open(picture);
  const std::string file = Folder.File("camera.png");
  ClickSave(file);
  const std::vector<TChunk> chunks = ReadChunks(file);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().Type, "IHDR");
  EXPECT_EQ(chunks.back().Type, "IEND");
  for (const TChunk& c : chunks) EXPECT_NE(c.Type, "zTXt");
  const auto texts = TextsOf(chunks);
  EXPECT_EQ(Keywords(texts),
            (std::vector<std::string>{"Software", "Title", "Description", "Creation Time", "Source",
                                      "Comment", "RealLeft", "RealTop", "RealWidth", "RealHeight"}));
  // The lines below index up to texts[9], so a wrong count has to stop the test here.
  ASSERT_EQ(texts.size(), 10u);
  // The texts come before the picture's data.
  size_t lastText = 0, firstData = 0;
  // Index 0 can mean "no IDAT yet" because the first chunk was checked to be IHDR. Without any
  // IDAT, firstData stays 0 and the comparison fails.
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].Type == "tEXt") lastText = i;
    if (chunks[i].Type == "IDAT" && firstData == 0) firstData = i;
  }
  EXPECT_LT(lastText, firstData);

  std::string created;
  // The expected time is read from the picture itself, so the test does not depend on the clock.
  ASSERT_TRUE(picture->GetParameterAsString("File_CreatingTime", created));
  const std::string folder = Catalog->BaseFolder();
  // The Description holds the folder as the catalog gives it, while the Measurement line of the
  // comment has it with a closing slash.
  const std::string slash = folder.back() == '/' ? folder : folder + "/";
  EXPECT_EQ(texts[0].second, "Veskaron 2.1.9077");
  EXPECT_EQ(texts[1].second, "Camera 1");
  EXPECT_EQ(texts[2].second, folder);
  EXPECT_EQ(texts[3].second, created);
  EXPECT_EQ(texts[4].second, "SimCam-1280U3");
  EXPECT_EQ(texts[5].second, "Exported camera image (Dravelund Veskaron)\r\nFile: " + picture->FileName() +
                                 " " + GUIDToString(picture->GUID()) + "\r\nMeasurement: " + slash + " " +
                                 GUIDToString(Catalog->GUID()) + "\r\nComment: Bench A");
  // Micrometres with a point, the micro sign as the single byte 0xB5.
  EXPECT_EQ(texts[6].second, "100.000 \xB5m");
  EXPECT_EQ(texts[7].second, "100.000 \xB5m");
  // The size is the difference of the edges, not the right edge: 0.0003 - 0.0001 m makes 200
  // micrometres.
  EXPECT_EQ(texts[8].second, "200.000 \xB5m");
  EXPECT_EQ(texts[9].second, "200.000 \xB5m");

  // The pixels are the picture's, without its fourth byte as transparency.
  QImage back;
  ASSERT_TRUE(back.load(QString::fromStdString(file)));
  EXPECT_EQ(back.size(), QSize(64, 48));
  EXPECT_FALSE(back.hasAlphaChannel());
  const TBitmap32 pattern = SimCameraPattern(64, 48);
  // One point from each quadrant. The mask removes the opaque alpha that QImage reports, as the
  // pattern has 0 in that byte.
  for (const QPoint p : {QPoint(3, 3), QPoint(60, 3), QPoint(3, 40), QPoint(60, 40)})
    EXPECT_EQ(back.pixel(p) & 0xFFFFFF, pattern.Pixel(p.x(), p.y())) << p.x() << "," << p.y();
}

TEST_F(CameraWindow, OptionalChunksAreLeftOutWhenTheirDataIsMissing) {
  struct TCase {
    const char* Name;
    TFloatRect Rect;
    bool Source;
    // Runs after the picture was saved and before the window opens; null leaves the picture as
    // made.
    std::function<void(TVMRCameraBitmap*)> Change;
    std::vector<std::string> Keys;
    std::string CommentEnd;
  };
  const std::vector<std::string> all = {"Software", "Title",    "Description", "Creation Time", "Source",
                                        "Comment",  "RealLeft", "RealTop",     "RealWidth",     "RealHeight"};
  // Either extent being zero drops both RealWidth and RealHeight, while RealLeft and RealTop stay.
  // An empty catalog comment still keeps its label and the chunk. That case stands last because
  // the catalog is shared by all cases and its comment stays empty afterwards.
  const TCase cases[] = {
      {"no camera parameter",
       {0.0001f, 0.0001f, 0.0003f, 0.0003f},
       false,
       nullptr,
       {"Software", "Title", "Description", "Creation Time", "Comment", "RealLeft", "RealTop", "RealWidth",
        "RealHeight"},
       "Comment: Bench A"},
      {"the camera parameter in a source",
       {0.0001f, 0.0001f, 0.0003f, 0.0003f},
       false,
       [this](TVMRCameraBitmap* p) {
         TVMRObject* src = Catalog->NewObject<TVMRObject>();
         src->SetParameter("VMRCamera", -1, htAnsiString, std::string("SimCam-1280U3"));
         p->AddNewSource(src);
       },
       all,
       "Comment: Bench A"},
      {"zero width",
       {0.0001f, 0.0001f, 0.0001f, 0.0003f},
       true,
       nullptr,
       {"Software", "Title", "Description", "Creation Time", "Source", "Comment", "RealLeft", "RealTop"},
       "Comment: Bench A"},
      {"zero height",
       {0.0001f, 0.0002f, 0.0003f, 0.0002f},
       true,
       nullptr,
       {"Software", "Title", "Description", "Creation Time", "Source", "Comment", "RealLeft", "RealTop"},
       "Comment: Bench A"},
      {"an empty catalog comment",
       {0.0001f, 0.0001f, 0.0003f, 0.0003f},
       true,
       [this](TVMRCameraBitmap*) { Catalog->SetComment(""); },
       all,
       "\r\nComment: "},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVMRCameraBitmap* picture = MakePicture(c.Rect, c.Source);
    if (c.Change) c.Change(picture);
    Open(picture);
    const std::string file = Folder.File("case" + std::to_string(n++) + ".png");
    ClickSave(file);
    const auto texts = TextsOf(ReadChunks(file));
    EXPECT_EQ(Keywords(texts), c.Keys);
    for (const auto& [key, text] : texts)
      if (key == "Comment") {
        EXPECT_GE(text.size(), c.CommentEnd.size());
        // The min keeps the start from wrapping below zero when the text is shorter than the
        // expected end, where substr would throw instead of the check failing.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.CommentEnd.size())), c.CommentEnd);
      }
  }
}

TEST_F(CameraWindow, ACancelledSaveWritesNothingAFailingOneTellsWhy) {
  Open(MakePicture());
  std::vector<std::string> told;
  // Collects the text of each prompt while the scope lives, so the test can tell a silent cancel
  // from a reported failure.
  TPromptAnswerScope answer([&](const TPromptRequest& r) {
    told.push_back(r.Text.toStdString());
    return 1;
  });
  auto pngFiles = [this] {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Folder.Path()))
      if (e.path().extension() == ".png") ++n;
    return n;
  };
  ClickSave("");
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(pngFiles(), 0);
  // The folder "missing" is not created by the test, so the file cannot be opened there. The
  // recursive count also covers that folder, should saving create it.
  const std::string file = Folder.File("missing/camera.png");
  ClickSave(file);
  EXPECT_EQ(pngFiles(), 0);
  ASSERT_EQ(told.size(), 1u);
  // rfind from position 0 tests for a prefix, leaving the reason that follows open.
  EXPECT_EQ(told[0].rfind("The image could not be saved as " + file, 0), 0u) << told[0];
}

TEST_F(CameraWindow, TheRegistryOpensIt) {
  // Emptied first, so that the window can only be found through the registration on the next line,
  // and again at the end, so that it does not reach later tests.
  FreeAnalysisRegistries();
  RegisterCameraImageAnalysisWindow();
  ASSERT_EQ(StartAnalysisViaVMRResult(MakePicture()), 0) << AnalysisStartError();
  TCameraImageAnalysisWin* opened = nullptr;
  // The start returns only a status, so the window is looked up among the visible top-level
  // widgets. The fixture's Window does not hold it, hence the delete below.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* win = qobject_cast<TCameraImageAnalysisWin*>(w); win && win->isVisible()) opened = win;
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle(), "Camera Image: Camera 1 [Measurement: Measurement]");
  delete opened;
  FreeAnalysisRegistries();
}

// The function returns UTF-8, with the micro sign as the two bytes C2 B5, unlike the single byte
// in the saved chunks. Metres are multiplied by a million: -0.0000125 gives -12.500, and large
// values get no thousands separator.
TEST(CameraImagePNG, CoordinatesAreMicrometresWithThreeDecimals) {
  const struct {
    float Metres;
    const char* Text;
  } cases[] = {{0.0001f, "100.000 \xC2\xB5m"},
               {0.0002f, "200.000 \xC2\xB5m"},
               {0, "0.000 \xC2\xB5m"},
               {-0.0000125f, "-12.500 \xC2\xB5m"},
               {0.0125f, "12500.000 \xC2\xB5m"}};
  for (const auto& c : cases) EXPECT_EQ(RealCoordinateText(c.Metres), c.Text) << c.Metres;
}

}  // namespace
}  // namespace vsk
