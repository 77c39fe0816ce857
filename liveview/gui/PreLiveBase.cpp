/*
 * Builds a live-view chooser entry and moves its state between widgets, settings store and setting
 * records. User actions leave the entry through std::function callbacks set by the owner, and an
 * unset callback is skipped. CreateConfigFrames puts the option frames on the panel and registers
 * their settings, StoreSettings and RestoreSettings copy values between frames and store, and
 * DestroyConfigFrames undoes the registration. The settings group is built from the chooser tag
 * and the live name, so both must be set before CreateConfigFrames runs. The store pointer and the
 * arranger callback are shared by the entries of the whole program.
 */
#include "liveview/gui/PreLiveBase.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/SettingsManager.h"
#include "foundation/draw/RichText.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "liveview/LiveViewBase.h"

namespace vsk {
namespace {
// Borrowed from the caller and not deleted here. While it is null the Register functions return
// kNoSetting, and storing or restoring does nothing.
TSettingsManager* GSettings = nullptr;

// A child widget paints no background of its own unless autoFillBackground is on, so setting the
// palette colour alone would show nothing.
void Fill(QWidget* w, TColor c) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, ToQColor(c));
  w->setPalette(p);
}
}  // namespace

void SetPreLiveSettings(TSettingsManager* Settings) { GSettings = Settings; }
TSettingsManager* PreLiveSettings() { return GSettings; }

namespace {
// Held as a function-local static so that it is constructed on first use, whatever the
// initialization order of other source files.
std::function<TExDetArranger*()>& ArrangerCallback() {
  static std::function<TExDetArranger*()> callback;
  return callback;
}
}  // namespace

void SetOnGetSetupArranger(std::function<TExDetArranger*()> Callback) { ArrangerCallback() = std::move(Callback); }
// Calls the callback afresh each time, so callers see a replaced arranger at once and must not
// keep the pointer. The test is needed because calling an empty std::function throws.
TExDetArranger* SetupArranger() { return ArrangerCallback() ? ArrangerCallback()() : nullptr; }

// Lays the entry out as a template: Rename, the channel panel and the frames start hidden,
// matching the initial FIsTemplate of true. SetIsTemplate(false) reveals them.
TPreLiveBase::TPreLiveBase(QWidget* Owner) : QFrame(Owner) {
  Fill(this, kLivePanelColor);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FBasePanel = new QWidget(this);
  outer->addWidget(FBasePanel);
  auto* base = new QVBoxLayout(FBasePanel);
  base->setContentsMargins(0, 0, 0, 0);
  base->setSpacing(0);
  FShape1 = new QWidget(FBasePanel);
  FShape1->setFixedHeight(6);
  Fill(FShape1, kLiveSelectionColor);
  base->addWidget(FShape1);
  auto* row = new QHBoxLayout;
  base->addLayout(row);
  auto* left = new QWidget(FBasePanel);
  left->setFixedWidth(317);
  Fill(left, IntermediateColor(clWhite, kLivePanelColor, 0.1));
  row->addWidget(left);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 10, 0, 0);
  FHeadPanel = new QWidget(left);
  FHeadPanel->setFixedHeight(34);
  auto* head = new QHBoxLayout(FHeadPanel);
  head->setContentsMargins(0, 0, 5, 0);
  FNameLabel = new QLabel("Name", FHeadPanel);
  QFont f("Liberation Sans");
  f.setBold(true);
  f.setPixelSize(16);
  FNameLabel->setFont(f);
  FRenameButton = new QPushButton("Rename", FHeadPanel);
  FRenameButton->setFixedSize(58, 24);
  FRenameButton->setToolTip("Rename the Live view");
  FRenameButton->hide();
  FAddRemButton = new QToolButton(FHeadPanel);
  FAddRemButton->setFixedWidth(32);
  FAddRemButton->setArrowType(Qt::RightArrow);
  FAddRemButton->setToolTip("Press arrow to add this live view to the next measurement");
  head->addWidget(FNameLabel, 1);
  head->addWidget(FRenameButton);
  head->addWidget(FAddRemButton);
  leftLayout->addWidget(FHeadPanel);
  FCfgPanel = new QWidget(left);
  FCfgPanel->setToolTip("Analysis channel to use for this live view");
  // FCfgPanel has no layout, so its children are placed by hand, and SetOptHeight later reads
  // their geometry to find the height needed.
  FAnalysisChanLabel = new QLabel("Analysis Channel:", FCfgPanel);
  FAnalysisChanLabel->move(8, 0);
  FAnalysisChanLabel->adjustSize();
  // Each beside the one before it, as wide as its text takes in the program's font.
  FClearButton = new QPushButton("Clear", FCfgPanel);
  FClearButton->adjustSize();
  FClearButton->setGeometry(FAnalysisChanLabel->geometry().right() + 5, 0, FClearButton->width(), 18);
  FClearButton->setToolTip("Clear the selected analysis channel for this live view");
  FForPreviewAlso = new QCheckBox("Enable Preview", FCfgPanel);
  FForPreviewAlso->adjustSize();
  // Starts at x = 164 unless the Clear button reaches too far. With Clear's right edge at 151 the
  // maximum of 164 and 159 keeps 164; with the edge at 171 the box moves to 179.
  FForPreviewAlso->move(std::max(164, FClearButton->geometry().right() + 8), 0);
  FForPreviewAlso->setChecked(true);
  FForPreviewAlso->setToolTip("Enable this Live view for final and preview measurement");
  FCfgPanel->hide();
  leftLayout->addWidget(FCfgPanel, 1);
  FFrames = new QWidget(FBasePanel);
  Fill(FFrames, IntermediateColor(clWhite, kLivePanelColor, 0.1));
  auto* frames = new QVBoxLayout(FFrames);
  frames->setContentsMargins(0, 0, 0, 0);
  FConfigPanel = new TConfigPanel(FFrames);
  FConfigPanel->SetBaseName(QString::fromStdString(ClassName()));
  frames->addWidget(FConfigPanel);
  frames->addStretch();
  FFrames->hide();
  row->addWidget(FFrames, 1);
  // One button serves both roles, and FIsTemplate is read at the click, so a later SetIsTemplate
  // needs no reconnection.
  connect(FAddRemButton, &QToolButton::clicked, this, [this] {
    if (FIsTemplate) {
      if (OnAddToAnalyses) OnAddToAnalyses(this);
    } else if (OnRemoveFromAnalyses) {
      OnRemoveFromAnalyses(this);
    }
  });
  connect(FRenameButton, &QPushButton::clicked, this, &TPreLiveBase::RenameButtonClick);
  connect(FClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
  // A cancelled dialog returns false and leaves the name untouched. The member is replaceable, so
  // a rename can run without the modal dialog.
  AskNewName = [this](std::string& name) {
    bool ok = false;
    const QString s = QInputDialog::getText(this, "Select new name", "Name: ", QLineEdit::Normal,
                                            QString::fromStdString(name), &ok);
    if (ok) name = s.toStdString();
    return ok;
  };
  // During construction this reaches the version in this class, not an override. A derived class
  // with its own hint has to call SetHints again in its constructor.
  SetHints();
}

// Qt deletes the child widgets through their parent. Registered settings are given back by
// DestroyConfigFrames, not here.
TPreLiveBase::~TPreLiveBase() = default;

void TPreLiveBase::SetHints() {
  if (!FLiveClass.empty()) setToolTip("Live view analysis");
}

// SetHints is virtual, so outside construction the derived class's tooltip is applied here.
void TPreLiveBase::SetLiveClass(const std::string& Value) {
  FLiveClass = Value;
  SetHints();
}

void TPreLiveBase::SetLiveName(const std::string& Value) {
  FLiveName = Value;
  FNameLabel->setText(QString::fromStdString(Value));
  FNameLabel->setToolTip(QString::fromStdString(Value));
}

// Arrow and tooltip change only on a real switch of role, while the visibility is set on each
// call. The height is not touched: SetOptHeight depends on the role and has to be called after it
// changes.
void TPreLiveBase::SetIsTemplate(bool Value) {
  if (FIsTemplate && !Value) {
    FAddRemButton->setArrowType(Qt::LeftArrow);
    FAddRemButton->setToolTip("Press arrow to remove this live view from the list for next measurement");
  } else if (!FIsTemplate && Value) {
    FAddRemButton->setArrowType(Qt::RightArrow);
    FAddRemButton->setToolTip("Press arrow to add this live view to the next measurement");
  }
  FIsTemplate = Value;
  FRenameButton->setVisible(!Value);
  FCfgPanel->setVisible(!Value);
  FFrames->setVisible(!Value);
}

// Copies the identity of an entry: name, live class and tooltip. Template state, preview choice,
// chooser tag, callbacks and frames keep their own values.
void TPreLiveBase::Assign(const TPreLiveBase& Src) {
  FNameLabel->setText(Src.FNameLabel->text());
  FLiveClass = Src.FLiveClass;
  FLiveName = Src.FLiveName;
  setToolTip(Src.toolTip());
}

bool TPreLiveBase::ForPreview() const { return FForPreviewAlso->isChecked(); }
void TPreLiveBase::SetForPreview(bool Value) {
  // isVisibleTo(this) asks whether the box would show if the entry did, so it also works before
  // the entry is on screen. In a template FCfgPanel is hidden and the call has no effect, so
  // SetIsTemplate(false) must come first.
  if (FForPreviewAlso->isVisibleTo(this) && FForPreviewAlso->isEnabled()) FForPreviewAlso->setChecked(Value);
}

// Fixes the height from the contents, so call it again after the role, the frames or the channel
// panel change.
void TPreLiveBase::SetOptHeight() {
  if (FIsTemplate) {
    // The 6 is the coloured bar and the 10 the top margin of the left column; with the 34 pixel
    // head a template is 50 high.
    setFixedHeight(6 + 10 + FHeadPanel->height());
    return;
  }
  // Left column: the lowest edge among the panel's direct children, plus the head above them.
  // QRect::bottom() is top + height - 1, hence the + 1. A drop box at y = 23 with height 80 gives
  // 103, and with the 50 above it a = 153.
  int a = 0;
  for (QWidget* c : FCfgPanel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    a = std::max(a, c->geometry().bottom() + 1);
  a += 6 + 10 + FHeadPanel->height();
  // The panel does not size itself: it must be as tall as its laid-out groups, or the entry's
  // frames are cut off.
  FConfigPanel->ForceResize();
  FConfigPanel->setMinimumHeight(std::max(0, FConfigPanel->childrenRect().bottom() + 1));
  const int b = FConfigPanel->minimumHeight() + 6;
  // The taller column wins, plus 20 of slack. With a = 153 and a config panel of 200, b is 206 and
  // the entry becomes 226 high; with an empty panel it is 173.
  setFixedHeight(std::max(a, b) + 20);
}

// Tag 2 and name "A" give "Custom2_A". The tag keeps entries of the same name in different
// choosers apart.
std::string TPreLiveBase::SettingsGroup() const {
  return "Custom" + std::to_string(FChooserTag) + "_" + FLiveName;
}

// Every check comes before the first change, so a cancelled, unchanged or refused name leaves
// panel, store and label as they were.
void TPreLiveBase::RenameButtonClick() {
  if (FIsTemplate || !AskNewName) return;
  std::string name = FLiveName;
  if (!AskNewName(name) || name == FLiveName) return;
  if (OnCheckName && !OnCheckName(this, name)) return;
  // The frames carry the live name as their group name (see NewCheckFrame), so the panel's group
  // has to follow the entry's name.
  FConfigPanel->RenameGroup(QString::fromStdString(FLiveName), QString::fromStdString(name));
  // SettingsGroup() reads FLiveName, so the old group is taken first and the new name is then put
  // in place to form the new one. Renaming "A" to "B" under tag 2 moves "Custom2_A" to
  // "Custom2_B". SetLiveName finally updates the field together with the label and its tooltip.
  const std::string old = SettingsGroup();
  const std::string oldName = FLiveName;
  FLiveName = name;
  if (GSettings) GSettings->RenameSettingGroup(old, SettingsGroup());
  FLiveName = oldName;
  SetLiveName(name);
}

void TPreLiveBase::SaveToSetting(TPreLiveBaseSetting& Sett) {
  // ClassName() is virtual, so the record names the concrete entry class.
  Sett.PreLiveClass = ClassName();
  Sett.LiveClass = FLiveClass;
  Sett.LiveName = FLiveName;
  Sett.ForPreViewAlso = FForPreviewAlso->isChecked();
}

// The two class names in the record are not read here. The preview flag passes through
// SetForPreview and is therefore ignored while the entry is a template.
void TPreLiveBase::LoadFromSetting(const TPreLiveBaseSetting& Sett) {
  SetLiveName(Sett.LiveName);
  SetForPreview(Sett.ForPreViewAlso);
}

// Registers in the group of the current name and tag. A valid handle is remembered so that
// GetSettingsList can report it and DestroyConfigFrames can remove it; kNoSetting is returned but
// not kept, and callers must test for it.
uint64_t TPreLiveBase::RegisterBool(const std::string& Name, bool Default) {
  if (!GSettings) return kNoSetting;
  const uint64_t h = GSettings->RegisterBool(SettingsGroup(), Name, Default);
  if (h != kNoSetting) FSettHandles.push_back(h);
  return h;
}

uint64_t TPreLiveBase::RegisterInteger(const std::string& Name, int64_t Default) {
  if (!GSettings) return kNoSetting;
  const uint64_t h = GSettings->RegisterInteger(SettingsGroup(), Name, Default);
  if (h != kNoSetting) FSettHandles.push_back(h);
  return h;
}

uint64_t TPreLiveBase::RegisterFloat(const std::string& Name, double Default) {
  if (!GSettings) return kNoSetting;
  const uint64_t h = GSettings->RegisterFloat(SettingsGroup(), Name, Default);
  if (h != kNoSetting) FSettHandles.push_back(h);
  return h;
}

void TPreLiveBase::AddConfigFrame(TDragFrame* Frame) {
  FConfigPanel->AddDragFrame(Frame);
  FConfigFramesList.push_back(Frame);
}

// The setting handle stays in FSettHandles, so DestroyConfigFrames still removes the registration
// later.
void TPreLiveBase::RemoveConfigFrame(TDragFrame* Frame) {
  if (!Frame) return;
  std::erase(FConfigFramesList, Frame);
  FConfigPanel->RemoveDragFrame(Frame);
}

TDragCheckFrame* TPreLiveBase::NewCheckFrame(const QString& ValueName, const QString& Hint) {
  auto* f = new TDragCheckFrame(this);
  f->SetGroupName(QString::fromStdString(FLiveName));
  f->SetValueName(ValueName);
  f->setToolTip(Hint);
  return f;
}

// The export frame depends on FHasASCIIExport, so a derived class that wants it must set the flag
// before calling this.
void TPreLiveBase::CreateConfigFrames() {
  if (!FHasASCIIExport) return;
  FExportASCII = NewCheckFrame("Auto export ASCII", "Automatically export the TCSPC Decay as Text after the measurement");
  FExportASCII->SetIsChecked(false);
  AddConfigFrame(FExportASCII);
  SettExportASCII = RegisterBool("AutoExportASCII", true);
}

// Takes the frames off the panel and the settings out of the store, then resets the handle and
// pointer. Store, Reset and Restore test these and so become no-ops until CreateConfigFrames runs
// again.
void TPreLiveBase::DestroyConfigFrames() {
  if (!FConfigPanel) return;
  for (TDragFrame* f : FConfigFramesList) FConfigPanel->RemoveDragFrame(f);
  FConfigFramesList.clear();
  if (GSettings)
    for (uint64_t h : FSettHandles) GSettings->RemoveDefaultSetting(h);
  FSettHandles.clear();
  SettExportASCII = kNoSetting;
  FExportASCII = nullptr;
}

// Copies from frame to store; ResetSettings and user clicks change just the frame until this is
// called.
void TPreLiveBase::StoreSettings() {
  if (FExportASCII && SettExportASCII != kNoSetting && GSettings) GSettings->SetBool(SettExportASCII, FExportASCII->IsChecked());
}
void TPreLiveBase::ResetSettings() {
  if (FExportASCII) FExportASCII->SetIsChecked(false);
}
void TPreLiveBase::RestoreSettings() {
  if (FExportASCII && SettExportASCII != kNoSetting && GSettings)
    FExportASCII->SetIsChecked(GSettings->GetBool(SettExportASCII, false));
}
// Appends to the caller's list without clearing it, so the handles of several entries can be
// gathered in one vector.
void TPreLiveBase::GetSettingsList(std::vector<uint64_t>& HandleList) {
  HandleList.insert(HandleList.end(), FSettHandles.begin(), FSettHandles.end());
}

// Setting true just raises the flag; the frame appears at the next CreateConfigFrames. Setting
// false removes an existing frame at once.
void TPreLiveBase::SetHasASCIIExport(bool Value) {
  FHasASCIIExport = Value;
  if (!Value && FExportASCII) {
    RemoveConfigFrame(FExportASCII);
    SettExportASCII = kNoSetting;
    FExportASCII = nullptr;
  }
}
bool TPreLiveBase::DoExportASCII() const { return FExportASCII && FExportASCII->IsChecked(); }
void TPreLiveBase::SetDoExportASCII(bool Value) {
  if (FExportASCII) FExportASCII->SetIsChecked(Value);
}

// ---- dragging the entry: onto another one to reorder, far away to remove ----

void TPreLiveBase::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QFrame::mousePressEvent(e);
  // A press is not yet a drag: mouseMoveEvent decides that by distance from this point, which is
  // in the entry's own coordinates.
  FPressed = true;
  FDragging = false;
  FHotSpot = e->position().toPoint();
}

void TPreLiveBase::mouseMoveEvent(QMouseEvent* e) {
  if (!FPressed) return QFrame::mouseMoveEvent(e);
  // manhattanLength adds the x and y distances, so a move by (6, 4) starts the drag and one by (6,
  // 3) does not. FDragging makes OnDragState(true) fire once per drag.
  if (!FDragging && (e->position().toPoint() - FHotSpot).manhattanLength() >= 10) {
    FDragging = true;
    if (OnDragState) OnDragState(this, true);
  }
}

void TPreLiveBase::mouseReleaseEvent(QMouseEvent* e) {
  // The state is cleared before any callback runs, so the entry is no longer pressed or dragging
  // whatever the owner does in them.
  const bool dragging = FDragging;
  FPressed = FDragging = false;
  if (!dragging) return QFrame::mouseReleaseEvent(e);
  if (OnDragState) OnDragState(this, false);
  const QPoint global = e->globalPosition().toPoint();
  TPreLiveBase* target = nullptr;
  // widgetAt returns the innermost widget, often a label or button inside an entry, so climb the
  // parents to the nearest entry. Outside the program's windows it returns null and target stays
  // null.
  for (QWidget* w = QApplication::widgetAt(global); w && !target; w = w->parentWidget())
    target = qobject_cast<TPreLiveBase*>(w);
  // The owner gets first say when no other entry lies under the pointer. Once it returns true
  // nothing more is done with this entry.
  if ((!target || target == this) && OnDropAt && OnDropAt(this, global)) return;
  if (target && target != this) {
    if (!FIsTemplate && target->OnSortDrop) {
      const QPoint at = target->mapFromGlobal(global);
      // The callback belongs to the entry dropped on, not the dragged one. Its upper half means
      // before: in a target 100 high, y = 49 inserts before it and y = 50 after it.
      target->OnSortDrop(target, this, at.y() < target->height() / 2);
    }
    return;
  }
  if (target == this) {
    // Still over itself: only a drop far from the grab removes it, as below.
  }
  if (FIsTemplate || !OnDropCancel) return;
  // Both axes must differ by more than 10 pixels from the grab point: an offset of (40, 30)
  // removes the entry, one of (40, 5) leaves it. The callback comes last, so no member is used
  // after it.
  const QPoint end = mapFromGlobal(global);
  if (std::abs(end.x() - FHotSpot.x()) > 10 && std::abs(end.y() - FHotSpot.y()) > 10) OnDropCancel(this);
}

// ---- channels ----

namespace {

// The drop box of an entry's channels: one row for each channel of the set that the arranger
// knows, named as the arranger names it and shaded 25 % white for an even index and 10 % for an
// odd one, in a frame; the box's own text ("<unassigned>", the channels' numbers or the
// invitation to drop) where the arranger knows none of them.
class TChannelDropBox : public QLabel {
 public:
  TChannelDropBox(const TPreLiveDetChan* Entry, QWidget* Parent) : QLabel(Parent), FEntry(Entry) {}

 protected:
  // Text is assigned only when it differs, because setText schedules another repaint and an
  // unconditional call would keep the box painting. While a channel is being dragged, or with no
  // known channel, the plain label is drawn instead of the rows.
  void paintEvent(QPaintEvent* e) override {
    // The arranger's channels change while the entry stays (the user picks other dyes).
    if (const QString shown = FEntry->DropText(); shown != text()) setText(shown);
    const TExDetArranger* arranger = SetupArranger();
    const std::vector<int32_t> known = FEntry->KnownChannels();
    if (FEntry->ValidAim() || arranger == nullptr || known.empty()) return QLabel::paintEvent(e);
    QPainter p(this);
    // Rows are one and a half text heights tall. A font height of 16 gives 24, so the third row
    // starts at y = 48 and its text sits (24 - 16) / 2 = 4 pixels lower.
    const int a = static_cast<int>(std::lround(p.fontMetrics().height() * 1.5));
    for (size_t r = 0; r < known.size(); ++r) {
      const int32_t c = known[r];
      const QRect row(0, a * static_cast<int>(r), width(), a);
      p.fillRect(row, ToQColor(IntermediateColor(clWhite, kLivePanelColor, c % 2 ? 0.10 : 0.25)));
      p.setPen(ToQColor(kLiveTextColor));
      SimpleParseTextOut(p, row.adjusted(5, (a - p.fontMetrics().height()) / 2, 0, 0),
                         arranger->AnalysisChannels(c).Name());
    }
    p.setPen(ToQColor(kLiveTextColor));
    p.setBrush(Qt::NoBrush);
    // drawRect's outline reaches one pixel past the rectangle's size, so it is shrunk to stay
    // inside the box. It is drawn last, over the row shading.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }

 private:
  const TPreLiveDetChan* FEntry;
};

}  // namespace

// The drop box is a child of FCfgPanel, so it is hidden in a template and its lower edge counts in
// SetOptHeight.
TPreLiveDetChan::TPreLiveDetChan(QWidget* Owner) : TPreLiveBase(Owner) {
  FPB = new TChannelDropBox(this, FCfgPanel);
  FPB->setGeometry(13, 23, 154, 80);
  FPB->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FPB->setFrameShape(QFrame::Box);
  FPB->setWordWrap(true);
  setAcceptDrops(true);
  RegisterDragEvents(this, &TPreLiveDetChan::DraggingStarted, &TPreLiveDetChan::DraggingStopped);
  ShowChannels();
}

QString TPreLiveDetChan::DropText() const {
  return FValidAim ? QString("Drop here to add") : ChannelText();
}

void TPreLiveDetChan::ShowChannels() {
  FPB->setText(DropText());
  FPB->update();
}

// Runs for a drag of any kind; the cast lets just analysis channels switch the box to its
// invitation.
void TPreLiveDetChan::DraggingStarted(TControlDragObject* Sender) {
  FValidAim = dynamic_cast<TAnalysisChanDragObject*>(Sender) != nullptr;
  ShowChannels();
}

void TPreLiveDetChan::DraggingStopped(TControlDragObject*) {
  FValidAim = false;
  ShowChannels();
}

namespace {
TAnalysisChanDragObject* ChannelDragOf(const QMimeData* data) {
  return dynamic_cast<TAnalysisChanDragObject*>(TControlDragObject::FromMimeData(data));
}
}  // namespace

// Templates and full entries refuse the channel. dragMoveEvent repeats the test because Qt asks
// again as the pointer moves.
void TPreLiveDetChan::dragEnterEvent(QDragEnterEvent* e) {
  if (!FIsTemplate && ChannelDragOf(e->mimeData()) && AcceptsChannel()) e->acceptProposedAction();
  else e->ignore();
}

void TPreLiveDetChan::dragMoveEvent(QDragMoveEvent* e) {
  if (!FIsTemplate && ChannelDragOf(e->mimeData()) && AcceptsChannel()) e->acceptProposedAction();
  else e->ignore();
}

// DropChannel applies the channel limit itself and refreshes the box.
void TPreLiveDetChan::dropEvent(QDropEvent* e) {
  TAnalysisChanDragObject* d = ChannelDragOf(e->mimeData());
  if (!d || FIsTemplate) return e->ignore();
  DropChannel(d->AnalysisIdx);
  e->acceptProposedAction();
}

std::vector<int32_t> TPreLiveDetChan::KnownChannels() const {
  std::vector<int32_t> known;
  const TExDetArranger* arranger = SetupArranger();
  // Capped at 256, the size of the bitset, since test() throws beyond it. Without an arranger the
  // count is 0 and the result empty.
  const int32_t n = arranger != nullptr ? std::min(arranger->NumAnalysisChannels(), 256) : 0;
  for (int32_t c = 0; c < n; ++c)
    if (Channels.test(static_cast<size_t>(c))) known.push_back(c);
  return known;
}

// Known channels win: with channels 0 and 7 set and an arranger of four, just the name of channel
// 0 appears. If none is known the indices are shown one-based, so 0 and 4 give "<Unknown Analysis
// Channel 1,5>".
QString TPreLiveDetChan::ChannelText() const {
  if (Channels.none()) return "<unassigned>";
  if (const std::vector<int32_t> known = KnownChannels(); !known.empty()) {
    QStringList names;
    for (int32_t c : known) names << QString::fromStdString(SetupArranger()->AnalysisChannels(c).Name());
    return names.join("\n");
  }
  QStringList numbers;
  for (int c = 0; c < 256; ++c)
    if (Channels.test(static_cast<size_t>(c))) numbers << QString::number(c + 1);
  return "<Unknown Analysis Channel " + numbers.join(",") + ">";
}

// With a limit of one a drop replaces the present channel, so such an entry is never full.
bool TPreLiveDetChan::AcceptsChannel() const { return FMaxChannels == 1 || NumChannels() < FMaxChannels; }

// A single-channel entry swaps its channel, and an index outside 0 to 255 leaves it unassigned.
// Otherwise the channel is added while there is room: with a limit of 4 and channels 0 to 3 set,
// dropping 9 changes nothing. A channel already present is not counted twice.
void TPreLiveDetChan::DropChannel(int32_t AnalysisIdx) {
  if (FMaxChannels == 1) {
    Channels.reset();
    if (AnalysisIdx >= 0 && AnalysisIdx <= 255) Channels.set(static_cast<size_t>(AnalysisIdx));
  } else if (NumChannels() < FMaxChannels && AnalysisIdx >= 0 && AnalysisIdx <= 255) {
    Channels.set(static_cast<size_t>(AnalysisIdx));
  }
  ShowChannels();
}

void TPreLiveDetChan::ClearButtonClick() {
  Channels.reset();
  ShowChannels();
}

void TPreLiveDetChan::SaveToSetting(TPreLiveBaseSetting& Sett) {
  TPreLiveBase::SaveToSetting(Sett);
  // The record may already hold a channel list, so it is emptied before the set bits are appended
  // in ascending order.
  Sett.Channels.clear();
  for (int c = 0; c < 256; ++c)
    if (Channels.test(static_cast<size_t>(c))) Sett.Channels.push_back(c);
}

void TPreLiveDetChan::LoadFromSetting(const TPreLiveBaseSetting& Sett) {
  TPreLiveBase::LoadFromSetting(Sett);
  Channels.reset();
  // Indices outside the bitset are skipped, as set() would throw on them. The channel limit is not
  // applied to stored lists.
  for (int32_t c : Sett.Channels)
    if (c >= 0 && c <= 255) Channels.set(static_cast<size_t>(c));
  ShowChannels();
}

// ---- the decay entry ----

void TPreLiveTCSPC::CreateConfigFrames() {
  // The flag has to be up before the base call, which returns without an export frame otherwise.
  SetHasASCIIExport(true);
  TPreLiveBase::CreateConfigFrames();
  SettSumChannels = RegisterBool("SumChannels", false);
  FSumChannels = NewCheckFrame("Sum Channels", "");
  // Registration comes first because the stored value is read through its handle. Without a store
  // or a valid handle the sum is off.
  FSumChannels->SetIsChecked(GSettings && SettSumChannels != kNoSetting && GSettings->GetBool(SettSumChannels, false));
  AddConfigFrame(FSumChannels);
  SettFitting = RegisterBool("WithFitting", true);
  FWithFitting = NewCheckFrame("Fitting", "Fit the TCSPC Decay online.");
  // The test is turned round compared with the sum, so that a missing store or handle leaves
  // fitting on.
  FWithFitting->SetIsChecked(!GSettings || SettFitting == kNoSetting || GSettings->GetBool(SettFitting, true));
  AddConfigFrame(FWithFitting);
}

// The base call has already removed the frames and registrations; forgetting the pointers makes
// SumChannels() and WithFitting() return false from here on.
void TPreLiveTCSPC::DestroyConfigFrames() {
  TPreLiveBase::DestroyConfigFrames();
  SettSumChannels = SettFitting = kNoSetting;
  FSumChannels = FWithFitting = nullptr;
}

void TPreLiveTCSPC::StoreSettings() {
  TPreLiveBase::StoreSettings();
  if (!GSettings) return;
  if (FSumChannels) GSettings->SetBool(SettSumChannels, FSumChannels->IsChecked());
  if (FWithFitting) GSettings->SetBool(SettFitting, FWithFitting->IsChecked());
}

void TPreLiveTCSPC::ResetSettings() {
  TPreLiveBase::ResetSettings();
  if (FSumChannels) FSumChannels->SetIsChecked(false);
  if (FWithFitting) FWithFitting->SetIsChecked(true);
}

void TPreLiveTCSPC::RestoreSettings() {
  TPreLiveBase::RestoreSettings();
  if (!GSettings) return;
  if (FSumChannels) FSumChannels->SetIsChecked(GSettings->GetBool(SettSumChannels, false));
  if (FWithFitting) FWithFitting->SetIsChecked(GSettings->GetBool(SettFitting, true));
}

bool TPreLiveTCSPC::SumChannels() const { return FSumChannels && FSumChannels->IsChecked(); }
bool TPreLiveTCSPC::WithFitting() const { return FWithFitting && FWithFitting->IsChecked(); }

}  // namespace vsk
