/*
 * Builds a three-page window in which the user picks analyses from templates, and ties the pages
 * to one set of export options. The constructor fills each chooser with its templates and
 * remembers those that ResetAll later adds as the default entries. InitConfig registers the
 * settings and must come before ReloadSettings and StoreConfig, which work through the handles it
 * obtained; the choosers are served first, and the export options only if a settings manager
 * exists. Changes travel outward through two optional callbacks, while the queries read the point
 * page and the export frames directly.
 */
#include "liveview/gui/LiveViewSelectorWindow.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "liveview/gui/LVChooser.h"
#include "liveview/gui/PreLiveBase.h"
#include "liveview/gui/PreLiveBursts.h"
#include "liveview/gui/PreLiveCountRate.h"
#include "liveview/gui/PreLiveFRET.h"
#include "liveview/gui/PreLiveFrameIntTrace.h"
#include "liveview/gui/PreLiveImages.h"
#include "liveview/gui/PreLiveTraces.h"

namespace vsk {

namespace {
// The entries that need the burst finder of the point measurement.
constexpr std::array<const char*, 4> kBurstAnalyses = {"TPreLiveBurstFRET", "TPreLive1DBurstFRET", "TPreLiveBurstAniso",
                                                       "TPreLiveBurstHist"};
const char* const kExportHint = "Path where exports should be saved to.|ONLINECONFIG_ExportPath@@MAIN";
}  // namespace

// The slash is appended before the conversion, so folder and separator end up in the same native
// style: on Windows "C:/Docs" becomes "C:\Docs\VeskaronMeasurements".
std::string TLiveViewSelectorWindow::DefaultExportPath() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir::toNativeSeparators(docs + "/").toStdString() + "VeskaronMeasurements";
}

TLiveViewSelectorWindow::TLiveViewSelectorWindow(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle("Configure Live Analyses");
  // The palette and an entry with its channels and configuration frames side by side; the
  // placement keeps it inside a smaller screen.
  resize(1240, 720);
  auto* layout = new QVBoxLayout(this);
  FPG = new QTabWidget(this);
  layout->addWidget(FPG, 1);
  // SettingsDefaultEvent compares Tag() with 3, the number handed to the imaging chooser here, to
  // decide on the extra image entry. Keep the two in step.
  FImageChoose = new TLVChooser(3, FPG);
  FLineChoose = new TLVChooser(2, FPG);
  FPointChoose = new TLVChooser(1, FPG);
  FPG->addTab(FImageChoose, "  Imaging  ");
  FPG->addTab(FLineChoose, "  Line  ");
  FPG->addTab(FPointChoose, "  Point  ");
  for (TLVChooser* c : {FImageChoose, FLineChoose, FPointChoose}) {
    c->OnSettingsGetDefault = [this](TLVChooser* s, TLVSetting& setting) { SettingsDefaultEvent(s, setting); };
    // The window's own OnAnalysesChange is looked up at each call, so it may be set, replaced or
    // left empty after construction.
    c->OnAnalysesChange = [this](TLVChooser* s) {
      if (OnAnalysesChange) OnAnalysesChange(s);
    };
  }
  TLVChooser& im = *FImageChoose;
  FFLIMTemplate = im.AddPreLiveTemplate<TPreLiveFLIM>("FLIM", "TLiveFastFLIMImage");
  im.AddPreLiveTemplate<TPreLiveISMFLIM>("ISM-FLIM", "TLiveFastFLIMImage");
  im.AddPreLiveTemplate<TPreLiveLTFRET>("LT-FRET", "TLiveLTFRETImage");
  im.AddPreLiveTemplate<TPreLiveStStFRET>("ststFRET", "TLiveFRETImage");
  im.AddPreLiveTemplate<TPreLiveStStAniso>("ststAnisotropy", "TLiveAnisotropyImage");
  im.AddPreLiveTemplate<TPreLiveImgHisto>("Lifetime histogram", "TImgHistoLiveView");
  im.AddPreLiveTemplate<TPreLiveLTFRETHisto>("LT-FRET histogram", "TLTFRETHistoLiveView");
  im.AddPreLiveTemplate<TPreLiveStStFRETHisto>("ststFRET histogram", "TLiveViewFRET");
  im.AddPreLiveTemplate<TPreLiveStStAnisoHisto>("ststAnisotropy histogram", "TLiveViewAniso");
  // The order of the push_back calls is a rule: image first, then line, then point. ResetAll takes
  // index 0, 1 and 2 of both reset lists for these pages, so a chooser filled earlier or later
  // would receive a template that belongs to another page.
  FResetTCSPC.push_back(FTCSPCTemplate = im.AddPreLiveTemplate<TPreLiveTCSPC>("TCSPC histogram", "TLiveHistograms"));
  FResetCountRate.push_back(FCountRateTemplate = im.AddPreLiveTemplate<TPreLiveCountRate>("Time Trace", "TLiveCountRates"));
  im.AddPreLiveTemplate<TPreLiveRGB>("Multi-channel Intensity Image", "");
  im.AddPreLiveTemplate<TPreLiveFrameIntTrace>("Frame Intensity Trace", "TFrameIntensityTrace");
  im.AddPreLiveTemplate<TPreLiveSeriesTrace>("Series Trace", "TSeriesTraceFCS");
  im.AddPreLiveTemplate<TPreLiveOneDetChan>("ISM View", "TISMCountRates");
  im.AddPreLiveTemplate<TPreLiveCalc>("Calc Image", "");
  TLVChooser& line = *FLineChoose;
  FKymographTemplate = line.AddPreLiveTemplate<TPreLiveKymograph>("Kymograph", "TLiveKymograph");
  FResetTCSPC.push_back(line.AddPreLiveTemplate<TPreLiveTCSPC>("TCSPC histogram", "TLiveHistograms"));
  FResetCountRate.push_back(line.AddPreLiveTemplate<TPreLiveCountRate>("Time Trace", "TLiveCountRates"));
  line.AddPreLiveTemplate<TPreLiveSeriesTrace>("Series Trace", "TSeriesTraceFCS");
  line.AddPreLiveTemplate<TPreLiveOneDetChan>("ISM View", "TISMCountRates");
  TLVChooser& point = *FPointChoose;
  point.AddPreLiveTemplate<TPreLiveFCS>("FCS", "");
  point.AddPreLiveTemplate<TPreLiveBurstFRET>("Burst FRET", "TLiveBurstAnalysis");
  point.AddPreLiveTemplate<TPreLive1DBurstFRET>("1D Burst FRET", "TLive1DBurstFRETAnalysis");
  point.AddPreLiveTemplate<TPreLiveBurstAniso>("Burst Anisotropy", "TLiveBurstAnisoAnalysis");
  point.AddPreLiveTemplate<TPreLiveBurstHist>("Burst Histograms", "TLiveBurstTrace");
  FResetTCSPC.push_back(point.AddPreLiveTemplate<TPreLiveTCSPC>("TCSPC histogram", "TLiveHistograms"));
  FResetCountRate.push_back(point.AddPreLiveTemplate<TPreLiveCountRate>("Time Trace", "TLiveCountRates"));
  point.AddPreLiveTemplate<TPreLiveSeriesTrace>("Series Trace", "TSeriesTraceFCS");
  point.AddPreLiveTemplate<TPreLiveOneDetChan>("ISM View", "TISMCountRates");

  auto* exportPanel = new QWidget(this);
  auto* exportLayout = new QVBoxLayout(exportPanel);
  exportLayout->setContentsMargins(0, 0, 0, 0);
  FConfigPanel = new TConfigPanel(exportPanel);
  FConfigPanel->SetBaseName("TLiveViewSelectorWindowExportPath");
  // The filter must sit on the panel before it is first resized, since eventFilter is what gives
  // the panel its height.
  FConfigPanel->installEventFilter(this);
  exportLayout->addWidget(FConfigPanel);
  layout->addWidget(exportPanel);
  FExportPathEdit = new TDragEditFPathFrame(this);
  FExportPathEdit->SetGroupName("Export path");
  FExportPathEdit->SetValueName("Export to");
  FExportPathEdit->SetExportFilePath(QString::fromStdString(DefaultExportPath()));
  FExportPathEdit->setToolTip(kExportHint);
  FExportPathEdit->SetOnContentChange([this](QObject*) {
    if (OnExportPathChanged) OnExportPathChanged(this);
  });
  FConfigPanel->AddDragFrame(FExportPathEdit);
  FExportWJF = new TDragCheckFrame(this);
  FExportWJF->SetGroupName("Export path");
  FExportWJF->SetValueName("Export WJF");
  FExportWJF->SetIsChecked(false);
  FExportWJF->setToolTip("Export a copy of the .wjf file to the location given by the export path.|ONLINECONFIG_ExportPath@@MAIN");
  FConfigPanel->AddDragFrame(FExportWJF);
}

// Replaces whatever the setting held with fresh entries on channel 0: three for the imaging
// chooser, two for the others. ResetAll does not use this list; it adds its entries from the
// templates and gives the line page a kymograph too, so a change to the defaults has to be
// considered in both places.
void TLiveViewSelectorWindow::SettingsDefaultEvent(TLVChooser* Sender, TLVSetting& Setting) {
  Setting.PreSettings.clear();
  auto add = [&Setting](const char* Template, const char* Live, const char* Name) {
    auto s = std::make_unique<TPreLiveBaseSetting>();
    s->PreLiveClass = Template;
    s->LiveClass = Live;
    s->LiveName = Name;
    s->ForPreViewAlso = true;
    s->Channels = {0};
    Setting.PreSettings.push_back(std::move(s));
  };
  if (Sender->Tag() == 3) add("TPreLiveFLIM", "TLiveFastFLIMImage", "FLIM");
  add("TPreLiveTCSPC", "TLiveHistograms", "TCSPC histogram");
  add("TPreLiveCountRate", "TLiveCountRates", "Time Trace");
}

// Each chooser gets its own group by a suffix, so that equal entries on different pages do not
// share settings: Group "Live" gives "LiveImage", "LiveLine" and "LivePoint". The export options
// stay in the plain group. Without a settings manager their handles remain kNoSetting, which
// StoreConfig and ResetAll test for.
void TLiveViewSelectorWindow::InitConfig(const std::string& Group, std::vector<uint64_t>& Handles) {
  FImageChoose->InitConfig(Group + "Image", Handles);
  FLineChoose->InitConfig(Group + "Line", Handles);
  FPointChoose->InitConfig(Group + "Point", Handles);
  TSettingsManager* settings = PreLiveSettings();
  if (!settings) return;
  SettExportPath = settings->RegisterString(Group, "ExportPath", DefaultExportPath());
  // The check state at this moment goes into the registration; the constructor leaves the box
  // unchecked.
  SettExportWJF = settings->RegisterBool(Group, "ExportWJF", FExportWJF->IsChecked());
  // Handles is appended to, not replaced, and a registration that gave no handle is left out.
  for (uint64_t h : {SettExportPath, SettExportWJF})
    if (h != kNoSetting) Handles.push_back(h);
}

void TLiveViewSelectorWindow::ReloadSettings(pugi::xml_node UserSetting) {
  FImageChoose->ReloadSettings(UserSetting);
  FLineChoose->ReloadSettings(UserSetting);
  FPointChoose->ReloadSettings(UserSetting);
  TSettingsManager* settings = PreLiveSettings();
  if (!settings) return;
  // The frame keeps its folder when the stored one does not exist.
  FExportPathEdit->SetExportFilePath(QString::fromStdString(settings->GetString(SettExportPath, DefaultExportPath())));
  FExportWJF->SetIsChecked(settings->GetBool(SettExportWJF, FExportWJF->IsChecked()));
}

// The choosers store even when there is no settings manager for the export options. The handle
// tests below keep a window whose InitConfig never ran from writing through kNoSetting.
void TLiveViewSelectorWindow::StoreConfig() {
  FImageChoose->StoreConfig();
  FLineChoose->StoreConfig();
  FPointChoose->StoreConfig();
  TSettingsManager* settings = PreLiveSettings();
  if (!settings) return;
  if (SettExportPath != kNoSetting) settings->SetString(SettExportPath, FExportPathEdit->ExportFilePath().toStdString());
  if (SettExportWJF != kNoSetting) settings->SetBool(SettExportWJF, FExportWJF->IsChecked());
}

// Empties all three lists before adding the defaults, because AddFromTemplate only adds and a
// second reset would otherwise double the entries. Every template must come from the chooser it is
// added to.
void TLiveViewSelectorWindow::ResetAll() {
  for (TLVChooser* c : {FImageChoose, FLineChoose, FPointChoose}) c->ResetAll();
  auto add = [](TLVChooser& Chooser, TPreLiveBase* Template) {
    const int32_t idx = Chooser.AddFromTemplate(Template, "");
    // A negative index means nothing was added; it must not reach the cast to size_t below, where
    // it would turn into a huge index.
    if (idx < 0) return;
    // Only entries with detection channels pass the cast; others stay as they were added. Clearing
    // comes first so that channel 0 is applied to an entry without leftovers from its template.
    if (auto* det = dynamic_cast<TPreLiveDetChan*>(Chooser.PreLiveViews()[static_cast<size_t>(idx)])) {
      det->ClearButtonClick();
      det->DropChannel(0);
    }
  };
  add(*FImageChoose, FFLIMTemplate);
  add(*FImageChoose, FResetTCSPC[0]);
  add(*FImageChoose, FResetCountRate[0]);
  add(*FLineChoose, FKymographTemplate);
  add(*FLineChoose, FResetTCSPC[1]);
  add(*FLineChoose, FResetCountRate[1]);
  add(*FPointChoose, FResetTCSPC[2]);
  add(*FPointChoose, FResetCountRate[2]);
  TSettingsManager* settings = PreLiveSettings();
  // The default kept by the settings manager is used only with a registered handle; otherwise the
  // computed documents path takes its place, so a reset also works without a manager.
  FExportPathEdit->SetExportFilePath(QString::fromStdString(
      settings && SettExportPath != kNoSetting ? settings->GetStringDefault(SettExportPath, DefaultExportPath())
                                               : DefaultExportPath()));
  FExportWJF->SetIsChecked(settings && SettExportWJF != kNoSetting ? settings->GetBoolDefault(SettExportWJF, true) : true);
}

void TLiveViewSelectorWindow::GetSettingsList(std::vector<uint64_t>& Handles) const {
  FImageChoose->GetSettingsList(Handles);
  FLineChoose->GetSettingsList(Handles);
  FPointChoose->GetSettingsList(Handles);
}

// Touches only the page in front. findChildren searches recursively, so widgets nested deep inside
// a panel are reached as well; update() merely schedules the painting, and repeated calls are
// merged by Qt.
void TLiveViewSelectorWindow::ChannelsChange() {
  auto* chooser = qobject_cast<TLVChooser*>(FPG->currentWidget());
  if (!chooser) return;
  for (TPreLiveBase* e : chooser->PreLiveViews()) e->CfgPanel()->update();
  for (TPreLiveBase* e : chooser->PreLiveViews())
    for (QWidget* w : e->CfgPanel()->findChildren<QWidget*>()) w->update();
}

std::string TLiveViewSelectorWindow::ExportPath() const { return FExportPathEdit->ExportFilePath().toStdString(); }
bool TLiveViewSelectorWindow::ExportWJFChecked() const { return FExportWJF->IsChecked(); }

// Looks at the point page alone, and a class derived from TPreLiveFCS counts too.
bool TLiveViewSelectorWindow::HasFCS() const {
  for (TPreLiveBase* e : FPointChoose->PreLiveViews())
    if (dynamic_cast<TPreLiveFCS*>(e)) return true;
  return false;
}

// Walks from the entry's class up through its bases, so a class derived from a listed one is found
// as well. className() carries the namespace, as in "vsk::TPreLiveBurstFRET", which is why only
// the end is compared. "TPreLive1DBurstFRET" does not end with "TPreLiveBurstFRET" and therefore
// needs its own place in the list. A new burst class must declare Q_OBJECT, or Qt reports the name
// of its nearest base that does.
bool TLiveViewSelectorWindow::HasBurstFinderAnalyse() const {
  for (TPreLiveBase* e : FPointChoose->PreLiveViews())
    for (const QMetaObject* m = e->metaObject(); m; m = m->superClass())
      for (const char* burst : kBurstAnalyses)
        if (std::string_view(m->className()).ends_with(burst)) return true;
  return false;
}

bool TLiveViewSelectorWindow::eventFilter(QObject* Watched, QEvent* Event) {
  // The export panel does not size itself: at each width as tall as its group laid out there,
  // or the window's layout gives it no room.
  if (Watched == FConfigPanel && Event->type() == QEvent::Resize) {
    // The frames have to be laid out for the new width first, because the height below is read
    // from where they ended up.
    FConfigPanel->ForceResize();
    // QRect::bottom() is the last row inside, so a child at 0 with height 60 gives 59 and needs
    // the 1. A panel without children has bottom -1 and comes out as 0.
    const int height = std::max(0, FConfigPanel->childrenRect().bottom() + 1);
    // A new minimum can resize the panel and bring this filter back; the second pass finds the
    // same height and stops there.
    if (height != FConfigPanel->minimumHeight()) FConfigPanel->setMinimumHeight(height);
  }
  // The event is passed on rather than swallowed, so the panel still handles its own resize.
  return QWidget::eventFilter(Watched, Event);
}

void TLiveViewSelectorWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (auto* chooser = qobject_cast<TLVChooser*>(FPG->currentWidget())) chooser->updateGeometry();
}

// Receives wheel events that the child widgets did not accept and sends them to the list under the
// pointer. The boxes sit deep in the page, so both they and the pointer are compared in global
// coordinates.
void TLiveViewSelectorWindow::wheelEvent(QWheelEvent* e) {
  auto* chooser = qobject_cast<TLVChooser*>(FPG->currentWidget());
  const QPoint global = e->globalPosition().toPoint();
  QScrollArea* target = nullptr;
  if (chooser)
    for (QScrollArea* box : {chooser->FromBox(), chooser->ToBox()})
      if (QRect(box->mapToGlobal(QPoint(0, 0)), box->size()).contains(global)) target = box;
  // Outside both lists, or without a chooser in front, the event takes Qt's default way.
  if (!target) return QWidget::wheelEvent(e);
  const int lines = QApplication::wheelScrollLines();
  QScrollBar* bar = e->modifiers() & Qt::ShiftModifier ? target->horizontalScrollBar() : target->verticalScrollBar();
  // Only the sign of the turn counts, not its size: with 3 lines set in the system, an angle of
  // -120 moves the bar three single steps down.
  for (int i = 0; i < lines; ++i)
    bar->triggerAction(e->angleDelta().y() < 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
  e->accept();
}

}  // namespace vsk
