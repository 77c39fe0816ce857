/*
 * Edits the channel and sync settings of the active TCSPC device and lists its count rates.
 * Showing the window loads the controls through InitSettings and starts a timer, which polls the
 * rates and notices changes of the galvo path and the external sync. Enter in an edit writes to
 * the device and shows what it reports back; Button1 stores the device's values, not the typed
 * text, in the settings. The device holds one sync offset, so the offset for the other beam path
 * is derived from it with SyncOffsetDiff. WTovasel and UseExtSync remember the state last
 * displayed.
 */
#include "devices/gui/TCSPCSettingsWin.h"

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/SettingsManager.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {

namespace {

constexpr const char* kGroup = "TCSPC";

// The edit's whole number, or `fallback` when it holds none.
int64_t EditNumber(const QLineEdit* edit, int64_t fallback) {
  bool ok = false;
  // An empty text, a lone "-" and a number beyond 64 bits all fail to convert and give the
  // fallback; blanks around the number do no harm.
  const qlonglong v = edit->text().trimmed().toLongLong(&ok);
  return ok ? v : fallback;
}

void ShowNumber(QLineEdit* edit, int64_t v) {
  edit->setText(QString::number(v));
}

QLabel* NewLabel(const QString& caption, const char* name, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  if (name != nullptr) label->setObjectName(name);
  return label;
}

QLineEdit* NewEdit(const char* name, const QString& hint, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setAlignment(Qt::AlignRight);
  SetControlHint(edit, hint);
  return edit;
}

// One row of a settings grid: the caption, the edit and its unit.
QLineEdit* AddEditRow(QGridLayout* grid, int row, QLabel* label, const char* name, const char* unit,
                      const QString& hint) {
  // The parent comes from the grid, so the grid must already be installed on its group box when a
  // row is added.
  QWidget* parent = grid->parentWidget();
  QLineEdit* edit = NewEdit(name, hint, parent);
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(NewLabel(unit, nullptr, parent), row, 2);
  return edit;
}

// The row of a trigger edge, or in its place the CFD zero cross, of a channel.
void AddEdgeRow(QGridLayout* grid, int row, QLabel* label, QComboBox*& edge, QLineEdit*& zeroCross,
                const char* edgeName, const char* zeroCrossName, const QString& of) {
  QWidget* parent = grid->parentWidget();
  edge = new QComboBox(parent);
  edge->setObjectName(edgeName);
  edge->addItems({"Falling", "Rising"});
  SetControlHint(edge, "Trigger edge|The edge of the signal " + of + " that triggers");
  zeroCross = NewEdit(zeroCrossName, "CFD zero cross " + of, parent);
  zeroCross->setReadOnly(true);
  grid->addWidget(label, row, 0);
  grid->addWidget(edge, row, 1);
  // Both controls share one grid cell. ShowLevelControls later shows one of them at most, so they
  // do not overlap on screen.
  grid->addWidget(zeroCross, row, 1);
}

// The setting of the group "TCSPC", registered with the start-up's default when it is not yet.
TIntArraySetting* ChannelArray(TSettingsManager& store, const char* name, int64_t defaultValue) {
  uint64_t handle = store.GetSettingsHandle(kGroup, name);
  if (handle == kNoSetting) {
    std::unique_ptr<TSettingsClass> array = std::make_unique<TIntArraySetting>(defaultValue);
    handle = store.RegisterSettingsObject(kGroup, name, array);
  }
  // The cast gives null when the name is registered with another kind of setting, which is why
  // Button1Click tests each array before writing to it.
  return dynamic_cast<TIntArraySetting*>(store.GetSettingsObject(handle));
}

// An existing setting keeps its value; the default matters just for a first registration.
// InitSettings and Button1Click pass the same default for a name, so it makes no difference which
// of them runs first.
uint64_t IntegerSetting(TSettingsManager& store, const char* name, int64_t defaultValue) {
  const uint64_t handle = store.GetSettingsHandle(kGroup, name);
  return handle != kNoSetting ? handle : store.RegisterInteger(kGroup, name, defaultValue);
}

}  // namespace

// Qt::Window makes this a window of its own even when it has a parent. The constructor only builds
// and connects the controls; values come with the first show event, so no device is needed yet.
TTCSPCSettingsWin::TTCSPCSettingsWin(TTCSPCSettingsInputs Inputs, QWidget* parent)
    : QWidget(parent, Qt::Window), FInputs(std::move(Inputs)) {
  setObjectName("TCSPCSettingsWin");
  setWindowTitle("TCSPC Settings");

  ChanSettingsPanel = new QGroupBox("Channel Settings", this);
  ChanSettingsPanel->setObjectName("ChanSettingsPanel");
  auto* chan = new QGridLayout(ChanSettingsPanel);
  ChooseChan = new QComboBox(ChanSettingsPanel);
  ChooseChan->setObjectName("ChooseChan");
  SetControlHint(ChooseChan, "Channel|The input channel whose settings are edited");
  chan->addWidget(ChooseChan, 0, 0, 1, 3);
  LevelLabel = NewLabel("Level", "LevelLabel", ChanSettingsPanel);
  LevelEdit = AddEditRow(chan, 1, LevelLabel, "LevelEdit", "mV",
                         "Trigger level|Trigger level (or CFD level) of the channel; Enter applies it");
  ZeroEdge = NewLabel("Edge", "ZeroEdge", ChanSettingsPanel);
  AddEdgeRow(chan, 2, ZeroEdge, EdgeEdit, ZeroCrossEdit, "EdgeEdit", "ZeroCrossEdit", "of the channel");
  OffsetLabel = NewLabel("Offset", "OffsetLabel", ChanSettingsPanel);
  OffsetEdit = AddEditRow(chan, 3, OffsetLabel, "OffsetEdit", "ps",
                          "Offset|Time offset of the channel; Enter applies it");
  DeadTimeLabel = NewLabel("DeadTime", "DeadTimeLabel", ChanSettingsPanel);
  DeadTimeEdit = AddEditRow(chan, 4, DeadTimeLabel, "DeadTimeEdit", "ps",
                            "Dead time|Dead time of the channel; Enter applies it");
  ApplyAllButton = new QPushButton("Apply to all Channels", ChanSettingsPanel);
  ApplyAllButton->setObjectName("ApplyAllButton");
  SetControlHint(ApplyAllButton, "Apply to all channels|Copies levels and dead time to all inputs");
  chan->addWidget(ApplyAllButton, 5, 0, 1, 3);

  GroupBox1 = new QGroupBox("Sync Settings", this);
  GroupBox1->setObjectName("GroupBox1");
  auto* sync = new QGridLayout(GroupBox1);
  SyncLevelEdit = AddEditRow(sync, 0, NewLabel("Level", "SyncLevelLabel", GroupBox1), "SyncLevelEdit", "mV",
                             "Sync level|Trigger level (or CFD level) of the sync input; Enter applies it");
  SyncZeroEdge = NewLabel("Edge", "SyncZeroEdge", GroupBox1);
  AddEdgeRow(sync, 1, SyncZeroEdge, SyncEdgeEdit, SyncZeroCrossEdit, "SyncEdgeEdit", "SyncZeroCrossEdit",
             "of the sync input");
  SyncOffsetLabel = NewLabel("Offset without Tovasel", "SyncOffsetLabel", GroupBox1);
  SyncOffsetEdit = AddEditRow(sync, 2, SyncOffsetLabel, "SyncOffsetEdit", "ps",
                              "Sync offset|Offset of the sync input without the galvo scanner in the beam");
  SyncOffsetTovaselLabel = NewLabel("Offset with Tovasel", "SyncOffsetTovaselLabel", GroupBox1);
  SyncTovaselOffsetEdit =
      AddEditRow(sync, 3, SyncOffsetTovaselLabel, "SyncTovaselOffsetEdit", "ps",
                 "Sync offset with Tovasel|Offset of the sync input with the galvo scanner in the beam");
  SyncOffsetDiffLabel = NewLabel("Tovasel offset", "SyncOffsetDiffLabel", GroupBox1);
  OffsetDiffEdit = AddEditRow(sync, 4, SyncOffsetDiffLabel, "OffsetDiffEdit", "ps",
                              "Tovasel offset|Difference of the two sync offsets");
  ChooseSyncDiv = new QComboBox(GroupBox1);
  ChooseSyncDiv->setObjectName("ChooseSyncDiv");
  SetControlHint(ChooseSyncDiv, "Sync divider|Divider of the sync input");
  sync->addWidget(NewLabel("Sync Divider", "SyncDivLabel", GroupBox1), 5, 0);
  sync->addWidget(ChooseSyncDiv, 5, 1);

  Chans = new QListWidget(this);
  Chans->setObjectName("Chans");
  SetControlHint(Chans, "Count rates|Count rates of all channels, channel 0 is the sync input");
  IsT2Mode = new QCheckBox("T2 Mode", this);
  IsT2Mode->setObjectName("IsT2Mode");
  SetControlHint(IsT2Mode, "T2 mode|Time-tagging without sync (T2) instead of T3");
  Button1 = new QPushButton("Save TCSPC Settings", this);
  Button1->setObjectName("Button1");
  SetControlHint(Button1, "Save TCSPC settings|Stores the channel settings in the program's settings");

  auto* left = new QVBoxLayout;
  left->addWidget(ChanSettingsPanel);
  left->addWidget(GroupBox1);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(Chans, 1);
  right->addWidget(IsT2Mode);
  right->addWidget(Button1);
  auto* row = new QHBoxLayout(this);
  row->addLayout(left);
  row->addLayout(right);

  CountrateTimer = new QTimer(this);
  CountrateTimer->setInterval(500);
  connect(CountrateTimer, &QTimer::timeout, this, [this] { CountrateTimerTimer(); });

  // eventFilter casts whatever it watches to QLineEdit, so nothing but line edits may be added
  // here. The two zero cross edits are read-only and need no filter.
  for (QLineEdit* edit : {LevelEdit, OffsetEdit, DeadTimeEdit, SyncLevelEdit, SyncOffsetEdit,
                          SyncTovaselOffsetEdit, OffsetDiffEdit})
    edit->installEventFilter(this);
  // `activated` and `clicked` fire on user action and not on setCurrentIndex or setChecked. The
  // handlers can thus write the device's answer back into their own control without being called
  // again.
  connect(ChooseChan, &QComboBox::activated, this, [this] { ChooseChanChange(); });
  connect(EdgeEdit, &QComboBox::activated, this, [this] { EdgeClick(CurChan, EdgeEdit); });
  connect(SyncEdgeEdit, &QComboBox::activated, this, [this] { EdgeClick(0, SyncEdgeEdit); });
  connect(ChooseSyncDiv, &QComboBox::activated, this, [this] { ChooseSyncDivClick(); });
  connect(ApplyAllButton, &QPushButton::clicked, this, [this] { ApplyAllButtonClick(); });
  connect(IsT2Mode, &QCheckBox::clicked, this, [this] { IsT2ModeClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TTCSPCDevice* TTCSPCSettingsWin::Device() const {
  // A device that is present but not connected counts as none, so the callers need a single null
  // test before they read or write it.
  TTCSPCDevice* device = FInputs.ActiveTCSPC ? FInputs.ActiveTCSPC() : nullptr;
  return device != nullptr && device->GetIsConnected() ? device : nullptr;
}

TTCSPCChannel* TTCSPCSettingsWin::CurrentChannel() const {
  TTCSPCDevice* device = Device();
  // Channel 0 is the sync input and is edited through its own group, so it is refused here. With
  // GetNumChannels() of 5 the valid numbers are 1 to 4.
  if (device == nullptr || CurChan < 1 || CurChan >= device->GetNumChannels()) return nullptr;
  return device->Channel(CurChan);
}

int64_t TTCSPCSettingsWin::SyncOffset() const {
  TTCSPCDevice* device = Device();
  return device != nullptr && device->Channel(0) != nullptr ? device->Channel(0)->Offset() : 0;
}

// Nothing is returned and a missing device is passed over silently. Callers that show or store the
// result read SyncOffset() afterwards, since the channel may hold something other than the value
// asked for.
void TTCSPCSettingsWin::SetSyncOffset(int64_t v) {
  if (TTCSPCDevice* device = Device(); device != nullptr && device->Channel(0) != nullptr)
    device->Channel(0)->SetValue(paChanOffset, v);
}

void TTCSPCSettingsWin::OpenMe() {
  // The size has to be settled first, because the position below is worked out from width() and
  // height().
  adjustSize();
  const QPoint mouse = QCursor::pos();
  const QScreen* screen = QGuiApplication::screenAt(mouse);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect s = screen != nullptr ? screen->geometry() : QRect(0, 0, 1920, 1080);
  // Centres the window on the mouse but keeps it on the screen: with a screen from 0 to 1920, a
  // width of 400 and the mouse at 1900, the wanted 1700 is cut to 1520. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp does not allow, and puts a
  // window wider than the screen at its left edge.
  const int left =
      std::clamp(mouse.x() - width() / 2, s.left(), std::max(s.left(), s.left() + s.width() - width()));
  const int top =
      std::clamp(mouse.y() - height() / 2, s.top(), std::max(s.top(), s.top() + s.height() - height()));
  move(left, top);
  show();
  raise();
}

// The controls are reloaded at each show, so changes made elsewhere while the window was hidden
// appear, and text typed but not entered is dropped.
void TTCSPCSettingsWin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  InitSettings();
  CountrateTimer->start();
}

void TTCSPCSettingsWin::hideEvent(QHideEvent* event) {
  CountrateTimer->stop();
  QWidget::hideEvent(event);
}

bool TTCSPCSettingsWin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* edit = static_cast<QLineEdit*>(watched);
  auto* key = static_cast<QKeyEvent*>(event);
  // Enter from either key block is consumed here, so the edit itself does not see it. At most one
  // of the comparisons matches.
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
    if (edit == LevelEdit) LevelEditKeyDown();
    if (edit == OffsetEdit) OffsetEditKeyDown();
    if (edit == DeadTimeEdit) DeadTimeEditKeyDown();
    if (edit == SyncLevelEdit) SyncLevelEditKeyDown();
    if (edit == SyncOffsetEdit) SyncOffsetEditKeyDown();
    if (edit == SyncTovaselOffsetEdit) SyncTovaselOffsetEditKeyDown();
    if (edit == OffsetDiffEdit) OffsetDiffEditKeyDown();
    return true;
  }
  // Returning true from an event filter swallows the key, hence the negation: a key that
  // EditKeyPress allows goes on to the edit.
  return !EditKeyPress(edit, key->text());
}

bool TTCSPCSettingsWin::EditKeyPress(QLineEdit* edit, const QString& typed) const {
  // Keys without a printable character, such as Backspace and the arrows, pass unchecked, as does
  // a blank.
  if (typed.size() != 1 || !typed[0].isPrint() || typed[0].isSpace()) return true;
  // The check is made on the text as it would be after the key. In "12" a minus typed at the start
  // gives "-12" and is allowed, while after the 1 it would give "1-2" and is refused. A lone "-"
  // is let through because a negative number begins with it.
  QString text = edit->text();
  if (edit->hasSelectedText())
    text.replace(edit->selectionStart(), edit->selectedText().size(), typed);
  else
    text.insert(edit->cursorPosition(), typed);
  static const QRegularExpression kWholeNumber(QStringLiteral("^-?[0-9]+$"));
  return text == QLatin1String("-") || kWholeNumber.match(text).hasMatch();
}

// CFD takes precedence: a channel offering both CFD and a level trigger shows the CFD level and
// its zero cross. EnterLevel tests in the same order, so the number shown and the parameter
// written belong together; change both alike.
void TTCSPCSettingsWin::ShowLevelControls(TTCSPCChannel& ch, QLineEdit* level, QLabel* zeroEdge,
                                          QComboBox* edge, QLineEdit* zeroCross) {
  const TChannelProperties p = ch.ChannelProperties();
  if (p.Contains(cpHasCFD)) {
    level->show();
    ShowNumber(level, ch.CFDLevel());
    zeroEdge->show();
    zeroEdge->setText("ZeroCross");
    edge->hide();
    zeroCross->show();
    ShowNumber(zeroCross, ch.CFDZeroCross());
  } else if (p.Contains(cpHasLevelTrigger)) {
    level->show();
    ShowNumber(level, ch.TriggerLevel());
    zeroEdge->show();
    zeroEdge->setText("Edge");
    edge->show();
    edge->setCurrentIndex(ch.TriggerEdgeRising() != 0 ? 1 : 0);
    zeroCross->hide();
  } else {
    level->hide();
    edge->hide();
    zeroCross->hide();
  }
}

void TTCSPCSettingsWin::InitSettings() {
  TTCSPCDevice* device = Device();
  if (device == nullptr || device->Channel(0) == nullptr) return;
  // SyncOffsetDiff has to be loaded before ExternalSyncChange below, which uses it to work out the
  // second sync offset.
  if (TSettingsManager* store = FInputs.Settings ? FInputs.Settings() : nullptr) {
    SyncOffsetDiff =
        static_cast<int32_t>(store->GetInteger(IntegerSetting(*store, "TovaselOffset", 4000), 4000));
    ExtSyncOffset = static_cast<int32_t>(store->GetInteger(IntegerSetting(*store, "ExtSyncOffset", 0), 0));
  } else {
    SyncOffsetDiff = 4000;
    ExtSyncOffset = 0;
  }
  TTCSPCChannel& sync = *device->Channel(0);
  ShowLevelControls(sync, SyncLevelEdit, SyncZeroEdge, SyncEdgeEdit, SyncZeroCrossEdit);
  SyncOffsetEdit->setVisible(sync.ChannelProperties().Contains(cpHasOffset));
  // isVisibleTo leaves aside whether the window itself is on screen, so the edit is filled also
  // when this runs before the window appears.
  if (SyncOffsetEdit->isVisibleTo(this)) ShowNumber(SyncOffsetEdit, sync.Offset());

  ChooseChan->clear();
  // The list starts at channel 1, so list index 0 stands for channel 1; ChooseChanChange relies on
  // this shift. Selecting an entry from code does not emit `activated`, hence the direct call
  // after it.
  for (int32_t i = 1; i < device->GetNumChannels(); ++i) ChooseChan->addItem("Ch " + QString::number(i));
  ChooseChan->setCurrentIndex(ChooseChan->count() > 0 ? 0 : -1);
  ChooseChanChange();

  ChooseSyncDiv->clear();
  const int64_t maxDiv = device->GetValueRange(dpSyncDiv).MaxValue;
  // Offers powers of two up to the device's maximum: 8 gives log2 = 3 and the entries 1, 2, 4 and
  // 8. A maximum below 1 leaves the single entry 1, and the list stops at 2^30 at the latest.
  const int k = maxDiv >= 1 ? static_cast<int>(std::nearbyint(std::log2(static_cast<double>(maxDiv)))) : 0;
  for (int i = 0; i <= std::min(k, 30); ++i) ChooseSyncDiv->addItem(QString::number(int64_t{1} << i));
  ChooseSyncDiv->setCurrentIndex(ChooseSyncDiv->count() - 1);

  // This also fills the sync offset edits, through TovaselPathChange. LoadSyncDivider comes last
  // and replaces the preselected largest divider by the one the device uses, if it is listed.
  ExternalSyncChange();
  IsT2Mode->setChecked(device->MeasMode() == T2);
  LoadSyncDivider();
}

void TTCSPCSettingsWin::ChooseChanChange() {
  // CurChan must be set before CurrentChannel(), which reads it. An empty list has index -1, which
  // gives 0 and so no channel.
  CurChan = ChooseChan->currentIndex() + 1;
  TTCSPCChannel* ch = CurrentChannel();
  if (ChooseChan->currentIndex() < 0 || ch == nullptr) return;
  ShowLevelControls(*ch, LevelEdit, ZeroEdge, EdgeEdit, ZeroCrossEdit);
  const bool offset = ch->ChannelProperties().Contains(cpHasOffset);
  OffsetEdit->setVisible(offset);
  OffsetLabel->setVisible(offset);
  if (offset) ShowNumber(OffsetEdit, ch->Offset());
  const bool deadTime = ch->ChannelProperties().Contains(cpHasDeadTime);
  DeadTimeEdit->setVisible(deadTime);
  DeadTimeLabel->setVisible(deadTime);
  if (deadTime) ShowNumber(DeadTimeEdit, ch->DeadTime());
}

void TTCSPCSettingsWin::EnterValue(TTCSPCChannel& ch, TChanParameter p, QLineEdit* edit) {
  // Text that is no number writes the present value again. The second read shows what the channel
  // really took: if 70 is entered and the channel keeps 68, the edit shows 68.
  ch.SetValue(p, EditNumber(edit, ch.GetValue(p)));
  ShowNumber(edit, ch.GetValue(p));
}

void TTCSPCSettingsWin::EnterLevel(TTCSPCChannel& ch, QLineEdit* edit) {
  const TChannelProperties p = ch.ChannelProperties();
  if (p.Contains(cpHasCFD))
    EnterValue(ch, paCFDLevel, edit);
  else if (p.Contains(cpHasLevelTrigger))
    EnterValue(ch, paTriggerLevel, edit);
}

void TTCSPCSettingsWin::LevelEditKeyDown() {
  if (TTCSPCChannel* ch = CurrentChannel()) EnterLevel(*ch, LevelEdit);
}

void TTCSPCSettingsWin::OffsetEditKeyDown() {
  TTCSPCChannel* ch = CurrentChannel();
  if (ch != nullptr && ch->ChannelProperties().Contains(cpHasOffset))
    EnterValue(*ch, paChanOffset, OffsetEdit);
}

void TTCSPCSettingsWin::DeadTimeEditKeyDown() {
  TTCSPCChannel* ch = CurrentChannel();
  if (ch != nullptr && ch->ChannelProperties().Contains(cpHasDeadTime))
    EnterValue(*ch, paDeadTime, DeadTimeEdit);
}

void TTCSPCSettingsWin::SyncLevelEditKeyDown() {
  TTCSPCDevice* device = Device();
  if (device != nullptr && device->Channel(0) != nullptr) EnterLevel(*device->Channel(0), SyncLevelEdit);
}

void TTCSPCSettingsWin::EdgeClick(int32_t chanIdx, QComboBox* edge) {
  TTCSPCDevice* device = Device();
  TTCSPCChannel* ch = device != nullptr ? device->Channel(chanIdx) : nullptr;
  if (ch == nullptr || !ch->ChannelProperties().Contains(cpHasLevelTrigger)) return;
  // The list index doubles as the parameter value: 0 is falling, 1 is rising. Reading the edge
  // back returns the box to the old entry if the channel did not take the new one.
  ch->SetValue(paTriggerEdge, edge->currentIndex());
  edge->setCurrentIndex(ch->TriggerEdgeRising() != 0 ? 1 : 0);
}

void TTCSPCSettingsWin::SyncOffsetEditKeyDown() {
  TTCSPCDevice* device = Device();
  if (device == nullptr || !device->Channel(0)->ChannelProperties().Contains(cpHasOffset)) return;
  // With the galvo path in use the device holds the offset with Tovasel, so writing this edit's
  // number would put the wrong offset into effect.
  if (GalvoPathInUse()) return;
  SetSyncOffset(EditNumber(SyncOffsetEdit, SyncOffset()));
  // Under external sync the offset is remembered separately as well, because Button1Click then
  // leaves channel 0 out of the "Offset" array. The other edit follows: 1000 entered with a
  // difference of 4000 shows 5000 there.
  if (UseExtSync) ExtSyncOffset = static_cast<int32_t>(SyncOffset());
  ShowNumber(SyncOffsetEdit, SyncOffset());
  ShowNumber(SyncTovaselOffsetEdit, SyncOffset() + SyncOffsetDiff);
}

void TTCSPCSettingsWin::SyncTovaselOffsetEditKeyDown() {
  TTCSPCDevice* device = Device();
  if (device == nullptr || !device->Channel(0)->ChannelProperties().Contains(cpHasOffset)) return;
  const int64_t a = EditNumber(SyncTovaselOffsetEdit, 0);
  const int64_t b = EditNumber(SyncOffsetEdit, 0);
  int64_t c = a;
  // The offset without Tovasel stays fixed and the difference follows. With 1000 there, entering
  // 5500 makes the difference 4500. While the galvo path is in use the device is written first and
  // its answer counts: if it keeps 5496, the difference becomes 4496.
  if (GalvoPathInUse()) {
    SetSyncOffset(a);
    c = SyncOffset();
  }
  SyncOffsetDiff = static_cast<int32_t>(c - b);
  ShowNumber(OffsetDiffEdit, c - b);
  ShowNumber(SyncTovaselOffsetEdit, c);
}

void TTCSPCSettingsWin::OffsetDiffEditKeyDown() {
  TTCSPCDevice* device = Device();
  if (device == nullptr || !device->Channel(0)->ChannelProperties().Contains(cpHasOffset)) return;
  const int64_t a = EditNumber(SyncOffsetEdit, 0);
  int64_t d = EditNumber(OffsetDiffEdit, 0);
  // Here the offset without Tovasel is the base: 1000 with a difference of 4200 writes 5200 while
  // the galvo path is in use, and the difference is then recomputed from what the device kept. On
  // the other path the device stays untouched and the new difference merely changes the derived
  // offset.
  if (GalvoPathInUse()) {
    SetSyncOffset(a + d);
    d = SyncOffset() - a;
  }
  ShowNumber(OffsetDiffEdit, d);
  SyncOffsetDiff = static_cast<int32_t>(d);
  ShowNumber(SyncTovaselOffsetEdit, a + d);
}

// Refreshes the display for the beam path now in use and writes nothing to the device. The
// device's offset goes to the edit of that path, the only one of the two left enabled, and the
// other is calculated. With a difference of 4000, a device offset of 5000 shows 1000 without
// Tovasel when the galvo path is in use; otherwise an offset of 1000 shows 5000 with it.
void TTCSPCSettingsWin::TovaselPathChange() {
  WTovasel = GalvoPathInUse();
  const bool galvo = FInputs.HasGalvoScanner && FInputs.HasGalvoScanner();
  SyncOffsetLabel->setText(galvo ? "Offset without Tovasel" : "Offset");
  for (QWidget* w : std::initializer_list<QWidget*>{SyncOffsetTovaselLabel, SyncTovaselOffsetEdit,
                                                    SyncOffsetDiffLabel, OffsetDiffEdit})
    w->setVisible(galvo);
  const int64_t offset = SyncOffset();
  SyncOffsetEdit->setEnabled(!WTovasel);
  SyncTovaselOffsetEdit->setEnabled(WTovasel);
  ShowNumber(OffsetDiffEdit, SyncOffsetDiff);
  if (WTovasel) {
    ShowNumber(SyncTovaselOffsetEdit, offset);
    ShowNumber(SyncOffsetEdit, offset - SyncOffsetDiff);
  } else {
    ShowNumber(SyncOffsetEdit, offset);
    ShowNumber(SyncTovaselOffsetEdit, offset + SyncOffsetDiff);
  }
}

// Records the state for the timer's comparison and then refreshes the offsets, since the device's
// sync offset may differ under the other sync source.
void TTCSPCSettingsWin::ExternalSyncChange() {
  UseExtSync = ExternalSyncOn();
  GroupBox1->setTitle(UseExtSync ? "Sync Settings (ext.)" : "Sync Settings");
  TovaselPathChange();
}

void TTCSPCSettingsWin::LoadSyncDivider() {
  TTCSPCDevice* device = Device();
  if (device == nullptr) return;
  // Looks for the entry whose number equals the device's divider: 4 selects the entry "4" at index
  // 2. If none matches, the selection stays as it was.
  const int64_t stored = device->GetValue(dpSyncDiv);
  for (int i = 0; i < ChooseSyncDiv->count(); ++i) {
    bool ok = false;
    if (ChooseSyncDiv->itemText(i).toLongLong(&ok) == stored && ok) {
      ChooseSyncDiv->setCurrentIndex(i);
      return;
    }
  }
}

void TTCSPCSettingsWin::ChooseSyncDivClick() {
  TTCSPCDevice* device = Device();
  if (device == nullptr) return;
  bool ok = false;
  const int64_t chosen = ChooseSyncDiv->currentText().toLongLong(&ok);
  device->SetValue(dpSyncDiv, ok ? chosen : device->GetValue(dpSyncDiv));
  LoadSyncDivider();
}

void TTCSPCSettingsWin::IsT2ModeClick() {
  TTCSPCDevice* device = Device();
  if (device == nullptr) return;
  // The click has already toggled the box, so it holds the wanted mode here. The sync channel is
  // switched off for T2 and on for T3, but only after the device has accepted the mode; otherwise
  // it would no longer fit the mode still running.
  if (IsT2Mode->isChecked() && device->MeasMode() != T2) {
    if (device->SetMeasMode(T2)) device->Channel(0)->SetEnabled(false);
  } else if (!IsT2Mode->isChecked() && device->MeasMode() != T3) {
    if (device->SetMeasMode(T3)) device->Channel(0)->SetEnabled(true);
  }
  // A mode the device refused is not shown as taken.
  IsT2Mode->setChecked(device->MeasMode() == T2);
}

void TTCSPCSettingsWin::ApplyAllButtonClick() {
  TTCSPCChannel* source = CurrentChannel();
  if (source == nullptr) return;
  if (QMessageBox::question(
          this, windowTitle(),
          "Do you really want to set these Parameter (Levels and DeadTime) to all channels?",
          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  TTCSPCDevice* device = Device();
  if (device == nullptr) return;
  // Starts at 1 to leave the sync input alone. What is copied depends on the properties of the
  // receiving channel, so one with both CFD and a level trigger gets both sets. Offsets are not
  // copied.
  for (int32_t i = 1; i < device->GetNumChannels(); ++i) {
    if (i == CurChan) continue;
    TTCSPCChannel& ch = *device->Channel(i);
    const TChannelProperties p = ch.ChannelProperties();
    if (p.Contains(cpHasLevelTrigger)) {
      ch.SetValue(paTriggerLevel, source->TriggerLevel());
      ch.SetValue(paTriggerEdge, source->TriggerEdgeRising());
    }
    if (p.Contains(cpHasCFD)) {
      ch.SetValue(paCFDLevel, source->CFDLevel());
      ch.SetValue(paCFDZeroCross, source->CFDZeroCross());
    }
    if (p.Contains(cpHasDeadTime)) ch.SetValue(paDeadTime, source->DeadTime());
  }
}

void TTCSPCSettingsWin::Button1Click() {
  TTCSPCDevice* device = Device();
  TSettingsManager* store = FInputs.Settings ? FInputs.Settings() : nullptr;
  if (device == nullptr || store == nullptr) return;
  TIntArraySetting* level = ChannelArray(*store, "TriggerLevel", 100);
  TIntArraySetting* edge = ChannelArray(*store, "TriggerEdge", 0);
  TIntArraySetting* offset = ChannelArray(*store, "Offset", 0);
  TIntArraySetting* deadTime = ChannelArray(*store, "DeadTime", 0);
  // Channel 0 is included, so index 0 of the stored arrays belongs to the sync input. Properties a
  // channel does not offer leave their stored entries unchanged.
  for (int32_t i = 0; i < device->GetNumChannels(); ++i) {
    const TTCSPCChannel& ch = *device->Channel(i);
    const TChannelProperties p = ch.ChannelProperties();
    if (p.Contains(cpHasLevelTrigger)) {
      if (level) level->SetValues(i, ch.TriggerLevel());
      if (edge) edge->SetValues(i, ch.TriggerEdgeRising());
    }
    // Level and edge of the sync input are stored by now. Its offset belongs to the external
    // source and goes into "ExtSyncOffset" below, so the entry in the "Offset" array survives.
    if (i == 0 && UseExtSync) continue;
    // The array keeps the sync offset without Tovasel whichever path is in use: a device offset of
    // 5000 with a difference of 4000 is stored as 1000.
    if (offset) offset->SetValues(i, i == 0 && WTovasel ? ch.Offset() - SyncOffsetDiff : ch.Offset());
    if (p.Contains(cpHasDeadTime) && deadTime) deadTime->SetValues(i, ch.DeadTime());
  }
  store->SetInteger(IntegerSetting(*store, "TovaselOffset", 4000), SyncOffsetDiff);
  store->SetInteger(IntegerSetting(*store, "ExtSyncOffset", 0), ExtSyncOffset);
  // Refills the channel edits from the device, so typed text that was not entered, and hence not
  // saved, disappears.
  ChooseChanChange();
}

void TTCSPCSettingsWin::CountrateTimerTimer() {
  // The timer stands still during the readout and is started again at the end, so the 500 ms count
  // from the end of one readout and a slow device does not pile up ticks.
  CountrateTimer->stop();
  TTCSPCDevice* device = Device();
  if (device == nullptr) {
    Chans->clear();
    return;
  }
  // The path and the sync source are compared with the states last shown, so the offsets are
  // refilled on a change only. Doing it at each tick would overwrite a number while it is being
  // typed.
  if (GalvoPathInUse() != WTovasel) TovaselPathChange();
  if (ExternalSyncOn() != UseExtSync) ExternalSyncChange();
  std::vector<int32_t> rates;
  device->GetAllCountRates(rates);
  for (size_t i = 0; i < rates.size(); ++i) {
    const QString line = QString::number(i) + ": " + QString::number(rates[i]);
    // Existing rows just get new text, which keeps the selection and the scroll position; rows are
    // added when there are more rates than rows. Rates of 5000 and 120 read "0: 5000" and "1:
    // 120".
    if (static_cast<int>(i) < Chans->count())
      Chans->item(static_cast<int>(i))->setText(line);
    else
      Chans->addItem(line);
  }
  // If the window was hidden during the readout, the timer stays off, as hideEvent left it; the
  // next show starts it again.
  if (isVisible()) CountrateTimer->start();
}

}  // namespace vsk
