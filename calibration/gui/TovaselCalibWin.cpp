/*
 * Calibrates the scanner of an objective from a FLIM image dropped on the window. A drop reads the
 * file's scan values into the window's fields; Scan() bundles them for the conversions between
 * image pixels and volts, on which the two lines, the cross and the edit fields depend. Lines and
 * cross are held in bitmap pixels, and dragging them rewrites the resolution and offset fields.
 * The buttons ask first, then store the fields' values in the calibration set of one or all
 * objectives, after which LoadSettings shows the stored values and ReLoadActive runs. Painting
 * computes the image rectangle and the grab distance the mouse handlers work with, so a paint must
 * come before they can hit anything.
 */
#include "calibration/gui/TovaselCalibWin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>

#include "calibration/gui/CalibImageBox.h"
#include "calibration/gui/SideColumnScroll.h"
#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "devices/ScanCamCalib.h"
#include "foundation/gui/DragDrop.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/startup/ScanCamCalibration.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/System.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"

namespace vsk {

namespace {

// The image area: paints and takes the mouse and the drops for the window.
TObjective* TurretObjective() {
  // Each link of the chain may be absent, so a null here means no turret can be reached;
  // ReadInstrumentObjectives then returns false.
  TDVAI* dvai = DVAI();
  TMicBody* body = dvai != nullptr ? dvai->System().GetMicBody() : nullptr;
  return body != nullptr ? body->GetObjective() : nullptr;
}

// Fills Items in the turret's own order, so an item's index is its turret index and Current can be
// used directly as the list's row. Returns false only when there is no turret; Items is then empty
// and Current is -1.
bool ReadInstrumentObjectives(std::vector<TObjectiveItem>& Items, int32_t& Current) {
  Items.clear();
  Current = -1;
  TObjective* objective = TurretObjective();
  if (objective == nullptr) return false;
  const int32_t count = objective->GetObjectiveCount();
  for (int32_t i = 0; i < count; ++i)
    Items.push_back({objective->GetObjectiveName(i), objective->GetMagnification(i)});
  try {
    if (TPosition* position = objective->GetPosition()) {
      // The position is read as a floating point number and rounded, so 1.9999 selects item 2. The
      // finite test comes first because lround gives no defined result for NaN or infinity.
      const double value = FieldNumber(position);
      if (std::isfinite(value)) Current = static_cast<int32_t>(std::lround(value));
    }
  } catch (const std::exception&) {
    Current = -1;  // no selection, as a position that cannot be read leaves it
  }
  // An unreadable position still counts as success: the names and magnifications are valid, only
  // the selection is missing.
  return true;
}

// Formats for display in the user's locale, group separators included; text meant to be edited
// goes through SetEditValue instead.
QString Fixed(double V, int Decimals) {
  return QLocale().toString(V, 'f', Decimals);
}

std::string Quoted(const std::string& Name) {
  return "\"" + Name + "\"";
}

// Appended to the questions that concern all objectives, which is why it begins with their
// question mark.
const char* const kAllWarning = "?\r\nWarning! This will overwrite settigns for all objectives.";

}  // namespace

// Builds the whole window in code. FEmptyScan is the set GetObjSetting hands out when nothing is
// stored for an objective, so callers can read the result without a null test.
TTovaselCalibWin::TTovaselCalibWin(QWidget* Parent)
    : QWidget(Parent), FEmptyScan(std::make_unique<TScanCalib>()) {
  setWindowFlag(Qt::Window);
  setWindowTitle("Tovasel Calibration");
  // The instrument's objectives and the message boxes are reached only through these four function
  // members; the handlers below call them and don't use the turret or QMessageBox directly.
  OnReadObjectives = ReadInstrumentObjectives;
  ShowError = [this](const std::string& Text) {
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(Text));
  };
  ShowInfo = [this](const std::string& Text) {
    QMessageBox::information(this, windowTitle(), QString::fromStdString(Text));
  };
  Confirm = [this](const std::string& Text) {
    return QMessageBox::question(this, windowTitle(), QString::fromStdString(Text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };

  // The object name is the key by which Label() finds the control later. Callers use the result
  // without a null test, so a name changed here must be changed at each use too.
  const auto label = [this](const char* Name, const char* Text = "") {
    auto* l = new QLabel(Text, this);
    l->setObjectName(Name);
    return l;
  };
  // Fields start with 0, which EditValue also gives for unreadable text; the calculations treat a
  // resolution or real length of 0 as not entered.
  const auto edit = [this](const char* Name) {
    auto* e = new QLineEdit("0", this);
    e->setObjectName(Name);
    return e;
  };
  const auto button = [this](const char* Name, const char* Caption, void (TTovaselCalibWin::*Handler)()) {
    auto* b = new QPushButton(Caption, this);
    b->setObjectName(Name);
    connect(b, &QPushButton::clicked, this, Handler);
    return b;
  };
  const auto group = [this](const char* Title) {
    auto* g = new QGroupBox(Title, this);
    return g;
  };

  FMainGFX = new TCalibImageBox<TTovaselCalibWin>(this);
  FMainGFX->setObjectName("MainGFX");

  QGroupBox* objective = group("Objective");
  auto* objForm = new QFormLayout(objective);
  objForm->addRow("File:", label("FileObj"));
  FObjList = new QComboBox(objective);
  FObjList->setObjectName("ObjList");
  // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
  // UpdateObjectives can refill the list without running LoadSettings on a half-built state.
  connect(FObjList, qOverload<int>(&QComboBox::activated), this, [this](int) { LoadSettings(); });
  objForm->addRow(FObjList);

  QGroupBox* resolution = group("Resolution");
  auto* resForm = new QFormLayout(resolution);
  resForm->addRow("File:", label("FileResLabel"));
  resForm->addRow("Current:", label("CurrentResLabel"));
  resForm->addRow(label("XLengthLabel", "Length:"), label("LineLengthVolt"));
  resForm->addRow("Pixel length:", label("CurLengthLabel"));
  resForm->addRow(label("XRealLengthLabel", " Real Length:"), edit("LineLenEdit"));
  resForm->addRow(label("XResLabel", " Resolution:"), edit("PixResEdit"));
  // The Y rows sit in a widget of their own so that one setVisible call shows or hides them
  // together.
  FYResPanel = new QWidget(resolution);
  auto* yForm = new QFormLayout(FYResPanel);
  yForm->setContentsMargins(0, 0, 0, 0);
  yForm->addRow("Y File:", label("FileResLabelY"));
  yForm->addRow("Y Current:", label("CurrentResLabelY"));
  yForm->addRow("Y Length:", label("LineLengthVoltY"));
  yForm->addRow("Y Pixel length:", label("CurLengthLabelY"));
  yForm->addRow("Y Real Length:", edit("LineLenEditY"));
  yForm->addRow("Y Resolution:", edit("PixResEditY"));
  FYResPanel->setVisible(false);
  resForm->addRow(FYResPanel);
  FChooseUseYRes = new QCheckBox("Separate Y Resolution", resolution);
  FChooseUseYRes->setObjectName("ChooseUseYRes");
  connect(FChooseUseYRes, &QCheckBox::clicked, this, [this] { ChooseUseYResClick(); });
  resForm->addRow(FChooseUseYRes);
  resForm->addRow(button("ResetLine", "Reset Lines", &TTovaselCalibWin::ResetLineClick));
  resForm->addRow(
      button("SetResObj", "Set Resolution for this Objective", &TTovaselCalibWin::SetResObjClick));
  resForm->addRow(
      button("CalcAllRes", "Calculate Resolution for all Objectives", &TTovaselCalibWin::CalcAllResClick));

  QGroupBox* offset = group("Offset");
  auto* offForm = new QFormLayout(offset);
  offForm->addRow("File X:", label("FileXOffLabel"));
  offForm->addRow("File Y:", label("FileYOffLabel"));
  offForm->addRow("Current X:", label("CurrXOffLabel"));
  offForm->addRow("Current Y:", label("CurrYOffLabel"));
  offForm->addRow("X Offset:", edit("XOffsetEdit"));
  offForm->addRow("Y Offset:", edit("YOffsetEdit"));
  offForm->addRow(button("SetObjOff", "Set Offsets for this Objective", &TTovaselCalibWin::SetObjOffClick));
  offForm->addRow(button("SetAllOff", "Set Offsets for all Objectives", &TTovaselCalibWin::SetAllOffClick));

  QGroupBox* z = group("Z-Calibration");
  auto* zForm = new QFormLayout(z);
  zForm->addRow("File resolution:", label("FileZRes"));
  zForm->addRow("File offset:", label("FileZOffset"));
  zForm->addRow("Current resolution:", label("CurrZRes"));
  zForm->addRow("Current offset:", label("CurrZOffset"));
  zForm->addRow("Z Resolution:", edit("ZResEdit"));
  zForm->addRow("Z Offset:", edit("ZOffsetEdit"));
  zForm->addRow(button("SetAllZ", "Set Z Calibration for all Objectives", &TTovaselCalibWin::SetAllZClick));

  QGroupBox* limits = group("Voltage Limits");
  auto* limForm = new QFormLayout(limits);
  limForm->addRow("Max counts:", label("MaxCntsLabel"));
  limForm->addRow("Top left:", label("TLLabel"));
  limForm->addRow("Top right:", label("TRLabel"));
  limForm->addRow("Bottom right:", label("BRLabel"));
  limForm->addRow("Bottom left:", label("BLLabel"));
  limForm->addRow("X Max:", edit("XMaxEdit"));
  limForm->addRow("Y Max:", edit("YMaxEdit"));
  limForm->addRow(
      button("GetLimitsBuddyButton", "Get Limits from Image", &TTovaselCalibWin::GetLimitsBuddyButtonClick));
  limForm->addRow(button("Button1", "Set Max Voltages for this Objective", &TTovaselCalibWin::Button1Click));

  // These three groups stay disabled until DropImage has accepted a file, which enables the same
  // three by title. The Z and voltage groups are usable from the start.
  for (QGroupBox* g : {objective, resolution, offset}) g->setEnabled(false);

  auto* side = new QVBoxLayout;
  for (QGroupBox* g : {objective, resolution, offset, z, limits}) side->addWidget(g);
  side->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(FMainGFX, 1);
  // Moving the column into the scroll area gives the groups a new parent, but findChild searches
  // the whole tree below the window, so the lookups by name, caption and title still work.
  body->addWidget(ScrolledSideColumn(side, this));
  FStatusBar = new QStatusBar(this);
  FStatusBar->setSizeGripEnabled(false);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(body, 1);
  outer->addWidget(FStatusBar);

  // editingFinished is sent on Enter or loss of focus and not by setText, so the handlers can
  // write to fields without calling themselves again.
  connect(Edit("LineLenEdit"), &QLineEdit::editingFinished, this, [this] { UpdateLineData(); });
  connect(Edit("LineLenEditY"), &QLineEdit::editingFinished, this, [this] { UpdateLineData(); });
  connect(Edit("XOffsetEdit"), &QLineEdit::editingFinished, this, [this] { OffsetEdited(); });
  connect(Edit("YOffsetEdit"), &QLineEdit::editingFinished, this, [this] { OffsetEdited(); });
  resize(1100, 760);
}

TTovaselCalibWin::~TTovaselCalibWin() = default;

// Finds a button by its visible caption, so changing a caption changes the key. Null when none
// matches.
QPushButton* TTovaselCalibWin::Button(const std::string& Caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text().toStdString() == Caption) return b;
  return nullptr;
}
QLineEdit* TTovaselCalibWin::Edit(const std::string& Name) const {
  return findChild<QLineEdit*>(QString::fromStdString(Name));
}
QLabel* TTovaselCalibWin::Label(const std::string& Name) const {
  return findChild<QLabel*>(QString::fromStdString(Name));
}
// DropImage relies on the exact titles to enable groups; a title without a match gives null.
QGroupBox* TTovaselCalibWin::Group(const std::string& Title) const {
  for (QGroupBox* g : findChildren<QGroupBox*>())
    if (g->title().toStdString() == Title) return g;
  return nullptr;
}

// Reads a field in the user's locale and, if that fails, in the C locale. With a German locale
// "1234,5" is read by the first attempt and "1234.5" by the second, both as 1234.5. Empty or
// unreadable text gives 0.
double TTovaselCalibWin::EditValue(const char* Name) const {
  const QString text = Edit(Name)->text().trimmed();
  bool ok = false;
  double v = QLocale().toDouble(text, &ok);
  if (!ok) v = QLocale::c().toDouble(text, &ok);
  return ok ? v : 0;
}

// Writes in the locale EditValue tries first. The field holds the rounded text, and the store
// buttons read the field: 12345.678 with one decimal is stored as 12345.7.
void TTovaselCalibWin::SetEditValue(const char* Name, double V, int Decimals) {
  // Group separators would only be in the way of the user's own typing.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  Edit(Name)->setText(locale.toString(V, 'f', Decimals));
}

// Built anew on each call, so conversions follow the scan values of the last accepted file and the
// factors LoadSettings took from the selected objective's set.
TTovaselImageScan TTovaselCalibWin::Scan() const {
  return {FXCalib, FYCalib, FScanRes, FOrigOffsetX, FOrigOffsetY, FXFactor, FYFactor};
}

// Scales a bitmap pixel to the painted rectangle; no shift is needed because that rectangle starts
// at 0,0. With a bitmap 512 wide shown 768 wide, pixel 128 lands at 192. Without a bitmap the
// result is -1,-1.
TPixPos TTovaselCalibWin::ImgPxToScreen(TPixPos P) const {
  if (FScanBitmap.isNull() || FScanBitmap.width() == 0 || FScanBitmap.height() == 0) return {-1, -1};
  return {RoundEven(double(P.x) / FScanBitmap.width() * FImgRect.width()),
          RoundEven(double(P.y) / FScanBitmap.height() * FImgRect.height())};
}

// The reverse of ImgPxToScreen, with -1 for a coordinate past the right or lower edge. With 512
// pixels shown 768 wide, 300 gives 200, while 768 gives 512, which is no longer a pixel and
// becomes -1. Callers reject negative coordinates.
TPixPos TTovaselCalibWin::ScreenToImgPx(QPoint S) const {
  if (FImgRect.isEmpty()) return {-1, -1};
  const int32_t w = FScanBitmap.width(), h = FScanBitmap.height();
  TPixPos p{RoundEven(double(S.x()) / FImgRect.width() * w),
            RoundEven(double(S.y()) / FImgRect.height() * h)};
  if (p.x >= w) p.x = -1;
  if (p.y >= h) p.y = -1;
  return p;
}

bool TTovaselCalibWin::MainGFXDragOver(TControlDragObject* Source) const {
  return DraggedBitmapEntry(Source) != nullptr;
}

// Repeats the drag test because DropImage uses the dragged entry without checking it for null.
// After a failed drop the bitmap is already cleared, so the repaint brings back the prompt before
// the error is shown.
void TTovaselCalibWin::MainGFXDragDrop(TControlDragObject* Source) {
  if (!MainGFXDragOver(Source)) return;
  std::string error;
  if (!DropImage(Source, error)) {
    FMainGFX->update();
    if (!error.empty()) ShowError(error);
  }
}

// Reads the dropped result and sets up the window from it; false with a text in Error when it is
// refused. The old bitmap and limit rectangle go first, so a refused drop leaves no image. The
// order matters afterwards: scan values, objective list, bitmap, lines and cross, then the fields
// computed from them. The source must hold a bitmap entry.
bool TTovaselCalibWin::DropImage(TControlDragObject* Source, std::string& Error) {
  auto* entry = DraggedBitmapEntry(Source);
  FScanBitmap = QImage();
  FLimitRect = QRect();
  // The folder of the measurement entry is preferred; an entry without one supplies its own path.
  const std::string folder = entry->MeasEntry() != nullptr ? entry->MeasEntry()->Path() : entry->VMRPath();
  TVMRCatalog* catalog = folder.empty() ? nullptr : LoadVMRCatalog(folder);
  if (catalog == nullptr) {
    Error = "Broken File Catalog not found.";
    return false;
  }
  // The destructor runs at each return below, so ForgetVMRCatalog is called for refused files as
  // well as accepted ones. Nothing may return between loading the catalog and this guard except
  // the null case above.
  struct TRelease {
    TVMRCatalog*& Catalog;
    ~TRelease() { ForgetVMRCatalog(Catalog); }
  } release{catalog};

  auto* result = dynamic_cast<TVMRFLIMResult*>(catalog->GetVMRObject(entry->VMRGUID()));
  // A missing object and one of another type both end here, since a dynamic_cast of null is null.
  if (result == nullptr) {
    Error = "Wrong type, must be a FLIM result";
    return false;
  }
  int64_t ident = 0;
  if (!result->GetParameterAsInt("ImgHdr_Ident", ident, -1, true) || (ident != 9 && ident != 10)) {
    Error = "This is not a Tovasel result.";
    return false;
  }
  int64_t direction = 0;
  // A file without a scan direction is treated as direction 0, the only one accepted.
  if (!result->GetParameterAsInt("ImgHdr_ScanDirection", direction, -1, true)) direction = 0;
  if (direction != 0) {
    Error = "Calibration only possible with XY Scan";
    return false;
  }
  // A missing parameter reads as 0. For the X and Y calibration that leads to the refusals below;
  // for the offsets and the Z values it is simply taken over.
  const auto real = [&](const char* Ident) {
    double v = 0;
    return result->GetParameterAsFloat(Ident, v, -1, true) ? v : 0.0;
  };
  const auto single = [&](const char* Ident) {
    float v = 0;
    return result->GetParameterAsFloat(Ident, v, -1, true) ? v : 0.0f;
  };
  const double xCalib = real("ImgHdr_XCalibration"), yCalib = real("ImgHdr_YCalibration");
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(xCalib > 0)) {
    Error = "Illegal X Scan calibration in this file";
    return false;
  }
  if (!(yCalib > 0)) {
    Error = "Illegal Y Scan calibration in this file";
    return false;
  }
  // The members are assigned only after both checks, so a refused file leaves the earlier scan
  // values unmixed.
  FXCalib = xCalib;
  FYCalib = yCalib;
  FZCalib = real("ImgHdr_ZCalibration");
  FXCalibOffset = real("ImgHdr_XCalibOffset");
  FYCalibOffset = real("ImgHdr_YCalibOffset");
  FZCalibOffset = real("ImgHdr_ZCalibOffset");
  // The same file value goes into two members: Scan() uses the FOrigOffset pair, the voltage limit
  // calculation FScanOffsetX.
  FScanOffsetX = FOrigOffsetX = single("ImgHdr_X0");
  FScanOffsetY = FOrigOffsetY = single("ImgHdr_Y0");
  FScanRes = single("ImgHdr_PixResol");
  // With no pixel size in the file, 1 makes the displayed pixel lengths plain pixel counts instead
  // of 0.
  if (FScanRes == 0) FScanRes = 1;
  FFileObjName.clear();
  result->GetParameterAsString("ImgHdr_ObjectiveName", FFileObjName, -1, true);

  Label("FileResLabel")->setText(Fixed(FXCalib, 1) + " V/m");
  Label("FileResLabelY")->setText(Fixed(FYCalib, 1) + " V/m");
  Label("FileZRes")->setText(Fixed(FZCalib, 1) + " V/m");
  Label("FileXOffLabel")->setText(Fixed(FXCalibOffset, 4) + " V");
  Label("FileYOffLabel")->setText(Fixed(FYCalibOffset, 4) + " V");
  Label("FileZOffset")->setText(Fixed(FZCalibOffset, 4) + " V");
  // The two resolution fields are filled again by UpdateObjectives below with the selected
  // objective's stored values; the Z fields keep the file's.
  SetEditValue("PixResEdit", FXCalib, 1);
  SetEditValue("PixResEditY", FYCalib, 1);
  SetEditValue("ZResEdit", FZCalib, 1);
  SetEditValue("ZOffsetEdit", FZCalibOffset, 4);
  Label("FileObj")->setText(QString::fromStdString(FFileObjName));

  UpdateObjectives();
  // A deep copy, so the window's image doesn't depend on the entry afterwards. If the entry has no
  // bitmap, FScanBitmap stays null and the paint shows the prompt.
  if (const QImage* full = entry->GetFullBitmap(); full != nullptr) FScanBitmap = full->copy();
  // Needs the size of the bitmap just copied.
  DefaultLines();
  FDrawPoint = VoltToImgPix(Scan(), {float(FXCalibOffset), float(FYCalibOffset)});
  const TTovaselImageScan scan = Scan();
  const auto length = [&](TPixPos A, TPixPos B) {
    const TVoltPair a = ImgPixToVolt(scan, A), b = ImgPixToVolt(scan, B);
    return static_cast<float>(std::hypot(double(a.x) - b.x, double(a.y) - b.y));
  };
  const float lx = length(FLineStart, FLineEnd), ly = length(FLineYStart, FLineYEnd);
  Label("LineLengthVolt")->setText(Fixed(lx, 3));
  // Here the resolution is given and the real length is derived, the reverse of UpdateLineData: 2
  // V at 10000 V/m is 0.0002 m, shown as 200 µm. Without a positive resolution the length field is
  // left alone.
  if (const double r = EditValue("PixResEdit"); r > 0) SetEditValue("LineLenEdit", lx / r * 1e6, 3);
  Label("LineLengthVoltY")->setText(Fixed(ly, 3));
  if (const double r = EditValue("PixResEditY"); r > 0) SetEditValue("LineLenEditY", ly / r * 1e6, 3);
  UpdatePointData();
  LoadSettings();

  FIntImage.clear();
  if (TVMRIntensityImage* intensity = result->GetIntensity())
    if (!intensity->GetFrame(FIntImage, 0)) FIntImage.clear();
  ProcessIntensityFrame();
  for (const char* g : {"Objective", "Offset", "Resolution"}) Group(g)->setEnabled(true);
  FMainGFX->update();
  return true;
}

// Places both lines through the middle, from 10% to 90% of the image: for 512 x 512 pixels the X
// line runs from 51 to 461 at height 256, the Y line likewise at column 256.
void TTovaselCalibWin::DefaultLines() {
  const int32_t w = FScanBitmap.width(), h = FScanBitmap.height();
  FLineStart = {RoundEven(0.1 * w), h / 2};
  FLineEnd = {RoundEven(0.9 * w), h / 2};
  FLineYStart = {w / 2, RoundEven(0.1 * h)};
  FLineYEnd = {w / 2, RoundEven(0.9 * h)};
}

// Derives the resolution from each line: its length in volts divided by the real length entered in
// µm. A line of 2 V with 250 µm entered gives 2 / 0.00025 = 8000 V/m. Both axes are computed even
// while the Y rows are hidden, so they are current when shown.
void TTovaselCalibWin::UpdateLineData() {
  const TTovaselImageScan scan = Scan();
  const auto update = [&](TPixPos A, TPixPos B, const char* VoltLabel, const char* LengthEdit,
                          const char* ResEdit) {
    const TVoltPair a = ImgPixToVolt(scan, A), b = ImgPixToVolt(scan, B);
    const auto l = static_cast<float>(std::hypot(double(a.x) - b.x, double(a.y) - b.y));
    Label(VoltLabel)->setText(Fixed(l, 3));
    // A real length of 0 (or one not entered yet) gives no resolution: the last one stays.
    const double real = EditValue(LengthEdit);
    const double r = real > 0 ? l / (real * 1e-6) : 0;
    if (IsStorableResolution(r)) SetEditValue(ResEdit, r, 1);
  };
  update(FLineStart, FLineEnd, "LineLengthVolt", "LineLenEdit", "PixResEdit");
  update(FLineYStart, FLineYEnd, "LineLengthVoltY", "LineLenEditY", "PixResEditY");
}

// The field shows the cross's voltage plus the file's offset times the objective's factor.
// OffsetEdited subtracts the same term, so the two must be changed together: with a file offset of
// 0.1 V and factor 1, a cross at 0.05 V shows 0.15 V, and typing 0.15 puts it back at 0.05 V.
void TTovaselCalibWin::UpdatePointData() {
  const TVoltPair v = ImgPixToVolt(Scan(), FDrawPoint);
  SetEditValue("XOffsetEdit", v.x + FXCalibOffset * FXFactor, 4);
  SetEditValue("YOffsetEdit", v.y + FYCalibOffset * FYFactor, 4);
}

// Moves the cross to the typed offsets. The fields are not written back, so the typed values stay
// even though the cross snaps to a whole pixel.
void TTovaselCalibWin::OffsetEdited() {
  const float x = static_cast<float>(EditValue("XOffsetEdit") - FXCalibOffset * FXFactor);
  const float y = static_cast<float>(EditValue("YOffsetEdit") - FYCalibOffset * FYFactor);
  FDrawPoint = VoltToImgPix(Scan(), {x, y});
  FMainGFX->update();
}

// S1 is taken to run from top left to bottom right and S2 from top right to bottom left, so their
// first and last values are the corners. Both must be non-empty, of equal length, and Max not 0.
// With a maximum of 500 the texts are "500 -> 300 (60%)" and, for a corner of 350, "350 (70%)".
void TTovaselCalibWin::CornerLabels(const TDiagonalProfiles& P) {
  const double m = P.Max;
  Label("MaxCntsLabel")->setText(QString("%1 -> %2 (60%)").arg(RoundEven(m)).arg(RoundEven(0.6 * m)));
  const auto text = [m](double s) {
    return QString("%1 (%2%)").arg(RoundEven(s)).arg(RoundEven(s / m * 100));
  };
  const size_t n = P.S1.size();
  Label("TLLabel")->setText(text(P.S1[0]));
  Label("TRLabel")->setText(text(P.S2[0]));
  Label("BRLabel")->setText(text(P.S1[n - 1]));
  Label("BLLabel")->setText(text(P.S2[n - 1]));
}

// If no profiles can be made from the frame, the corner labels keep their text.
void TTovaselCalibWin::ProcessIntensityFrame() {
  TDiagonalProfiles p;
  if (DiagonalProfiles(FIntImage, p)) CornerLabels(p);
}

// Proposes voltage limits from the fall in counts along the diagonals and only fills in the two
// fields; Button1Click stores them.
void TTovaselCalibWin::GetLimitsBuddyButtonClick() {
  const size_t n = FIntImage.size();
  bool square = true;
  // The frame is a list of columns, so each must hold as many values as there are columns.
  for (const auto& column : FIntImage) square = square && column.size() == n;
  if (!square) {
    ShowInfo("This only works with square images at the moment");
    return;
  }
  TDiagonalProfiles p;
  if (!DiagonalProfiles(FIntImage, p)) return;
  const TVoltageLimits limits = VoltageLimits(p, FScanRes, FScanOffsetX, FXCalib);
  const double m = limits.MaxCounts;
  Label("MaxCntsLabel")->setText(QString("%1 -> %2 (60%)").arg(RoundEven(m)).arg(RoundEven(0.6 * m)));
  const char* names[4] = {"TLLabel", "TRLabel", "BRLabel", "BLLabel"};
  for (int c = 0; c < 4; ++c) {
    const TCornerLimit& corner = limits.Corners[c];
    Label(names[c])->setText(Fixed(corner.DistanceUm, 2) + QString::fromUtf8(" µm -> ") +
                             Fixed(corner.Voltage, 2) + " V " + QString::number(RoundEven(corner.Value)) +
                             " (" + QString::number(RoundEven(corner.Value / m * 100)) + "%)");
  }
  // One limit serves both axes; it is worked out with the X calibration and X offset of the file.
  SetEditValue("XMaxEdit", limits.MaxVoltage, 2);
  SetEditValue("YMaxEdit", limits.MaxVoltage, 2);
  const int k = limits.LimitStep, size = static_cast<int>(n);
  // The rectangle lies k steps in from each edge: size 512 and k = 40 give corners 40,40 and
  // 472,472. QRect's two-point constructor returns exactly these from left() and right(), which
  // the paint uses.
  FLimitRect = QRect(QPoint(k, k), QPoint(size - k, size - k));
  FMainGFX->update();
}

// False when nothing is selected; Name is then left as it was.
bool TTovaselCalibWin::SelectedName(std::string& Name) const {
  if (FObjList->currentIndex() < 0) return false;
  Name = FObjList->currentText().toStdString();
  return true;
}

// Finds the calibration set of Name, or of the list's choice when Name is empty. Never returns
// null: if there is no stored set and none is made, the result is the shared FEmptyScan. Pass
// Create only when about to store, since it adds a set to the instrument's settings.
TScanCalib* TTovaselCalibWin::GetObjSetting(bool Create, const std::string& Name) {
  std::string name = Name;
  if (name.empty()) name = FObjList->currentText().toStdString();
  TScannerCalibSetting* sets = ScannerCalibSetting();
  if (sets != nullptr)
    if (TScanCalib* found = sets->GetCalibByName(name)) return found;
  if (!Create || name.empty() || FObjList->currentIndex() < 0 || sets == nullptr) return FEmptyScan.get();
  auto created = std::make_unique<TScanCalib>();
  created->ObjectiveName = name;
  // The list holds pointers to the sets, so a set returned earlier stays where it is when another
  // is added.
  return sets->ScanCalibs.emplace_back(std::move(created)).get();
}

// Shows the stored values of the selected objective and takes over its factors, which changes how
// Scan() converts between pixels and volts. The resolution and offset fields are left alone, so
// measured values survive a change of objective; the maximum voltage fields are overwritten.
void TTovaselCalibWin::LoadSettings() {
  const TScanCalib* set = GetObjSetting(false, {});
  Label("CurrentResLabel")->setText(Fixed(set->Calib.X, 1) + " V/m");
  Label("CurrentResLabelY")->setText(Fixed(set->Calib.Y, 1) + " V/m");
  Label("CurrXOffLabel")->setText(Fixed(set->Offset.X, 4) + " V");
  Label("CurrYOffLabel")->setText(Fixed(set->Offset.Y, 4) + " V");
  Label("CurrZOffset")->setText(Fixed(set->Offset.Z, 4) + " V");
  Label("CurrZRes")->setText(Fixed(set->Calib.Z, 1) + " V/m");
  SetEditValue("XMaxEdit", set->MaxVoltage.X, 2);
  SetEditValue("YMaxEdit", set->MaxVoltage.Y, 2);
  FXFactor = set->XFactor;
  FYFactor = set->YFactor;
}

// Keeps FObjectives and the list in the same order, because CalcAllResClick uses the list's row as
// an index into FObjectives.
void TTovaselCalibWin::UpdateObjectives() {
  FObjList->clear();
  FObjectives.clear();
  int32_t current = -1;
  if (OnReadObjectives && OnReadObjectives(FObjectives, current)) {
    for (const TObjectiveItem& item : FObjectives)
      FObjList->addItem(QString::fromStdString(item.Name), item.Magnification);
    // Qt selects the first item added to an empty combo box by itself, so an unknown or
    // out-of-range position needs this explicit -1.
    FObjList->setCurrentIndex(current >= 0 && current < FObjList->count() ? current : -1);
  } else {
    // A reader that failed may have added items before giving up.
    FObjectives.clear();
  }
  const TScanCalib* set = GetObjSetting(false, {});
  SetEditValue("PixResEdit", set->Calib.X, 1);
  SetEditValue("PixResEditY", set->Calib.Y, 1);
  Label("CurrentResLabel")->setText(Fixed(set->Calib.X, 1) + " V/m");
  Label("CurrentResLabelY")->setText(Fixed(set->Calib.Y, 1) + " V/m");
}

// The store handlers call this last, once the changed sets are complete.
void TTovaselCalibWin::ReLoadActive() {
  SetCalibration();
}

// Changes captions, the Y rows and the drawing of the Y line; no value is recomputed. The store
// handlers read the check box themselves.
void TTovaselCalibWin::ChooseUseYResClick() {
  const bool y = FChooseUseYRes->isChecked();
  Label("XLengthLabel")->setText(y ? "X Length:" : "Length:");
  Label("XRealLengthLabel")->setText(y ? "X Real Length:" : " Real Length:");
  Label("XResLabel")->setText(y ? "X Resolution:" : " Resolution:");
  FYResPanel->setVisible(y);
  FMainGFX->update();
}

// The entered real lengths stay, so the resolutions are worked out again for the default lines.
void TTovaselCalibWin::ResetLineClick() {
  DefaultLines();
  UpdateLineData();
  FMainGFX->update();
}

namespace {

// The name a single-objective question names: the stored set's, else the list's choice.
std::string QuestionName(TTovaselCalibWin& W, TScanCalib* Empty) {
  // Asks without creating. Comparing the pointer with the empty set tells whether a stored one was
  // found.
  const TScanCalib* set = W.GetObjSetting(false, {});
  if (set != Empty) return set->ObjectiveName;
  return W.ObjList()->currentIndex() >= 0 ? W.ObjList()->currentText().toStdString() : Empty->ObjectiveName;
}

}  // namespace

void TTovaselCalibWin::SetResObjClick() {
  // A missing set is made only once the user agreed.
  if (!Confirm("Set new resolution for objective " + Quoted(QuestionName(*this, FEmptyScan.get())) + "?"))
    return;
  const double rx = EditValue("PixResEdit");
  // Without a separate Y resolution the X value is stored for both axes.
  const double ry = FChooseUseYRes->isChecked() ? EditValue("PixResEditY") : rx;
  // Tested before GetObjSetting may add a set, so a refused value leaves nothing behind.
  if (!IsStorableResolution(rx) || !IsStorableResolution(ry)) {
    ShowError("The resolution is not a positive number: it was not stored.");
    return;
  }
  TScanCalib* set = GetObjSetting(true, {});
  set->Calib.X = rx;
  set->Calib.Y = ry;
  set->Recalc();
  LoadSettings();
  ReLoadActive();
}

// Starts from the resolution entered for the selected objective and stores a scaled one for each
// objective in the list. Does nothing, not even ask, when the list is empty.
void TTovaselCalibWin::CalcAllResClick() {
  if (FObjectives.empty()) return;
  if (!Confirm(std::string("Set new resolution for all objectives") + kAllWarning)) return;
  const double rx = EditValue("PixResEdit");
  const double ry = FChooseUseYRes->isChecked() ? EditValue("PixResEditY") : rx;
  std::string error;
  // All values are computed before the first is stored, so an error changes no set. The result is
  // parallel to FObjectives, as the loop below uses one index for both.
  const std::vector<TScaledResolution> scaled =
      ScaleResolutionToObjectives(FObjectives, FObjList->currentIndex(), rx, ry, error);
  if (scaled.empty()) {
    ShowError(error);
    return;
  }
  for (size_t i = 0; i < FObjectives.size(); ++i) {
    TScanCalib* set = GetObjSetting(true, FObjectives[i].Name);
    set->Calib.X = scaled[i].X;
    set->Calib.Y = scaled[i].Y;
    set->Recalc();
  }
  LoadSettings();
  ReLoadActive();
}

// Unlike a resolution, an offset may be zero or negative, so no check for a positive value
// applies.
void TTovaselCalibWin::SetObjOffClick() {
  if (!Confirm("Set new offset for objective " + Quoted(QuestionName(*this, FEmptyScan.get())) + "?")) return;
  TScanCalib* set = GetObjSetting(true, {});
  set->Offset.X = EditValue("XOffsetEdit");
  set->Offset.Y = EditValue("YOffsetEdit");
  LoadSettings();
  ReLoadActive();
}

void TTovaselCalibWin::SetAllOffClick() {
  if (!Confirm(std::string("Set new offset for all objectives") + kAllWarning)) return;
  // Read once before the loop, so each objective gets the same pair.
  const double x = EditValue("XOffsetEdit"), y = EditValue("YOffsetEdit");
  for (const TObjectiveItem& item : FObjectives) {
    TScanCalib* set = GetObjSetting(true, item.Name);
    set->Offset.X = x;
    set->Offset.Y = y;
  }
  LoadSettings();
  ReLoadActive();
}

void TTovaselCalibWin::SetAllZClick() {
  if (!Confirm(std::string("Set new Z resolution/offset for all objectives") + kAllWarning)) return;
  const double z = EditValue("ZResEdit");
  // The check is skipped for an empty list because the loop then stores nothing.
  if (!FObjectives.empty() && !IsStorableResolution(z)) {
    ShowError("The Z resolution is not a positive number: it was not stored.");
    return;
  }
  for (const TObjectiveItem& item : FObjectives) {
    TScanCalib* set = GetObjSetting(true, item.Name);
    set->Offset.Z = EditValue("ZOffsetEdit");
    set->Calib.Z = z;
    set->Recalc();
  }
  LoadSettings();
  ReLoadActive();
}

// Stores the maximum voltages as they stand in the fields, whether typed, loaded with the
// objective or proposed by GetLimitsBuddyButtonClick.
void TTovaselCalibWin::Button1Click() {
  if (!Confirm("Set new max voltages for objective " + Quoted(QuestionName(*this, FEmptyScan.get())) + "?"))
    return;
  TScanCalib* set = GetObjSetting(true, {});
  set->MaxVoltage.X = EditValue("XMaxEdit");
  set->MaxVoltage.Y = EditValue("YMaxEdit");
  set->Recalc();
  LoadSettings();
  ReLoadActive();
}

// Draws the image as large as fits with its proportions, from the top left corner, and the markers
// over it. It also sets FImgRect and FGrabLen, which the mouse handlers use to convert and to hit.
void TTovaselCalibWin::MainGFXPaint(QPainter& Canvas) {
  const QRect client = FMainGFX->rect();
  if (FScanBitmap.isNull() || FScanBitmap.width() == 0) {
    FImgRect = client;
    QFont font = Canvas.font();
    font.setPointSize(30);
    Canvas.setFont(font);
    Canvas.setPen(FMainGFX->palette().color(QPalette::Disabled, QPalette::WindowText));
    Canvas.drawText(client, Qt::AlignCenter, "Drop FLIM Result here.");
    return;
  }
  const double aspect = double(FScanBitmap.height()) / FScanBitmap.width();
  int w = client.width(), h = client.height();
  // Limited by the height if the full width would make the image too tall: a square bitmap in an
  // 800 x 600 area is drawn 600 x 600, one of 512 x 256 is drawn 800 x 400.
  if (w * aspect > h)
    w = RoundEven(h / aspect);
  else
    h = RoundEven(w * aspect);
  FImgRect = QRect(0, 0, w, h);
  // 5% of the drawn width but at least 5 screen pixels: 30 for a width of 600, 5 for a width of
  // 80. It is both the reach of the mouse and half the length of the end marks.
  FGrabLen = RoundEven(std::max(5.0, 0.05 * w));
  Canvas.drawImage(FImgRect, FScanBitmap);
  const auto screen = [this](TPixPos P) {
    const TPixPos s = ImgPxToScreen(P);
    return QPoint(s.x, s.y);
  };
  const int g = FGrabLen;
  if (!FLimitRect.isEmpty()) {
    Canvas.setPen(QPen(Qt::blue, 2));
    Canvas.setBrush(Qt::NoBrush);
    const QPoint a = screen({FLimitRect.left(), FLimitRect.top()});
    const QPoint b = screen({FLimitRect.right(), FLimitRect.bottom()});
    Canvas.drawRect(QRect(a, b));
  }
  if (!(FLineStart == FLineEnd)) {
    Canvas.setPen(QPen(Qt::red, 2));
    const QPoint a = screen(FLineStart), b = screen(FLineEnd);
    Canvas.drawLine(a, b);
    Canvas.drawLine(a - QPoint(0, g), a + QPoint(0, g));
    Canvas.drawLine(b - QPoint(0, g), b + QPoint(0, g));
  }
  if (FChooseUseYRes->isChecked() && !(FLineYStart == FLineYEnd)) {
    Canvas.setPen(QPen(Qt::yellow, 2));
    const QPoint a = screen(FLineYStart), b = screen(FLineYEnd);
    Canvas.drawLine(a, b);
    Canvas.drawLine(a - QPoint(g, 0), a + QPoint(g, 0));
    Canvas.drawLine(b - QPoint(g, 0), b + QPoint(g, 0));
  }
  Canvas.setPen(QPen(Qt::red, 2));
  const QPoint p = screen(FDrawPoint);
  Canvas.drawLine(p - QPoint(g, 0), p + QPoint(g, 0));
  Canvas.drawLine(p - QPoint(0, g), p + QPoint(0, g));
}

// Starts a drag if the click is near a line end or the cross. The tests run in a fixed order and
// the first match wins, so where markers overlap a line end is taken before the cross.
void TTovaselCalibWin::MainGFXMouseDown(QPoint S) {
  if (FScanBitmap.isNull()) return;
  const TPixPos clicked = ScreenToImgPx(S);
  if (clicked.x < 0 || clicked.y < 0) return;
  // Compared in screen pixels, so the reach doesn't depend on how strongly the bitmap is scaled.
  const auto near = [&](TPixPos Feature) {
    const TPixPos f = ImgPxToScreen(Feature);
    return std::abs(S.x() - f.x) < FGrabLen && std::abs(S.y() - f.y) < FGrabLen;
  };
  if (near(FLineStart)) {
    FMouseMode = mmLine;
    // Grabbing the start swaps the ends, so the end being dragged is FLineEnd in either case and
    // MainGFXMouseMove needs to move only that one.
    FLineStart = FLineEnd;
    FLineEnd = clicked;
  } else if (near(FLineEnd)) {
    FMouseMode = mmLine;
    FLineEnd = clicked;
    UpdateLineData();
  } else if (FChooseUseYRes->isChecked() && near(FLineYStart)) {
    FMouseMode = mmLineY;
    FLineYStart = FLineYEnd;
    FLineYEnd = clicked;
  } else if (FChooseUseYRes->isChecked() && near(FLineYEnd)) {
    FMouseMode = mmLineY;
    FLineYEnd = clicked;
    UpdateLineData();
  } else if (near(FDrawPoint)) {
    FMouseMode = mmPoint;
    FDrawPoint = clicked;
    UpdatePointData();
  }
  FMainGFX->update();
}

// Shows the position under the mouse and, during a drag, moves the grabbed marker. Outside the
// image it returns early, so a dragged marker stays at its last place inside.
void TTovaselCalibWin::MainGFXMouseMove(QPoint S) {
  if (FImgRect.isEmpty() || FScanBitmap.isNull()) return;
  const TPixPos p = ScreenToImgPx(S);
  if (p.x < 0 || p.y < 0) return;
  const TVoltPair v = ImgPixToVolt(Scan(), p);
  const double rx = EditValue("PixResEdit");
  QString text;
  // Without a positive resolution only volts can be shown.
  if (rx > 0) {
    const double ryEdit = EditValue("PixResEditY");
    const double ry = FChooseUseYRes->isChecked() && ryEdit > 0 ? ryEdit : rx;
    // Volts plus the offset field, divided by V/m and turned into µm: 0.5 V with an offset of 0.1
    // V at 10000 V/m is 60 µm.
    const double xUm = (v.x + EditValue("XOffsetEdit")) / rx * 1e6;
    const double yUm = (v.y + EditValue("YOffsetEdit")) / ry * 1e6;
    text = "X: " + Fixed(v.x, 2) + "V ; " + Fixed(xUm, 2) + QString::fromUtf8("µm      Y: ") + Fixed(v.y, 2) +
           "V ; " + Fixed(yUm, 2) + QString::fromUtf8("µm");
  } else {
    text = "X: " + Fixed(v.x, 2) + "V" + " Y: " + Fixed(v.y, 2) + "V";
  }
  FStatusBar->showMessage(text);
  const auto pixLength = [](TPixPos A, TPixPos B) {
    return std::hypot(double(A.x - B.x), double(A.y - B.y));
  };
  // The length in pixels times the file's pixel size: 400 pixels at 0.25 give 100 µm.
  Label("CurLengthLabel")
      ->setText(Fixed(pixLength(FLineStart, FLineEnd) * FScanRes, 1) + QString::fromUtf8("µm"));
  Label("CurLengthLabelY")
      ->setText(Fixed(pixLength(FLineYStart, FLineYEnd) * FScanRes, 1) + QString::fromUtf8("µm"));
  switch (FMouseMode) {
    case mmLine:
      FLineEnd = p;
      UpdateLineData();
      break;
    case mmLineY:
      FLineYEnd = p;
      UpdateLineData();
      break;
    case mmPoint:
      FDrawPoint = p;
      UpdatePointData();
      break;
    case mmNone:
      // No marker moved, so the repaint is skipped.
      return;
  }
  FMainGFX->update();
}

// Ends a drag, recomputes the fields from the final place and clears the mode so that later moves
// only show the position.
void TTovaselCalibWin::MainGFXMouseUp() {
  const auto shorter = [](TPixPos A, TPixPos B) {
    return std::hypot(double(A.x - B.x), double(A.y - B.y)) < 5;
  };
  switch (FMouseMode) {
    case mmLine:
      // A line under 5 pixels is stretched to 5 along its own axis, because one of zero length is
      // not painted and yields no resolution. From 100,80 to 102,80 it becomes 100,80 to 105,80.
      if (shorter(FLineStart, FLineEnd)) FLineEnd = {FLineStart.x + 5, FLineStart.y};
      UpdateLineData();
      break;
    case mmLineY:
      if (shorter(FLineYStart, FLineYEnd)) FLineYEnd = {FLineYStart.x, FLineYStart.y + 5};
      UpdateLineData();
      break;
    case mmPoint:
      UpdatePointData();
      break;
    case mmNone:
      break;
  }
  FMouseMode = mmNone;
  FMainGFX->update();
}

}  // namespace vsk
