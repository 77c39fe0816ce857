/*
 * Builds the simplified block diagram, fills it from the instrument's devices and keeps it in step
 * with them. BuildDesign creates the fixed widgets, Init adds the detection groups and registers
 * for device messages, and DeviceInit fills whatever depends on the devices present. Lamp, DIC and
 * objective controls write to a device field and are released again when MsgArrived reports the
 * new value. SetObservationMethod(omUnset) derives the displayed method from the devices. The
 * frame holds a plain pointer to the instrument, so DetachInstrument has to run before that object
 * goes away.
 */
#include "ui/optical/gui/BlockDiagramFrame.h"

#include <algorithm>
#include <cstring>

#include "devices/CameraInterface.h"
#include "devices/CameraSettings.h"
#include "foundation/HelpFeed.h"
#include "foundation/Logging.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "instrument/automation/AutomationUI.h"
#include "instrument/automation/Transactions.h"
#include "instrument/devices/InstrumentClasses.h"
#include "instrument/gui/DeviceClassWindows.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/DeviceMessages.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/RememberedSettings.h"
#include "instrument/system/DVAI.h"
#include "platform/Cp1252.h"
#include "ui/optical/BDStageRange.h"

namespace vsk {

namespace {

constexpr TColor kBlue = 0xFF0000;  // 0x00BBGGRR
constexpr TColor kRed = 0x0000FF;
constexpr TColor kWhite = 0xFFFFFF;
// Thickness of the path bars in pixels: BuildDesign passes it as the height of a horizontal bar
// and as the width of a vertical one.
constexpr int kBar = 6;

QWidget* MakePanel(QWidget* Parent, const QString& Name, QRect Geometry) {
  auto* w = new QWidget(Parent);
  w->setObjectName(Name);
  w->setGeometry(Geometry);
  return w;
}
QLabel* Label(QWidget* Parent, const QString& Name, const QString& Text, QRect Geometry) {
  auto* l = new QLabel(Text, Parent);
  l->setObjectName(Name);
  l->setGeometry(Geometry);
  return l;
}
QPushButton* Button(QWidget* Parent, const QString& Name, const QString& Text, QRect Geometry) {
  auto* b = new QPushButton(Text, Parent);
  b->setObjectName(Name);
  b->setGeometry(Geometry);
  return b;
}
// A checkable button has already toggled itself when its clicked handler runs. Handlers that leave
// the state to the devices therefore toggle it back first.
QToolButton* SpeedButton(QWidget* Parent, const QString& Name, const QString& Text, QRect Geometry) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(Name);
  b->setText(Text);
  b->setCheckable(true);
  b->setGeometry(Geometry);
  return b;
}
QComboBox* Combo(QWidget* Parent, const QString& Name, QRect Geometry) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  c->setGeometry(Geometry);
  return c;
}
void SetPanelColor(QWidget* W) {
  // A plain child widget does not paint its palette's window colour unless auto-fill is on.
  W->setAutoFillBackground(true);
  QPalette pal = W->palette();
  pal.setColor(QPalette::Window, ToQColor(BDPanelColor()));
  W->setPalette(pal);
}

int32_t IntOf(TField* F) {
  // A missing field reads as 0, and a fraction is cut off toward zero.
  return F != nullptr ? static_cast<int32_t>(FieldNumber(F)) : 0;
}
int32_t MsgInt(const TDVDCMessage& M) {
  int32_t v = 0;
  // The value arrives as raw bytes, so it is copied rather than read through a cast pointer, which
  // would depend on alignment. A null value or one shorter than four bytes reads as 0.
  if (M.Value != nullptr && M.VSize >= 4) std::memcpy(&v, M.Value, 4);
  return v;
}
bool IsFor(const TDVDCMessage& M, TAutomationDevice* Device, TField* Field) {
  // Message names come in Cp1252 and have to be converted before the comparison: a micro sign is
  // the single byte B5 there, but the two bytes C2 B5 in UTF-8. Device and field must both match.
  // A null device or field never matches, so absent devices can be passed in.
  return Device != nullptr && Field != nullptr && Cp1252ToUtf8(M.Device) == Device->GetDBDeviceName() &&
         Cp1252ToUtf8(M.Field) == Field->FieldName();
}
template <class TDev>
TPosition* PositionOf(TDev* D) {
  // Passes null on, so that an absent device can go straight into IsFor.
  return D != nullptr ? D->GetPosition() : nullptr;
}

// The magnification and numerical aperture of an objective named in the filter catalogue.
bool ObjectiveOptics(const std::string& Name, int32_t& Mag, float& NA) {
  TFilterList* list = FilterList();
  TBaseFilter* filter = list != nullptr ? list->GetFilterByName(Name, ftObjective) : nullptr;
  // Mag and NA are written on success alone; without a catalogue, an entry of that name or
  // objective parameters, the caller's values stay as they were.
  if (filter == nullptr) return false;
  for (const auto& param : filter->Params)
    if (auto* optics = dynamic_cast<TObjectiveParam*>(param.get())) {
      Mag = RoundEven(optics->Magnification);
      NA = optics->NA;
      return true;
    }
  return false;
}

}  // namespace

void TObsMethodControlList::SetControlState(TObsMethod Method) const {
  // Everything listed is hidden first and the matches are shown afterwards, so the result does not
  // depend on what was visible before. With omTransConfocal, for instance, a listed Pnl_DIC
  // appears and Btn_Camera disappears. omUnset leaves all listed controls hidden, and controls
  // that are not in the list are not touched.
  for (const TObsMethodControl& item : FItems) item.Control->hide();
  if (Method == omUnset) return;
  for (const TObsMethodControl& item : FItems)
    if (std::find(item.ObsMethods.begin(), item.ObsMethods.end(), Method) != item.ObsMethods.end())
      item.Control->show();
}

TMainBDFrame::TMainBDFrame(QWidget* AOwner, TDVAI* DVAI) : QFrame(AOwner), FDVAI(DVAI) {
  setObjectName(QStringLiteral("MainBDFrame"));
  // The diagram paints its own ground in the style's panel colour, so that its captions (in the
  // style's text colour) read on it wherever the frame is shown.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ToQColor(StyleColors().Panel));
  pal.setColor(QPalette::WindowText, ToQColor(StyleColors().WindowText));
  setPalette(pal);
  BuildDesign();
  // Without an instrument the frame remains the bare design; the "Menu" button's handler allows
  // for the missing FBDMenu.
  if (FDVAI == nullptr) return;
  // The menu has to exist before Init, which hands it the instrument.
  FBDMenu = new TBDMenu(this);
  Shp_MicFrame->SetFill(BDPanelColor());
  if (!Init()) ShowMessage(kBDInitFailed);
}

TMainBDFrame::~TMainBDFrame() {
  // The instrument's pointer is cleared only while it still names this frame, so that a diagram
  // which has taken its place stays registered. After an earlier DetachInstrument FDVAI is null
  // and the step is skipped.
  if (FDVAI != nullptr && FDVAI->MainBlockDiagram() == this) FDVAI->SetMainBlockDiagram(nullptr);
  DetachInstrument();
}

void TMainBDFrame::DetachInstrument() {
  // The same method, object and null argument are given as at registration in Init. FRegistered
  // makes a second call harmless, as the destructor detaches once more.
  if (FRegistered) RemoveDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMainBDFrame::MsgArrived>(this), nullptr);
  FRegistered = false;
  // The wavelength callbacks installed by DeviceInit reach the laser editor through this target.
  // It is nulled before the editor is freed, so a late callback finds null and returns.
  if (FWLHandlerTarget) *FWLHandlerTarget = nullptr;
  FLaserEditSelect.reset();
  FDVAI = nullptr;
  FIsReady = false;
  // The menu outlives the detachment, and without its instrument it ignores any choice.
  if (FBDMenu != nullptr) FBDMenu->SetDVAI(nullptr);
}

void InstallMainBDFrame() {
  // The new frame is placed at the parent's top-left corner and shown at once. It belongs to the
  // parent in Qt's way, while the caller gets it as the base class.
  SetMainBlockDiagramFactory([](TDVAI& DVAI, QWidget* Parent) -> TMainBlockDiagram* {
    auto* frame = new TMainBDFrame(Parent, &DVAI);
    frame->move(0, 0);
    frame->show();
    return frame;
  });
}

void RemoveMainBDFrame() {
  SetMainBlockDiagramFactory(nullptr);
}

TSystem* TMainBDFrame::GetSystem() const {
  // Null before an instrument is given and after DetachInstrument. The getters below pass null
  // along at every step, so a caller tests the final result and not each link.
  return FDVAI != nullptr ? &FDVAI->System() : nullptr;
}
TMicBody* TMainBDFrame::MicBody() const {
  TSystem* sys = GetSystem();
  return sys != nullptr ? sys->GetMicBody() : nullptr;
}
TConfocalUnit* TMainBDFrame::ConfocalUnit() const {
  TSystem* sys = GetSystem();
  TMOU* mou = sys != nullptr ? sys->GetMOU() : nullptr;
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}
TDetectionUnit* TMainBDFrame::DetectionUnit() const {
  TSystem* sys = GetSystem();
  TMOU* mou = sys != nullptr ? sys->GetMOU() : nullptr;
  return mou != nullptr ? mou->GetDetectionUnit() : nullptr;
}
TPinhole* TMainBDFrame::Pinhole() const {
  TConfocalUnit* confocal = ConfocalUnit();
  return confocal != nullptr ? confocal->GetPinhole() : nullptr;
}
TSampleStage* TMainBDFrame::SampleStage() const {
  TMicBody* body = MicBody();
  return body != nullptr ? body->GetSampleStage() : nullptr;
}

void TMainBDFrame::ShowMessage(const std::string& Text) {
  ShowAutomationMessage(Text);
}

// Creates the fixed widgets at design coordinates without touching a device, so it also works
// without an instrument. Bars are placed to meet the middle of the parts they join:
// Pnl_MajorDichroic starts at 470 and is 40 wide, so its centre is 490, and the 6-pixel bar
// OpPath_Ex1 starts at 487. A part that is moved here needs its bars moved with it.
void TMainBDFrame::BuildDesign() {
  resize(1130, 640);
  Btn_Menu = Button(this, QStringLiteral("Btn_Menu"), QStringLiteral("Menu"), {10, 2, 70, 24});
  Pnl_Lasers = MakePanel(this, QStringLiteral("Pnl_Lasers"), {10, 30, 340, 200});
  Pnl_Chromophores = MakePanel(this, QStringLiteral("Pnl_Chromophores"), {355, 30, 110, 200});
  Label1 = Label(Pnl_Chromophores, QStringLiteral("Label1"), QStringLiteral("Fluorophore"), {10, 0, 100, 16});
  OpPath_Ex0 = new TBDBar(this, QStringLiteral("OpPath_Ex0"), {175, 127, 315, kBar});
  OpPath_Ex1 = new TBDBar(this, QStringLiteral("OpPath_Ex1"), {487, 127, kBar, 133});
  OpPath_Ex2 = new TBDBar(this, QStringLiteral("OpPath_Ex2"), {487, 260, kBar, 100});
  OpPath_Em = new TBDBar(this, QStringLiteral("OpPath_Em"), {490, 254, 330, kBar});
  Pnl_MajorDichroic = MakePanel(this, QStringLiteral("Pnl_MajorDichroic"), {470, 240, 40, 40});
  Img_MajorDichroic =
      new TBDPicture(Pnl_MajorDichroic, QStringLiteral("Img_MajorDichroic"), {0, 0, 40, 40}, bpDichroic);
  Pnl_MajorDichroicControl =
      new TBDValuePanel(this, QStringLiteral("Pnl_MajorDichroicControl"), {316, 264, 150, 22});
  Shp_Scanner = new TBDShape(this, QStringLiteral("Shp_Scanner"), {500, 150, 150, 64}, true);
  Lbl_Scanner = Label(this, QStringLiteral("Lbl_Scanner"), QStringLiteral("Scanner"), {508, 154, 100, 16});
  CB_Scanner = Combo(this, QStringLiteral("CB_Scanner"), {508, 176, 134, 26});
  Img_Pinhole = new TBDPicture(this, QStringLiteral("Img_Pinhole"), {548, 242, 12, 30}, bpPinhole);
  Pnl_PinholeSize_mu = new TBDValuePanel(this, QStringLiteral("Pnl_PinholeSize_mu"), {660, 150, 100, 22});
  Pnl_PinholeSize_au = new TBDValuePanel(this, QStringLiteral("Pnl_PinholeSize_au"), {660, 176, 100, 22});
  Lbl_PolController =
      Label(this, QStringLiteral("Lbl_PolController"), QStringLiteral("Polarization"), {500, 292, 80, 16});
  Pnl_PolController = new TBDValuePanel(this, QStringLiteral("Pnl_PolController"), {580, 288, 66, 22});
  Pnl_EmFilter = new TBDValuePanel(this, QStringLiteral("Pnl_EmFilter"), {580, 246, 84, 22});
  // Exit port, before the beam splitters of the detection groups.
  Pnl_DichroicExPort = MakePanel(this, QStringLiteral("Pnl_DichroicExPort"), {640, 239, 36, 36});
  Img_ExPort = new TBDPicture(Pnl_DichroicExPort, QStringLiteral("Img_ExPort"), {0, 0, 36, 36}, bpDichroic);
  Pnl_BeamsplitterExPort =
      new TBDValuePanel(this, QStringLiteral("Pnl_BeamsplitterExPort"), {662, 310, 76, 22});
  // The bar starts at the middle of the splitter picture, 239 + 18 = 257, and ends at the top of
  // Pnl_ExPort, 257 + 83 = 340.
  OpPath_ExitPort = new TBDBar(this, QStringLiteral("OpPath_ExitPort"), {655, 257, kBar, 83});
  Pnl_ExPort = MakePanel(this, QStringLiteral("Pnl_ExPort"), {600, 340, 120, 56});
  Shape1 = new TBDShape(Pnl_ExPort, QStringLiteral("Shape1"), {0, 0, 120, 56}, true);
  Lbl_ExitPort =
      Label(Pnl_ExPort, QStringLiteral("Lbl_ExitPort"), QStringLiteral("Exit Port"), {8, 4, 100, 16});
  Pnl_ExitPortCollector =
      new TBDValuePanel(Pnl_ExPort, QStringLiteral("Pnl_ExitPortCollector"), {8, 26, 104, 22});
  OpPath_ExitPortLaserWarn =
      new TBDBar(this, QStringLiteral("OpPath_ExitPortLaserWarn"), {655, 396, kBar, 24});
  Img_ExitPortLaserWarn =
      new TBDPicture(this, QStringLiteral("Img_ExitPortLaserWarn"), {644, 420, 28, 26}, bpLaserWarning);
  // Beam splitters towards detection groups 3 and 2.
  Pnl_Dichroic3 = MakePanel(this, QStringLiteral("Pnl_Dichroic3"), {700, 239, 36, 36});
  Img_Dichroic3 = new TBDPicture(Pnl_Dichroic3, QStringLiteral("Img_Dichroic3"), {0, 0, 36, 36}, bpDichroic);
  Pnl_BeamsplitterDetGr3 =
      new TBDValuePanel(this, QStringLiteral("Pnl_BeamsplitterDetGr3"), {690, 212, 60, 22});
  OpPath_BeamSplitter3_0 = new TBDBar(this, QStringLiteral("OpPath_BeamSplitter3_0"), {715, 257, kBar, 344});
  OpPath_BeamSplitter3_1 = new TBDBar(this, QStringLiteral("OpPath_BeamSplitter3_1"), {715, 595, 103, kBar});
  Pnl_Dichroic2 = MakePanel(this, QStringLiteral("Pnl_Dichroic2"), {750, 239, 36, 36});
  Img_Dichroic2 = new TBDPicture(Pnl_Dichroic2, QStringLiteral("Img_Dichroic2"), {0, 0, 36, 36}, bpDichroic);
  Pnl_BeamsplitterDetGr2 =
      new TBDValuePanel(this, QStringLiteral("Pnl_BeamsplitterDetGr2"), {694, 290, 66, 22});
  OpPath_BeamSplitter2_0 = new TBDBar(this, QStringLiteral("OpPath_BeamSplitter2_0"), {765, 257, kBar, 174});
  OpPath_BeamSplitter2_1 = new TBDBar(this, QStringLiteral("OpPath_BeamSplitter2_1"), {765, 425, 53, kBar});

  // The microscope body.
  Shp_MicFrame = new TBDShape(this, QStringLiteral("Shp_MicFrame"), {10, 330, 580, 300}, true);
  Lbl_ObsMethod =
      Label(this, QStringLiteral("Lbl_ObsMethod"), QStringLiteral("Observation Method"), {20, 338, 180, 16});
  Pnl_ObsMethod = MakePanel(this, QStringLiteral("Pnl_ObsMethod"), {20, 356, 180, 118});
  Btn_Confocal =
      SpeedButton(Pnl_ObsMethod, QStringLiteral("Btn_Confocal"), QStringLiteral("Confocal"), {0, 0, 180, 28});
  Btn_Epi = SpeedButton(Pnl_ObsMethod, QStringLiteral("Btn_Epi"), QStringLiteral("Epi-Widefield"),
                        {0, 30, 180, 28});
  Btn_TransDic = SpeedButton(Pnl_ObsMethod, QStringLiteral("Btn_TransDic"), QStringLiteral("Transm. / DIC"),
                             {0, 60, 180, 28});
  Btn_TransDicConf = SpeedButton(Pnl_ObsMethod, QStringLiteral("Btn_TransDicConf"),
                                 QStringLiteral("Transm. / DIC (confocal)"), {0, 90, 180, 28});
  Btn_Confocal->setChecked(true);
  Pnl_Objective = MakePanel(this, QStringLiteral("Pnl_Objective"), {420, 360, 165, 50});
  Img_Objective =
      new TBDPicture(Pnl_Objective, QStringLiteral("Img_Objective"), {50, 0, 40, 20}, bpObjective);
  CB_Objective = Combo(Pnl_Objective, QStringLiteral("CB_Objective"), {0, 22, 165, 26});
  // These entries stand until DeviceInit replaces them with the position names of the objective.
  // They carry no item data, which UpdatePinholeObjective takes as "no real objective".
  CB_Objective->addItems({QStringLiteral("100 x Oil (NA: 1.45)"), QStringLiteral("60 x Water (NA: 1.2)"),
                          QStringLiteral("40 x Air (NA: 0.6) ")});
  Pnl_FilterTurret = MakePanel(this, QStringLiteral("Pnl_FilterTurret"), {210, 360, 180, 40});
  Img_FilterTurret =
      new TBDPicture(Pnl_FilterTurret, QStringLiteral("Img_FilterTurret"), {0, 0, 40, 40}, bpFilterTurret);
  Pnl_FilterTurretControl =
      new TBDValuePanel(Pnl_FilterTurret, QStringLiteral("Pnl_FilterTurretControl"), {45, 9, 130, 22});
  OpPath_MicBody_Ex = new TBDBar(this, QStringLiteral("OpPath_MicBody_Ex"), {487, 410, kBar, 62});
  Pnl_Sideport = MakePanel(this, QStringLiteral("Pnl_Sideport"), {470, 472, 40, 40});
  // Both side-port pictures lie on the same spot; ShowObservationMethod chooses which one is
  // visible.
  Img_SideportConfocal = new TBDPicture(Pnl_Sideport, QStringLiteral("Img_SideportConfocal"), {0, 0, 40, 40},
                                        bpSideportConfocal);
  Img_Sideport = new TBDPicture(Pnl_Sideport, QStringLiteral("Img_Sideport"), {0, 0, 40, 40}, bpSideport);
  OpPath_MicBody_Em = new TBDBar(this, QStringLiteral("OpPath_MicBody_Em"), {250, 489, 220, kBar});
  OpPath_Ocular = new TBDBar(this, QStringLiteral("OpPath_Ocular"), {250, 489, kBar, 36});
  Pnl_Ocular = new QFrame(this);
  Pnl_Ocular->setObjectName(QStringLiteral("Pnl_Ocular"));
  Pnl_Ocular->setGeometry(220, 525, 70, 36);
  Shape3 = new TBDShape(Pnl_Ocular, QStringLiteral("Shape3"), {0, 0, 70, 36}, true);
  Label(Pnl_Ocular, QStringLiteral("Lbl_Ocular"), QStringLiteral("Ocular"), {12, 10, 56, 16});
  OpPath_SideportCamera = new TBDBar(this, QStringLiteral("OpPath_SideportCamera"), {340, 489, kBar, 36});
  Btn_Camera = Button(this, QStringLiteral("Btn_Camera"), QStringLiteral("Camera"), {305, 525, 76, 28});
  Pnl_EpiLamp = MakePanel(this, QStringLiteral("Pnl_EpiLamp"), {210, 404, 180, 30});
  Btn_EpiLamp =
      SpeedButton(Pnl_EpiLamp, QStringLiteral("Btn_EpiLamp"), QStringLiteral("Epi-Lamp"), {0, 0, 130, 28});
  Btn_EpiLampSettings =
      Button(Pnl_EpiLamp, QStringLiteral("Btn_EpiLampSettings"), QStringLiteral("..."), {135, 0, 40, 28});
  OpPath_EpiIllumination = new TBDBar(this, QStringLiteral("OpPath_EpiIllumination"), {390, 416, 97, kBar});
  Pnl_TransLamp = MakePanel(this, QStringLiteral("Pnl_TransLamp"), {210, 438, 180, 30});
  Btn_TransLamp = SpeedButton(Pnl_TransLamp, QStringLiteral("Btn_TransLamp"), QStringLiteral("Trans-Lamp"),
                              {0, 0, 130, 28});
  Btn_TransLampSettings =
      Button(Pnl_TransLamp, QStringLiteral("Btn_TransLampSettings"), QStringLiteral("..."), {135, 0, 40, 28});
  OpPath_TransIllumination =
      new TBDBar(this, QStringLiteral("OpPath_TransIllumination"), {390, 450, 97, kBar});
  Pnl_DIC = MakePanel(this, QStringLiteral("Pnl_DIC"), {20, 480, 180, 30});
  CB_DIC = new QCheckBox(QStringLiteral("DIC"), Pnl_DIC);
  CB_DIC->setObjectName(QStringLiteral("CB_DIC"));
  CB_DIC->setGeometry(0, 4, 120, 22);
  Btn_DICSettings =
      Button(Pnl_DIC, QStringLiteral("Btn_DICSettings"), QStringLiteral("..."), {135, 0, 40, 28});
  Pnl_Autofocus = MakePanel(this, QStringLiteral("Pnl_Autofocus"), {20, 515, 180, 40});
  Shape2 = new TBDShape(Pnl_Autofocus, QStringLiteral("Shape2"), {0, 0, 180, 40}, true);
  Label4 = Label(Pnl_Autofocus, QStringLiteral("Label4"), QStringLiteral("Autofocus"), {6, 12, 80, 16});
  Pnl_AutofocusControl =
      new TBDValuePanel(Pnl_Autofocus, QStringLiteral("Pnl_AutofocusControl"), {88, 9, 86, 22});
  Btn_SampleStage =
      Button(this, QStringLiteral("Btn_SampleStage"), QStringLiteral("Sample Stage"), {20, 562, 120, 28});
  Pnl_StageRange = MakePanel(this, QStringLiteral("Pnl_StageRange"), {150, 562, 150, 28});
  CB_StageRange = Combo(Pnl_StageRange, QStringLiteral("CB_StageRange"), {0, 0, 150, 28});
  // The item order is part of the logic: CB_StageRangeChange and SelectStageRange work with the
  // index and not with the text.
  for (const char* item : kStageRangeItems) CB_StageRange->addItem(QString::fromUtf8(item));
  CB_StageRange->setCurrentIndex(0);

  // The bars go behind the panels and pictures they run through, which would otherwise be crossed
  // by the lines.
  for (TBDBar* bar : {OpPath_Ex0, OpPath_Ex1, OpPath_Ex2, OpPath_Em, OpPath_ExitPort, OpPath_BeamSplitter2_0,
                      OpPath_BeamSplitter2_1, OpPath_BeamSplitter3_0, OpPath_BeamSplitter3_1})
    bar->lower();
  // Lowered after the bars, and so beneath them. Init's caller gives this shape a fill, which
  // would otherwise cover the end of OpPath_Ex2: that bar reaches down to 360, while the shape
  // begins at 330.
  Shp_MicFrame->lower();

  connect(Btn_Menu, &QPushButton::clicked, this, [this] {
    if (FBDMenu != nullptr) FBDMenu->OnMenuClick(Btn_Menu);
  });
  for (QToolButton* b : {Btn_Confocal, Btn_Epi, Btn_TransDic, Btn_TransDicConf})
    connect(b, &QToolButton::clicked, this, [this, b] {
      // The buttons show the method of the devices, never a click by themselves.
      b->setChecked(!b->isChecked());
      // The button is back in its state from before the click by now. This matters beyond the
      // display, because SetObservationMethod reads Btn_TransDicConf as a hint when it derives the
      // method.
      ObsMethodClick(b);
    });
  // activated and clicked are emitted for user actions and not for setCurrentIndex or setChecked.
  // The FDisable flags are a second guard for updates made by the code.
  connect(CB_StageRange, &QComboBox::activated, this, &TMainBDFrame::CB_StageRangeChange);
  connect(CB_Objective, &QComboBox::activated, this, &TMainBDFrame::CB_ObjectiveChange);
  connect(CB_Scanner, &QComboBox::activated, this, &TMainBDFrame::CB_ScannerChange);
  connect(CB_DIC, &QCheckBox::clicked, this, &TMainBDFrame::CB_DICClick);
  connect(Btn_EpiLamp, &QToolButton::clicked, this, &TMainBDFrame::Btn_EpiLampClick);
  connect(Btn_TransLamp, &QToolButton::clicked, this, &TMainBDFrame::Btn_TransLampClick);
  connect(Btn_Camera, &QPushButton::clicked, this, &TMainBDFrame::Btn_CameraClick);
  // Makes a click handler from a TMicBody getter. The device is looked up at the time of the
  // click, so nothing is kept that could go stale, and a missing device makes the click do
  // nothing.
  auto dialogOf = [this](auto Getter) {
    return [this, Getter] {
      TMicBody* body = MicBody();
      if (body == nullptr) return;
      if (TDevice* device = (body->*Getter)()) device->ShowFieldDialog();
    };
  };
  connect(Btn_SampleStage, &QPushButton::clicked, this, dialogOf(&TMicBody::GetSampleStage));
  connect(Btn_EpiLampSettings, &QPushButton::clicked, this, dialogOf(&TMicBody::GetEpiIllumination));
  connect(Btn_TransLampSettings, &QPushButton::clicked, this, dialogOf(&TMicBody::GetTransIllumination));
  connect(Btn_DICSettings, &QPushButton::clicked, this, dialogOf(&TMicBody::GetDicPrism));
}

bool TMainBDFrame::Init() {
  // A second call must not add the detection frames and labels again.
  if (FIsReady) return true;
  TSystem* sys = GetSystem();
  if (sys == nullptr) return false;
  if (sys->HasError()) {
    ShowMessage(sys->LastErrorMsg());
    return false;
  }
  // FRegistered keeps the registration single and tells DetachInstrument whether there is one to
  // remove.
  if (!FRegistered) {
    RegisterAllDVDCMsgsEvent(TDVDCMsgEvent::Of<&TMainBDFrame::MsgArrived>(this), nullptr, 1);
    FRegistered = true;
  }
  // The tags have to equal the TObsMethod values of the buttons, because ObsMethodClick casts them
  // to that type.
  Btn_Confocal->setProperty("Tag", 0);
  Btn_Epi->setProperty("Tag", 1);
  Btn_TransDic->setProperty("Tag", 2);
  Btn_TransDicConf->setProperty("Tag", 3);
  // The branches to groups 2 and 3 start hidden and appear once their beam splitter has been
  // found.
  for (QWidget* w : std::initializer_list<QWidget*>{
           Pnl_Dichroic2, Pnl_BeamsplitterDetGr2, OpPath_BeamSplitter2_0, OpPath_BeamSplitter2_1,
           Pnl_Dichroic3, Pnl_BeamsplitterDetGr3, OpPath_BeamSplitter3_0, OpPath_BeamSplitter3_1})
    w->hide();
  TMOU* mou = sys->GetMOU();
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  // The design has branches for three detection groups, so further ones are not shown; without a
  // detection unit the loop does not run.
  const int32_t groups = detection != nullptr ? std::min(detection->GetDetectorGroupCount(), 3) : 0;
  for (int32_t i = 0; i < groups; ++i) {
    auto* frame = new TDetectionFrame(this);
    frame->setObjectName(QStringLiteral("DetectionFrame%1").arg(i));
    TDetectorGroup* group = detection->GetDetectorGroupByIdx(i);
    frame->Init(group);
    FDetectionFrames.push_back(frame);
    // The offset of the frame's first bar within the frame. Subtracting it from the feeding bar's
    // y puts the two bars at the same height.
    const int em0Top = frame->OpPath_Em0->y();
    if (i == 0) {
      // With the design values the frame starts at 490 + 330 - 2 = 818, and its first bar lies at
      // y = 254. The two pixels of overlap keep the line unbroken.
      frame->move(OpPath_Em->x() + OpPath_Em->width() - 2, OpPath_Em->y() - em0Top);
    } else if (i == 1) {
      // The second group hangs on its own branch when this splitter exists. With the design values
      // that is x = 765 + 53 - 2 = 816, with the frame's first bar at y = 425.
      if (TBeamsplitter12_34* splitter = detection->GetBeamsplitter12_34()) {
        Pnl_BeamsplitterDetGr2->Fill(*splitter, splitter->GetPosition());
        for (QWidget* w : std::initializer_list<QWidget*>{Pnl_Dichroic2, Pnl_BeamsplitterDetGr2,
                                                          OpPath_BeamSplitter2_0, OpPath_BeamSplitter2_1})
          w->show();
        frame->move(OpPath_BeamSplitter2_1->x() + OpPath_BeamSplitter2_1->width() - 2,
                    OpPath_BeamSplitter2_1->y() - em0Top);
      } else {
        // A provisional place at the height of the second branch; InitMOU3 moves the frame on to
        // the third branch when the instrument has that splitter.
        frame->move(OpPath_Em->x() + OpPath_Em->width() - 2, OpPath_BeamSplitter2_1->y() - em0Top);
        InitMOU3(frame);
      }
    } else {
      InitMOU3(frame);
    }
    frame->show();
    auto* label =
        new QLabel(QString::fromStdString(group != nullptr ? group->DispName() : std::string()), this);
    label->setObjectName(QStringLiteral("DetectionGroupLabel%1").arg(i));
    label->adjustSize();
    // Two pixels are left between label and frame. adjustSize has to come first, as the label's
    // height is used here.
    label->move(frame->x(), frame->y() - label->height() - 2);
    label->show();
    FDetectionLabels.push_back(label);
  }
  OpPath_Ex0->move(OpPath_Ex0->x(), Pnl_Lasers->y() + Pnl_Lasers->height() / 2 - OpPath_Ex0->height() / 2);
  // The bar runs from the middle of the laser panel to the middle of the major dichroic: 10 + 170
  // = 180 to 470 + 20 = 490, which makes it 310 wide. Its y was set just before to 30 + 100 - 3 =
  // 127.
  OpPath_Ex0->setGeometry(
      Pnl_Lasers->x() + Pnl_Lasers->width() / 2, OpPath_Ex0->y(),
      Pnl_MajorDichroic->x() + Pnl_MajorDichroic->width() / 2 - (Pnl_Lasers->x() + Pnl_Lasers->width() / 2),
      OpPath_Ex0->height());
  const QPoint dichroicCentre = Pnl_MajorDichroic->geometry().center();
  // Starts at the height of OpPath_Ex0, which must therefore be in place already, and ends at the
  // dichroic's middle: x = 490 - 3 = 487, y = 127, height = 260 - 127 = 133.
  OpPath_Ex1->setGeometry(Pnl_MajorDichroic->x() + Pnl_MajorDichroic->width() / 2 - OpPath_Ex1->width() / 2,
                          OpPath_Ex0->y(), OpPath_Ex1->width(),
                          Pnl_MajorDichroic->y() + Pnl_MajorDichroic->height() / 2 - OpPath_Ex0->y());
  (void)dichroicCentre;
  // Needs the detection frames, because their bars join the emission list.
  CreateOpPathList();
  for (TBDBar* bar : FExPathList) bar->SetColor(kBlue);
  for (TBDBar* bar : FEmPathList) bar->SetColor(kRed);
  DeviceInit();
  FBDMenu->SetDVAI(FDVAI);
  int w = width(), h = height();
  // The detection frames may reach beyond the design size, so the frame grows until it encloses
  // its direct children, hidden ones included. It never shrinks here, as the search starts from
  // the present size.
  for (QObject* child : children())
    if (auto* c = qobject_cast<QWidget*>(child)) {
      w = std::max(w, c->x() + c->width());
      h = std::max(h, c->y() + c->height());
    }
  resize(w, h);
  if (TMicBody* body = sys->GetMicBody(); body != nullptr && body->GetSidePort() != nullptr) {
    TSlipMirrorFB* slip = mou != nullptr && mou->GetConfocalUnit() != nullptr
                              ? mou->GetConfocalUnit()->GetSlipMirrorTovasel()
                              : nullptr;
    // The entries compared here were made by DeviceInit, so this has to follow it. A missing slip
    // mirror counts as the piezo path.
    SelectScannerItem(slip != nullptr && IntOf(slip->GetPosition()) == kSlipMirrorTovaselIn);
  }
  // With omUnset nothing is written to a device; the buttons, bars and dependent controls are set
  // from what the devices report.
  SetObservationMethod(omUnset);
  FIsReady = true;
  return true;
}

// Attaches a detection frame to the third branch and makes room for it by moving the exit port.
// Without the splitter nothing changes, and the frame keeps the place given by Init.
void TMainBDFrame::InitMOU3(TDetectionFrame* Frame) {
  TDetectionUnit* detection = DetectionUnit();
  TBeamsplitter1234_56* splitter = detection != nullptr ? detection->GetBeamsplitter1234_56() : nullptr;
  if (splitter == nullptr) return;
  Pnl_BeamsplitterDetGr3->Fill(*splitter, splitter->GetPosition());
  for (QWidget* w : std::initializer_list<QWidget*>{Pnl_Dichroic3, Pnl_BeamsplitterDetGr3,
                                                    OpPath_BeamSplitter3_0, OpPath_BeamSplitter3_1})
    w->show();
  // With the design values x = 715 + 103 - 2 = 816, and the frame's first bar lies at y = 595.
  Frame->move(OpPath_BeamSplitter3_1->x() + OpPath_BeamSplitter3_1->width() - 2,
              OpPath_BeamSplitter3_1->y() - Frame->OpPath_Em0->y());
  const int dy = OpPath_BeamSplitter3_1->y() - OpPath_Em->y();
  const int left = (Pnl_Dichroic2->x() + Pnl_Dichroic3->x()) / 2;
  // Taken before Pnl_ExPort moves, since it needs the old x. With the design values dy = 595 - 254
  // = 341, left = (750 + 700) / 2 = 725 and dx = 725 - 600 = 125. The panel goes from (600, 340)
  // to (725, 681), and its bars, splitter and warning picture shift by the same amounts.
  const int dx = left - Pnl_ExPort->x();
  Pnl_ExPort->move(left, Pnl_ExPort->y() + dy);
  for (QWidget* w :
       std::initializer_list<QWidget*>{OpPath_ExitPort, OpPath_ExitPortLaserWarn, Img_ExitPortLaserWarn,
                                       Pnl_DichroicExPort, Pnl_BeamsplitterExPort})
    w->move(w->x() + dx, w->y() + dy);
}

void TMainBDFrame::CreateOpPathList() {
  // ShowObservationMethod colours the optical path through these two lists, so a bar that is
  // missing from them keeps its old colour. Hidden bars are included and have the right colour
  // when they are shown.
  FExPathList = {OpPath_Ex0, OpPath_Ex1, OpPath_Ex2};
  FEmPathList = {OpPath_Em,
                 OpPath_ExitPort,
                 OpPath_BeamSplitter2_0,
                 OpPath_BeamSplitter2_1,
                 OpPath_BeamSplitter3_0,
                 OpPath_BeamSplitter3_1};
  for (TDetectionFrame* frame : FDetectionFrames)
    for (TBDBar* bar : {frame->OpPath_Em0, frame->OpPath_Em1, frame->OpPath_Em2}) FEmPathList.push_back(bar);
}

// Runs from Init and again from ReInit, so each step first undoes its earlier result by hiding,
// clearing or freeing, and then fills in what the present devices offer. Parts whose device is
// missing stay hidden or empty. The order counts in places: the pinhole step reads the objective
// drop-down and the laser editor filled before it.
void TMainBDFrame::DeviceInit() {
  TSystem* sys = GetSystem();
  if (sys == nullptr) return;
  TMicBody* body = sys->GetMicBody();
  TMOU* mou = sys->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  // Marks the drop-down changes below as the code's own. SelectStageRange in step 11 ends by
  // clearing the flag, so the drop-downs are filled before that step.
  FDisableComboEvents = true;
  // The panels of an earlier run go (the group beam splitters are filled once, by Init).
  for (TBDValuePanel* panel : findChildren<TBDValuePanel*>()) {
    if (panel == Pnl_BeamsplitterDetGr2 || panel == Pnl_BeamsplitterDetGr3) continue;
    bool inGroup = false;
    // Walks up the parents to find out whether the panel sits in a detection frame. Such panels
    // are left alone, since ReInit calls the detection frames' own ReInit for them.
    for (QObject* up = panel->parent(); up != nullptr && up != this && !inGroup; up = up->parent())
      inGroup = qobject_cast<TDetectionFrame*>(up) != nullptr;
    if (!inGroup) panel->Clear();
  }

  // 1. Observation buttons.
  Btn_Epi->setVisible(IsSidePortModeAvailable(smEpi));
  // Transmission decides whether the two buttons exist at all, and the DIC modes merely change
  // their text.
  if (IsSidePortModeAvailable(smTransmission)) {
    Btn_TransDic->setText(IsSidePortModeAvailable(smDIC) ? QStringLiteral("Transm. / DIC")
                                                         : QStringLiteral("Transmission"));
    Btn_TransDicConf->setText(IsSidePortModeAvailable(smDICPoint) ? QStringLiteral("Transm. / DIC (confocal)")
                                                                  : QStringLiteral("Transm. (confocal)"));
    Btn_TransDic->show();
    Btn_TransDicConf->show();
  } else {
    Btn_TransDic->hide();
    Btn_TransDicConf->hide();
  }
  // 2, 3. Method-dependent controls.
  FObsMethodControlList.Clear();
  // The pattern of the following steps: hide the control, then list it with its methods if its
  // device exists. SetControlState shows listed controls later, so one without a device stays
  // hidden under every method.
  Btn_Camera->hide();
  OpPath_SideportCamera->hide();
  if (BootCameras().SideportCamera != nullptr) {
    FObsMethodControlList.Add(Btn_Camera, {omEpiWidefield, omTransWidefield});
    FObsMethodControlList.Add(OpPath_SideportCamera, {omEpiWidefield, omTransWidefield});
  }
  Pnl_Ocular->hide();
  OpPath_Ocular->hide();
  FObsMethodControlList.Add(Pnl_Ocular, {omEpiWidefield, omTransWidefield});
  FObsMethodControlList.Add(OpPath_Ocular, {omEpiWidefield, omTransWidefield});
  // 4. Major dichroic.
  if (TMajorDichroic* dichroic = mou != nullptr ? mou->GetMajorDichroic() : nullptr)
    if (Pnl_MajorDichroicControl->Fill(*dichroic, dichroic->GetPosition())) Pnl_MajorDichroicControl->lower();
  // 5. Objective.
  CB_Objective->clear();
  if (auto* objective = body != nullptr ? body->GetObjective() : nullptr) {
    // Each item carries the objective's pointer, which CB_ObjectiveChange takes back out with the
    // same type.
    const TPositionNames names = PositionNamesOf(*objective);
    for (const std::string& name : names.Names)
      CB_Objective->addItem(QString::fromStdString(name), QVariant::fromValue(static_cast<void*>(objective)));
    // Device positions need not start at 0, so the first one is kept as the offset between
    // position and index. With a first position of 1, position 3 selects index 2, and
    // CB_ObjectiveChange turns index 2 back into 2 + 1 = 3.
    FObjectiveFirst = names.First;
    CB_Objective->setCurrentIndex(IntOf(objective->GetPosition()) - names.First);
  }
  // 6. DIC.
  Pnl_DIC->hide();
  if (TDicPrism* dic = body != nullptr ? body->GetDicPrism() : nullptr) {
    FObsMethodControlList.Add(Pnl_DIC, {omTransWidefield, omTransConfocal});
    FDisableDICEvent = true;
    CB_DIC->setChecked(FieldNumber(dic->GetEnabled()) != 0);
    FDisableDICEvent = false;
  }
  // 7. Filter turret and epi lamp.
  for (QWidget* w : std::initializer_list<QWidget*>{Pnl_FilterTurretControl, Pnl_FilterTurret, Pnl_EpiLamp,
                                                    OpPath_EpiIllumination})
    w->hide();
  if (TFilterTurret* turret = body != nullptr ? body->GetFilterTurret() : nullptr) {
    Pnl_FilterTurretControl->Fill(*turret, turret->GetPosition());
    FObsMethodControlList.Add(Pnl_FilterTurretControl, {omEpiWidefield});
    FObsMethodControlList.Add(Pnl_FilterTurret, {omEpiWidefield});
    // The epi lamp is listed inside the turret's branch, so without a filter turret its panel and
    // bar stay hidden as well.
    if (body->GetEpiIllumination() != nullptr) {
      FObsMethodControlList.Add(Pnl_EpiLamp, {omEpiWidefield});
      FObsMethodControlList.Add(OpPath_EpiIllumination, {omEpiWidefield});
    }
  }
  // 8. Transmission lamp.
  Pnl_TransLamp->hide();
  OpPath_TransIllumination->hide();
  if (TIllumination* lamp = body != nullptr ? body->GetTransIllumination() : nullptr) {
    FObsMethodControlList.Add(Pnl_TransLamp, {omTransWidefield, omTransConfocal});
    FObsMethodControlList.Add(OpPath_TransIllumination, {omTransWidefield, omTransConfocal});
    // The lamp counts as on when its brightness is above 0, the same test that MsgArrived applies
    // to its messages.
    Btn_TransLamp->setChecked(IntOf(lamp->GetBrightness()) > 0);
  }
  // 9. Autofocus.
  Pnl_Autofocus->hide();
  if (TAutofocus* autofocus = body != nullptr ? body->GetAutofocus() : nullptr) {
    Pnl_Autofocus->show();
    // The new frame is taken over by the panel, so the Clear at the start of the next run frees
    // it.
    Pnl_AutofocusControl->FillFrame(CreateDragFrameAutofocusEnable(*autofocus));
  }
  // 10. Scanner choice.
  CB_Scanner->clear();
  TScanner* piezo = PiezoScanner();
  // The piezo is offered as a scanner only when it moves in both X and Y; one that lacks either
  // axis is listed as "No Scanner". CB_ScannerChange and SelectScannerItem compare these item
  // texts, so a changed text has to be changed there too.
  const bool piezoXY = piezo != nullptr && piezo->ScannerProperties().Contains(apHasX) &&
                       piezo->ScannerProperties().Contains(apHasY);
  CB_Scanner->addItem(piezoXY ? QStringLiteral("Piezo") : QStringLiteral("No Scanner"));
  if (GalvoScanner() != nullptr && confocal != nullptr && confocal->GetSlipMirrorTovasel() != nullptr)
    CB_Scanner->addItem(QStringLiteral("Tovasel"));
  // 11. Stage range.
  TSampleStage* stage = body != nullptr ? body->GetSampleStage() : nullptr;
  // The default-range fields are required as well, because the full-range item takes its limits
  // from them.
  if (stage != nullptr && HasStageRangeFields(*stage) && HasStageDefaultRangeFields(*stage)) {
    SelectStageRange();
    CB_StageRange->show();
  } else {
    CB_StageRange->hide();
    if (stage != nullptr) LogWarn(DVAILog(), kStageRangeHidden);
  }
  // 12. Laser selection; the old one's labels and editor go first.
  if (FWLHandlerTarget) *FWLHandlerTarget = nullptr;
  // The target was nulled just before, so a wavelength callback of the earlier run can no longer
  // reach the editor that is freed here.
  FLaserEditSelect.reset();
  for (auto& label : FChromophoreLabelList) delete label->Lbl.data();
  FChromophoreLabelList.clear();
  FLaserEditSelect = std::make_unique<TLaserEditSelect>();
  FLaserEditSelect->Init(sys, Pnl_Lasers, Pnl_Chromophores, FChromophoreLabelList);
  if (FLaserEditSelect->LaserEdit() != nullptr && FLaserEditSelect->Selection().ExtLasers() != nullptr) {
    // The callbacks keep a weak pointer to this shared target and not the editor itself. Replacing
    // the target releases the old one, so callbacks from an earlier run fail to lock, and those of
    // this run see null once DetachInstrument has cleared it.
    FWLHandlerTarget = std::make_shared<TLaserEditSelect*>(FLaserEditSelect.get());
    std::weak_ptr<TLaserEditSelect*> target = FWLHandlerTarget;
    const auto& lasers = FLaserEditSelect->Selection().ExtLasers()->ExtLas;
    for (size_t j = 0; j < lasers.size(); ++j)
      if (TAUXWavelength* wl = lasers[j]->GetWavelength())
        wl->SetOnWLChange([target, j, wl](TDevice*, double NewWL) {
          auto select = target.lock();
          if (!select || *select == nullptr) return;
          TLaserSelection& selection = (*select)->Selection();
          TLaserSettings& line = (*selection.Lines())[selection.InternalCount() + static_cast<int32_t>(j)];
          line.SetWavelength(NewWL);
          line.SetName(wl->GetValueString());
        });
  }
  // 13. Pinhole, magnification factor and marker switch.
  if (TPinhole* pinhole = confocal != nullptr ? confocal->GetPinhole() : nullptr) {
    Pnl_PinholeSize_mu->FillCopy(pinhole->CreateDragFramePosMu());
    Pnl_PinholeSize_au->FillCopy(pinhole->CreateDragFramePosAU());
    // Repeated here because the objective was chosen in step 5 without a device message, which is
    // the other occasion for this update.
    UpdatePinholeObjective();
    TSlipMirrorFB* slip = confocal->GetSlipMirrorTovasel();
    const int32_t port = body != nullptr ? PositionValue(body->GetSidePort()) : -1;
    SetPinholePath(slip != nullptr && (port == kSidePortTovasel || port == kSidePortEyepiece));
    // The lasers that are on, else all of them, external lasers included.
    std::vector<int32_t> active = sys->GetActiveLaserWavelengths(wtNominal);
    std::vector<int32_t> all = sys->GetAllLaserWavelengths(wtNominal);
    if (const TExtLasWrapper* ext = FLaserEditSelect->Selection().ExtLasers())
      for (TCustomLaser* laser : ext->ExtLas) {
        const int32_t wl = RoundEven(FieldNumber(laser->GetWavelength()));
        // A laser whose wavelength nobody entered yet has none, and is no line of the pinhole.
        if (wl <= 0) continue;
        // External lasers join both lists under the same rounding, so they compete for the
        // shortest wavelength like the internal ones.
        all.push_back(wl);
        if (laser->Enabled()) active.push_back(wl);
      }
    const std::vector<int32_t>& wls = active.empty() ? all : active;
    // The pinhole gets the shortest wavelength: with 488 and 561 on it is 488, and with no laser
    // on and 405, 488 and 640 present it is 405. min_element needs a non-empty list, hence the
    // test.
    if (!wls.empty()) pinhole->SetFActiveWL(*std::min_element(wls.begin(), wls.end()));
  }
  // 14. Emission filter wheel.
  if (TFilterWheelEmission* wheel = detection != nullptr ? detection->GetFilterWheelEmission() : nullptr) {
    Pnl_EmFilter->Fill(*wheel, wheel->GetPosition());
    Pnl_EmFilter->show();
    Pnl_EmFilter->setEnabled(true);
  }
  // 15. Exit port.
  TDichroicWheelExitPort* exitSplitter = detection != nullptr ? detection->GetBeamsplitterExit() : nullptr;
  TShutter* exitShutter = detection != nullptr ? detection->GetShutterExitPort() : nullptr;
  // The exit port needs splitter and shutter together; if either is missing, the whole group
  // including its laser warning is hidden.
  if (exitSplitter != nullptr && exitShutter != nullptr) {
    Pnl_BeamsplitterExPort->Fill(*exitSplitter, exitSplitter->GetPosition());
    Pnl_ExitPortCollector->Fill(*exitShutter, exitShutter->GetState());
    SetPanelColor(Pnl_ExPort);
    SetExitPortLaserWarn(FieldNumber(exitShutter->GetState()) != 0);
  } else {
    for (QWidget* w : std::initializer_list<QWidget*>{
             Pnl_DichroicExPort, Pnl_BeamsplitterExPort, Pnl_ExPort, Pnl_ExitPortCollector, Lbl_ExitPort,
             Img_ExitPortLaserWarn, OpPath_ExitPort, OpPath_ExitPortLaserWarn})
      w->hide();
  }
  // 16. Polarisation controller.
  TPolController* pol = confocal != nullptr ? confocal->GetPolController() : nullptr;
  // Label and panel appear together, and only when a value panel could be made for the field.
  if (pol != nullptr && Pnl_PolController->Fill(*pol, pol->GetDefPolPos())) {
    Pnl_PolController->show();
    Lbl_PolController->show();
  } else {
    Pnl_PolController->hide();
    Lbl_PolController->hide();
  }
  FDisableComboEvents = false;
}

void TMainBDFrame::UpdatePinholeObjective() {
  TPinhole* pinhole = Pinhole();
  // An index of -1 means an empty drop-down or a position without an entry, and the pinhole keeps
  // its values.
  if (pinhole == nullptr || CB_Objective->currentIndex() < 0) return;
  if (CB_Objective->currentData().value<void*>() == nullptr) return;
  int32_t mag = 0;
  float na = 0;
  // The text of the entry is the key into the filter catalogue, so a position name has to match
  // the catalogue's name. For an unknown name the pinhole keeps the magnification and aperture it
  // had.
  if (!ObjectiveOptics(CB_Objective->currentText().toStdString(), mag, na)) return;
  pinhole->SetObjectiveMag(mag);
  pinhole->SetObjectiveNA(na);
}

void TMainBDFrame::ReInit() {
  if (GetSystem() == nullptr) return;
  // The detection frames are kept and refreshed; only Init creates and places them.
  for (TDetectionFrame* frame : FDetectionFrames) frame->ReInit();
  DeviceInit();
}

void TMainBDFrame::SetChromophore(int32_t WL, const std::string& CName, const std::string& CNameShort) {
  // Changes the first label with this wavelength; an unknown wavelength changes nothing.
  for (auto& label : FChromophoreLabelList)
    if (label->WL == WL) {
      if (QLabel* l = label->Lbl) {
        // The vertical centre is kept while the height follows the text: a label at y = 50 with
        // height 16 has its centre at 58, and at height 32 it moves to 42. heightForWidth gives -1
        // for a label without word wrap, and the old height is used then.
        const int centre = l->y() + l->height() / 2;
        l->setText(QString::fromStdString(CNameShort));
        l->setToolTip(QString::fromStdString(CName));
        l->resize(l->width(),
                  l->heightForWidth(l->width()) > 0 ? l->heightForWidth(l->width()) : l->height());
        l->move(l->x(), centre - l->height() / 2);
      }
      return;
    }
}

void TMainBDFrame::DeleteChromophores() {
  // Only the texts go. The labels stay in the list, so that SetChromophore can fill them again.
  for (auto& label : FChromophoreLabelList)
    if (QLabel* l = label->Lbl) l->setText(QString());
}

void TMainBDFrame::SetExitPortLaserWarn(bool Show) {
  TDetectionUnit* detection = DetectionUnit();
  // Without an exit shutter the warning stays hidden, as DeviceInit left it.
  if (detection == nullptr || detection->GetShutterExitPort() == nullptr) return;
  Img_ExitPortLaserWarn->setVisible(Show);
  OpPath_ExitPortLaserWarn->setVisible(Show);
}

// ---- stage range ---------------------------------------------------------------------------------

void TMainBDFrame::SelectStageRange() {
  TSampleStage* stage = SampleStage();
  if (stage == nullptr) return;
  // The selection follows the stage here, so CB_StageRangeChange must not take it for a choice and
  // write the range back.
  FDisableComboEvents = true;
  CB_StageRange->setCurrentIndex(StageRangeItemOf(*stage));
  FDisableComboEvents = false;
}

void TMainBDFrame::CB_StageRangeChange(int Index) {
  if (FDisableComboEvents) return;
  // Items with fixed limits are written directly. The full-range item has no fixed limits, so its
  // values are read from the stage's default fields below, and any other item does nothing.
  if (std::optional<TStageRange> range = StageRangeOfItem(Index)) {
    SetSampleRange(range->XMin, range->XMax, range->YMin, range->YMax);
    return;
  }
  if (Index != kStageRangeFull) return;
  TSampleStage* stage = SampleStage();
  if (stage == nullptr || !HasStageDefaultRangeFields(*stage)) return;
  const TStageRange def = StageDefaultRangeOf(*stage);
  SetSampleRange(def.XMin, def.XMax, def.YMin, def.YMax);
}

void TMainBDFrame::SetSampleRange(int32_t XMin, int32_t XMax, int32_t YMin, int32_t YMax) {
  TSampleStage* stage = SampleStage();
  if (stage == nullptr || !HasStageRangeFields(*stage)) return;
  TSampleStageJoystickMode* joystick = stage->GetSampleStageJoystickMode();
  const bool joystickWasOn = joystick != nullptr && FieldNumber(joystick) != 0;
  // The joystick mode is off, and waited for, before the limits change. It is restored after the
  // transaction only if it was on before, and also when the transaction failed, since that branch
  // just shows a message.
  if (joystickWasOn) joystick->SetValueAndWait(TVariant(false), kFieldWaitMs);
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  window.AutoDestroyTransaction = true;
  // The four limits are queued under one handle and carried out together by Execute. The drop-down
  // is not set here; it follows the field messages through SelectStageRange.
  const uint64_t t = window.TransactionHandle;
  stage->GetSampleStageRangeXMin()->SetValue(TVariant(int64_t{XMin}), t);
  stage->GetSampleStageRangeYMin()->SetValue(TVariant(int64_t{YMin}), t);
  stage->GetSampleStageRangeXMax()->SetValue(TVariant(int64_t{XMax}), t);
  stage->GetSampleStageRangeYMax()->SetValue(TVariant(int64_t{YMax}), t);
  if (!window.Execute()) ShowMessage(kStageRangeError);
  if (joystickWasOn) joystick->SetValueAndWait(TVariant(true), kFieldWaitMs);
}

// ---- control handlers ----------------------------------------------------------------------------

void TMainBDFrame::Btn_CameraClick() {
  if (TCamera* camera = BootCameras().SideportCamera) camera->OpenExternalWindow();
}

void TMainBDFrame::Btn_EpiLampClick() {
  Btn_EpiLamp->setChecked(!Btn_EpiLamp->isChecked());  // the device's message sets it
  TMicBody* body = MicBody();
  TEpiIllumination* lamp = body != nullptr ? body->GetEpiIllumination() : nullptr;
  if (lamp == nullptr || lamp->GetEnabled() == nullptr) return;
  // The new state is the opposite of the device's state and not of the button's, which might lag
  // behind.
  const bool on = FieldNumber(lamp->GetEnabled()) != 0;
  // Stays disabled until the lamp's message reaches LampMessage, so a second click cannot act on
  // the old state.
  Btn_EpiLamp->setEnabled(false);
  lamp->GetEnabled()->SetValue(TVariant(!on), 0);
  // An epi shutter, where there is one, goes with the lamp: open when it is switched on, closed
  // when it is switched off.
  if (TShutter* shutter = body->GetShutterEpi(); shutter != nullptr && shutter->GetState() != nullptr)
    shutter->GetState()->SetValueAndWait(TVariant(!on), kFieldWaitMs);
}

void TMainBDFrame::Btn_TransLampClick() {
  Btn_TransLamp->setChecked(!Btn_TransLamp->isChecked());  // the device's message sets it
  TMicBody* body = MicBody();
  TIllumination* lamp = body != nullptr ? body->GetTransIllumination() : nullptr;
  if (lamp == nullptr) return;
  Btn_TransLamp->setEnabled(false);
  // The state wanted after the toggle: a brightness of 0 or less means the lamp is about to go on.
  // It is read before Toggle, because the brightness may be different afterwards.
  const bool on = lamp->GetBrightness() != nullptr && FieldNumber(lamp->GetBrightness()) <= 0;
  lamp->Toggle();
  // The lamp's own switch goes with the brightness, so that its dialog tells the same.
  for (const auto& child : lamp->ChildList())
    if (auto* power = dynamic_cast<TEnabled*>(child.get()); power != nullptr) {
      // Written only when it differs, and the first switch found among the lamp's children ends
      // the search.
      if ((FieldNumber(power) != 0) != on) power->SetValue(TVariant(on), 0);
      break;
    }
}

void TMainBDFrame::CB_DICClick() {
  if (FDisableDICEvent) return;
  TMicBody* body = MicBody();
  TDicPrism* dic = body != nullptr ? body->GetDicPrism() : nullptr;
  TFilterTurret* turret = body != nullptr ? body->GetFilterTurret() : nullptr;
  if (dic == nullptr || turret == nullptr || dic->GetEnabled() == nullptr ||
      turret->GetPosition() == nullptr) {
    // DIC needs both the prism and the turret. If either cannot be set, the tick that the click
    // has made is taken back and no device is touched.
    FDisableDICEvent = true;
    CB_DIC->setChecked(!CB_DIC->isChecked());
    FDisableDICEvent = false;
    return;
  }
  const bool checked = CB_DIC->isChecked();
  // Disabled until the prism's message arrives in MsgArrived, which also sets the tick from the
  // device's value.
  CB_DIC->setEnabled(false);
  dic->GetEnabled()->SetValueAndWait(TVariant(checked), kFieldWaitMs);
  // The turret follows the prism: to kTurretDIC when DIC is switched on, to kTurretPlain when it
  // is switched off.
  turret->GetPosition()->SetValueAndWait(TVariant(int64_t{checked ? kTurretDIC : kTurretPlain}),
                                         kFieldWaitMs);
}

void TMainBDFrame::CB_ObjectiveChange(int Index) {
  if (FDisableComboEvents || Index < 0) return;
  CB_Objective->setEnabled(false);
  auto* objective = static_cast<TObjective*>(CB_Objective->itemData(Index).value<void*>());
  if (objective == nullptr || objective->GetPosition() == nullptr) return;
  objective->GetPosition()->SetValue(TVariant(int64_t{Index + FObjectiveFirst}), 0);
}

void TMainBDFrame::CB_ScannerChange(int Index) {
  if (FDisableComboEvents || Index < 0) return;
  CB_Scanner->setEnabled(false);
  TPrepareSystem& window = PrepareSystemWin();
  window.CreateTransaction();
  window.AutoDestroyTransaction = true;
  const QString item = CB_Scanner->itemText(Index);
  // The item text decides, since both "Piezo" and "No Scanner" stand for the piezo side. The
  // switch steps are queued under the window's handle and run by Execute.
  if (item == QStringLiteral("Piezo") || item == QStringLiteral("No Scanner"))
    SwitchToPiezo(window.TransactionHandle);
  else
    SwitchToTovasel(window.TransactionHandle);
  window.Execute();
  // Also after a failed or cancelled switch the drop-down stays usable, showing the scanner in use.
  SelectScannerItem(IsTovaselInBeam());
  CB_Scanner->setEnabled(true);
}

void TMainBDFrame::SelectScannerItem(bool Galvo) {
  FDisableComboEvents = true;
  for (int i = 0; i < CB_Scanner->count(); ++i) {
    const QString text = CB_Scanner->itemText(i);
    // The entry is searched by its text, because "Tovasel" is missing on instruments without that
    // scanner. If no entry matches, the selection stays as it is.
    if (Galvo ? text == QStringLiteral("Tovasel")
              : (text == QStringLiteral("No Scanner") || text == QStringLiteral("Piezo"))) {
      CB_Scanner->setCurrentIndex(i);
      break;
    }
  }
  FDisableComboEvents = false;
}

void TMainBDFrame::SelectScannerPath(bool Galvo) {
  SetPinholePath(Galvo);
  SelectScannerItem(Galvo);
}

void TMainBDFrame::SetPinholePath(bool Galvo) {
  // The pinhole's magnification factor is 2 on the galvo path and 1 on the piezo path.
  if (TPinhole* pinhole = Pinhole()) pinhole->SetMagFactor(Galvo ? 2 : 1);
  TSystem* sys = GetSystem();
  if (TMicControl* control = sys != nullptr ? sys->GetMicControl() : nullptr)
    if (TMarkerSwitch* marker = control->GetMarkerSwitch())
      if (TPosition* position = marker->GetPosition())
        position->SetValueAndWait(TVariant(int64_t{Galvo ? kMarkerSwitchTovasel : kMarkerSwitchPiezo}),
                                  kFieldWaitMs);
}

// ---- device messages -----------------------------------------------------------------------------

void TMainBDFrame::MsgArrived(void*, PDVDCMessage Msg) {
  // From here on device and field names are known to be present, which IsFor relies on when it
  // converts them.
  if (Msg == nullptr || Msg->MsgType != mtFieldChange || Msg->Device == nullptr || Msg->Field == nullptr)
    return;
  // The laser editor is asked first, and a message it takes as its own ends here. The branches
  // below each compare the message with a device field, update what depends on it and return,
  // except for the stage branch, which runs on to the last test.
  if (FLaserEditSelect && FLaserEditSelect->SetLaserEdit(*Msg)) return;
  TSystem* sys = GetSystem();
  if (sys == nullptr) return;
  const TDVDCMessage& m = *Msg;
  TMicBody* body = sys->GetMicBody();
  TMOU* mou = sys->GetMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  TDetectionUnit* detection = mou != nullptr ? mou->GetDetectionUnit() : nullptr;
  TPinhole* pinhole = confocal != nullptr ? confocal->GetPinhole() : nullptr;
  TSlipMirrorFB* slip = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  TSidePort* sidePort = body != nullptr ? body->GetSidePort() : nullptr;

  if (auto* objective = body != nullptr ? body->GetObjective() : nullptr;
      IsFor(m, objective, PositionOf(objective))) {
    if (m.VType != vtInt) return;
    FDisableComboEvents = true;
    // The index is the position less the first one: with a first position of 1, a message of 3
    // selects index 2. This comes before UpdatePinholeObjective, which reads the current entry.
    CB_Objective->setCurrentIndex(MsgInt(m) - FObjectiveFirst);
    FDisableComboEvents = false;
    UpdatePinholeObjective();
    // Releases the drop-down that CB_ObjectiveChange disabled when it sent the position.
    CB_Objective->setEnabled(true);
    UpdateObjective();
    return;
  }
  if (IsFor(m, sidePort, PositionOf(sidePort))) {
    if (m.VType != vtInt) return;
    const int32_t port = MsgInt(m);
    // Without a slip mirror whose position is current the path cannot be told, so just the factor
    // is set back to 1, and marker switch and drop-down stay.
    if (slip == nullptr || PositionOf(slip) == nullptr || PositionOf(slip)->FieldState() != fsCurrent) {
      if (pinhole != nullptr) pinhole->SetMagFactor(1);
    } else {
      // The galvo path needs both conditions: the mirror in, and the port at Tovasel or at the
      // eyepiece. The port comes from this message and the mirror from its field; the mirror's
      // branch below does it the other way round.
      SelectScannerPath(PositionValue(slip) == kSlipMirrorTovaselIn &&
                        (port == kSidePortTovasel || port == kSidePortEyepiece));
    }
    SetObservationMethod(omUnset);
    return;
  }
  if (IsFor(m, slip, PositionOf(slip))) {
    if (m.VType != vtInt) return;
    // While the port's position is not current, the path is left alone; the port's own message
    // will settle it.
    if (sidePort != nullptr && PositionOf(sidePort) != nullptr &&
        PositionOf(sidePort)->FieldState() == fsCurrent) {
      const int32_t port = PositionValue(sidePort);
      SelectScannerPath((port == kSidePortTovasel || port == kSidePortEyepiece) &&
                        MsgInt(m) == kSlipMirrorTovaselIn);
    }
    SetObservationMethod(omUnset);
    return;
  }
  if (auto* epi = body != nullptr ? body->GetEpiIllumination() : nullptr;
      epi != nullptr && IsFor(m, epi, epi->GetEnabled())) {
    if (m.VType == vtBool) LampMessage(Btn_EpiLamp, MsgInt(m) != 0);
    return;
  }
  if (TIllumination* lamp = body != nullptr ? body->GetTransIllumination() : nullptr;
      lamp != nullptr && IsFor(m, lamp, lamp->GetBrightness())) {
    if (m.VType == vtInt) LampMessage(Btn_TransLamp, MsgInt(m) > 0);
    return;
  }
  if (TDicPrism* dic = body != nullptr ? body->GetDicPrism() : nullptr;
      dic != nullptr && IsFor(m, dic, dic->GetEnabled())) {
    if (m.VType != vtBool) return;
    // The tick comes from the device here, so CB_DICClick must not send it back.
    FDisableDICEvent = true;
    CB_DIC->setChecked(MsgInt(m) != 0);
    FDisableDICEvent = false;
    CB_DIC->setEnabled(true);
    SetObservationMethod(omUnset);
    return;
  }
  if (TFilterTurret* turret = body != nullptr ? body->GetFilterTurret() : nullptr;
      IsFor(m, turret, PositionOf(turret))) {
    // The turret has no control of its own to update here, but its position can change which
    // observation method is in place.
    if (m.VType == vtInt) SetObservationMethod(omUnset);
    return;
  }
  if (TSampleStage* stage = body != nullptr ? body->GetSampleStage() : nullptr;
      stage != nullptr && HasStageRangeFields(*stage) && stage->GetPositionX() != nullptr &&
      stage->GetPositionY() != nullptr &&
      (IsFor(m, stage, stage->GetSampleStageRangeXMin()) ||
       IsFor(m, stage, stage->GetSampleStageRangeXMax()) ||
       IsFor(m, stage, stage->GetSampleStageRangeYMin()) ||
       IsFor(m, stage, stage->GetSampleStageRangeYMax()))) {
    if (m.VType == vtInt) {
      SelectStageRange();
      // Checked after each change of a limit, as a narrower range can leave the stage outside it
      // without any movement.
      if (StageOutsideRange(*stage))
        HelpPassTransientMessage(hmtWarning, kMsgAutofocusAndSync, kStageOutsideRange, 10, "MAIN");
    }
  }
  if (TShutter* shutter = detection != nullptr ? detection->GetShutterExitPort() : nullptr;
      shutter != nullptr && IsFor(m, shutter, shutter->GetState())) {
    if (m.VType == vtBool) SetExitPortLaserWarn(FieldNumber(shutter->GetState()) != 0);
  }
}

void TMainBDFrame::LampMessage(QToolButton* Button, bool On) {
  // The device's message is what sets the lamp button, and it also ends the lock that the click
  // handler placed on it.
  Button->setChecked(On);
  Button->setEnabled(true);
  SetObservationMethod(omUnset);
}

// ---- observation methods -------------------------------------------------------------------------

TObsDevices TMainBDFrame::ObsDevices() {
  // The system is dereferenced without a test, so callers have to make sure there is one, as
  // SetObservationMethod does.
  TObsDevices d = ObsDevicesOf(*GetSystem());
  // Without a current scanner ActiveScanner keeps what ObsDevicesOf put there.
  if (TScanner* current = CurrentScanner()) d.ActiveScanner = current == PiezoScanner() ? asPiezo : asOther;
  return d;
}

void TMainBDFrame::ObsMethodClick(QObject* Sender) {
  TPrepareSystemView* view = PrepareSystemWin().View();
  // A click is ignored while the preparation window is showing, so that no second transaction
  // starts during a running one.
  if (view != nullptr && view->IsShowing()) return;
  auto* button = qobject_cast<QToolButton*>(Sender);
  if (button == nullptr) return;
  bool ok = false;
  const int tag = button->property("Tag").toInt(&ok);
  // A button without the property gives ok = false and is ignored; 0 to 3 are the tags set by
  // Init.
  if (!ok || tag < 0 || tag > 3) return;
  SetObservationMethod(static_cast<TObsMethod>(tag));
}

// Does two jobs. With a real method it writes that method to the devices in one transaction and
// shows it on success. With omUnset, and after a failed transaction, it writes nothing and shows
// the method that the devices are found in.
void TMainBDFrame::SetObservationMethod(TObsMethod Method) {
  if (GetSystem() == nullptr) return;
  const TObsDevices devices = ObsDevices();
  if (Method != omUnset) {
    // Blocks the method buttons while the transaction runs. The panel is enabled again after the
    // catch as well, so a standard exception does not leave it locked.
    Pnl_ObsMethod->setEnabled(false);
    TPrepareSystem& window = PrepareSystemWin();
    window.CreateTransaction();
    window.AutoDestroyTransaction = true;
    bool ok = false;
    try {
      WriteObsMethod(devices, Method, window.TransactionHandle);
      ok = window.Execute();
    } catch (const std::exception& e) {
      ExceptionToLog("SetObservationMethod", e, DVAILog());
      window.Execute();
    }
    Pnl_ObsMethod->setEnabled(true);
    if (ok) {
      ShowObservationMethod(Method);
      return;
    }
    // After a failed or cancelled transaction the devices tell which method is in place.
    Method = omUnset;
  }
  // The devices are read afresh, as the transaction above may have changed part of them. The state
  // of Btn_TransDicConf goes in as a hint. Without a result the display stays as it is.
  const std::optional<TObsMethod> derived = DeriveObsMethod(ObsDevices(), Btn_TransDicConf->isChecked());
  if (!derived) return;
  ShowObservationMethod(*derived);
}

void TMainBDFrame::ShowObservationMethod(TObsMethod M) {
  // All four buttons are released first, so that at most one is down at the end, and none for
  // omUnset.
  for (QToolButton* b : {Btn_Confocal, Btn_Epi, Btn_TransDic, Btn_TransDicConf}) b->setChecked(false);
  // White is the colour of an unused path, and the two widefield methods keep it for both lists.
  TColor ex = kWhite, em = kWhite;
  bool confocalPicture = false;
  QToolButton* down = nullptr;
  switch (M) {
    case omConfocal:
      ex = kBlue, em = kRed, confocalPicture = true, down = Btn_Confocal;
      break;
    case omTransConfocal:
      // Confocal transmission colours the emission path alone; the excitation bars stay white.
      em = kRed, confocalPicture = true, down = Btn_TransDicConf;
      break;
    case omEpiWidefield:
      down = Btn_Epi;
      break;
    case omTransWidefield:
      down = Btn_TransDic;
      break;
    case omUnset: {
      TMicBody* body = GetSystem()->GetMicBody();
      // Without a known method the side port alone decides the picture. If it stands at none of
      // the positions tested, both pictures are hidden.
      const int32_t port = body != nullptr ? PositionValue(body->GetSidePort()) : -1;
      Img_SideportConfocal->setVisible(port == kSidePortPiezo || port == kSidePortTovasel);
      Img_Sideport->setVisible(port == kSidePortEyepiece);
      break;
    }
  }
  for (TBDBar* bar : FExPathList) bar->SetColor(ex);
  for (TBDBar* bar : FEmPathList) bar->SetColor(em);
  if (M != omUnset) {
    Img_SideportConfocal->setVisible(confocalPicture);
    Img_Sideport->setVisible(!confocalPicture);
  }
  if (down != nullptr) down->setChecked(true);
  // Comes last with the method shown. For omUnset it hides every listed control, such as lamps,
  // turret and ocular.
  FObsMethodControlList.SetControlState(M);
}

}  // namespace vsk
