/*
 * Turns marks and moves on two pictures into one camera offset and one resolution in µm, and
 * writes them to the camera in metres. Positions live in three spaces (screen pixels of the image
 * area, pixels of the shown image, real µm), and the checked radio button decides which image,
 * offset and resolution the converters between them use. The key, overlay drag and "Get from Scan"
 * handlers put a value into a spin box and call its Apply method, which updates the calibration
 * and recomputes the marks. Choosing the camera or scan view goes the other way and places the
 * marks from their real positions. Painting sets FImgRect, which the mouse code needs, so a paint
 * has to come before mouse input can be converted.
 */
#include "calibration/gui/CamCalibWin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "calibration/CameraOverlayBlend.h"
#include "calibration/gui/CalibImageBox.h"
#include "calibration/gui/SideColumnScroll.h"
#include "data/VMRCatalog.h"
#include "data/VMRObject.h"
#include "devices/CameraInterface.h"
#include "foundation/gui/DragDrop.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/ScanCamCalibration.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"

namespace vsk {

namespace {

// Marks a real position that can't be computed. NaN compares unequal even to itself, so it has to
// be tested with IsNaN or std::isnan, not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Forwards the key strokes of every control to the form first, as a key preview does, and
// applies a parameter edit on Return only (not whenever it loses the focus).
class TKeyPreview : public QObject {
 public:
  explicit TKeyPreview(TCamCalibWin* Owner) : QObject(Owner), FOwner(Owner) {}
  // Pairs an edit with the method that takes its value over. The constructor fills the list while
  // it creates the edits; an edit that isn't listed gets no special handling of Return.
  std::vector<std::pair<QDoubleSpinBox*, void (TCamCalibWin::*)()>> Applies;

  // Returning true swallows the key before the control sees it. A key that FormKeyDown declines
  // goes on to the control and may be offered again by a parent widget, which is harmless because
  // FormKeyDown changes nothing when it returns false.
  bool eventFilter(QObject* O, QEvent* E) override {
    if (E->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(E);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
      for (auto& [edit, apply] : Applies)
        if (edit == O) {
          // A read-only edit swallows Return without applying, so a value that is just on display
          // can't be written back as a calibration value.
          if (edit->isReadOnly()) return true;
          // Keyboard tracking is off, so text still being typed has to be turned into the value
          // before the Apply method reads value().
          edit->interpretText();
          (FOwner->*apply)();
          return true;
        }
    return FOwner->FormKeyDown(key->key(), key->modifiers());
  }

 private:
  TCamCalibWin* FOwner;
};

// Makes a spin box whose value is rounded to Digits decimals, also when code sets it. An Apply
// method that reads the box back therefore gets the rounded number: with 3 decimals, 1.23456 comes
// back as 1.235.
QDoubleSpinBox* ParamEdit(QWidget* Parent, const char* Name, int Digits, double Step, const char* Unit) {
  auto* e = new QDoubleSpinBox(Parent);
  e->setObjectName(Name);
  e->setDecimals(Digits);
  // Qt's default range of 0 to 99.99 would clamp negative offsets and larger positions.
  e->setRange(-1e9, 1e9);
  e->setSingleStep(Step);
  e->setSuffix(QString::fromUtf8(Unit));
  e->setKeyboardTracking(false);
  return e;
}

bool IsNaN(QPointF P) {
  return std::isnan(P.x()) || std::isnan(P.y());
}

}  // namespace

TCamCalibWin::TCamCalibWin(QWidget* Parent) : QWidget(Parent) {
  // Keeps this a window of its own even when a parent is given; without the flag it would be
  // embedded in the parent.
  setWindowFlag(Qt::Window);
  setWindowTitle("CameraCalibration");
  // The click handlers call this without testing that it is set, so a replacement must be callable
  // too; having no camera is reported by returning null.
  OnSidePortCamera = []() -> TCamera* { return BootCameras().SideportCamera; };
  OnSaveCalibration = [] { SaveCalibSettingsFromCamera(); };
  ShowMessage = [this](const std::string& Text) {
    QMessageBox::information(this, windowTitle(), QString::fromStdString(Text));
  };
  setAcceptDrops(true);

  FMainGFX = new TCalibImageBox<TCamCalibWin>(this);
  FMainGFX->setFocusPolicy(Qt::ClickFocus);  // a click gives the keys to the image area
  FMainGFX->setObjectName("MainGFX");
  const auto label = [this](const char* Name, const char* Text) {
    auto* l = new QLabel(QString::fromUtf8(Text), this);
    l->setObjectName(Name);
    return l;
  };
  const auto button = [this](const char* Name, const char* Caption, void (TCamCalibWin::*Handler)()) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(Name);
    connect(b, &QPushButton::clicked, this, Handler);
    return b;
  };
  // Has to exist before the first edit is made, because the lambda below registers each edit in
  // it. As a child of the window it is deleted along with it.
  auto* preview = new TKeyPreview(this);
  const auto edit = [this, preview](const char* Name, int Digits, double Step, const char* Unit,
                                    void (TCamCalibWin::*Apply)()) {
    QDoubleSpinBox* e = ParamEdit(this, Name, Digits, Step, Unit);
    preview->Applies.emplace_back(e, Apply);
    return e;
  };

  auto* xPos = new QGroupBox("X Position", this);
  auto* xForm = new QFormLayout(xPos);
  xForm->addRow("Pixel: ", label("XPixelPos", ""));
  xForm->addRow("Real: ", label("XRealPos", ""));
  auto* yPos = new QGroupBox("Y Position", this);
  auto* yForm = new QFormLayout(yPos);
  yForm->addRow("Pixel: ", label("YPixelPos", ""));
  yForm->addRow("Real: ", label("YRealPos", ""));

  auto* line = new QGroupBox("Resolution by Line", this);
  auto* lineForm = new QFormLayout(line);
  lineForm->addRow("Length: ", label("LinePixel", "0.0 pixel"));
  QDoubleSpinBox* pixRes = edit("PixResEdit", 4, 0.001, " µm/px", &TCamCalibWin::ApplyResolution);
  // A resolution can't be negative, so the general range is narrowed here.
  pixRes->setRange(0, 1e9);
  pixRes->setValue(1);
  lineForm->addRow("Resolution:", pixRes);
  lineForm->addRow("Real Length", edit("LineLenEdit", 1, 1, " µm", &TCamCalibWin::ApplyLineLen));
  lineForm->addRow(button("ResetLine", "Reset Line", &TCamCalibWin::ResetLineClick));
  lineForm->addRow(button("GetScanLine", "Get from Scan", &TCamCalibWin::GetScanLineClick));

  auto* images = new QGroupBox("Images", this);
  auto* imgLayout = new QVBoxLayout(images);
  FChooseScanImage = new QRadioButton("Scan Image", images);
  FChooseCameraImage = new QRadioButton("Camera Image", images);
  FChooseOverlay = new QRadioButton("Overlay", images);
  FChooseCameraImage->setChecked(true);
  // The three buttons share a parent, so Qt keeps them exclusive: checking one unchecks the
  // others. They stay disabled until a picture has been loaded.
  for (QRadioButton* r : {FChooseScanImage, FChooseCameraImage, FChooseOverlay}) {
    r->setEnabled(false);
    imgLayout->addWidget(r);
  }
  // The signal is clicked, which setChecked doesn't emit. Code that changes the view itself has to
  // call the matching Choose method as well if the edits and marks are to follow.
  connect(FChooseScanImage, &QRadioButton::clicked, this, &TCamCalibWin::ChooseScanImageClick);
  connect(FChooseCameraImage, &QRadioButton::clicked, this, &TCamCalibWin::ChooseCameraImageClick);
  connect(FChooseOverlay, &QRadioButton::clicked, this, &TCamCalibWin::ChooseOverlayClick);
  imgLayout->addWidget(label("ScanImageLabel", "drag scanned image to window"));
  imgLayout->addWidget(label("CamImageLabel", "drag camera image to window"));
  imgLayout->addWidget(button("CamButton", "Open Camera", &TCamCalibWin::CamButtonClick));
  imgLayout->addWidget(button("SnapImage", "Snap", &TCamCalibWin::SnapImageClick));
  FUseLiveCam = new QCheckBox("Live Camera Image", images);
  FUseLiveCam->setVisible(false);
  connect(FUseLiveCam, &QCheckBox::clicked, this, &TCamCalibWin::UseLiveCamClick);
  imgLayout->addWidget(FUseLiveCam);

  auto* point = new QGroupBox("Offset by Point", this);
  auto* pointForm = new QFormLayout(point);
  pointForm->addRow("Offset X:", edit("OffsetXEdit", 3, 0.1, " µm", &TCamCalibWin::ApplyXOffset));
  pointForm->addRow("Real X:", edit("RealXEdit", 3, 1, " µm", &TCamCalibWin::ApplyXPos));
  pointForm->addRow("Offset Y:", edit("OffsetYEdit", 3, 0.1, " µm", &TCamCalibWin::ApplyYOffset));
  pointForm->addRow("Real Y:", edit("RealYEdit", 3, 1, " µm", &TCamCalibWin::ApplyYPos));
  pointForm->addRow(button("ResetPoint", "Reset Point", &TCamCalibWin::ResetPointClick));
  pointForm->addRow(button("GetScanPoint", "Get from Scan", &TCamCalibWin::GetScanPointClick));

  auto* overlay = new QGroupBox("Overlay", this);
  auto* ovLayout = new QVBoxLayout(overlay);
  FTrackBar1 = new QSlider(Qt::Horizontal, overlay);
  FTrackBar1->setObjectName("TrackBar1");
  // The value goes unchanged to BlendOverlay as the mixing weight when the overlay is painted.
  FTrackBar1->setRange(0, 255);
  FTrackBar1->setValue(128);
  FTrackBar1->setPageStep(1);
  FTrackBar1->setTickInterval(5);
  FTrackBar1->setTickPosition(QSlider::TicksBelow);
  FTrackBar1->setEnabled(false);
  connect(FTrackBar1, &QSlider::valueChanged, this, [this] {
    if (FChooseOverlay->isChecked()) FMainGFX->update();
  });
  ovLayout->addWidget(FTrackBar1);
  ovLayout->addWidget(new QLabel("use Cursor Keys to adjust position", overlay));
  ovLayout->addWidget(new QLabel("use +,- Keys to adjust size", overlay));

  auto* save = new QGroupBox("Save", this);
  auto* saveLayout = new QVBoxLayout(save);
  saveLayout->addWidget(
      button("SaveCalibration", "Calibration to side port camera", &TCamCalibWin::SaveCalibrationClick));

  FLiveCamTimer = new QTimer(this);
  FLiveCamTimer->setInterval(100);
  connect(FLiveCamTimer, &QTimer::timeout, this, &TCamCalibWin::LiveCamTimerTimer);

  auto* side = new QVBoxLayout;
  auto* positions = new QHBoxLayout;
  positions->addWidget(xPos);
  positions->addWidget(yPos);
  side->addLayout(positions);
  for (QGroupBox* g : {line, images, point, overlay, save}) side->addWidget(g);
  side->addStretch(1);
  auto* body = new QHBoxLayout(this);
  body->addWidget(FMainGFX, 1);
  body->addWidget(ScrolledSideColumn(side, this));

  // Has to come after all controls have been created, since findChildren returns those that exist
  // now. It searches nested widgets too, but leaves out the window itself, whose keys arrive in
  // keyPressEvent.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(preview);
  resize(1100, 800);
}

TCamCalibWin::~TCamCalibWin() = default;

// Finds the control by its object name, at any depth below the window. A name that doesn't match
// gives null, and the callers here use the result unchecked, so the names must agree with those
// set in the constructor.
QDoubleSpinBox* TCamCalibWin::Edit(const std::string& Name) const {
  return findChild<QDoubleSpinBox*>(QString::fromStdString(Name));
}
QLabel* TCamCalibWin::Label(const std::string& Name) const {
  return findChild<QLabel*>(QString::fromStdString(Name));
}
QPushButton* TCamCalibWin::Button(const std::string& Name) const {
  return findChild<QPushButton*>(QString::fromStdString(Name));
}

// The overlay counts as the scan here: its image area has the scan's size and shape, and the
// camera picture is fitted into it.
const QImage& TCamCalibWin::Shown() const {
  return FChooseCameraImage->isChecked() ? FCamBitmap : FScanBitmap;
}

// Scales by the ratio of displayed size to image size. With an image 1000 pixels wide shown 500
// wide, image pixel 200 lands at screen 100. No origin is added because FImgRect starts at (0, 0)
// of the image area.
QPoint TCamCalibWin::ImgPxToScreen(QPoint P) const {
  const QImage& img = Shown();
  if (img.width() < 1 || img.height() < 1) return {-1, -1};
  return {RoundEven(double(P.x()) / img.width() * FImgRect.width()),
          RoundEven(double(P.y()) / img.height() * FImgRect.height())};
}

// Reverse of ImgPxToScreen, with -1 on an axis for a position past the right or lower edge. With
// 1000 image pixels shown 500 wide, screen 250 gives 500, while screen 500 gives 1000, which is
// past the last pixel 999 and becomes -1. Positions left of or above the area come out negative by
// themselves.
QPoint TCamCalibWin::ScreenToImgPx(QPoint S) const {
  if (FImgRect.isEmpty()) return {-1, -1};
  const QImage& img = Shown();
  int x = RoundEven(double(S.x()) / FImgRect.width() * img.width());
  int y = RoundEven(double(S.y()) / FImgRect.height() * img.height());
  if (x >= img.width()) x = -1;
  if (y >= img.height()) y = -1;
  return {x, y};
}

// Real position = offset + pixel * resolution, so the offset is the real position of image pixel
// (0, 0). With offset 100 µm and 0.5 µm/px, pixel 40 lies at 120 µm. The overlay, or a camera
// picture without a resolution, gives NaN.
QPointF TCamCalibWin::ImgPxToReal(QPoint P) const {
  if (FChooseScanImage->isChecked())
    return {FScanOffset.x() + P.x() * FScanRes, FScanOffset.y() + P.y() * FScanRes};
  if (FChooseCameraImage->isChecked() && FResolution > 0)
    return {FOffset.x() + P.x() * FResolution, FOffset.y() + P.y() * FResolution};
  return {kNaN, kNaN};
}

// Reverse of ImgPxToReal, rounded to whole pixels: 120 µm with offset 100 µm and 0.5 µm/px is
// pixel 40. In the overlay it uses the scan's values, which lets MainGFXPaint place the camera
// picture on the scan. Without a usable resolution or position the result is (-1, -1).
QPoint TCamCalibWin::RealToImgPx(QPointF R) const {
  if (IsNaN(R)) return {-1, -1};
  if ((FChooseScanImage->isChecked() || FChooseOverlay->isChecked()) && FScanRes > 0)
    return {RoundEven((R.x() - FScanOffset.x()) / FScanRes), RoundEven((R.y() - FScanOffset.y()) / FScanRes)};
  if (FChooseCameraImage->isChecked() && FResolution > 0)
    return {RoundEven((R.x() - FOffset.x()) / FResolution), RoundEven((R.y() - FOffset.y()) / FResolution)};
  return {-1, -1};
}

// Length in pixels of the shown image, not of the screen, so it doesn't depend on the window size.
// The starting line from (50, 50) to (200, 200) measures 212.1 pixels.
double TCamCalibWin::LineLength() const {
  const QPoint d = FDrawLineEnd - FDrawLineStart;
  return std::hypot(double(d.x()), double(d.y()));
}

void TCamCalibWin::UpdateLineData() {
  const double l = LineLength();
  Label("LinePixel")->setText(QString::number(l, 'f', 1) + " pixel");
  if (FChooseCameraImage->isChecked()) {
    Edit("LineLenEdit")->setValue(l * FResolution);
  } else {
    Edit("LineLenEdit")->setValue(l * FScanRes);
    // With the scan shown, these copies are what the "Get from Scan" buttons later carry over to
    // the camera picture. The camera branch leaves them alone, so marking the camera picture
    // doesn't overwrite the reference.
    FScanLineStart = FRealLineStart;
    FScanLineEnd = FRealLineEnd;
    FScanPoint = FRealPoint;
  }
}

void TCamCalibWin::UpdatePointData() {
  const QPointF r = ImgPxToReal(FDrawPoint);
  // The spin box can't show an unknown position usefully, so NaN is displayed as 0; FRealPoint
  // itself is not changed.
  Edit("RealXEdit")->setValue(std::isnan(r.x()) ? 0 : r.x());
  Edit("RealYEdit")->setValue(std::isnan(r.y()) ? 0 : r.y());
  if (FChooseScanImage->isChecked()) {
    FScanLineStart = FRealLineStart;
    FScanLineEnd = FRealLineEnd;
    FScanPoint = FRealPoint;
  }
}

// For a changed offset or resolution: the marks keep their pixels and get new real positions.
// These are computed first, because the two update methods may copy them to the scan's reference
// marks.
void TCamCalibWin::RecomputeReal() {
  FRealPoint = ImgPxToReal(FDrawPoint);
  FRealLineStart = ImgPxToReal(FDrawLineStart);
  FRealLineEnd = ImgPxToReal(FDrawLineEnd);
  UpdatePointData();
  UpdateLineData();
}

// For a changed view: the marks keep their real positions and get new pixels, so they stay on the
// same feature in the other picture. The real positions are not recomputed from the rounded
// pixels, so switching back and forth doesn't let them drift.
void TCamCalibWin::PlaceFromReal() {
  // Until the camera has a resolution, the line keeps its pixel position instead of being
  // converted.
  if (FResolution > 0) {
    FDrawLineStart = RealToImgPx(FRealLineStart);
    FDrawLineEnd = RealToImgPx(FRealLineEnd);
    UpdateLineData();
  }
  FDrawPoint = RealToImgPx(FRealPoint);
  UpdatePointData();
}

bool TCamCalibWin::MainGFXDragOver(TControlDragObject* Source) const {
  return DraggedBitmapEntry(Source) != nullptr;
}

void TCamCalibWin::MainGFXDragDrop(TControlDragObject* Source) {
  if (!MainGFXDragOver(Source)) return;
  auto* entry = DraggedBitmapEntry(Source);
  const bool camera = dynamic_cast<overview::TCameraEntry*>(entry) != nullptr;
  const QImage* full = entry->GetFullBitmap();
  (camera ? FCamBitmap : FScanBitmap) = full != nullptr ? full->copy() : QImage();
  (camera ? FChooseCameraImage : FChooseScanImage)->setEnabled(true);
  (camera ? FChooseCameraImage : FChooseScanImage)->setChecked(true);
  Label(camera ? "CamImageLabel" : "ScanImageLabel")
      ->setText(QString::fromStdString(entry->Name()) + " loaded");
  const std::string folder = entry->MeasEntry() != nullptr ? entry->MeasEntry()->Path() : entry->VMRPath();
  if (TVMRCatalog* catalog = folder.empty() ? nullptr : LoadVMRCatalog(folder)) {
    if (TVMRObject* object = catalog->GetVMRObject(entry->VMRGUID())) {
      float x = 0, y = 0, res = 0;
      // A parameter that isn't found leaves the offset or resolution in use as it was, which is
      // why each result is tested separately.
      const bool hasX = object->GetParameterAsFloat("ImgHdr_X0", x, -1, true);
      const bool hasY = object->GetParameterAsFloat("ImgHdr_Y0", y, -1, true);
      const bool hasRes = object->GetParameterAsFloat("ImgHdr_PixResol", res, -1, true);
      QPointF& offset = camera ? FOffset : FScanOffset;
      if (hasX) offset.setX(x);
      if (hasY) offset.setY(y);
      if (hasRes) {
        if (camera)
          FResolution = res;
        else
          FScanRes = res;
      }
    }
    // The object came from this catalog, so its values are read before the catalog is given up.
    ForgetVMRCatalog(catalog);
  }
  // Runs after the parameters are stored, because the Choose method copies them into the edits and
  // places the marks with them.
  if (camera)
    ChooseCameraImageClick();
  else
    ChooseScanImageClick();
  AfterImagesChanged();
}

// The overlay needs both pictures, and an enabled image button stands for a loaded one. The live
// box appears together with the overlay.
void TCamCalibWin::AfterImagesChanged() {
  if (FChooseCameraImage->isEnabled() && FChooseScanImage->isEnabled()) FChooseOverlay->setEnabled(true);
  FUseLiveCam->setVisible(FChooseOverlay->isEnabled());
  FMainGFX->update();
}

void TCamCalibWin::ChooseCameraImageClick() {
  FChooseCameraImage->setChecked(true);
  FTrackBar1->setEnabled(false);
  for (const char* e : {"PixResEdit", "LineLenEdit", "OffsetXEdit", "OffsetYEdit", "RealXEdit", "RealYEdit"})
    Edit(e)->setReadOnly(false);
  Edit("PixResEdit")->setValue(FResolution);
  Edit("OffsetXEdit")->setValue(FOffset.x());
  Edit("OffsetYEdit")->setValue(FOffset.y());
  PlaceFromReal();
  Button("GetScanLine")->setVisible(true);
  Button("GetScanPoint")->setVisible(true);
  FMainGFX->update();
}

void TCamCalibWin::ChooseScanImageClick() {
  FChooseScanImage->setChecked(true);
  FTrackBar1->setEnabled(false);
  // The scan is the reference, so its values are shown but can't be edited.
  for (const char* e : {"PixResEdit", "LineLenEdit", "OffsetXEdit", "OffsetYEdit", "RealXEdit", "RealYEdit"})
    Edit(e)->setReadOnly(true);
  Edit("PixResEdit")->setValue(FScanRes);
  Edit("OffsetXEdit")->setValue(FScanOffset.x());
  Edit("OffsetYEdit")->setValue(FScanOffset.y());
  PlaceFromReal();
  Button("GetScanLine")->setVisible(false);
  Button("GetScanPoint")->setVisible(false);
  FMainGFX->update();
}

void TCamCalibWin::ChooseOverlayClick() {
  FChooseOverlay->setChecked(true);
  FTrackBar1->setEnabled(true);
  Edit("PixResEdit")->setReadOnly(false);
  Edit("PixResEdit")->setValue(FResolution);
  for (const char* e : {"LineLenEdit", "RealXEdit", "RealYEdit"}) Edit(e)->setReadOnly(true);
  Edit("OffsetXEdit")->setReadOnly(false);
  Edit("OffsetYEdit")->setReadOnly(false);
  Edit("OffsetXEdit")->setValue(FOffset.x());
  Edit("OffsetYEdit")->setValue(FOffset.y());
  Button("GetScanLine")->setVisible(false);
  Button("GetScanPoint")->setVisible(false);
  // Restarts the live timer if the box was left checked when the overlay was last left.
  UseLiveCamClick();
  FMainGFX->update();
}

// Fits the image into the area with its proportions kept. In an area of 800 x 600, an image of
// 1000 x 500 has aspect 0.5 and gets 800 x 400; a square one would need a height of 800, so its
// width is cut to 600. Without an image the whole area is used.
void TCamCalibWin::FitRect(const QImage& Image) {
  FImgRect = FMainGFX->rect();
  if (Image.width() < 1) return;
  const double aspect = double(Image.height()) / Image.width();
  if (FImgRect.width() * aspect > FImgRect.height())
    FImgRect.setWidth(RoundEven(FImgRect.height() / aspect));
  else
    FImgRect.setHeight(RoundEven(FImgRect.width() * aspect));
}

void TCamCalibWin::MainGFXPaint(QPainter& Canvas) {
  if (!FChooseOverlay->isChecked()) {
    const QImage& img = Shown();
    FitRect(img);
    if (img.width() > 0) Canvas.drawImage(FImgRect, img);
    Canvas.setPen(QPen(Qt::red, 2));
    const QPoint a = ImgPxToScreen(FDrawLineStart), b = ImgPxToScreen(FDrawLineEnd);
    // A line without length is not drawn, as after a line reset with no image loaded.
    if (FDrawLineStart != FDrawLineEnd) Canvas.drawLine(a, b);
    const QPoint p = ImgPxToScreen(FDrawPoint);
    Canvas.drawLine(p.x() - 5, p.y(), p.x() + 5, p.y());
    Canvas.drawLine(p.x(), p.y() - 5, p.x(), p.y() + 5);
    return;
  }
  if (FScanBitmap.width() < 1) return;
  FitRect(FScanBitmap);
  if (FImgRect.isEmpty()) return;
  QImage camera(FImgRect.size(), QImage::Format_ARGB32);
  // Pixels that the camera picture doesn't cover keep this marker value when they reach
  // BlendOverlay.
  camera.fill(kOverlayMarker);
  if (FCamBitmap.width() > 0 && FResolution > 0) {
    QPainter p(&camera);
    // Source mode replaces the pixels, alpha included. The default mode would mix translucent
    // pixels with the marker underneath.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Real position of the camera picture's far corner: offset 100 µm, 640 pixels and 0.5 µm/px
    // give 420 µm.
    const QPointF far(FOffset.x() + FResolution * FCamBitmap.width(),
                      FOffset.y() + FResolution * FCamBitmap.height());
    // Goes from real µm through scan pixels to the screen. With scan offset 0 and 1 µm/px, 420 µm
    // is scan pixel 420, or 210 on screen when the scan is shown at half size.
    const QPoint a = ImgPxToScreen(RealToImgPx(FOffset)), b = ImgPxToScreen(RealToImgPx(far));
    // QRect takes its bottom right corner as inside. Corners at 50 and 210 should span 160 pixels,
    // so the rectangle has to end at 209.
    p.drawImage(QRect(a, b - QPoint(1, 1)), FCamBitmap.convertToFormat(QImage::Format_ARGB32));
  }
  // The scan is scaled to the same size as the camera layer, so equal indexes in both rows mean
  // the same screen position.
  QImage scan(FImgRect.size(), QImage::Format_ARGB32);
  {
    QPainter p(&scan);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(scan.rect(), FScanBitmap.convertToFormat(QImage::Format_ARGB32));
  }
  QImage out(FImgRect.size(), QImage::Format_ARGB32);
  // Rows may be padded: blend them one by one.
  for (int y = 0; y < out.height(); ++y)
    BlendOverlay(reinterpret_cast<const uint32_t*>(camera.constScanLine(y)),
                 reinterpret_cast<const uint32_t*>(scan.constScanLine(y)),
                 reinterpret_cast<uint32_t*>(out.scanLine(y)), static_cast<size_t>(out.width()),
                 FTrackBar1->value());
  Canvas.drawImage(QPoint(0, 0), out);
}

void TCamCalibWin::MainGFXMouseDown(QPoint S) {
  FMouseMode = mmNone;
  if (FChooseOverlay->isChecked()) {
    FMoveStart = S;
    // The drag is measured from the offset at the press, so rounding in one move doesn't add up
    // over the following ones.
    FMoveStartOffset = FOffset;
    FMouseMode = mmMoveImage;
    return;
  }
  const QPoint p = ScreenToImgPx(S);
  const QPoint start = ImgPxToScreen(FDrawLineStart), end = ImgPxToScreen(FDrawLineEnd),
               point = ImgPxToScreen(FDrawPoint);
  const auto within = [&](QPoint F, int dx, int dy) {
    return std::abs(S.x() - F.x()) < dx && std::abs(S.y() - F.y()) < dy;
  };
  if (within(start, 20, 5)) {
    FMouseMode = mmLine;
    // The ends are swapped so that the grabbed one becomes FDrawLineEnd, the one end that the move
    // code changes. The start is tested first and wins when both ends lie close together.
    FDrawLineStart = FDrawLineEnd;
    FDrawLineEnd = p;
  } else if (within(end, 5, 5)) {
    FMouseMode = mmLine;
    FDrawLineEnd = p;
  } else if (within(point, 5, 5)) {
    FMouseMode = mmPoint;
    FDrawPoint = p;
  } else {
    return;
  }
  FMainGFX->update();
}

void TCamCalibWin::MainGFXMouseMove(QPoint S) {
  if (FMouseMode == mmMoveImage) {
    // The image area shows the scan scaled: a screen pixel is this many scan pixels.
    const double scale = FImgRect.width() > 0 ? double(FScanBitmap.width()) / FImgRect.width() : 1.0;
    // Example: a scan 1000 pixels wide shown 500 wide gives a scale of 2, so 10 screen pixels at
    // 0.5 µm per scan pixel move the offset by 10 µm.
    Edit("OffsetXEdit")->setValue(FMoveStartOffset.x() + (S.x() - FMoveStart.x()) * scale * FScanRes);
    Edit("OffsetYEdit")->setValue(FMoveStartOffset.y() + (S.y() - FMoveStart.y()) * scale * FScanRes);
    ApplyXOffset();
    ApplyYOffset();
    return;
  }
  // FImgRect is empty before the first paint, and no position can be converted then.
  if (FImgRect.isEmpty()) return;
  const QPoint p = ScreenToImgPx(S);
  const QPointF r = ImgPxToReal(p);
  Label("XPixelPos")->setText(p.x() < 0 ? QString() : QString::number(p.x()));
  Label("YPixelPos")->setText(p.y() < 0 ? QString() : QString::number(p.y()));
  Label("XRealPos")
      ->setText(p.x() < 0 ? QString() : QString::number(r.x(), 'f', 1) + QString::fromUtf8(" µm"));
  Label("YRealPos")
      ->setText(p.y() < 0 ? QString() : QString::number(r.y(), 'f', 1) + QString::fromUtf8(" µm"));
  if (FMouseMode == mmLine) {
    FDrawLineEnd = p;
    FRealLineStart = ImgPxToReal(FDrawLineStart);
    FRealLineEnd = ImgPxToReal(FDrawLineEnd);
    UpdateLineData();
    FMainGFX->update();
  } else if (FMouseMode == mmPoint) {
    FDrawPoint = p;
    FRealPoint = ImgPxToReal(p);
    UpdatePointData();
    FMainGFX->update();
  }
}

void TCamCalibWin::MainGFXMouseUp() {
  if (FMouseMode == mmLine) {
    // A line shrunk to almost nothing is stretched to about 7 pixels, which leaves both ends apart
    // and a length that ApplyLineLen can divide by.
    if (LineLength() < 5) FDrawLineEnd = FDrawLineStart + QPoint(5, 5);
    FRealLineStart = ImgPxToReal(FDrawLineStart);
    FRealLineEnd = ImgPxToReal(FDrawLineEnd);
    UpdateLineData();
  } else if (FMouseMode == mmPoint) {
    FRealPoint = ImgPxToReal(FDrawPoint);
  }
  FMouseMode = mmNone;
  FMainGFX->update();
}

bool TCamCalibWin::FormKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  // Written as a negated comparison so that a NaN resolution is turned away as well as zero.
  if (!FChooseOverlay->isChecked() || !(FResolution > 0)) return false;
  // The Shift step is the last of the four decimals that PixResEdit keeps; a finer step would be
  // lost when the edit is read back.
  const double step = Modifiers & Qt::ShiftModifier ? 0.0001 : 0.001;
  const bool keypad = Modifiers & Qt::KeypadModifier;
  switch (Key) {
    case Qt::Key_Left:
      // Moves the picture by the width of one camera pixel.
      Edit("OffsetXEdit")->setValue(FOffset.x() - FResolution);
      ApplyXOffset();
      return true;
    case Qt::Key_Right:
      Edit("OffsetXEdit")->setValue(FOffset.x() + FResolution);
      ApplyXOffset();
      return true;
    case Qt::Key_Up:
      Edit("OffsetYEdit")->setValue(FOffset.y() - FResolution);
      ApplyYOffset();
      return true;
    case Qt::Key_Down:
      Edit("OffsetYEdit")->setValue(FOffset.y() + FResolution);
      ApplyYOffset();
      return true;
    case Qt::Key_Plus:
      // Plus and minus count on the keypad alone, so the ones on the main keys still reach an
      // edit, for example to type a negative offset.
      if (!keypad) return false;
      Edit("PixResEdit")->setValue(FResolution + step);
      ApplyResolution();
      return true;
    case Qt::Key_Minus:
      if (!keypad) return false;
      // The lower limit keeps the resolution above zero, where these keys and the overlay would
      // stop working: 0.0015 less 0.001 gives 0.001, not 0.0005.
      Edit("PixResEdit")->setValue(std::max(FResolution - step, 0.001));
      ApplyResolution();
      return true;
    default:
      return false;
  }
}

void TCamCalibWin::keyPressEvent(QKeyEvent* E) {
  if (!FormKeyDown(E->key(), E->modifiers())) QWidget::keyPressEvent(E);
}

// Takes the edit's value as the camera's resolution. Setting the edit from code doesn't trigger
// this, so callers set the edit and then call the method. In the scan view the edit shows the
// scan's resolution, which must not end up in FResolution.
void TCamCalibWin::ApplyResolution() {
  if (FChooseScanImage->isChecked()) return;
  FResolution = Edit("PixResEdit")->value();
  RecomputeReal();
  FMainGFX->update();
}

// Resolution = real length / length in pixels: a 200-pixel line entered as 100 µm gives 0.5 µm/px.
// A line without length leaves the resolution unchanged instead of dividing by zero.
void TCamCalibWin::ApplyLineLen() {
  if (!FChooseCameraImage->isChecked()) return;
  const double l = LineLength();
  if (l > 0) {
    FResolution = Edit("LineLenEdit")->value() / l;
    Edit("PixResEdit")->setValue(FResolution);
  }
  RecomputeReal();
  FMainGFX->update();
}

void TCamCalibWin::ApplyXOffset() {
  if (FChooseScanImage->isChecked()) return;
  FOffset.setX(Edit("OffsetXEdit")->value());
  RecomputeReal();
  FMainGFX->update();
}

void TCamCalibWin::ApplyYOffset() {
  if (FChooseScanImage->isChecked()) return;
  FOffset.setY(Edit("OffsetYEdit")->value());
  RecomputeReal();
  FMainGFX->update();
}

// Shifts the offset by the difference between the entered and the present position of the point,
// so that its pixel then reads as the entered value. With offset 10 µm, the point at 60 µm and 75
// entered, the offset becomes 25 µm.
void TCamCalibWin::ApplyXPos() {
  if (!FChooseCameraImage->isChecked()) return;
  const double entered = Edit("RealXEdit")->value();
  // Has to come before FOffset changes, or the difference would be added twice in the edit.
  // FOffset is computed separately and keeps the decimals that the edit rounds off.
  Edit("OffsetXEdit")->setValue(FOffset.x() + (entered - FRealPoint.x()));
  FOffset.setX(FOffset.x() + (entered - FRealPoint.x()));
  RecomputeReal();
  FMainGFX->update();
}

void TCamCalibWin::ApplyYPos() {
  if (!FChooseCameraImage->isChecked()) return;
  const double entered = Edit("RealYEdit")->value();
  Edit("OffsetYEdit")->setValue(FOffset.y() + (entered - FRealPoint.y()));
  FOffset.setY(FOffset.y() + (entered - FRealPoint.y()));
  RecomputeReal();
  FMainGFX->update();
}

// Gives the camera line the length of the line marked in the scan: ends at (0, 0) and (30, 40) µm
// make 50 µm. The value passes through LineLenEdit and is rounded to 0.1 µm there. Both lines must
// span the same feature for the result to mean anything.
void TCamCalibWin::GetScanLineClick() {
  Edit("LineLenEdit")
      ->setValue(std::hypot(FScanLineEnd.x() - FScanLineStart.x(), FScanLineEnd.y() - FScanLineStart.y()));
  ApplyLineLen();
}

void TCamCalibWin::GetScanPointClick() {
  Edit("RealXEdit")->setValue(FScanPoint.x());
  // X is finished before the Y edit is set, because ApplyXPos refreshes both position edits and
  // would overwrite a Y value entered earlier.
  ApplyXPos();
  Edit("RealYEdit")->setValue(FScanPoint.y());
  ApplyYPos();
}

// Puts the line at half height from one quarter to three quarters of the width: (250, 400) to
// (750, 400) in an image of 1000 x 800. Without an image both ends fall on (0, 0).
void TCamCalibWin::ResetLineClick() {
  const QImage& img = Shown();
  FDrawLineStart = {img.width() / 4, img.height() / 2};
  FDrawLineEnd = {(img.width() / 4) * 3, img.height() / 2};
  FRealLineStart = ImgPxToReal(FDrawLineStart);
  FRealLineEnd = ImgPxToReal(FDrawLineEnd);
  UpdateLineData();
  FMainGFX->update();
}

void TCamCalibWin::ResetPointClick() {
  const QImage& img = Shown();
  FDrawPoint = {img.width() / 2, img.height() / 2};
  FRealPoint = ImgPxToReal(FDrawPoint);
  UpdatePointData();
  FMainGFX->update();
}

void TCamCalibWin::CamButtonClick() {
  if (TCamera* camera = OnSidePortCamera()) camera->OpenExternalWindow();
}

void TCamCalibWin::SnapImageClick() {
  TCamera* camera = OnSidePortCamera();
  if (camera == nullptr) return;
  const std::optional<QImage> picture = camera->SnapImage();
  // A failed snap empties the picture instead of leaving the previous one on display.
  FCamBitmap = picture ? picture->copy() : QImage();
  FChooseCameraImage->setEnabled(true);
  FChooseCameraImage->setChecked(true);
  Label("CamImageLabel")->setText("Live image loaded");
  AfterImagesChanged();
  // The camera's stored calibration is a starting value, loaded just when no resolution is set;
  // one that was entered or came with a dropped picture is kept. The camera holds metres, so 5e-7
  // becomes 0.5 µm/px.
  if (FResolution == 0) {
    const TCameraCalibration& c = camera->Calibration();
    FOffset = {c.FOffset.x * 1e6, c.FOffset.y * 1e6};
    FResolution = c.FResolution.x * 1e6;
    // The window keeps one resolution for both axes.
    if (c.FResolution.x != c.FResolution.y)
      ShowMessage("The camera's stored resolution differs between X and Y; the X resolution is used.");
  }
  // Comes last, so that the edits and marks pick up a calibration loaded above.
  ChooseCameraImageClick();
}

// Serves both the check box and ChooseOverlayClick. Live pictures run in the overlay alone, so
// checking the box in another view unchecks it again; setChecked doesn't emit clicked, so this
// doesn't call itself.
void TCamCalibWin::UseLiveCamClick() {
  if (FUseLiveCam->isChecked()) {
    Label("CamImageLabel")->setText("Live image loaded");
    if (FChooseOverlay->isChecked())
      FLiveCamTimer->start();
    else
      FUseLiveCam->setChecked(false);
  } else {
    FLiveCamTimer->stop();
  }
}

void TCamCalibWin::LiveCamTimerTimer() {
  // The timer is stopped during the snap and started again at the end, so a slow camera can't pile
  // up ticks; the pause of 100 ms counts from the finished picture.
  FLiveCamTimer->stop();
  TCamera* camera = OnSidePortCamera();
  if (camera == nullptr) return;
  const std::optional<QImage> picture = camera->SnapImage();
  FCamBitmap = picture ? picture->copy() : QImage();
  FMainGFX->update();
  // Leaving the overlay ends the live pictures here: the next tick takes one more and doesn't
  // restart the timer.
  if (FChooseOverlay->isChecked() && FUseLiveCam->isChecked()) FLiveCamTimer->start();
}

void TCamCalibWin::SaveCalibrationClick() {
  TCamera* camera = OnSidePortCamera();
  if (camera == nullptr) return;
  // A reference, so the assignments below change the camera's own calibration. OnSaveCalibration
  // is given no values, so they have to be in place before it is called.
  TCameraCalibration& c = camera->Calibration();
  c.FOffset = {static_cast<float>(FOffset.x() * 1e-6), static_cast<float>(FOffset.y() * 1e-6)};
  // Converts µm to metres, 0.5 becoming 5e-7, and uses the one resolution for both axes.
  const auto metres = static_cast<float>(FResolution * 1e-6);
  c.FResolution = {metres, metres};
  camera->RedrawSelection();
  if (OnSaveCalibration) OnSaveCalibration();
}

void TCamCalibWin::FormClose() {
  FChooseCameraImage->setChecked(true);
  FChooseCameraImage->setEnabled(false);
  Label("ScanImageLabel")->setText("drag scanned image to window");
  FChooseScanImage->setEnabled(false);
  FChooseOverlay->setEnabled(false);
  FUseLiveCam->setVisible(false);
  FUseLiveCam->setChecked(false);
  FLiveCamTimer->stop();
  FCamBitmap = QImage();
  FScanBitmap = QImage();
  // The same starting marks as the member initialisers in the class.
  FDrawLineStart = {50, 50};
  FDrawLineEnd = {200, 200};
  FDrawPoint = {100, 100};
  // Zero means no resolution is known, which makes the next snap load the camera's stored
  // calibration again.
  FResolution = 0;
  Edit("PixResEdit")->setValue(0);
  Edit("LineLenEdit")->setValue(0);
  Label("CamImageLabel")->setText("drag camera image to window");
}

// Closing a widget normally just hides it, so the state is reset here for the next time it is
// shown, and the live timer doesn't go on behind a hidden window.
void TCamCalibWin::closeEvent(QCloseEvent* E) {
  FormClose();
  QWidget::closeEvent(E);
}

}  // namespace vsk
