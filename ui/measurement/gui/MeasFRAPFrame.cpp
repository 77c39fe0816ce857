// The FRAP frame's controls, settings, start checks, stop conditions, tags and live views; the
// stages are in MeasFRAPStages.cpp, the bleaching set-up in MeasFRAPBleaching.cpp.

#include "ui/measurement/gui/MeasFRAPFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "data/TextFormats.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRRawDataFile.h"
#include "devices/ScannerInterface.h"
#include "devices/ScannerTovasel.h"
#include "devices/TCSPCInterface.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "engine/SeriesMeasurement.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/SettingsManager.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/devices/SafetyDevices.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "liveview/FrameIntensityTrace.h"
#include "liveview/LiveFastFLIMImage.h"
#include "overview/Selections.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFRAPWindows.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/optical/VirtualChannels.h"

namespace vsk {

namespace {

// A confirmation with OK and its line in the log at information level.
void ConfirmAndLog(const std::string& Log, const std::string& Shown, QWidget* Parent) {
  // The log line is written before the dialog is opened and has its own wording, so both texts
  // have to be kept in step when one changes.
  LogInfo(GUILogSource(), Log);
  TPromptRequest request;
  request.Type = mtConfirmation;
  request.Text = QString::fromStdString(Shown);
  request.Buttons = mbOK;
  request.Parent = Parent;
  Prompt(request);
}

}  // namespace

// FScanParCopy is created here, so the frame holds a valid scan parameter object from the start.
// BuildControls comes last because its lambdas and geometry rely on the controls that the base
// constructor has made.
TMeasFRAPFrame::TMeasFRAPFrame(QWidget* Owner)
    : TMeasImagingFrame(Owner), FScanParCopy(std::make_unique<TScanParameter>()) {
  // Both times start at the same moment, so a duration taken from them before any bleaching is
  // zero.
  FBleachStartTime = FBleachStopTime = NowAsDateTime();
  BuildControls();
}

TMeasFRAPFrame::~TMeasFRAPFrame() {
  // The timer is a child of this frame and is deleted only in the Qt base destructor, after this
  // class's own members are gone. Stopping it first keeps a late timeout from reaching
  // TmrBleachingTimerTimer on a half-destroyed frame.
  if (TmrBleachingTimer != nullptr) TmrBleachingTimer->stop();
}

// Runs once, from the constructor. The pre-bleaching limits reuse the base frame's controls, moved
// to new rows, while the bleaching and post-bleaching settings get two new panels inside
// AdditionalBox. Values set here are starting values that ReloadSettings replaces when settings
// are available.
void TMeasFRAPFrame::BuildControls() {
  auto label = [](QWidget* Parent, const QString& Text, const QRect& R) {
    auto* l = new QLabel(Text, Parent);
    l->setGeometry(R);
    return l;
  };
  // The label takes the frame limit's row, the frame limit the hidden photon limit's.
  label(ImagingPanel, "Duration (pre-bleaching):", QRect(5, 38, 170, 16));
  UseFrameLimit->move(UseFrameLimit->x(), 62);
  FrameLimitPanel->move(FrameLimitPanel->x(), 60);
  SetControlHint(UseFrameLimit,
                 "Stops measurement after a defined number of Frames|MEASGUI_PreBleachStopFrames");
  SetControlHint(UseTimeLimit, "Stops measurement after a defined time|MEASGUI_PreBleachStopTime");
  // The photon limit controls may be null, so each is tested before it is hidden.
  if (UsePhotonLimit != nullptr) UsePhotonLimit->setVisible(false);
  if (PhotonLimitPanel != nullptr) PhotonLimitPanel->setVisible(false);

  AdditionalBox->setTitle("  Bleaching  ");
  // The height has to hold both panels: the bleaching one covers 16 to 86 and the post-bleaching
  // one 88 to 130, which leaves 6 pixels below. A new row in either panel means raising this
  // number too.
  AdditionalBox->resize(AdditionalBox->width(), 136);
  QWidget* bleach = new QWidget(AdditionalBox);
  bleach->setObjectName("PnlBleachingSett");
  bleach->setGeometry(5, 16, 305, 70);
  label(bleach, "Settings (bleaching):", QRect(0, 2, 140, 16));
  label(bleach, "Bleaching Laser:", QRect(0, 22, 100, 20));
  CbxBleachLaser = new QComboBox(bleach);
  CbxBleachLaser->setObjectName("CbxBleachLaser");
  CbxBleachLaser->setGeometry(105, 20, 90, 22);
  SetControlHint(CbxBleachLaser, "Laser selected for bleaching the sample|MEASGUI_BleachingLaser");
  // The activated signal comes only from a choice by the user, not from setCurrentIndex. Restoring
  // the laser in ReloadSettings therefore doesn't run CbxBleachLaserChange.
  QObject::connect(CbxBleachLaser, &QComboBox::activated, this, [this](int) { CbxBleachLaserChange(); });
  ChBxBleachUseCW = new QCheckBox("CW", bleach);
  ChBxBleachUseCW->setObjectName("ChBxBleachUseCW");
  ChBxBleachUseCW->setGeometry(205, 22, 60, 20);
  ChBxBleachUseCW->setChecked(true);
  label(bleach, "Bleaching Time:", QRect(0, 46, 100, 20));
  BleachingTimeEdt = new TFloatParamEdit(bleach);
  BleachingTimeEdt->setObjectName("BleachingTimeEdt");
  BleachingTimeEdt->setGeometry(105, 44, 100, 24);
  BleachingTimeEdt->SetDigits(1);
  BleachingTimeEdt->SetIncrement(0.1);
  BleachingTimeEdt->SetParamUnit("s");
  // The range runs from 0.1 s to 360000 s, which is 100 hours; the lower end equals the step of
  // 0.1 s and the starting value.
  BleachingTimeEdt->SetMinValue(0.1);
  BleachingTimeEdt->SetMaxValue(360000);
  BleachingTimeEdt->SetUseMin(true);
  BleachingTimeEdt->SetUseMax(true);
  BleachingTimeEdt->SetValue(0.1);
  SetControlHint(BleachingTimeEdt, "Time the sample is bleached|MEASGUI_BleachingTime");
  ChBxSquareBlArea = new QCheckBox("Square bleaching area", bleach);
  ChBxSquareBlArea->setObjectName("ChBxSquareBlArea");
  ChBxSquareBlArea->setGeometry(145, 0, 160, 20);
  SetControlHint(ChBxSquareBlArea, "Make the bleaching area squared|MEASGUI_BleachingArea");
  // The clicked signal isn't sent by setChecked, so code that sets this box has to call
  // ChBxSquareBlAreaClick itself, as ReloadSettings does.
  QObject::connect(ChBxSquareBlArea, &QCheckBox::clicked, this, [this](bool) { ChBxSquareBlAreaClick(); });

  QWidget* post = new QWidget(AdditionalBox);
  post->setObjectName("PnlPostBleach");
  post->setGeometry(5, 88, 305, 42);
  label(post, "Duration (post-bleaching):", QRect(0, 0, 160, 16));
  ChbxPostBlFramLim = new QCheckBox("# frames", post);
  ChbxPostBlFramLim->setObjectName("ChbxPostBlFramLim");
  // The caption's width in the program's font, and its edit right of it.
  const int framesCaption = std::clamp(ChbxPostBlFramLim->sizeHint().width(), 72, 90);
  ChbxPostBlFramLim->setGeometry(0, 20, framesCaption, 20);
  SetControlHint(ChbxPostBlFramLim,
                 "Stops measurement after a defined number of Frames|MEASGUI_PostBleachStopFrames");
  PostBleachFrameLimitEdit = new TIntParamEdit(post);
  // The edit always ends at x = 148, clear of the time box at 156: a caption of 72 leaves it 76
  // pixels, a caption of 90 leaves 58.
  PostBleachFrameLimitEdit->setGeometry(framesCaption, 18, 148 - framesCaption, 22);
  PostBleachFrameLimitEdit->SetMinValue(1);
  PostBleachFrameLimitEdit->SetUseMin(true);
  PostBleachFrameLimitEdit->SetValue(5);
  SetControlHint(PostBleachFrameLimitEdit,
                 "Number of Frames the measurement should be stopped|MEASGUI_PostBleachStopFrames");
  LblPostBlFramLim = label(post, "0", QRect(165, 0, 50, 16));
  ChbxPostBlTimeLim = new QCheckBox("time", post);
  ChbxPostBlTimeLim->setObjectName("ChbxPostBlTimeLim");
  ChbxPostBlTimeLim->setGeometry(156, 20, 56, 20);
  SetControlHint(ChbxPostBlTimeLim, "Stops measurement after a defined time|MEASGUI_PostBleachStopTime");
  PostBleachTimeLimitEdit = new TFloatParamEdit(post);
  PostBleachTimeLimitEdit->setGeometry(212, 18, 86, 22);
  PostBleachTimeLimitEdit->SetDigits(1);
  PostBleachTimeLimitEdit->SetParamUnit("s");
  PostBleachTimeLimitEdit->SetMinValue(0.1);
  PostBleachTimeLimitEdit->SetMaxValue(360000);
  PostBleachTimeLimitEdit->SetUseMin(true);
  PostBleachTimeLimitEdit->SetUseMax(true);
  PostBleachTimeLimitEdit->SetValue(5);
  SetControlHint(
      PostBleachTimeLimitEdit,
      "Number of seconds after which the measurement should be stopped|MEASGUI_PostBleachStopTime");
  LblPostBlTimeLim = label(post, "00:00:00", QRect(220, 0, 70, 16));
  ChbxPostBlPhotLim = new QCheckBox("# photons in brightest px", post);
  // The box stays hidden and starts unchecked, so ShowPostBleachEdits hides its edit as well.
  ChbxPostBlPhotLim->setVisible(false);
  SetControlHint(ChbxPostBlPhotLim,
                 "Stops measurement after  intensity in the brightest pixel is reached|MEASGUI_StopPixel");
  PostBleachPhotLimitEdit = new TIntParamEdit(post);
  PostBleachPhotLimitEdit->SetMinValue(1);
  PostBleachPhotLimitEdit->SetUseMin(true);
  PostBleachPhotLimitEdit->SetValue(1000);
  SetControlHint(PostBleachPhotLimitEdit,
                 "Intensity in the brightest pixel to stop the measurement|MEASGUI_StopPixel");
  LblPostBlPhotLim = label(post, "0", QRect(290, 0, 20, 16));
  // Unlike clicked, toggled is also sent when code changes the box, so the edits follow both the
  // user and the restored settings.
  for (QCheckBox* box : {ChbxPostBlFramLim, ChbxPostBlTimeLim, ChbxPostBlPhotLim})
    QObject::connect(box, &QCheckBox::toggled, this, [this](bool) { ShowPostBleachEdits(); });
  // No toggled signal has been sent yet, so this first call is what hides the edits of the
  // unchecked boxes.
  ShowPostBleachEdits();
  for (QLabel* l : {LblPostBlFramLim, LblPostBlTimeLim, LblPostBlPhotLim}) l->setVisible(false);

  TmrBleachingTimer = new QTimer(this);
  // The timer is only prepared here, not started; once running it ticks every 25 ms, about 40
  // times a second.
  TmrBleachingTimer->setInterval(25);
  QObject::connect(TmrBleachingTimer, &QTimer::timeout, this, [this] { TmrBleachingTimerTimer(); });
}

// Each limit's edit is shown only while its check box is on. The boxes themselves stay visible or
// hidden as BuildControls left them.
void TMeasFRAPFrame::ShowPostBleachEdits() {
  PostBleachFrameLimitEdit->setVisible(ChbxPostBlFramLim->isChecked());
  PostBleachTimeLimitEdit->setVisible(ChbxPostBlTimeLim->isChecked());
  PostBleachPhotLimitEdit->setVisible(ChbxPostBlPhotLim->isChecked());
}

// ---- windows and settings ----------------------------------------------------------------------

TOnlineConfigSMIWin* TMeasFRAPFrame::CreateOnlineWindow() {
  // The same window is returned to the base class and kept under its own type, so that
  // SetImageAnalyses can read the FRAP choices without a cast.
  OnlineConfigFRAPWin = new TOnlineConfigFRAPWin(this);
  return OnlineConfigFRAPWin;
}

// The base call comes first, as the lines after it replace its window pointers with the FRAP
// window. ConfigFLIMWindow and ConfigGUIWin must point to the same window. OnlineConfigFRAPWin is
// used without a test, so CreateOnlineWindow has to have run by the end of the base call.
void TMeasFRAPFrame::CreateConfigWindows() {
  TMeasImagingFrame::CreateConfigWindows();
  ConfigFLIMWindow = &ConfigFRAP();
  ConfigGUIWin = ConfigFLIMWindow;
  ConfigFLIMWindow->ChooseSeriesMeasurement->SetOnContentChange([this](QObject* s) { EnableTSEvent(s); });
  OnlineConfigFRAPWin->OnSaturationChange = nullptr;
}

// Registers this frame's keys under ClassName() and keeps a handle for each, which ReloadSettings
// and StoreConfig then use. It has to run before either of them. The defaults given here are
// repeated in ReloadSettings, so a changed default must be changed in both places.
void TMeasFRAPFrame::InitConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::InitConfig(Category);
  TSettingsManager* s = GUISettings();
  // The base class handles every category, while the FRAP settings belong to uscMeasurement alone.
  if (Category != uscMeasurement || s == nullptr) return;
  const std::string g = ClassName();
  THandleList& list = MutableSettingsList(uscMeasurement);
  // The value -1 stands for no laser chosen, the same value a combo box gives as its current index
  // when nothing is selected.
  SettCbxBlLasIdx = list.AddHandle(s->RegisterInteger(g, "LaserIdxBleaching", -1));
  SettChbxBlLasCW = list.AddHandle(s->RegisterBool(g, "LaserUseCWBleaching", false));
  SettBleachTimeEdt = list.AddHandle(s->RegisterFloat(g, "TimeBleaching", 0.1));
  SettChbxBlAreaSquare = list.AddHandle(s->RegisterBool(g, "SquareAreaBleaching", false));
  SettBleachAreaL = list.AddHandle(s->RegisterFloat(g, "AreaLBleaching", kDefaultBleachArea.Left));
  SettBleachAreaT = list.AddHandle(s->RegisterFloat(g, "AreaTBleaching", kDefaultBleachArea.Top));
  SettBleachAreaR = list.AddHandle(s->RegisterFloat(g, "AreaRBleaching", kDefaultBleachArea.Right));
  SettBleachAreaB = list.AddHandle(s->RegisterFloat(g, "AreaBBleaching", kDefaultBleachArea.Bottom));
  SettChbxPostBlFramLim = list.AddHandle(s->RegisterBool(g, "UseFrameLimitPostBl", false));
  SettPostBlFramLimEdt = list.AddHandle(s->RegisterInteger(g, "FrameLimitPostBl", 5));
  SettChbxPostBlTimeLim = list.AddHandle(s->RegisterBool(g, "UseTimeLimitPostBl", false));
  SettPostBlTimeLimEdt = list.AddHandle(s->RegisterFloat(g, "TimeLimitPostBl", 5));
}

void TMeasFRAPFrame::ReloadSettings(TUserSettingsCategories Category, pugi::xml_node Node) {
  TMeasImagingFrame::ReloadSettings(Category, Node);
  TSettingsManager* s = GUISettings();
  if (Category != uscMeasurement) return;
  // The list is filled only while it is empty, so a second reload adds no duplicates. This comes
  // before the test for s, so the lasers can be chosen without a settings manager too. Null
  // entries are skipped, so positions can differ from LaserList: with A, null, C, laser C is item
  // 1. For that reason each item carries its laser pointer.
  if (CbxBleachLaser->count() == 0)
    for (TLaserAssembly* laser : LaserList)
      if (laser != nullptr)
        CbxBleachLaser->addItem(QString::asprintf("%d nm", laser->Wavelength(wtNominal)),
                                QVariant::fromValue(static_cast<void*>(laser)));
  if (s == nullptr) return;
  const auto index = static_cast<int>(s->GetInteger(SettCbxBlLasIdx, -1));
  // The stored number is a position in the list, and the lasers may have changed since. A stored 3
  // with only two items gives -1, no selection, instead of an index out of range.
  CbxBleachLaser->setCurrentIndex(index >= 0 && index < CbxBleachLaser->count() ? index : -1);
  ChBxBleachUseCW->setChecked(s->GetBool(SettChbxBlLasCW, false));
  BleachingTimeEdt->SetValue(s->GetFloat(SettBleachTimeEdt, 0.1));
  ChBxSquareBlArea->setChecked(s->GetBool(SettChbxBlAreaSquare, false));
  // The area is only remembered here. OpenMeasurementGUI places it on the overview if there is no
  // selection yet.
  FBlAreaLoaded = {static_cast<float>(s->GetFloat(SettBleachAreaL, kDefaultBleachArea.Left)),
                   static_cast<float>(s->GetFloat(SettBleachAreaT, kDefaultBleachArea.Top)),
                   static_cast<float>(s->GetFloat(SettBleachAreaR, kDefaultBleachArea.Right)),
                   static_cast<float>(s->GetFloat(SettBleachAreaB, kDefaultBleachArea.Bottom))};
  ChbxPostBlFramLim->setChecked(s->GetBool(SettChbxPostBlFramLim, false));
  PostBleachFrameLimitEdit->SetValue(static_cast<double>(s->GetInteger(SettPostBlFramLimEdt, 5)));
  ChbxPostBlTimeLim->setChecked(s->GetBool(SettChbxPostBlTimeLim, false));
  PostBleachTimeLimitEdit->SetValue(s->GetFloat(SettPostBlTimeLimEdt, 5));
  ShowPostBleachEdits();
  // Setting the box from code sends no clicked signal, so the square rule is applied to the
  // selection by hand. Without a selection the call does nothing.
  ChBxSquareBlAreaClick();
}

// Writes the controls back through the handles from InitConfig. The photon limit has no handle and
// so isn't stored.
void TMeasFRAPFrame::StoreConfig(TUserSettingsCategories Category) {
  TMeasImagingFrame::StoreConfig(Category);
  TSettingsManager* s = GUISettings();
  if (Category != uscMeasurement || s == nullptr) return;
  s->SetInteger(SettCbxBlLasIdx, CbxBleachLaser->currentIndex());
  s->SetBool(SettChbxBlLasCW, ChBxBleachUseCW->isChecked());
  s->SetFloat(SettBleachTimeEdt, BleachingTimeEdt->Value());
  s->SetBool(SettChbxBlAreaSquare, ChBxSquareBlArea->isChecked());
  // Without a selection CurrentBleachArea gives only a default area, which would overwrite the
  // last real one; in that case the stored area is left as it is.
  if (CurrentBleachSelection() != nullptr) {
    const TBleachArea a = CurrentBleachArea();
    s->SetFloat(SettBleachAreaL, a.Left);
    s->SetFloat(SettBleachAreaT, a.Top);
    s->SetFloat(SettBleachAreaR, a.Right);
    s->SetFloat(SettBleachAreaB, a.Bottom);
  }
  s->SetBool(SettChbxPostBlFramLim, ChbxPostBlFramLim->isChecked());
  // The edit holds a double even for whole numbers, so the frame count is rounded instead of cut
  // off.
  s->SetInteger(SettPostBlFramLimEdt, std::llround(PostBleachFrameLimitEdit->Value()));
  s->SetBool(SettChbxPostBlTimeLim, ChbxPostBlTimeLim->isChecked());
  s->SetFloat(SettPostBlTimeLimEdt, PostBleachTimeLimitEdit->Value());
}

// Sets the post-bleaching limits to the starting values of BuildControls: all three off, with 5
// frames, 1000 photons and 5 s in the edits.
void TMeasFRAPFrame::ResetSettings(TUserSettingsCategories Category) {
  TMeasImagingFrame::ResetSettings(Category);
  if (Category != uscMeasurement) return;
  ChbxPostBlFramLim->setChecked(false);
  PostBleachFrameLimitEdit->SetValue(5);
  ChbxPostBlPhotLim->setChecked(false);
  PostBleachPhotLimitEdit->SetValue(1000);
  ChbxPostBlTimeLim->setChecked(false);
  PostBleachTimeLimitEdit->SetValue(5);
  ShowPostBleachEdits();
}

// ---- the overview's bleach area ----------------------------------------------------------------

TSelectionEntry* TMeasFRAPFrame::CurrentBleachSelection() const {
  // Returns null when there is no overview, no selection list or no valid current item. The index
  // is tested before Current() is called. Callers ask again each time instead of keeping the
  // pointer, since the user can change the selections in between.
  IOverviewPanel* overview = OverView();
  TSelectionEntries* list = overview != nullptr ? overview->ImageSelectionList() : nullptr;
  if (list == nullptr || list->ItemIndex() < 0 || list->ItemIndex() >= list->Count()) return nullptr;
  return list->Current();
}

TBleachArea TMeasFRAPFrame::CurrentBleachArea() const {
  const TSelectionEntry* e = CurrentBleachSelection();
  // This default area can't be told from a drawn one by its type, so callers for whom the
  // difference matters test CurrentBleachSelection first.
  if (e == nullptr) return {};
  const TMapRect& r = e->SelectionRect;
  return {r.Left, r.Top, r.Right, r.Bottom};
}

void TMeasFRAPFrame::SetOverViewPanel(QWidget* Panel) {
  TMeasImagingFrame::SetOverViewPanel(Panel);
  // The bleach area is drawn on the overview.
  if (IOverviewPanel* overview = OverView()) overview->SetSelectionsEnabled(false, false, true);
}

// Makes sure that there is a bleach area when the measurement page opens. Areas already on the
// overview win over the loaded one, which is added only to an empty list.
void TMeasFRAPFrame::OpenMeasurementGUI() {
  TMeasImagingFrame::OpenMeasurementGUI();
  IOverviewPanel* overview = OverView();
  TSelectionEntries* list = overview != nullptr ? overview->ImageSelectionList() : nullptr;
  if (list == nullptr) return;
  if (list->Count() == 0)
    list->AddImage(FBlAreaLoaded.Left, FBlAreaLoaded.Top, FBlAreaLoaded.Right, FBlAreaLoaded.Bottom);
  // CurrentBleachSelection needs a valid item index, so the first entry is made current whether it
  // was just added or already there.
  list->SetItemIndex(0);
  // The settings hold the four edges but no ratio, so the ratio is set again from the check box.
  if (ChBxSquareBlArea->isChecked() && list->Current() != nullptr) list->Current()->AspectRatio = 1;
}

// A ratio of 1 marks the entry as square, 0 leaves its shape free. Switching on also squares the
// present rectangle at once through SquaredArea; switching off keeps the rectangle and only lifts
// the ratio.
void TMeasFRAPFrame::ChBxSquareBlAreaClick() {
  TSelectionEntry* e = CurrentBleachSelection();
  if (e == nullptr) return;
  if (ChBxSquareBlArea->isChecked()) {
    e->AspectRatio = 1;
    const TBleachArea sq = SquaredArea(CurrentBleachArea());
    e->SelectionRect = {sq.Left, sq.Top, sq.Right, sq.Bottom};
  } else {
    e->AspectRatio = 0;
  }
  // The entry was changed directly, so the overview has to be told to draw it again.
  if (IOverviewPanel* overview = OverView()) overview->RedrawSelections();
}

void TMeasFRAPFrame::BtnAddBleachAreaClick() {
  if (IOverviewPanel* overview = OverView()) overview->StartMouseSelect(ssImage);
}

// Converts the bleach area from the overview's coordinates to image pixels, relative to the top
// left corner of the view. Without a scanner, overview or selection the result is a default
// rectangle, which SetImageAnalyses passes on to WidenToOnePixel.
TPixelRect TMeasFRAPFrame::ROIRectMetersToImagePxl() {
  TScanner* scanner = CurrentScanner();
  IOverviewPanel* overview = OverView();
  if (scanner == nullptr || overview == nullptr || CurrentBleachSelection() == nullptr) return {};
  const TScanParameter& p = scanner->ScanParameter();
  // A length of zero would make the scale below infinite, a negative one would mirror the area.
  if (!(p.FastLength > 0)) return {};
  // Pixels per unit of length: 512 pixels over a length of 100 give k = 5.12. The fast axis
  // supplies the one factor used for both directions.
  const double k = p.FastPixels / static_cast<double>(p.FastLength);
  const TMapRect view = overview->ViewRect();
  return BleachAreaToPixels(CurrentBleachArea(), view.Left, view.Top, k);
}

// ---- checks, stop conditions and tags ----------------------------------------------------------

TLaserAssembly* TMeasFRAPFrame::BleachLaser() const {
  // An index of -1 means nothing is selected. Otherwise the laser comes from the item's data and
  // not from LaserList, whose positions can differ.
  if (CbxBleachLaser->currentIndex() < 0) return nullptr;
  return static_cast<TLaserAssembly*>(CbxBleachLaser->currentData().value<void*>());
}

bool TMeasFRAPFrame::HasBleachLaser() const {
  return CbxBleachLaser->currentIndex() >= 0;
}

// Follows the chain from system to microscope control to beam blanking, any link of which may be
// null. A unit without an enable field counts as having no beam blanking.
void ReadBeamBlanking(TSystem* System, TFRAPStartFacts& Facts) {
  TMicControl* mic = System != nullptr ? System->GetMicControl() : nullptr;
  TBeamBlanking* blanking = mic != nullptr ? mic->GetBeamBlanking() : nullptr;
  Facts.HasBeamBlanking = blanking != nullptr && blanking->GetEnabled() != nullptr;
  // HasBeamBlanking is tested first, so blanking is dereferenced only when it exists.
  Facts.BeamBlankingEnabled = Facts.HasBeamBlanking && FieldInt(blanking->GetEnabled()->GetValue(-1)) != 0;
}

// Collects the facts about hardware and bleach area and lets CheckFRAPStart decide on them. The
// base class's checks come first, and a refusal there ends the start before any FRAP prompt
// appears.
bool TMeasFRAPFrame::IsImageMeasurementAllowed() {
  // A new start begins without a stage. While a measurement is running the state is kept, so a
  // check made between two stages doesn't throw the sequence back to its beginning.
  if (!FIsMeasurementRunning) FFRAPState = fmsNone;
  if (!TMeasImagingFrame::IsImageMeasurementAllowed()) return false;
  TFRAPStartFacts facts;
  facts.Preview = IsOsciRun();
  facts.GalvoScanner = dynamic_cast<TTovaselScanner*>(CurrentScanner()) != nullptr;
  ReadBeamBlanking(InstrumentSystem(), facts);
  facts.SelectionValid = CurrentBleachSelection() != nullptr;
  // AreaInsideView is filled in only when there is both a view and a selection; otherwise it keeps
  // its initial value.
  if (IOverviewPanel* overview = OverView(); overview != nullptr && facts.SelectionValid) {
    const TMapRect v = overview->ViewRect();
    facts.AreaInsideView = AreaWithin(CurrentBleachArea(), {v.Left, v.Top, v.Right, v.Bottom});
  }
  facts.HasBleachLaser = HasBleachLaser();
  const TFRAPRefusal refusal = CheckFRAPStart(facts);
  if (refusal.Refused) {
    // There are two kinds of refusal: one is logged as information and shown as a confirmation,
    // the other is logged and shown as a warning. Both end the start.
    if (refusal.Confirmation) {
      ConfirmAndLog(refusal.LogText, refusal.Shown, this);
    } else {
      LogWarn(GUILogSource(), refusal.LogText);
      PromptMessage(mtWarning, QString::fromStdString(refusal.Shown), this);
    }
    return false;
  }
  // A start that gets this far without beam blanking goes on, with a note in the log. A preview
  // isn't noted.
  if (!facts.Preview && !facts.HasBeamBlanking) LogInfo(GUILogSource(), kNoBeamBlankingLog);
  // Timing begins only after all checks have passed, so refused starts and their prompts stay out
  // of it.
  StartTiming();
  LogTime("Start (IsMeasAllowed)");
  return true;
}

// An empty name tells the caller that the measurement is refused. CurrentSeries is tested twice:
// if it is set on entry, a tiling is under way; if it is set only after GetImageMeasurementName2,
// that call has begun another kind of series, which gets its own message.
std::string TMeasFRAPFrame::GetImageMeasurementName() {
  if (CurrentSeries) {
    ConfirmAndLog(kTilingLog, kTilingShown, this);
    return {};
  }
  const std::string name = GetImageMeasurementName2("FRAP");
  if (CurrentSeries) {
    ConfirmAndLog(kSeriesLog, kSeriesShown, this);
    // Takes back any stage already entered, so the refused start leaves no FRAP sequence behind.
    FFRAPState = fmsNone;
    return {};
  }
  return name;
}

bool TMeasFRAPFrame::ContinueWithoutStopCondition(const std::vector<bool>& Flags) {
  (void)Flags;
  // Only a tiling asks here (a time or z series was refused with the name): a FRAP stage cannot
  // bleach one spot of a tiled area, and a tiling without its stages would not be the FRAP
  // measurement the user started.
  ConfirmAndLog(kTilingLog, kTilingShown, this);
  return false;
}

// Sets the stop conditions for the stage about to run. The base class applies the pre-bleaching
// limits first, and for later stages the code below overwrites them with the post-bleaching ones.
void TMeasFRAPFrame::GetSettingsForImageMeasurement() {
  TMeasImagingFrame::GetSettingsForImageMeasurement();
  // The settings window's series choice asks for the stop conditions too: only a start that goes
  // on begins the stages.
  if (!FIsMeasurementRunning) return;
  // The state moves on only from fmsNone, so a later stage isn't set back to pre-bleaching. A
  // preview stays at fmsNone and has no stages.
  if (FFRAPState == fmsNone && !IsOsciRun()) FFRAPState = fmsPreBleach;
  if (CurrentSeries) {
    ConfirmAndLog(kTilingLog, kTilingShown, this);
    FFRAPState = fmsNone;
  }
  // Relies on the order of the enum: fmsNone and fmsPreBleach must stay below all later stages.
  // AddTagsToRawData and SetImageAnalyses compare in the same way.
  if (FFRAPState <= fmsPreBleach) return;
  if (TScanner* scanner = CurrentScanner()) {
    // With isVisibleTo(this) a box that was hidden on purpose counts as off, while a box on a
    // frame that just isn't on screen still counts.
    if (ChbxPostBlFramLim->isVisibleTo(this) && ChbxPostBlFramLim->isChecked() && !IsOsciRun()) {
      const auto n = static_cast<int32_t>(RoundHalfEven(PostBleachFrameLimitEdit->Value()));
      scanner->ScanParameter().NumberOfFrames = n;
      LogInfo(GUILogSource(),
              "Post-bleaching measurement should stop after " + std::to_string(n) + " Frames.");
    } else {
      // The frame limit is switched off explicitly, as the scanner may still hold the number of
      // frames from the pre-bleaching stage.
      scanner->ScanParameter().NumberOfFrames = -1;
    }
  }
  if (TTCSPCDevice* device = ActiveTCSPC()) {
    const TValueRange range = device->GetValueRange(dpAcqTime);
    if (ChbxPostBlTimeLim->isVisibleTo(this) && ChbxPostBlTimeLim->isChecked() && !IsOsciRun()) {
      // The edit is in seconds and the device takes milliseconds: 5 s becomes 5000. The result is
      // then held within the device's own range.
      int64_t ms = static_cast<int64_t>(RoundHalfEven(PostBleachTimeLimitEdit->Value() * 1000));
      // std::clamp is undefined if the upper bound is below the lower one, so the upper bound is
      // raised to MinValue if need be.
      ms = std::clamp(ms, range.MinValue, std::max(range.MinValue, range.MaxValue));
      device->SetValue(dpAcqTime, ms);
      LogInfo(GUILogSource(), "Post-bleaching measurement should stop after " +
                                  FormatFixedFloat(PostBleachTimeLimitEdit->Value(), 1) + " s.");
    } else {
      // With no time limit the longest time the device accepts is set, which also replaces the
      // time of the pre-bleaching stage.
      device->SetValue(dpAcqTime, range.MaxValue);
    }
  }
}

void TMeasFRAPFrame::AddTagsToRawData(TMeasurement& Measurement) {
  TMeasImagingFrame::AddTagsToRawData(Measurement);
  Measurement.AddHeader("MeasurementType", -1, htAnsiString, TVarValue(std::string("FLIM;FRAP")));
  // The area is written in every stage, so the pre-bleaching file also shows where the sample will
  // be bleached. Without a selection the tags are left out and a warning is logged, but the
  // measurement goes on.
  if (CurrentBleachSelection() != nullptr) {
    const TBleachArea a = CurrentBleachArea();
    Measurement.AddHeader("FRAPBleachAreaL", -1, htFloat8, TVarValue(static_cast<double>(a.Left)));
    Measurement.AddHeader("FRAPBleachAreaT", -1, htFloat8, TVarValue(static_cast<double>(a.Top)));
    Measurement.AddHeader("FRAPBleachAreaR", -1, htFloat8, TVarValue(static_cast<double>(a.Right)));
    Measurement.AddHeader("FRAPBleachAreaB", -1, htFloat8, TVarValue(static_cast<double>(a.Bottom)));
  } else {
    LogWarn(
        GUILogSource(),
        "FRAP AddTagsToRawData: Invalid ItemIdx for bleaching area. Skipping bleaching area tag entries.");
  }
  // The bleaching laser's tags belong only to files recorded after the pre-bleaching stage.
  if (FFRAPState > fmsPreBleach) {
    Measurement.AddHeader("FRAPBleachLaserWL", -1, htInt8, TVarValue(static_cast<int64_t>(FBleachLasWL)));
    Measurement.AddHeader("FRAPBleachLaserCW", -1, htBool8, TVarValue(FBleachLasCW));
  }
}

// Gives FRAP curves their links to the pre-bleaching files, so a curve can be traced back to its
// reference. Other objects go straight to the base class, and a link that is still null is
// skipped.
void TMeasFRAPFrame::AddTagsToVMR(TLiveViewBase* Sender, TVMRObject* VMRO) {
  if (auto* curve = dynamic_cast<TVMRFRAPCurve*>(VMRO)) {
    if (FRefWJFLink != nullptr) curve->SetWJFPreBleach(FRefWJFLink);
    if (FRefSDVRLink != nullptr) curve->SetSDVRPreBleach(FRefSDVRLink);
  }
  TMeasImagingFrame::AddTagsToVMR(Sender, VMRO);
}

// Both results are null unless the current measurement writes that kind of file. Each call asks
// the catalogue for new objects, so calling it twice for one measurement would enter its files
// twice.
void TMeasFRAPFrame::GetWJFSDVRLinks(TVMRWJFFile*& WJF, TVMRSDVRFile*& SDVR) {
  WJF = nullptr;
  SDVR = nullptr;
  if (!CurrentMeasurement || CurrentCatalog == nullptr) return;
  if (CurrentMeasurement->WriteWJF()) {
    WJF = CurrentCatalog->NewObject<TVMRWJFFile>();
    WJF->AttachFile(CurrentMeasurement->WJFFilename());
  }
  if (CurrentMeasurement->WriteSDVR()) {
    SDVR = CurrentCatalog->NewObject<TVMRSDVRFile>();
    SDVR->AttachFile(CurrentMeasurement->SDVRFilename());
  }
}

// ---- live views --------------------------------------------------------------------------------

void TMeasFRAPFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  // FFRAPTraces holds plain pointers to traces owned either by FPreBleachTraces or by the
  // overview. It is emptied first, before either owner lets go of its traces, so no pointer is
  // left dangling, even if the method returns early.
  FFRAPTraces.clear();
  FPreBleachTraces.clear();
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  const bool preview = IsOsciRun();
  writer->SetMakeFrTimeArr(true);
  // The old live images and fast analyses are removed before the loop adds one of each per
  // channel. Without this a second start would add to the lists of the first.
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  // The value -1 means not set yet. The loop fills only the first entry, with the first channel's
  // image; the array then goes to AddTraceDecayAndSelect.
  int32_t first[4] = {-1, -1, -1, -1};
  int32_t firstTrace = -1;
  const bool shownTraces = FFRAPState > fmsPreBleach;
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    // A channel whose PIE index has no real counterpart gets neither image nor trace, so positions
    // in FFRAPTraces can differ from the channel number k.
    const int32_t pie = PIEIdxToRealPIE(SetupArranger->AnalysisChannels(k).PIEIndex());
    if (pie < 0) continue;
    const TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    // The index f ties the channel's parts together: the image and the FRAP trace both read the
    // writer's fast analysis with this number.
    const int32_t f = AddChannelFastAnalysis(k, pie);
    auto image = std::make_unique<TLiveFastFLIMImage>();
    FLIMSettingstoLiveView(image.get());
    image->SetFastAnalysisIdx(f);
    image->SetName(channel.Name());
    image->SetDoAutoExpBmp(config.AutoExpBmpBox());
    image->SetDoAutoExpTiff(config.AutoExpTiffBox());
    image->SetExportPath(config.GetExportPath());
    // The plain pointer is taken before the image is moved into the overview, since
    // SetFastZStackAnalyses still needs it afterwards.
    TLiveFastFLIMImage* shownImage = image.get();
    const int32_t index = overview->AddLiveImage(std::move(image), config.ImageVisible());
    if (first[0] < 0) first[0] = index;
    if (!preview && ConfigFLIMWindow != nullptr && ConfigFLIMWindow->GetCSMIdx() == 4)
      SetFastZStackAnalyses(shownImage);
    // The writer counts each frame's photons in the bleach area: the FRAP trace's intensity.
    TFastAnalysis& fast = writer->FastAnalysis()[static_cast<size_t>(f)];
    const TImageSize size = writer->ImageSize();
    // The same pixel rectangle is worked out for each channel. The area may be smaller than a
    // pixel, or missing, so it is widened with the image size at hand before the writer counts in
    // it.
    const TPixelRect roi = WidenToOnePixel(ROIRectMetersToImagePxl(), size.cx, size.cy);
    fast.DoFrameInt = true;
    fast.ROIRect = roi;
    auto trace = std::make_unique<TFRAPTrace>();
    trace->SetName(channel.Name() + " FRAP");
    trace->SetSDVRWriter(writer);
    trace->SetFastAnaIdx(f);
    trace->SetXAxis(0, 0, 0, "", "");
    trace->Restart();
    // Automatic ASCII export needs both a real measurement and its check box; a preview never gets
    // the export path.
    if (!preview && OnlineConfigFRAPWin != nullptr && OnlineConfigFRAPWin->DoFRAPAutoExportASCII->IsChecked())
      trace->SetExportPath(config.GetExportPath());
    else
      trace->SetExportPath("");
    // The pointer has to be stored before the trace is moved below; afterwards trace is empty.
    FFRAPTraces.push_back(trace.get());
    // After bleaching the traces go to the overview and can be seen. Before it, and in a preview,
    // they are kept in FPreBleachTraces: not shown, but still set up on the writer and reachable
    // through FFRAPTraces.
    if (shownTraces) {
      const bool visible = OnlineConfigFRAPWin == nullptr || OnlineConfigFRAPWin->IsFRAPVisible->IsChecked();
      const int32_t t = overview->AddLiveImage(std::move(trace), visible);
      // Only a visible trace can become the default view, so hidden ones leave firstTrace at -1.
      if (firstTrace < 0 && visible) firstTrace = t;
    } else {
      FPreBleachTraces.push_back(std::move(trace));
    }
  }
  AddTraceDecayAndSelect(first);
  // The fifth choice, "FRAP", shows the first FRAP trace once the traces are listed.
  if (config.GetDefaultAnalysisIdx(preview) == TOnlineConfigFRAPWin::kFRAPAnalysis && firstTrace >= 0)
    overview->SetLiveViewIndex(firstTrace);
  LogTime("Just before StartMeas (SetImageAnalyses)");
}

// Proposes the laser of the first virtual channel for bleaching. Without virtual channels, or if
// that laser isn't in the list, the present choice stays.
void TMeasFRAPFrame::PrepareDevicefromChromophores() {
  TMeasImagingFrame::PrepareDevicefromChromophores();
  const TVirtualChannelSelector& vcs = VCS();
  if (vcs.VirtualChannels.empty()) return;
  const TLaserAssembly* first = vcs.VirtualChannels.front()->LA;
  // Blocks the combo box's signals while the code changes the selection, so it isn't reported as a
  // change. The block ends with the method.
  const QSignalBlocker block(CbxBleachLaser);
  // Compares laser pointers and not wavelengths, so two lasers of the same nominal wavelength
  // aren't confused.
  for (int i = 0; i < CbxBleachLaser->count(); ++i)
    if (static_cast<TLaserAssembly*>(CbxBleachLaser->itemData(i).value<void*>()) == first)
      CbxBleachLaser->setCurrentIndex(i);
}

// Makes the frame available under its class name, so it can be created without the caller knowing
// the type. The new frame gets Owner as its Qt parent, which then deletes it.
void RegisterFRAPFrame() {
  RegisterMeasFrameClass("TMeasFRAPFrame",
                         [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasFRAPFrame(Owner); });
}

}  // namespace vsk
