/*
 * Runs the imaging measurement page for an array detector whose elements are shifted onto each
 * other by calibrated reassignment vectors. It adds its own pixel-size choice, start checks,
 * polarisation and pinhole settings and live views to the general imaging frame, and mostly calls
 * the base method before refining its result. Pixel sizes go from the scan length through the size
 * buttons or the shared custom-size window into the scanner's parameters. For the live images, the
 * vectors are looked up by objective, lens, polarisation and scanner, scaled for the lens motor
 * position, turned into pixel shifts and stored in the writer's fast analyses. The views refer to
 * those analyses by index, so the analyses have to be set up before the views that use them.
 */
#include "ui/measurement/gui/MeasISMFrame.h"

#include <QPalette>

#include <algorithm>
#include <cmath>
#include <variant>

#include "calibration/ISMDefaultReassignment.h"
#include "calibration/ISMLensSelection.h"
#include "calibration/gui/ISMLensChangeDlg.h"
#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/CRMAnalysis.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/PIEMaker.h"
#include "engine/SDVRWriterAnalysis.h"
#include "foundation/ColorHelper.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/MessageDialogs.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/ISMLens.h"
#include "instrument/devices/ObjectiveCameras.h"
#include "instrument/devices/PinholeIris.h"
#include "instrument/devices/Polarisation.h"
#include "instrument/model/FilterList.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "liveview/LiveCountRates.h"
#include "liveview/LiveFastFLIMImage.h"
#include "liveview/LiveHistograms.h"
#include "liveview/LiveImageHistograms.h"
#include "liveview/LiveSlideDecay.h"
#include "ui/measurement/MeasISMRules.h"
#include "ui/measurement/MeasStartRules.h"
#include "ui/measurement/gui/CustomSizeWin.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFCSFrame.h"
#include "ui/optical/VirtualChannels.h"
#include "ui/optical/gui/BDMenu.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {

namespace {

// The bare caption. RecalcTime appends the computed pixel count to it, and a click on the box puts
// the bare text back first.
constexpr const char* kOptimizedCaption = "Optimized ISM Resolution";
// The count rate above which the array's centre element saturates.
constexpr double kCentreLimitCps = 2000000;

// Reads a numeric field as a double whichever type the variant holds: a double is returned
// unchanged, so fractions of a motor position survive, and other types go through FieldInt. A null
// field reads as 0.
double FieldNumberOf(TField* Field) {
  if (Field == nullptr) return 0;
  const TVariant v = Field->GetValue(-1);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return static_cast<double>(FieldInt(v));
}

// Null when there is no MOU, so callers test the result before asking for the pinhole, the
// polarisation controller or the slip mirror.
TConfocalUnit* Confocal() {
  TMOU* mou = InstrumentMOU();
  return mou != nullptr ? mou->GetConfocalUnit() : nullptr;
}

// Walks from system to microscope body to objective and gives null as soon as one link is absent.
TObjective* CurrentObjective() {
  TSystem* system = InstrumentSystem();
  TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr;
  return body != nullptr ? body->GetObjective() : nullptr;
}

// The result is a modal result, not a button flag, so callers compare it with
// ModalResultOf(mbIgnore) and the like.
int32_t Ask(TMsgDlgType Type, const char* Text, uint16_t Buttons, TMsgDlgBtn Default, QWidget* Parent) {
  TPromptRequest request;
  request.Type = Type;
  request.Text = QString::fromUtf8(Text);
  request.Buttons = Buttons;
  request.DefaultButton = Default;
  request.Parent = Parent;
  return Prompt(request);
}

}  // namespace

// The separate type matters beyond the title: GetISMCalibration casts the online window to it to
// learn whether the user's own vectors are wanted.
TOnlineConfigISMWin::TOnlineConfigISMWin(QWidget* Parent) : TOnlineConfigSMIWin(Parent) {
  setWindowTitle("Configure ISM Online Analyses");
}

TMeasISMFrame::TMeasISMFrame(QWidget* Owner) : TMeasImagingFrame(Owner) {
  // Has to come first, since the palette and glow-button steps below use the widgets it creates.
  BuildISMControls();
  // A touch lighter than the frame, so the polarisation's place stands out.
  const QColor panel = palette().color(QPalette::Window);
  // Mixes 10 % white into a colour component: 205 becomes 25.5 + 184.5 = 210, while 255 stays 255,
  // so the result cannot leave the 0 to 255 range.
  auto lighter = [](int c) { return static_cast<int>(std::lround(0.1 * 255 + 0.9 * c)); };
  QPalette pal = ISMPolPanel->palette();
  pal.setColor(QPalette::Window, QColor(lighter(panel.red()), lighter(panel.green()), lighter(panel.blue())));
  ISMPolPanel->setPalette(pal);
  ISMPolPanel->setAutoFillBackground(true);
  ISMFineAlignGlow = TGlowButton::PlasterOver(ISMFineAlignButton);
  // -1 means that no answer is remembered yet, and CheckBestPerformance then shows its question.
  FSavedBestPerformanceDlgResult = -1;
  // Held as a replaceable callable. The return value tells whether the check could be made at all,
  // the reference argument carries the verdict, and the start check treats the two separately.
  ISMLensRecommended = [](bool& IsRecommended) { return ISMLensIsRecommended(InstrumentSystem(), IsRecommended); };
}

void TMeasISMFrame::BuildISMControls() {
  ISMFineAlignButton = new QPushButton("Fine Align GRX-23", ChromophoreBox);
  ISMFineAlignButton->setObjectName("ISMFineAlignButton");
  ISMFineAlignButton->setGeometry(200, 20, 108, 24);
  SetControlHint(ISMFineAlignButton, "Start GRX-23 automatic alignment procedure|MEASGUI_FineAlignGRX23@@MAIN");
  QObject::connect(ISMFineAlignButton, &QPushButton::clicked, this, [this] { ISMFineAlignButtonClick(); });

  // Beside "New Sample", where the sample box has room.
  ISMPolPanel = new QWidget(SampleBox);
  ISMPolPanel->setObjectName("ISMPolPanel");
  // The width shrinks as the button's right edge grows, so the panel ends at the same x. With the
  // edge at 99 it starts at 105, is 201 wide and ends at 306.
  ISMPolPanel->setGeometry(NewSampleButton->geometry().right() + 6, NewSampleButton->y(),
                           300 - NewSampleButton->geometry().right(), NewSampleButton->height());

  // The optimised-resolution box takes a row above the size buttons; what lies below moves down.
  constexpr int kRow = 24;
  // Runs before the new check box and button are created, otherwise they would be shifted down as
  // well. Only direct children are moved, because deeper widgets travel with their parents.
  for (QWidget* child : ImagingPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    child->move(child->x(), child->y() + kRow);
  ImagingPanel->resize(ImagingPanel->width(), ImagingPanel->height() + kRow);
  // The minimum is raised to the new height so that a layout cannot squeeze the added row away
  // again.
  ImagingPanel->setMinimumHeight(ImagingPanel->height());
  ChooseOptimizedRes = new QCheckBox(kOptimizedCaption, ImagingPanel);
  ChooseOptimizedRes->setObjectName("ChooseOptimizedRes");
  ChooseOptimizedRes->setGeometry(5, 4, 230, 20);
  SetControlHint(ChooseOptimizedRes, "Always use optimal pixel resolution for ISM measurements|MEASGUI_ISMOptRes@@MAIN");
  // Bound to clicked, which Qt emits for user action but not for setChecked, so setting the box
  // from code does not run the handler.
  QObject::connect(ChooseOptimizedRes, &QCheckBox::clicked, this, [this] { ChooseOptimizedResClick(); });
  ISMPxButton = new QPushButton("ISM Imaging", ImagingPanel);
  ISMPxButton->setObjectName("ISMPxButton");
  ISMPxButton->setGeometry(240, 2, 70, 22);
  ISMPxButton->hide();
  QObject::connect(ISMPxButton, &QPushButton::clicked, this, [this] { ISMPxButtonClick(); });
}

// ---- pixel size ---------------------------------------------------------------------------------

QToolButton* TMeasISMFrame::SizeButtonOf(int32_t Pixels) const {
  // Matches a width against the Tag property of the five fixed buttons. Any other width, a custom
  // one for instance, gives null, which PressSize takes as nothing to do.
  for (QToolButton* b : {Size64, Size128, Size256, Size512, Size1024})
    if (b != nullptr && b->property("Tag").toInt() == Pixels) return b;
  return nullptr;
}

// Puts a size into effect in one go: button state, displayed image size and scan parameters.
// Without a button or a scanner it changes nothing, so the display and the scanner do not drift
// apart.
void TMeasISMFrame::PressSize(QToolButton* Button, int32_t X, int32_t Y) {
  TScanner* scanner = CurrentScanner();
  if (Button == nullptr || scanner == nullptr) return;
  Button->setChecked(true);
  // The glow button lies over the real one and keeps its own pressed state, so both have to be
  // set.
  if (TGlowButton* glow = GetPlastered(Button)) glow->SetDown(true);
  SetImageSize(X, Y);
  scanner->ScanParameter().FastPixels = X;
  scanner->ScanParameter().SlowPixels = Y;
  // Called only after both pixel counts are written, so the check sees the new pair and not a mix
  // of old and new.
  scanner->CheckScanParameter();
}

// Takes a size for which no fixed button exists through the custom-size window. With KeepAspect
// false, the aspect is set to 1 in the window before the pixels go in, and in the overview
// afterwards.
void TMeasISMFrame::ApplyCustomSize(int32_t Pixels, bool KeepAspect) {
  TCustomSizeWin& window = CustomSizeWin();
  // The dialog is shared: it shows the pixel size of the scanner it last had, which must be ours.
  window.SetScanner(CurrentScanner());
  if (!KeepAspect) window.SetAspect(1);
  window.SetPixY(Pixels);
  window.SetPixX(Pixels);
  // The sizes are read back from the window instead of using Pixels twice, so the scanner gets
  // what the window actually holds after its aspect handling.
  PressSize(SizeCustomButton, window.GetPixX(), window.GetPixY());
  if (IOverviewPanel* overview = OverView(); overview != nullptr && !KeepAspect) overview->SetViewAspect(1);
}

void TMeasISMFrame::RecalcTime() {
  // While devices are busy the call is handed over for later and nothing is touched now. The
  // lambda re-enters this method, so the pixel size is worked out from the scan length valid at
  // that time.
  if (PutOffWhileDevicesWork("times", [this] { RecalcTime(); })) return;
  TScanner* scanner = CurrentScanner();
  if (ChooseOptimizedRes != nullptr && ChooseOptimizedRes->isChecked() && scanner != nullptr) {
    // The optimal count follows from the scan length, so it is worked out anew at each
    // recalculation; changing the scan area changes the pixel count while the box is checked.
    int32_t n = OptimizedISMPixels(scanner->ScanParameter().FastLength);
    const int32_t button = ISMSizeButtonFor(n);
    if (button != 0) {
      PressSize(SizeButtonOf(button), button, button);
      if (IOverviewPanel* overview = OverView()) overview->SetViewAspect(1);
    } else {
      // The cap is applied before the size is set and before the caption is written, so the number
      // shown is the one in use and not the larger ideal one.
      n = std::min(n, kISMMaxPixels);
      ApplyCustomSize(n, false);
    }
    ChooseOptimizedRes->setText(QString("%1 (%2 px)").arg(kOptimizedCaption).arg(n));
  }
  // Comes last because the pixel counts written above enter the scan parameters from which the
  // times are worked out.
  TMeasImagingFrame::RecalcTime();
}

void TMeasISMFrame::ChooseOptimizedResClick() {
  const bool on = ChooseOptimizedRes->isChecked();
  if (on) {
    // Remembers the size in use before RecalcTime below replaces it, so that unchecking can go
    // back to it.
    LastPxSetting = {ImagePixX(), ImagePixY()};
  } else if (QToolButton* button = SizeButtonOf(LastPxSetting.first)) {
    button->setChecked(true);
    if (TGlowButton* glow = GetPlastered(button)) glow->SetDown(true);
    SizeButtonClick(button);
  }
  // Drops a pixel count left in the caption. If the box is checked, RecalcTime writes the new
  // count straight after.
  ChooseOptimizedRes->setText(kOptimizedCaption);
  if (SizePanel != nullptr) SizePanel->setVisible(!on);
  RecalcTime();
}

void TMeasISMFrame::CheckNyquist() {
  TScanner* scanner = CurrentScanner();
  // Without a fast axis there is no line length to derive a recommended size from.
  if (scanner == nullptr || scanner->ScanParameter().FastAxis == aiNone) return;
  // Only makes the recommended button glow; the size in use stays as it is.
  SetSizeGlow(SizeButtonOf(ISMRecommendedSize(scanner->ScanParameter().FastLength)));
}

void TMeasISMFrame::ISMPxButtonClick() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  // The cases are tested in order of severity: a refusal changes nothing, a matching fixed button
  // is pressed directly, and a remaining size goes to the custom window, with a warning first if
  // it is large.
  const TISMPxChoice choice = ISMPxButtonChoice(scanner->ScanParameter().FastLength);
  if (choice.Refuse) {
    PromptMessage(mtError,
                  "Optimal image size would be bigger than maximal number of pixels (4096), reduce scan area.", this);
    return;
  }
  if (choice.Button != 0) {
    PressSize(SizeButtonOf(choice.Button), choice.Button, choice.Button);
    return;
  }
  // The warning does not stop anything: once it is closed, the large size is applied all the same.
  if (choice.WarnLarge)
    PromptMessage(mtWarning,
                  QString("The current setting results in a very large image with more than 1024 pixels %1. "
                          "Consider to reduce the scan area.")
                      .arg(choice.Pixels),
                  this);
  ApplyCustomSize(choice.Pixels, true);
}

// ---- start ----------------------------------------------------------------------------------------

bool TMeasISMFrame::IsImageMeasurementAllowed() {
  // The base check comes first and its refusal is final. Then come the pixel count, if the
  // optimised size is chosen, and the lens check. Each question needs an explicit Ignore to go on,
  // so closing a dialog with Abort prevents the start.
  if (!TMeasImagingFrame::IsImageMeasurementAllowed()) return false;
  TScanner* scanner = CurrentScanner();
  if (ChooseOptimizedRes->isChecked() && scanner != nullptr) {
    // The count is checked against the scan length again at start, since the size applied by
    // RecalcTime is capped and may lie below the ideal one.
    const TScanParameter& p = scanner->ScanParameter();
    switch (CheckOptimizedISMPixels(p.FastLength, p.FastPixels)) {
      case ipcRefuse:
        LogWarn(GUILogSource(), kISMTooManyPixels);
        Ask(mtWarning, kISMTooManyPixels, mbAbort, mbAbort, this);
        return false;
      case ipcAskLongScan:
        if (Ask(mtWarning, kISMLongScan, mbAbort | mbIgnore, mbAbort, this) != ModalResultOf(mbIgnore))
          return false;
        break;
      case ipcPass:
        break;
    }
  }
  // Starts as false, so a check that leaves it untouched does not pass for a recommendation.
  bool recommended = false;
  if (!ISMLensRecommended || !ISMLensRecommended(recommended)) {
    return Ask(mtError, kISMLensCheckFailed, mbAbort | mbIgnore, mbAbort, this) == ModalResultOf(mbIgnore);
  }
  if (recommended) return true;
  const int32_t answer = Ask(mtError, kISMLensNotOptimal, mbYes | mbAbort | mbIgnore, mbYes, this);
  if (answer == ModalResultOf(mbIgnore)) return true;
  // Yes opens the lens dialog but still refuses this start. The user has to start again, and the
  // lens is then checked afresh.
  if (answer == ModalResultOf(mbYes)) ISMLensChangeDlg().ShowAlignmentDlg(InstrumentSystem());
  return false;
}

std::string TMeasISMFrame::GetImageMeasurementName() {
  return GetImageMeasurementName2("ISM");
}

void TMeasISMFrame::BlockGUIForMeas(bool Block) {
  for (QWidget* w : {static_cast<QWidget*>(ISMFineAlignGlow), static_cast<QWidget*>(ChooseOptimizedRes)})
    if (w != nullptr) {
      w->setEnabled(!Block);
      w->update();
    }
  // The base method handles the shared controls; the two widgets above belong to this frame alone
  // and are switched here.
  TMeasImagingFrame::BlockGUIForMeas(Block);
}

// ---- alignment ------------------------------------------------------------------------------------

void TMeasISMFrame::CheckNeedAlignment() {
  TMeasImagingFrame::CheckNeedAlignment();
  // The coarse alignment comes first; the fine one asks again after it.
  if (AutoAlignGlow != nullptr && AutoAlignGlow->Glowing() && ISMFineAlignGlow != nullptr)
    ISMFineAlignGlow->SetGlowing(false);
}

void TMeasISMFrame::StartAutoAlignClick(QObject* Sender) {
  TMeasImagingFrame::StartAutoAlignClick(Sender);
  // A coarse alignment makes a new fine one necessary, so the reminder is lit here and goes out
  // when the fine alignment is opened.
  if (ISMFineAlignGlow != nullptr) ISMFineAlignGlow->SetGlowing(true);
}

void TMeasISMFrame::ISMFineAlignButtonClick() {
  if (ISMFineAlignGlow != nullptr) ISMFineAlignGlow->SetGlowing(false);
  ShowFineAlignment(ClassName());
}

// ---- device preparation ---------------------------------------------------------------------------

void TMeasISMFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  TMeasImagingFrame::GetChromophoreLimits(MaxCount, Mode);
  // The base values are overwritten on purpose of the call order: setting them before the base
  // call would lose the limit of two and the ISM mode.
  MaxCount = 2;
  Mode = csmISM;
}

void TMeasISMFrame::PrepareVirtualChannels(TVirtualChannelSelector& Selector) {
  // The base prepares the selector first, so the ISM mode set afterwards is the one that remains.
  TMeasImagingFrame::PrepareVirtualChannels(Selector);
  Selector.SetMode(vmISM);
}

// Chooses the polarisation by the number of lasers switched on: none or one gives circular, two or
// more give linear. The result is false if there is no controller to move.
bool TMeasISMFrame::PreparePolarisation(uint64_t Transaction) {
  int32_t on = 0;
  if (SetupArranger != nullptr)
    for (int32_t i = 0; i < SetupArranger->NumLasers(); ++i)
      if (SetupArranger->Lasers(i).IsOn()) ++on;
  TConfocalUnit* confocal = Confocal();
  TPolController* controller = confocal != nullptr ? confocal->GetPolController() : nullptr;
  return controller != nullptr && controller->MoveToDefPol(on < 2 ? ptCircularR : ptLinear, Transaction);
}

void TMeasISMFrame::PrepareDevicefromChromophores() {
  TMeasImagingFrame::PrepareDevicefromChromophores();
  if (TConfocalUnit* confocal = Confocal()) {
    if (TPolController* controller = confocal->GetPolController())
      controller->MoveToDefPol(PIEMaker().NumPIEWindows() > 1 ? ptLinear : ptCircularR, 0);
    // The array sees the whole Airy disc only through a wide pinhole.
    if (TPinhole* pinhole = confocal->GetPinhole()) pinhole->PositionSetValueInMu(500, 0);
  }
  // Asked last, because a Yes leaves this page for the configuration after the devices have been
  // given their positions.
  CheckBestPerformance();
}

void TMeasISMFrame::CheckBestPerformance() {
  TScanner* piezo = PiezoScanner();
  // The piezo counts against best performance only if a galvo scanner exists as the alternative.
  const bool piezoInUse = piezo != nullptr && CurrentScanner() == piezo && GalvoScanner() != nullptr;
  // Stays false if the objective or its position is unknown, so no remark is made about an
  // objective that cannot be identified.
  bool notOil100 = false;
  if (TObjective* objective = CurrentObjective(); objective != nullptr && objective->GetPosition() != nullptr) {
    const auto idx = static_cast<int32_t>(FieldInt(objective->GetPosition()->GetValue(-1)));
    notOil100 = !(objective->GetMagnification(idx) == 100 && objective->GetMedium(idx) == omOil);
  }
  const std::string text = ISMBestPerformanceText(piezoInUse, notOil100);
  // Without a handler to switch to the configuration the question would have no effect, so it is
  // not asked.
  if (text.empty() || !OnSwitchToConfiguration) return;
  int32_t answer = FSavedBestPerformanceDlgResult;
  if (answer == -1) {
    bool dontShow = false;
    answer = MessageDlgVerification(
        "", QString::fromStdString(text + "Go to Configuration in order to change ISM magnification?"), "",
        "Don't show again during this session", mtWarning, mbYes | mbNo, mbYes, 0, dontShow,
        OnBestPerformanceShown);
    // Yes and No are both remembered. Later calls skip the dialog and act on the stored answer, so
    // a remembered Yes switches to the configuration each time there is something to report.
    if (dontShow) FSavedBestPerformanceDlgResult = answer;
  }
  if (answer == ModalResultOf(mbYes)) OnSwitchToConfiguration();
}

// ---- reassignment ---------------------------------------------------------------------------------

bool TMeasISMFrame::GetISMCalibration(TReassignmentVector& Vectors) {
  auto* online = dynamic_cast<TOnlineConfigISMWin*>(OnlineWindow());
  // If the online window is absent or of another type, the user's vectors count as not wanted.
  return ISMCalibrationOf(DetectorList, online != nullptr && online->GetUserDefaultRA(), Vectors);
}

// Looks up the vectors for the present optics and adapts them to the lens position. It takes the
// detector list as an argument and so works without a frame. False means that the vectors must not
// be used, for example when there is no array, no known objective or lens, or no stored entry.
bool ISMCalibrationOf(const std::vector<TDetectorAssembly*>& Detectors, bool UserVectors,
                      TReassignmentVector& Vectors) {
  // Cleared first, so that an early exit leaves zero vectors and not those of a previous lookup.
  Vectors.fill({});
  TGRX23ArrayAssembly* array = nullptr;
  for (TDetectorAssembly* assembly : Detectors)
    if ((array = dynamic_cast<TGRX23ArrayAssembly*>(assembly)) != nullptr) break;
  if (array == nullptr) return false;
  TObjective* objective = CurrentObjective();
  TISMLensBase* lens = array->GetISMLens();
  const std::string objectiveName = objective != nullptr ? objective->GetCurrentPositionString() : std::string();
  const std::string lensName = lens != nullptr ? lens->GetCurrentPositionString() : std::string();
  // Both names are part of the lookup key, so an empty one ends the search here.
  if (objectiveName.empty() || lensName.empty()) return false;
  // This name also holds when there is no controller, or when it reports a state not listed below.
  std::string polarisation = "Linear";
  TConfocalUnit* confocal = Confocal();
  if (TPolController* controller = confocal != nullptr ? confocal->GetPolController() : nullptr) {
    switch (controller->GetCurrentPolarization()) {
      case ptUndefined:
        polarisation = "Undefined";
        break;
      case ptLinear:
        polarisation = "Linear";
        break;
      case ptCircularR:
        polarisation = "Circular";
        break;
    }
  }
  const bool galvo = CurrentScanner() != nullptr && CurrentScanner() == GalvoScanner();
  // The store tells the scanners apart by identity: 1 is a piezo's, 0 the galvo's.
  const int32_t scannerIdent = galvo ? 0 : 1;
  TISMDefaultReassignment& store = ISMDefaultReassignment();
  const bool found =
      UserVectors ? store.GetReassignment(objectiveName, lensName, polarisation, scannerIdent, Vectors)
                  : store.GetReassignment(objectiveName, lensName, polarisation, scannerIdent, true, Vectors);
  if (!found) return false;
  auto* motorized = dynamic_cast<TISMMotorizedLens*>(lens);
  // A lens without a motor has no position to correct for, so the stored vectors are already
  // final.
  if (motorized == nullptr) return true;
  TSlipMirrorFB* slip = confocal != nullptr ? confocal->GetSlipMirrorTovasel() : nullptr;
  const bool slipIn = slip != nullptr && slip->GetPosition() != nullptr && FieldInt(slip->GetPosition()->GetValue(-1)) != 0;
  // Only the galvo with the slip mirror in uses the Tovasel entry; every other combination is
  // looked up under Piezo. This name serves the lens scaling, whereas the identity number above
  // served the vector store.
  const std::string scannerName = galvo && slipIn ? "Tovasel" : "Piezo";
  const float defaultPosition = motorized->DefaultPosition(scannerName, objectiveName);
  // The signed distance of the lens motor from its default position, on which the scaling depends.
  const float d = static_cast<float>(FieldNumberOf(motorized->GetMotorPosition())) - defaultPosition;
  // At its calibrated default position the lens scales nothing (x * (0 * sx + 1)), so the vectors
  // stand whatever the polarisation: the controller's "Free" position has no scale factors.
  if (defaultPosition >= 0 && d == 0) return true;
  float sx = 0, sy = 0;
  // By the formula above, d = 2 and sx = 0.05 turn an x of 100 into 110. If the factors are
  // missing, the result is false although Vectors may already hold unscaled values, so callers
  // have to go by the return value.
  if (!motorized->ScaleFactor(scannerName, objectiveName, polarisation, sx, sy)) return false;
  ScaleISMVectors(Vectors, d, sx, sy);
  return true;
}

// Writes the pixel shifts into one fast analysis and, if given, into its live image. Callers store
// the result as WithReAssignment, so false means that the image is built without reassignment.
bool TMeasISMFrame::SetRAVectorToFastAnalysis(int32_t FastIdx, TLiveFastFLIMImage* Image) {
  IOverviewPanel* overview = OverView();
  // The vectors are applied to XY scans only, which is direction 0.
  if (overview != nullptr && overview->ImageScanDirection() != 0) {
    LogWarn(GUILogSource(), "No reassignment vecotrs applied. Scan direction is not XY");
    return false;
  }
  TReassignmentVector vectors{};
  if (!GetISMCalibration(vectors)) return false;
  TSDVRWriterAnalysis* writer = PixelWriter();
  TScanner* scanner = CurrentScanner();
  if (writer == nullptr || scanner == nullptr || FastIdx < 0 || FastIdx >= writer->NumFastAnalysis() ||
      scanner->ScanParameter().FastPixels == 0)
    return true;
  const TScanParameter& p = scanner->ScanParameter();
  // Length per pixel, taken from metres to nanometres: 10 µm over 200 pixels gives 50 nm. The
  // shifts are expressed in such pixels, so they have to be computed again when the scan length or
  // the pixel count changes.
  const double pixelNm = static_cast<double>(p.FastLength) / p.FastPixels * 1e9;
  if (pixelNm == 0) return true;
  const TISMElementShifts shifts = ISMElementShifts(vectors, pixelNm);
  // A failed element is only logged; the table and the shifts of the others are still used.
  for (int32_t e : shifts.Failed)
    LogError(GUILogSource(), "Set Reassignment Vector entry " + std::to_string(e) + ": the shift does not round");
  writer->FastAnalysis()[static_cast<size_t>(FastIdx)].ReassignmentTable = shifts.Table;
  if (Image != nullptr) {
    Image->SetReassignmentVector(shifts.Shifts);
    Image->SetWithReassignment(true);
  }
  return true;
}

// Fills the table that tells for each record channel which array element it belongs to, with -1
// for none.
void TMeasISMFrame::FillElementMap(int32_t FastIdx) {
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (writer == nullptr || FastIdx < 0 || FastIdx >= writer->NumFastAnalysis()) return;
  TFastAnalysis& fast = writer->FastAnalysis()[static_cast<size_t>(FastIdx)];
  fast.ISMChannel.fill(-1);
  // WithReAssignment has to be set before this method is called, otherwise the table stays at -1
  // throughout.
  if (!fast.WithReAssignment || SetupArranger == nullptr) return;
  for (int32_t d = 0; d < SetupArranger->NumDetectors(); ++d) {
    const TDetectorSettings& detector = SetupArranger->Detectors(d);
    if (!detector.IsArray()) continue;
    const TPIEMaker& pie = PIEMaker();
    const std::array<uint8_t, 256> map = ISMElementMap(
        [&pie](int32_t c) {
          int32_t window = 0;
          return pie.RealChannel(c, window);
        },
        detector.FirstTCSPCChnlIdx());
    // The map marks unused channels with an unsigned value, while the table is signed and uses -1,
    // so that marker is translated and not just cast.
    for (size_t c = 0; c < map.size(); ++c)
      fast.ISMChannel[c] = map[c] == kNoISMElement ? int8_t{-1} : static_cast<int8_t>(map[c]);
    // The first array detector supplies the map; later ones are not looked at.
    return;
  }
}

// ---- live views -----------------------------------------------------------------------------------

void TMeasISMFrame::SetImageAnalyses() {
  IOverviewPanel* overview = OverView();
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (overview == nullptr || writer == nullptr || SetupArranger == nullptr) return;
  IImagingOnlineConfig& config = OnlineConfig();
  const bool preview = IsOsciRun();
  const bool fastZ = MultiStepFastZ();
  // Slot 0 takes the first ISM image and slot 1 the first histogram. Slots 2 and 3 are still -1
  // when the array is handed on at the end.
  int32_t first[4] = {-1, -1, -1, -1};
  // The old views go before the fast analyses are reset, since they refer to them by index.
  overview->ClearLiveImages();
  writer->SetFastAnalysis(0);
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    const int32_t pie = PIEIdxToRealPIE(channel.PIEIndex());
    // A channel without a real PIE window gets neither analyses nor views.
    if (pie < 0) continue;
    auto ism = std::make_unique<TLiveFastFLIMImage>();
    auto sum = std::make_unique<TLiveFastFLIMImage>();
    auto histogram = std::make_unique<TImgHistoLiveView>();
    // Each channel gets two fast analyses of the same photons: s stays a plain sum, r is
    // reassigned. The ISM image and the lifetime histogram read r, the sum image reads s.
    const int32_t s = AddChannelFastAnalysis(k, pie);
    const int32_t r = AddChannelFastAnalysis(k, pie);
    writer->FastAnalysis()[static_cast<size_t>(r)].WithReAssignment = SetRAVectorToFastAnalysis(r, ism.get());
    // Follows the assignment above because it reads the flag set there.
    FillElementMap(r);

    FLIMSettingstoLiveView(ism.get());
    ism->SetFastAnalysisIdx(r);
    ism->SetName(channel.Name() + " ISM-FLIM");
    ism->SetDoAutoExpBmp(config.AutoExpBmpBox());
    ism->SetDoAutoExpTiff(config.AutoExpTiffBox());
    ism->SetExportPath(config.GetExportPath());
    ism->SetSaturationLimit(config.GetSaturation());
    // The pointer is taken before the move, after which ism is empty; the overview then owns the
    // image.
    TLiveFastFLIMImage* shown = ism.get();
    const int32_t index = overview->AddLiveImage(std::move(ism), config.ImageVisible());
    if (first[0] < 0) first[0] = index;
    // Needs the image's fast analysis index set above, from which the element map is copied for
    // the stack's last frame.
    if (fastZ && !preview) SetFastZStackAnalyses(shown);

    sum->SetFastAnalysisIdx(s);
    sum->SetName(channel.Name() + " FLIM [Sum]");
    sum->SetDoAutoExpBmp(config.AutoExpBmpBox());
    sum->SetDoAutoExpTiff(config.AutoExpTiffBox());
    sum->SetExportPath(config.GetExportPath());
    overview->AddLiveImage(std::move(sum), config.ImageVisible());

    histogram->SetFastAnalysisIdx(r);
    histogram->SetSDVRWriter(writer);
    histogram->SetCountRateMeter(CountRateMeter);
    histogram->SetIntensityWeighted(config.GetHistIntensityWeighted(preview));
    histogram->SetName(channel.Name() + " LT Histogram");
    histogram->SetMaxLTAuto(config.GetHistAutoMaxLT(preview));
    // With automatic scaling, -1 is passed in place of a fixed maximum lifetime.
    histogram->SetMaxLT(config.GetHistAutoMaxLT(preview) ? -1.0f : static_cast<float>(config.GetHistMaxLT(preview)));
    const int32_t h = overview->AddLiveImage(std::move(histogram), config.HistogramVisible());
    if (first[1] < 0) first[1] = h;
  }
  AddTraceDecayAndSelect(first);
}

int32_t TMeasISMFrame::SetFastZStackAnalyses(TLiveFastFLIMImage* Image) {
  // The base adds the analysis and returns its index. A negative index means there is none, and it
  // is passed on unchanged.
  const int32_t f = TMeasImagingFrame::SetFastZStackAnalyses(Image);
  TSDVRWriterAnalysis* writer = PixelWriter();
  if (f < 0 || writer == nullptr || Image == nullptr) return f;
  const int32_t source = Image->FastAnalysisIdx();
  // The last frame's image is not marked as reassigned; its fast analysis is.
  TFastAnalysis& last = writer->FastAnalysis()[static_cast<size_t>(f)];
  last.WithReAssignment = SetRAVectorToFastAnalysis(f, nullptr);
  // The element map is copied from the image's own analysis, where it was already filled, and not
  // worked out a second time.
  if (source >= 0 && source < writer->NumFastAnalysis())
    last.ISMChannel = writer->FastAnalysis()[static_cast<size_t>(source)].ISMChannel;
  return f;
}

// Collects the record channels of one analysis channel in one PIE window and picks their colour.
// HasInput reports whether Input is among them; an Input of -1 matches no channel.
TChannelSelection TMeasISMFrame::ChannelRecordSet(int32_t Channel, int32_t Window, TColor& Colour, int32_t Input,
                                                  bool& HasInput) {
  TAnalysisChannel& channel = SetupArranger->AnalysisChannels(Channel);
  TChannelSelection set;
  int32_t lastDetector = -1;
  HasInput = false;
  for (int32_t i = 0; i < SetupArranger->NumTCSPCChannels(); ++i) {
    if (!channel.TCSPCChnlActive(i)) continue;
    const int32_t logical = PIEMaker().LogChannel(i, Window);
    // The bits are numbered one above the logical channel: channel 0 sets bit 1 and channel 254
    // sets bit 255, while 255 and above are left out.
    if (logical < 0 || logical + 1 > 255) continue;
    set.set(static_cast<size_t>(logical + 1));
    lastDetector = channel.DetectorIndex(i);
    HasInput = HasInput || i == Input;
  }
  // The last detector that contributed decides the colour through its emission wavelength. If none
  // did, the channel's chromophore colour is used.
  Colour = lastDetector >= 0 && lastDetector < SetupArranger->NumDetectors()
               ? CalcPIEColor(Window, WLtoColor(static_cast<float>(
                                          SetupArranger->Detectors(lastDetector).EmissionFluorophore())))
               : channel.ChromophoreColor();
  return set;
}

int32_t TMeasISMFrame::CreateTimeTrace(bool Visible, double IntegrationTime) {
  IOverviewPanel* overview = OverView();
  if (overview == nullptr || SetupArranger == nullptr) return -1;
  TTCSPCDevice* device = ActiveTCSPC();
  auto view = std::make_unique<TLiveCountRates>();
  view->SetName("Time Traces");
  view->SetCountRateMeter(CountRateMeter);
  // Set on the meter before the traces are made, as each trace takes its integration time from
  // there.
  if (CountRateMeter != nullptr) CountRateMeter->SetIntegrationTime(IntegrationTime);
  // The device value is scaled down by a thousand, 60000 becoming 60. Without a device the maximum
  // is 0.
  view->SetMaxTime(static_cast<float>(device != nullptr ? device->GetValue(dpAcqTime) * 0.001 : 0));
  // Remains -1 without an array detector, in which case no [center] trace is added. With an array
  // whose first input is 4, the centre element is input 15.
  int32_t centre = -1;
  for (int32_t d = 0; d < SetupArranger->NumDetectors(); ++d)
    if (SetupArranger->Detectors(d).IsArray()) centre = SetupArranger->Detectors(d).FirstTCSPCChnlIdx() + 11;
  // The meter is tested in the loop condition, so without one the view is still added, only
  // without traces.
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels() && CountRateMeter != nullptr; ++k) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
    if (w < 0) continue;
    TColor colour = 0;
    bool hasCentre = false;
    const TChannelSelection set = ChannelRecordSet(k, w, colour, centre, hasCentre);
    if (set.none()) continue;
    auto trace = std::make_unique<TChannelCountRateTrace>();
    trace->SetIntegrationTime(static_cast<float>(CountRateMeter->IntegrationTime()));
    trace->SetChannels(set);
    view->AddCustomChannel(CountRateMeter->AddCRMAnalysis(std::move(trace)), colour, channel.Name() + " [sum]");
    if (hasCentre) {
      // Uses the same plus one as ChannelRecordSet, so that this plot reads the same record
      // channel that is counted in the sum. The marker shows how close the centre element is to
      // saturation.
      const int32_t plot = view->AddChannel(PIEMaker().LogChannel(centre, w) + 1, colour, channel.Name() + " [center]");
      view->AddCpsMarker(plot, kCentreLimitCps);
    }
  }
  return overview->AddLiveImage(std::move(view), Visible);
}

int32_t TMeasISMFrame::CreateLiveTCSPC(bool Visible, bool DoFitting, const std::string& ExportPath) {
  TTCSPCDevice* device = ActiveTCSPC();
  IOverviewPanel* overview = OverView();
  // Decay curves are offered in T3 mode only; -1 tells the caller that no view was added.
  if (device == nullptr || device->MeasMode() != T3 || overview == nullptr || SetupArranger == nullptr ||
      CountRateMeter == nullptr)
    return -1;
  const bool preview = IsOsciRun();
  // Exactly one of the two is created, the sliding decay for a preview and the histograms for a
  // measurement. Everything below tells the cases apart by whether slide is set.
  std::unique_ptr<TLiveSlideDecay> slide;
  std::unique_ptr<TLiveHistograms> histograms;
  if (preview) {
    slide = std::make_unique<TLiveSlideDecay>();
    slide->SetName("TCSPC");
    slide->SetCountRateMeter(CountRateMeter);
    slide->SetNumPIEWindows(PIEMaker().NumPIEWindows());
    slide->PIEWindowNames().assign(9, " ");
  } else {
    histograms = std::make_unique<TLiveHistograms>();
    histograms->SetName("TCSPC");
    histograms->SetCountRateMeter(CountRateMeter);
    histograms->SetDoFitting(DoFitting);
    histograms->SetNumPIEWindows(PIEMaker().NumPIEWindows());
    histograms->PIEWindowNames().assign(9, " ");
  }
  std::vector<std::string>& names = slide ? slide->PIEWindowNames() : histograms->PIEWindowNames();
  for (int32_t k = 0; k < SetupArranger->NumAnalysisChannels(); ++k) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(k);
    const int32_t w = PIEIdxToRealPIE(channel.PIEIndex());
    if (w < 0) continue;
    // The window number indexes the names and the PIE index the lasers, so each is checked against
    // its own list. Windows without a laser keep the blank name.
    if (w < static_cast<int32_t>(names.size()) && channel.PIEIndex() < SetupArranger->NumLasers())
      names[static_cast<size_t>(w)] = SetupArranger->Lasers(channel.PIEIndex()).Name();
    TColor colour = 0;
    bool hasCentre = false;
    // No single input is of interest here, hence the -1; hasCentre only fills the argument.
    const TChannelSelection set = ChannelRecordSet(k, w, colour, -1, hasCentre);
    if (set.none()) continue;
    if (slide) {
      auto decay = std::make_unique<TSlidingDecay>();
      decay->SetChannels(set);
      decay->SetPIEIdx(w);
      slide->AddSlidingDecayAnalysis(CountRateMeter->AddCRMAnalysis(std::move(decay)), channel.Name(), colour);
    } else {
      auto decay = std::make_unique<TCustomDecay>();
      decay->SetChannels(set);
      decay->SetPIEIdx(w);
      histograms->AddCustomDecay(CountRateMeter->AddCRMAnalysis(std::move(decay)), w, colour, channel.Name());
    }
  }
  // The preview is shown whatever Visible says, and it uses neither the fitting flag nor the
  // export path.
  if (slide) return overview->AddLiveImage(std::move(slide), true);
  // The export is switched on only together with a path to write to.
  if (!ExportPath.empty()) {
    histograms->SetExportPath(ExportPath);
    histograms->SetDoAutoExportASCII(true);
  }
  return overview->AddLiveImage(std::move(histograms), Visible);
}

// ---- windows --------------------------------------------------------------------------------------

void TMeasISMFrame::CreateConfigWindows() {
  TMeasImagingFrame::CreateConfigWindows();
  // The ISM images keep the saturation they were made with.
  if (TOnlineConfigSMIWin* online = OnlineWindow()) online->OnSaturationChange = nullptr;
}

TOnlineConfigSMIWin* TMeasISMFrame::CreateOnlineWindow() {
  // Supplies the window type that GetISMCalibration expects. With the base type, its cast would
  // fail and the user's vectors would not be chosen.
  return new TOnlineConfigISMWin(this);
}

// Makes the frame creatable by its class name, so this has to run before a frame of that name is
// requested.
void RegisterISMFrame() {
  RegisterMeasFrameClass("TMeasISMFrame", [](QWidget* Owner) -> TMeasBaseFrame* { return new TMeasISMFrame(Owner); });
}

}  // namespace vsk
