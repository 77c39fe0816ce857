// What the measurement frame checks and sets before a run: the interlock, busy devices, the
// sync, the analysis channels and the light path; the TCSPC inputs of the run; the image size,
// the scan speed and its read-outs; the overview's point selection; the description tags and the
// smart bin widths.
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>

#include "devices/ScannerInterface.h"
#include "devices/TCSPCInterface.h"
#include "engine/CountRateAnalysis.h"
#include "engine/CurrentMeasurement.h"
#include "engine/Measurement.h"
#include "engine/PIEMaker.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/GlowButton.h"
#include "foundation/gui/Prompt.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "instrument/devices/BeamSwitches.h"
#include "instrument/devices/DetectionDevices.h"
#include "instrument/devices/InstrumentChecks.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/devices/LaserDevices.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/startup/BootUp.h"
#include "instrument/startup/HardwareDevices.h"
#include "instrument/startup/HardwareUnit.h"
#include "overview/gui/NewSampleDialog.h"
#include "ui/measurement/gui/ConfigGUIBase.h"
#include "ui/measurement/gui/CustomSizeWin.h"
#include "ui/measurement/gui/InstrumentParts.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/measurement/gui/MeasurementGUI.h"
#include "ui/measurement/gui/RunDeviceWork.h"

namespace vsk {
namespace {

// FieldValue of the slip mirror's position must equal this for SystemSetUpForMeasurement to accept
// it; another value is reported as a blocked light path.
constexpr int64_t kSlipMirrorMeasPos = 1;
constexpr int32_t kResultYes = 6;

// An answer other than Yes counts as no. No is also the default button, so confirming the prompt
// without reading it does not start a run.
bool AskYesNo(const QString& Text) {
  TPromptRequest request;
  request.Type = mtWarning;
  request.Text = Text;
  request.Buttons = mbYes | mbNo;
  request.DefaultButton = mbNo;
  return Prompt(request) == kResultYes;
}

// Shows the text in a message box; Log also writes it to the GUI log first. The interlock and
// missing-channel errors are logged, the missing sync is only shown.
void ShowError(const std::string& Text, bool Log) {
  if (Log) LogError(GUILogSource(), Text);
  PromptMessage(mtError, QString::fromStdString(Text));
}

// A missing field reads as 0, which a caller cannot tell from a real 0. That suits the pinhole LED
// checks, where 0 means no complaint; the slip mirror and side port checks test the pointer first,
// because there 0 is a complaint.
int64_t FieldValue(TField* Field) {
  return Field != nullptr ? FieldInt(Field->GetValue(-1)) : 0;
}

}  // namespace

bool TMeasBaseFrame::CheckInterlockStatus() {
  std::string reason;
  if (CheckLiveInterlock(reason)) return true;
  ShowError("Measurement not possible: \r\n" + reason, true);
  return false;
}

// True means the start may go on, not that the system is busy. Without an instrument system there
// is nothing to wait for, so that also answers true.
bool TMeasBaseFrame::CheckDeviceBusy() {
  TSystem* system = InstrumentSystem();
  if (system == nullptr || !system->GetIsDevBusy()) return true;
  return AskYesNo("System is busy currently. Do you want to start the measurement nevertheless?");
}

// Three gates in a fixed order: sync signal, analysis channels, light path. The light path comes
// last because it may ask the user, and that question is pointless when the run cannot start
// anyway. Without an active TCSPC device the sync gate is passed over.
bool TMeasBaseFrame::IsImageMeasurementAllowed() {
  bool syncMissing = false;
  if (TTCSPCDevice* device = ActiveTCSPC())
    WaitForDeviceWork("sync check", [device, &syncMissing] { syncMissing = SyncMissing(*device); });
  if (syncMissing) {
    ShowError(
        "There is no Sync signal detected on the TCSPC device. Measurement not possible. Check Settings and "
        "cables",
        false);
    return false;
  }
  if (SetupArranger != nullptr && SetupArranger->NumAnalysisChannels() > 0)
    return SystemSetUpForMeasurement();
  ShowError(
      "No Analysis channels defined. Nothing to measure.\r\nSelect Fluorophore to create Analysis channels",
      true);
  return false;
}

// The qualified call bypasses virtual dispatch: a frame that overrides the image check does not
// change its point check by that, and has to override this one as well.
bool TMeasBaseFrame::IsPointMeasurementAllowed() {
  return TMeasBaseFrame::IsImageMeasurementAllowed();
}

// The setting registers itself as false on the first query, so an installation that never set it
// keeps asking. Without a settings store the answer is no, too.
bool UnattendedStartsAllowed() {
  TSettingsManager* store = HardwareSettings();
  if (store == nullptr) return false;
  uint64_t handle = store->GetSettingsHandle(kUnattendedStartGroup, kUnattendedStartName);
  if (handle == kNoSetting) handle = store->RegisterBool(kUnattendedStartGroup, kUnattendedStartName, false);
  return store->GetBool(handle, false);
}

// Gathers the problems into one text and asks once, instead of prompting for each. A unit that is
// absent from the instrument adds no problem.
bool TMeasBaseFrame::SystemSetUpForMeasurement() {
  std::string problems;
  TSystem* system = InstrumentSystem();
  TMOU* mou = InstrumentMOU();
  TConfocalUnit* confocal = mou != nullptr ? mou->GetConfocalUnit() : nullptr;
  if (confocal != nullptr) {
    // The position field is tested for null before its value: FieldValue would turn a missing
    // field into 0, which differs from the measuring position and would be reported as a blocked
    // path.
    if (TSlipMirrorCalib* slip = confocal->GetSlipMirrorCalib();
        slip != nullptr && slip->GetPosition() != nullptr &&
        FieldValue(slip->GetPosition()) != kSlipMirrorMeasPos)
      problems += "\r\n" + slip->DispName() + " blocks light path";
    // Brightness and position are judged separately, so an LED that is both lit and in the path
    // yields two lines in the message.
    if (TPinholeLED* led = confocal->GetPinholeLED()) {
      if (FieldValue(led->GetBrightness()) != 0) problems += "\r\n" + led->DispName() + " is turned on";
      if (FieldValue(led->GetInPath()) != 0) problems += "\r\n" + led->DispName() + " blocks light path";
    }
  }
  // Here 0 stands for the eye piece, the same value FieldValue gives for a missing field, hence
  // the null test on the position first.
  if (TMicBody* body = system != nullptr ? system->GetMicBody() : nullptr)
    if (TSidePort* port = body->GetSidePort();
        port != nullptr && port->GetPosition() != nullptr && FieldValue(port->GetPosition()) == 0)
      problems += "\r\n" + port->DispName() + " is set to eye piece";
  if (problems.empty()) return true;
  // Logged before anyone is asked, so the log holds the problems whether or not the run is then
  // started.
  LogWarn(GUILogSource(), problems);
  // A script's start asks too, unless the installation lets scripts run unattended.
  if (StartedExternally() && UnattendedStartsAllowed()) {
    LogWarn(GUILogSource(),
            "Started externally: measurement started although the system is not properly set up");
    return true;
  }
  return AskYesNo(QString::fromStdString("Attention: The system is not properly set up for a measurement." +
                                         problems + "\r\nStart measurement anyways?"));
}

// One row per analysis channel, one flag per TCSPC input in each row. Two analysis channels on
// four inputs give two rows of four flags; without an arranger the table is empty.
TTCSPCChannelUse TMeasBaseFrame::AnalysisChannelUse() const {
  TTCSPCChannelUse use;
  if (SetupArranger == nullptr) return use;
  const int32_t inputs = SetupArranger->NumTCSPCChannels();
  for (int32_t a = 0; a < SetupArranger->NumAnalysisChannels(); ++a) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(a);
    // The clamp keeps a negative input count from turning into a huge size_t.
    std::vector<bool> row(static_cast<size_t>(std::max(0, inputs)));
    for (int32_t j = 0; j < inputs; ++j) row[static_cast<size_t>(j)] = channel.TCSPCChnlActive(j);
    use.push_back(std::move(row));
  }
  return use;
}

void TMeasBaseFrame::BlockNotUsedTCSPCChannels() {
  TTCSPCDevice* device = ActiveTCSPC();
  if (device == nullptr) return;
  // Blocking is the default: it is left out only when the configuration window exists, has the
  // check box, and the box is not ticked.
  const bool blocking = ConfigGUIWin == nullptr || ConfigGUIWin->ChooseChanBlock == nullptr ||
                        ConfigGUIWin->ChooseChanBlock->IsChecked();
  // The channel table is built in the capture list, thus on the calling thread before the work is
  // handed over. The work itself gets a copy and does not touch the arranger.
  WaitForDeviceWork("block channels", [device, use = AnalysisChannelUse(), blocking] {
    // The vsk:: prefix is needed: inside the class the plain name finds the member of the same
    // name, which takes no arguments.
    vsk::BlockNotUsedTCSPCChannels(*device, use, blocking);
  });
}

void TMeasBaseFrame::UnBlockAllTCSPCChannels() {
  if (TTCSPCDevice* device = ActiveTCSPC())
    WaitForDeviceWork("unblock channels", [device] { vsk::UnBlockAllTCSPCChannels(*device); });
}

// ---- Size, speed and read-outs ---------------------------------------------------------------

void TMeasBaseFrame::SizeButtonClick(QObject* Sender) {
  auto* button = qobject_cast<QToolButton*>(Sender);
  TScanner* scanner = CurrentScanner();
  if (button == nullptr || scanner == nullptr) return;
  // The size is carried by the button's "Tag" property. A button without one gives 0 and leaves
  // the image size as it is.
  const int32_t pixels = button->property("Tag").toInt();
  if (pixels <= 0) return;
  // A click on the glow button over it reaches it without pressing it.
  button->setChecked(true);
  SetImageSize(pixels, pixels);
  scanner->ScanParameter().FastPixels = pixels;
  scanner->ScanParameter().SlowPixels = pixels;
  LogInfo(GUILogSource(), "Set new image pixels to " + std::to_string(pixels) + "x" + std::to_string(pixels));
  // By way of GetScannerOptions this reads the size again from the checked button, so the button
  // must be checked before this call.
  SpeedBarChange(nullptr);
  if (IOverviewPanel* overview = OverView()) overview->SetViewAspect(1);
  CheckNyquist();
  RecalcTime();
}

void TMeasBaseFrame::SizeCustomButtonClick(QObject* Sender) {
  (void)Sender;
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  LogDebug(GUILogSource(), "User wants to set custom image pixels");
  TCustomSizeWin& window = CustomSizeWin();
  window.move(SizeCustomButton->mapToGlobal(QPoint(0, 0)));
  TScanParameter& p = scanner->ScanParameter();
  window.SetPixX(p.FastPixels);
  window.SetPixY(p.SlowPixels);
  IOverviewPanel* overview = OverView();
  if (overview != nullptr) window.SetAspect(overview->ViewAspect());
  window.SetScanner(scanner);
  // Modal: the lines below run after the window has closed, and they take its pixel values however
  // it was closed.
  window.exec();
  const int32_t x = window.GetPixX();
  const int32_t y = window.GetPixY();
  p.FastPixels = x;
  p.SlowPixels = y;
  SetImageSize(x, y);
  scanner->CheckScanParameter();
  // The aspect is width over height, so 512 x 256 gives 2.0. A height of 0 falls back to 1 instead
  // of dividing by it.
  if (overview != nullptr) overview->SetViewAspect(y > 0 ? double(x) / y : 1.0);
  LogInfo(GUILogSource(), "User chose new image pixels: " + std::to_string(x) + "x" + std::to_string(y));
  SpeedBarChange(nullptr);
}

void TMeasBaseFrame::ClearPointsClick(QObject* Sender) {
  (void)Sender;
  IOverviewPanel* overview = OverView();
  if (overview == nullptr) return;
  overview->ClearPointSelections();
  SelectionChanged();
  if (OverViewPanel() != nullptr) OverViewPanel()->update();
}

// Packs both sizes into one number, x in the low 32 bits and y in the high 32; GetScannerOptions
// takes them apart again. 512 x 256 becomes 512 + 256 * 2^32. A checked fixed size wins over the
// custom button, and with none checked the answer is 256 x 256.
uint64_t TMeasBaseFrame::GetImageSizeSettings() const {
  const auto pack = [](uint32_t x, uint32_t y) {
    return static_cast<uint64_t>(x) | (static_cast<uint64_t>(y) << 32);
  };
  for (QToolButton* b : {Size64, Size128, Size256, Size512, Size1024})
    if (b != nullptr && b->isChecked()) {
      const uint32_t n = b->property("Tag").toUInt();
      return pack(n, n);
    }
  if (SizeCustomButton != nullptr && SizeCustomButton->isChecked())
    return pack(static_cast<uint32_t>(FImagePixX), static_cast<uint32_t>(FImagePixY));
  return pack(256, 256);
}

// Finds the glow button that lies over a given tool button, among both the size and the OD
// buttons; null when it has none.
TGlowButton* TMeasBaseFrame::GetPlastered(QToolButton* Button) const {
  for (const std::vector<TGlowButton*>* list : {&FSizeGlowButtons, &FODGlowButtons})
    for (TGlowButton* glow : *list)
      if (glow != nullptr && glow->SpeedButton() == Button) return glow;
  return nullptr;
}

namespace {

// The width the next image scans: the selection's or the view's once one set it, else the
// scanner's whole field, which an image without a selection takes.
double NextImageFastLength(TScanner& Scanner) {
  const double length = Scanner.ScanParameter().FastLength;
  if (length > 0) return length;
  const TScanRange range = Scanner.GetScanRange();
  // The absolute value keeps the width positive for an axis whose limits are given in reverse
  // order.
  return std::fabs(range.X.MaxV - range.X.MinV);
}

}  // namespace

// Lets the button of the recommended size glow, but only while another size is chosen. The same
// pass switches off the glow of the others, so it can be called again after a change of size or
// width.
void TMeasBaseFrame::CheckNyquist() {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr || scanner->ScanParameter().FastAxis == aiNone) return;
  const double length = NextImageFastLength(*scanner);
  const int32_t size = RecommendedImageSize(length);
  QToolButton* recommended = nullptr;
  switch (size) {
    case 64:
      recommended = Size64;
      break;
    case 128:
      recommended = Size128;
      break;
    case 256:
      recommended = Size256;
      break;
    case 512:
      recommended = Size512;
      break;
    // Sizes without a case of their own, larger ones included, end at the largest button.
    default:
      recommended = Size1024;
      break;
  }
  for (TGlowButton* glow : FSizeGlowButtons) {
    if (glow == nullptr) continue;
    // The null test on the recommended button matters: a glow button without a tool button under
    // it would otherwise equal a missing recommendation, and the isChecked call would go through
    // null.
    const bool glowing = glow->SpeedButton() == recommended && recommended != nullptr && !recommended->isChecked();
    glow->SetGlowing(glowing);
    // The pulse says why: the size whose pixels are as fine as the optics resolve.
    const QString pixels = glow->Caption() + " x " + glow->Caption() + " pixels";
    SetControlHint(glow, glowing ? QString("%1: the size recommended for the scan's width of %2, about 125 nm a pixel "
                                           "(the finest detail the optics resolve, sampled twice)|MEASGUI_ImageSize")
                                       .arg(pixels, QString::fromStdString(FormatFixedFloatWithUnit(
                                                         static_cast<float>(length), 1, "m")))
                                 : pixels + "|MEASGUI_ImageSize");
  }
}

// Despite its name the result is used as the time per pixel, in seconds: the callers store it in
// TimePerPixel. It depends on the slider, the scanner's speed setting and whether Z is the slow
// axis, so the axes have to be set before the call. 0 without a header or scanner.
double TMeasBaseFrame::ImageScanSpeed() const {
  TScanner* scanner = CurrentScanner();
  if (ImgGUIHdr == nullptr || scanner == nullptr) return 0;
  return ImageScanSpeedAt(ImgGUIHdr->BarPosition(), scanner->GetScanSpeed(),
                          scanner->ScanParameter().SlowAxis == aiZ);
}

// Writes the parameters of the coming scan into the scanner. An image without an overview panel
// and a point selection leave them untouched.
void TMeasBaseFrame::GetScannerOptions(TSelectionStyle Style) {
  TScanner* scanner = CurrentScanner();
  if (scanner == nullptr) return;
  TScanParameter& p = scanner->ScanParameter();
  switch (Style) {
    case ssImage:
      if (IOverviewPanel* overview = OverView()) {
        // Only direction 0 sets the axes here; for other directions those already in the scan
        // parameters stay.
        if (overview->ImageScanDirection() == 0) {
          p.FastAxis = aiX;
          p.SlowAxis = aiY;
        }
        const uint64_t size = GetImageSizeSettings();
        p.FastPixels = static_cast<int32_t>(size & 0xFFFFFFFFu);
        p.SlowPixels = static_cast<int32_t>(size >> 32);
        p.TimePerPixel = static_cast<float>(ImageScanSpeed());
      }
      break;
    case ssLine:
      p.FastAxis = aiX;
      p.FastPixels = 256;
      // A line has no slow axis; code that looks at SlowAxis must expect aiNone after this.
      p.SlowAxis = aiNone;
      p.TimePerPixel = 0;
      break;
    case ssPoint:
      break;
  }
}

// Answers true when the change was queued, and the caller must then return without doing it. A key
// holds one change, the latest, in the place of the first: ten slider moves during device work
// leave a single "speed" entry, which runs once when the devices are done.
bool TMeasBaseFrame::PutOffWhileDevicesWork(const char* Key, std::function<void()> Change) {
  if (!GuiWaitsForDeviceWork()) return false;
  const auto same = std::find_if(FPutOff.begin(), FPutOff.end(), [Key](const auto& c) { return c.first == Key; });
  if (same != FPutOff.end())
    same->second = std::move(Change);
  else
    FPutOff.emplace_back(Key, std::move(Change));
  if (FPutOffTimer == nullptr) {
    FPutOffTimer = new QTimer(this);
    FPutOffTimer->setInterval(20);
    connect(FPutOffTimer, &QTimer::timeout, this, [this] {
      if (GuiWaitsForDeviceWork()) return;
      // Stopped before the changes run, so that a change which is put off again can start the
      // timer anew.
      FPutOffTimer->stop();
      // In the order they were asked; a change may put off another once more.
      auto changes = std::move(FPutOff);
      // The queue must be empty before the changes run, since they may add to it; a moved-from
      // container is not guaranteed to be.
      FPutOff.clear();
      for (auto& [key, change] : changes) change();
    });
  }
  // A running timer is left alone: starting it again would restart its interval, and frequent
  // changes could hold the queue back.
  if (!FPutOffTimer->isActive()) FPutOffTimer->start();
  return true;
}

void TMeasBaseFrame::SpeedBarChange(QObject* Sender) {
  (void)Sender;
  if (FBare || PutOffWhileDevicesWork("speed", [this] { SpeedBarChange(nullptr); })) return;
  // Comes before the speed is worked out, because it may set the slow axis that ImageScanSpeed
  // looks at.
  GetScannerOptions(ssImage);
  if (ImgGUIHdr != nullptr)
    LogDebug(GUILogSource(), "Speed Trackbar changed to " + std::to_string(ImgGUIHdr->BarPosition()));
  if (TScanner* scanner = CurrentScanner()) {
    // Set here once more because GetScannerOptions does so only when there is an overview panel.
    scanner->ScanParameter().TimePerPixel = static_cast<float>(ImageScanSpeed());
    scanner->CheckScanParameter();
    LogInfo(GUILogSource(), "Integration time per pixel changed to " +
                                FormatFixedFloatWithUnit(scanner->ScanParameter().TimePerPixel, 1, "s"));
  }
  RecalcTime();
}

void TMeasBaseFrame::RecalcTime() {
  TScanner* scanner = CurrentScanner();
  if (FBare || scanner == nullptr || ImgGUIHdr == nullptr) return;
  if (PutOffWhileDevicesWork("times", [this] { RecalcTime(); })) return;
  scanner->CheckScanParameter();
  const TScanParameter& p = scanner->ScanParameter();
  ImgGUIHdr->SetValues(0, QString::fromStdString(FormatTimeWithUnit(p.TimePerPixel)));
  ImgGUIHdr->SetValues(1, QString::fromStdString(FormatTimeWithUnit(p.TimePerLine)));
  // Frames of up to 1.1 s are shown as a rate, longer ones as a time: 0.5 s reads as 2 Hz, 3 s
  // stays a time. The test for more than 0 keeps an unset frame time out of the division.
  ImgGUIHdr->SetValues(2, QString::fromStdString(p.TimePerFrame > 0 && p.TimePerFrame <= 1.1
                                                     ? FormatFixedFloatWithUnit(1 / p.TimePerFrame, 1, "Hz")
                                                     : FormatTimeWithUnit(p.TimePerFrame)));
  // The pixel size in nm from a width in metres: 32 µm over 256 pixels is 32e-6 / 256 * 1e9 = 125
  // nm. With no pixels the old text stays.
  if (p.FastPixels > 0)
    ImgGUIHdr->SetValues(3, QString::fromStdString(FormatFixedFloat(
                                static_cast<float>(NextImageFastLength(*scanner) / p.FastPixels * 1e9), 0) +
                            " nm"));
}

void TMeasBaseFrame::SetPointsButtonClick(QObject* Sender) {
  (void)Sender;
  TScanner* scanner = CurrentScanner();
  // Only a warning: the point selection is started below all the same.
  if (scanner != nullptr &&
      (!scanner->ScannerProperties().Contains(apHasX) || !scanner->ScannerProperties().Contains(apHasY)))
    PromptMessage(mtWarning, "Warning: Scanner has no XY-Element, setting a point selection has no effect",
                  this);
  if (IOverviewPanel* overview = OverView()) overview->StartMouseSelect(ssPoint);
}

void TMeasBaseFrame::NewSampleButtonClick(QObject* Sender) {
  (void)Sender;
  TMeasGUI* gui = MeasGUI();
  if (gui == nullptr) return;
  const TWorkspaces& ws = gui->Workspaces();
  TNewSampleDialog dialog(this);
  dialog.Execute(
      {ws.DefaultFolder(), ws.BaseFolder(), ws.BaseName(),
       [&ws](const std::string& Base, const std::string& Name) { return ws.NextFolder(Base, Name); },
       [gui](const std::string& Base, const std::string& Name) { gui->NewWorkspace(Base, Name); }});
}

// ---- Description tags and bin widths -----------------------------------------------------------

TRawDataTagInput TMeasBaseFrame::RawDataTagInput() const {
  TRawDataTagInput in;
  // A borrowed pointer: the input must not outlive the frame's PIE maker.
  in.PIE = FPIEMaker.get();
  if (SelectedChromophores != nullptr)
    for (int i = 0; i < SelectedChromophores->topLevelItemCount(); ++i)
      in.Chromophores.push_back(SelectedChromophores->topLevelItem(i)->text(0).toStdString());
  if (SetupArranger == nullptr) return in;
  for (int32_t a = 0; a < SetupArranger->NumAnalysisChannels(); ++a) {
    TAnalysisChannel& channel = SetupArranger->AnalysisChannels(a);
    TTagAnalysisChannel out;
    out.Name = channel.Name();
    out.PIEIndex = channel.PIEIndex();
    for (int32_t i = 0; i < SetupArranger->NumDetectors(); ++i)
      out.Detectors.push_back(channel.DetectorActive(i));
    for (int32_t j = 0; j < SetupArranger->NumTCSPCChannels(); ++j)
      out.TCSPC.push_back(channel.TCSPCChnlActive(j));
    out.Color = channel.ChromophoreColor();
    in.Channels.push_back(std::move(out));
  }
  for (int32_t l = 0; l < SetupArranger->NumLasers(); ++l) {
    const TLaserSettings& laser = SetupArranger->Lasers(l);
    TTagLaser out;
    out.On = laser.IsOn();
    out.External = l >= SetupArranger->FirstExternalIndex();
    out.HeadName = laser.Name();
    out.Wavelength = laser.Wavelength();
    // The laser list is read with the arranger's index, which holds for the lasers before the
    // first external one. Where a head is found, its own name and real wavelength replace the
    // arranger's values.
    if (!out.External && l < static_cast<int32_t>(LaserList.size()) &&
        LaserList[static_cast<size_t>(l)] != nullptr)
      if (TLaserHead* head = LaserList[static_cast<size_t>(l)]->GetLaserHead()) {
        out.HeadName = head->HeadName();
        out.Wavelength = head->Wavelength(wtReal);
      }
    in.Lasers.push_back(std::move(out));
  }
  for (TDetectorAssembly* assembly : DetectorList) {
    TDetector* detector = assembly != nullptr ? assembly->GetDetector() : nullptr;
    // Assemblies without a detector get no entry, so the entries that follow move up.
    if (detector == nullptr) continue;
    TTagDetector out;
    out.Label = assembly->DispName();
    if (auto* array = dynamic_cast<TGRX23Array*>(detector)) {
      out.IsArray23 = true;
      out.FirstTCSPCChan = static_cast<int32_t>(FieldValue(array->GetFirstTCSPCChan()));
      THotPixels* hot = array->GetHotPixels();
      out.HotPixels = hot != nullptr ? hot->GetHotPixelAsString() : NoHotPixels();
    }
    in.Detectors.push_back(std::move(out));
  }
  return in;
}

void TMeasBaseFrame::AddTagsToRawData(TMeasurement& Measurement) {
  for (const TRawDataTag& tag : MakeRawDataTags(RawDataTagInput()))
    Measurement.AddHeader(tag.Ident, tag.Index, tag.Type, tag.Value);
}

// True lets the start go on; false comes only from a storing run whose user declined the estimated
// bins. A preview is not asked.
bool TMeasBaseFrame::RenewStaleBinWidth(bool Storing) {
  TTCSPCDevice* device = ActiveTCSPC();
  const int32_t windows = FPIEMaker->NumPIEWindows();
  bool stale = false;
  // The check reads the unit's sync rate, on the run worker.
  WaitForDeviceWork("bin width", [device, windows, &stale] {
    // The null test is part of the flag, so a stale result also proves that the device exists,
    // which the dereferences below rely on. T2 mode never counts as stale.
    stale = device != nullptr && device->MeasMode() != T2 &&
            (FirstMeasurement || !IsValidGlobalBinWidth(device, windows) || !GlobalBinWidthMeasured());
  });
  // The order of the tests matters: the look moves the scanner and opens the shutter, so it must
  // run only for a stale width and a start that is not cancelled.
  if (!stale || StartCancelledBySessionEnd() || LookForTheResponse(*device, windows) || !Storing) return true;
  TPromptRequest request;
  request.Type = mtWarning;
  request.Caption = "Decay bins";
  request.Text = QString("No decay stood out of the dark counts in a short look at the middle of the image: the "
                         "instrument response was not found.\nThe image's photons will be stored in bins of %1 ps "
                         "over the whole laser period, which keep the decay's rise wherever it lies, but not its "
                         "shape. For bins around the response, first run a preview of the sample.\nStart anyway?")
                     .arg(std::lround(EstimatedBinWidth(*device, windows) * 1e12));
  request.Buttons = mbYes | mbNo;
  request.DefaultButton = mbNo;
  request.Parent = this;
  LogWarn(GUILogSource(), "The decay look found no response: the estimated bins are offered");
  if (Prompt(request) == ModalResultOf(mbYes)) return true;
  // The instrument as the start found it.
  LCUShutterOperation(false);
  // Undoes the look in reverse: it switched this off and then opened the shutter, so the shutter
  // is closed first and this is switched on again after it.
  WaitForDeviceWork("laser at scanner", [] { EnableLaseratScanner(true); });
  UnBlockAllTCSPCChannels();
  return false;
}

// Answers whether the look gave a bin width. The shutter is left open and the laser at scanner
// setting off in either case; RenewStaleBinWidth puts them back when the start is given up.
bool TMeasBaseFrame::LookForTheResponse(TTCSPCDevice& Device, int32_t PIEWindows) {
  TScanner* scanner = CurrentScanner();
  // Stays empty without a scanner; the look is then taken without moving anywhere.
  std::optional<T3DPoint> middle;
  if (scanner != nullptr) {
    const TScanParameter& p = scanner->ScanParameter();
    T3DPoint m = p.StartPoint;
    // Adds half the scanned length to the start point on the given axis: a start at 10 µm and a
    // length of 40 µm give 30 µm. aiNone falls through to z but adds 0, so a line scan keeps its
    // height.
    const auto along = [&m](TAxisIdent Axis, float Length) {
      (Axis == aiX ? m.x : Axis == aiY ? m.y : m.z) += Axis == aiNone ? 0 : Length / 2;
    };
    along(p.FastAxis, p.FastLength);
    along(p.SlowAxis, p.SlowLength);
    middle = m;
  }
  WaitForDeviceWork("laser at scanner", [] { EnableLaseratScanner(false); });
  LCUShutterOperation(true);
  // With a single window there is nothing to tell apart, and the look gets no PIE maker.
  const TPIEMaker* pie = PIEWindows > 1 ? FPIEMaker.get() : nullptr;
  bool measured = false;
  WaitForDeviceWork("decay look", [&] {
    // Move and look share one piece of device work, so the decay is taken after the move was
    // ordered.
    if (middle) scanner->GotoPos(middle->x, middle->y, middle->z);
    measured = BinWidthFromLook(&Device, PIEWindows, LookAtTheDecay(Device, pie));
  });
  return measured;
}

void TMeasBaseFrame::CalculateNewBinWidth(TCountRateAnalysis* CRM) {
  // Filled on the calling thread before the device work starts, so the worker reads this copy and
  // not the running analysis.
  std::vector<int64_t> histogram;
  if (CRM != nullptr) {
    // Every bin the analysis counts: a sync period at fine resolution holds thousands.
    histogram.resize(TRecordAnalysis::kHistogramBins);
    for (int32_t i = 0; i < TRecordAnalysis::kHistogramBins; ++i)
      histogram[static_cast<size_t>(i)] = CRM->GetFullHistogram(static_cast<uint16_t>(i));
  }
  // The widths follow the unit's count rates, which the run worker reads.
  WaitForDeviceWork("bin width", [device = ActiveTCSPC(), windows = FPIEMaker->NumPIEWindows(), &histogram,
                                  measured = CRM != nullptr] {
    // Without an analysis a null pointer is passed rather than an empty histogram, which tells the
    // free function that nothing was measured. The prefix is needed because the member hides that
    // function's name.
    vsk::CalculateNewBinWidth(device, windows, measured ? &histogram : nullptr);
  });
}

}  // namespace vsk
