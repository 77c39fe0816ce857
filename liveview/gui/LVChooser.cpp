/*
 * Builds the palette and the entry list and keeps three things in step: the order in
 * FPreLiveViews, the layout on the panel and the stored setting. Clicks and drops reach the
 * chooser through callbacks set on each template and entry, and lead to AddFromTemplate,
 * RemovePreLiveView or SortDropEvent. Each of these ends up in UpdateConfigGUI, which places the
 * shared integration-time edit again. InitConfig has to run before StoreConfig or ReloadSettings
 * can keep or rebuild the list, as it registers the setting they work on.
 */
#include "liveview/gui/LVChooser.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/XMLHelper.h"
#include "liveview/LiveViewBase.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "liveview/gui/PreLiveTraces.h"

namespace vsk {

namespace {
const char* const kLiveCountRates = "TLiveCountRates";
}  // namespace

// ---- the stored list ----

void TLVSetting::SaveToXML(pugi::xml_node node) {
  TSettingsClass::SaveToXML(node);
  pugi::xml_node n = Target(node);
  if (!n) return;
  // The old children go first, so that saving twice does not double the list. The next sibling is
  // fetched before the removal because a removed node can no longer be asked for it.
  for (pugi::xml_node c = n.first_child(); c;) {
    const pugi::xml_node next = c.next_sibling();
    n.remove_child(c);
    c = next;
  }
  // The flag always goes to the setting's own element, also when the list goes into a user setting.
  if (Base) SetAttribute(Base, "valid", "-1");
  if (n != Base) SetAttribute(n, "valid", "-1");
  for (const auto& s : PreSettings) s->SaveToXML(n.append_child("LiveTemplate"));
}

bool TLVSetting::LoadFromXML(pugi::xml_node node, bool bind) {
  TSettingsClass::LoadFromXML(node, bind);
  // A missing flag counts as not valid. A valid element without children is different: it passes
  // this test and leaves the list empty.
  if (!node || !GetBoolAttribute(Base ? Base : node, "valid", false)) return false;
  PreSettings.clear();
  for (pugi::xml_node child : node.children("LiveTemplate")) {
    // The entry setting is the only class that writes these elements.
    if (std::string_view(child.attribute("type").value()) != "TPreLiveBaseSetting") continue;
    auto s = std::make_unique<TPreLiveBaseSetting>();
    s->LoadFromXML(child);
    PreSettings.push_back(std::move(s));
  }
  return true;
}

// ---- the chooser ----

TLVChooser::TLVChooser(int32_t Tag, QWidget* Owner) : QWidget(Owner), FTag(Tag), FBackBitmap(new QImage) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  FFromBox = new QScrollArea(this);
  FFromBox->setWidgetResizable(true);
  FFromPanel = new QWidget;
  FFromLayout = new QVBoxLayout(FFromPanel);
  FFromLayout->setContentsMargins(2, 2, 2, 2);
  FFromLayout->setSpacing(2);
  // The stretch stays the last item of the layout and pushes the templates to the top; later
  // inserts go in front of it.
  FFromLayout->addStretch();
  FFromBox->setWidget(FFromPanel);
  FFromBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The palette as wide as its templates, the list the rest: an entry's configuration frames
  // stand beside its channels and need the room.
  row->addWidget(FFromBox, 0);
  auto* right = new QWidget(this);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  FLabel1 = new QLabel(
      "Drag and drop live views from left to right to add them to the measurement.  Then add Analysis channels from "
      "the main window to each Live View.  Live views can be reordered by drag'n'drop. The first analysis in the list "
      "will be the default analysis visible when measurement start.",
      right);
  FLabel1->setWordWrap(true);
  rightLayout->addWidget(FLabel1);
  auto* panel1 = new QWidget(right);
  auto* stack = new QGridLayout(panel1);
  stack->setContentsMargins(0, 0, 0, 0);
  FToBox = new QScrollArea(panel1);
  FToBox->setWidgetResizable(true);
  FToPanel = new QWidget;
  FToLayout = new QVBoxLayout(FToPanel);
  FToLayout->setContentsMargins(2, 2, 2, 2);
  FToLayout->setSpacing(2);
  FToLayout->addStretch();
  FToBox->setWidget(FToPanel);
  FDropTarget = new QWidget(panel1);
  // The target has no paint code of its own; eventFilter draws it.
  FDropTarget->installEventFilter(this);
  FDropTarget->hide();
  stack->addWidget(FToBox, 0, 0);
  // Both widgets share cell (0, 0), so the drop target covers exactly the place of the list when
  // DragState swaps them.
  stack->addWidget(FDropTarget, 0, 0);
  rightLayout->addWidget(panel1, 1);
  row->addWidget(right, 1);
  // The default answers with message boxes. A plain message returns true whatever the user does; a
  // question returns true for Yes alone.
  AskUser = [this](const QString& Text, bool Question) {
    if (!Question) {
      QMessageBox::information(this, QApplication::applicationName(), Text);
      return true;
    }
    return QMessageBox::question(this, QApplication::applicationName(), Text) == QMessageBox::Yes;
  };
}

// The image is no QObject, so no Qt parent frees it.
TLVChooser::~TLVChooser() { delete FBackBitmap; }

void TLVChooser::AdoptTemplate(TPreLiveBase* T, const std::string& LiveName, const std::string& LiveClass, TMaker Make) {
  T->OnAddToAnalyses = [this](TPreLiveBase* s) { OnAddAnalysisClick(s); };
  T->OnRemoveFromAnalyses = [this](TPreLiveBase* s) { OnRemoveAnalysisClick(s); };
  T->OnDragState = [this](TPreLiveBase* s, bool d) { DragState(s, d); };
  T->OnDropAt = [this](TPreLiveBase* s, QPoint g) { return DropAt(s, g); };
  T->SetLiveName(LiveName);
  T->SetLiveClass(LiveClass);
  T->SetOptHeight();
  T->setParent(FFromPanel);
  // Inserts before the closing stretch: with three templates the layout counts 4 items, and the
  // new one goes to index 3.
  FFromLayout->insertWidget(FFromLayout->count() - 1, T);
  T->show();
  const QMargins m = FFromLayout->contentsMargins();
  // The palette only grows: setFixedWidth also sets the minimum width, so the widest template so
  // far wins. Room for the vertical scroll bar is included because the horizontal one is switched
  // off and could not reveal a cut edge.
  FFromBox->setFixedWidth(std::max(FFromBox->minimumWidth(), T->minimumSizeHint().width() + m.left() + m.right() +
                                                               FFromBox->verticalScrollBar()->sizeHint().width() +
                                                               2 * FFromBox->frameWidth()));
  // FTemplates and FMakers must grow together, since AddFromTemplate finds the maker by the
  // template's index.
  FTemplates.push_back(T);
  FMakers.push_back(std::move(Make));
}

// Also returns -1 for a widget that is not in this palette, such as an entry of the list.
int32_t TLVChooser::AddFromTemplate(TPreLiveBase* Source, const std::string& DefaultName) {
  const auto it = std::find(FTemplates.begin(), FTemplates.end(), Source);
  if (!Source || it == FTemplates.end()) return -1;
  TPreLiveBase* e = FMakers[static_cast<size_t>(it - FTemplates.begin())](FToPanel);
  e->SetIsTemplate(false);
  e->OnAddToAnalyses = [this](TPreLiveBase* s) { OnAddAnalysisClick(s); };
  e->OnRemoveFromAnalyses = [this](TPreLiveBase* s) { OnRemoveAnalysisClick(s); };
  e->OnDropCancel = [this](TPreLiveBase* s) { DropCancel(s); };
  e->OnCheckName = [this](TPreLiveBase* s, const std::string& n) { return CheckNameEvent(s, n); };
  e->OnSortDrop = [this](TPreLiveBase* t, TPreLiveBase* d, bool b) { SortDropEvent(t, d, b); };
  e->OnDragState = [this](TPreLiveBase* s, bool d) { DragState(s, d); };
  e->OnDropAt = [this](TPreLiveBase* s, QPoint g) { return DropAt(s, g); };
  e->Assign(*Source);
  // Numbering always starts from the template's name.
  std::string name = DefaultName.empty() ? Source->LiveName() : DefaultName;
  // With a template "Trace" and entries "Trace" and "Trace 1", the new entry becomes "Trace 2". A
  // taken DefaultName is dropped in favour of the numbered template name. The new entry is not in
  // the list yet, so it cannot collide with itself.
  for (int32_t i = 1; EntryByName(name); ++i) name = Source->LiveName() + " " + std::to_string(i);
  e->SetLiveName(name);
  FPreLiveViews.push_back(e);
  e->ConfigPanel()->setProperty("chooserTag", FTag);
  // The tag is set before the frames are created and the settings restored, because it is part of
  // the entry's settings group.
  e->SetChooserTag(FTag);
  e->setUpdatesEnabled(false);
  e->CreateConfigFrames();
  e->RestoreSettings();
  e->setUpdatesEnabled(true);
  LayoutEntries();
  e->show();
  // The entry must already be in FPreLiveViews here, otherwise a first count-rate entry would get
  // no integration-time edit.
  UpdateConfigGUI();
  FToBox->ensureWidgetVisible(e);
  AnalysesChanged();
  return static_cast<int32_t>(FPreLiveViews.size()) - 1;
}

void TLVChooser::LayoutEntries() {
  // All entries are taken out before any is put back, so each index counts from an empty layout
  // and the stretch ends up behind the last entry.
  for (TPreLiveBase* e : FPreLiveViews) FToLayout->removeWidget(e);
  for (size_t i = 0; i < FPreLiveViews.size(); ++i) FToLayout->insertWidget(static_cast<int>(i), FPreLiveViews[i]);
}

void TLVChooser::AnalysesChanged() {
  if (OnAnalysesChange) OnAnalysesChange(this);
}

TPreLiveBase* TLVChooser::EntryByName(const std::string& Name) const {
  for (TPreLiveBase* e : FPreLiveViews)
    if (e->LiveName() == Name) return e;
  return nullptr;
}

// The live class is ignored only if it is empty on both sides. Asking with an empty live class
// does not find a template that has one, and the other way round. Among equal matches the first in
// the palette wins.
TPreLiveBase* TLVChooser::GetTemplateByClassNames(const std::string& TemplateClass, const std::string& LiveClass) const {
  for (TPreLiveBase* t : FTemplates) {
    if (t->ClassName() != TemplateClass) continue;
    if (!LiveClass.empty() || !t->LiveClass().empty())
      if (t->LiveClass() != LiveClass) continue;
    return t;
  }
  return nullptr;
}

void TLVChooser::DropIntCrmTime(TPreLiveBase* Holder) {
  // Taking the frame off its panel may free it already.
  Holder->ConfigPanel()->RemoveDragFrame(FIntCrmTime.data());
  // The pointer is a QPointer and turns null if the panel has already deleted the frame, which
  // avoids a second delete.
  if (FIntCrmTime) FIntCrmTime->deleteLater();
  FIntCrmTime = nullptr;
}

void TLVChooser::DetachEntry(TPreLiveBase* Entry) {
  // The shared edit is taken out before the entry's own frames are destroyed. FIntCrmTime is null
  // afterwards, which lets UpdateConfigGUI make a new edit for another count-rate entry.
  if (FIntCrmTime && Entry->ConfigPanel()->IsValidDragFrame(FIntCrmTime.data())) DropIntCrmTime(Entry);
  Entry->DestroyConfigFrames();
  FToLayout->removeWidget(Entry);
  Entry->hide();
  // The removal may run inside one of the entry's own handlers.
  Entry->deleteLater();
}

void TLVChooser::RemovePreLiveView(TPreLiveBase* Entry) {
  const auto it = std::find(FPreLiveViews.begin(), FPreLiveViews.end(), Entry);
  if (it == FPreLiveViews.end()) return;
  // The entry leaves the list before UpdateConfigGUI runs, so the integration-time edit is not
  // given back to the entry that is going away.
  FPreLiveViews.erase(it);
  DetachEntry(Entry);
  UpdateConfigGUI();
  AnalysesChanged();
}

void TLVChooser::RemoveAllPreLiveViews() {
  // DetachEntry does not touch FPreLiveViews, so the loop may walk it directly. OnAnalysesChange
  // is not called from here; ReloadSettings and ResetAll do that once at their end.
  for (TPreLiveBase* e : FPreLiveViews) DetachEntry(e);
  FPreLiveViews.clear();
  UpdateConfigGUI();
}

void TLVChooser::UpdateConfigGUI() {
  // The integration-time edit: in the first count-rate entry while none holds it, else where it is.
  int32_t at = -1;
  bool any = false;
  for (size_t i = 0; i < FPreLiveViews.size(); ++i) {
    TPreLiveBase* e = FPreLiveViews[i];
    if (e->LiveClass() != kLiveCountRates) continue;
    any = true;
    at = static_cast<int32_t>(i);
    // Without an edit the search ends at the first count-rate entry. With entries FCS, count
    // rates, count rates, at becomes 1. With an edit it goes on until the holder is found, and at
    // = -1 then means nothing has to be placed.
    if (!FIntCrmTime) break;
    if (e->ConfigPanel()->IsValidDragFrame(FIntCrmTime.data())) {
      at = -1;
      break;
    }
  }
  // The last count-rate entry is gone. Here at is still -1, so the block below does not create a
  // new edit.
  if (!any && FIntCrmTime) {
    FIntCrmTime->deleteLater();
    FIntCrmTime = nullptr;
  }
  if (at >= 0) {
    if (FIntCrmTime) FIntCrmTime->deleteLater();
    auto* edit = new TDragIntEditFrame(this);
    edit->SetGroupName("Time Trace");
    edit->SetValueName("Integration time");
    edit->SetValueUnit("ms");
    edit->SetMin(1);
    edit->SetUseMin(true);
    edit->SetUseMax(false);
    TSettingsManager* settings = PreLiveSettings();
    // The new edit starts from the stored time, or from 100 ms if there is no settings store or
    // the value was not registered.
    edit->SetValue(settings && SettCRM != kNoSetting ? static_cast<int32_t>(settings->GetInteger(SettCRM, 100)) : 100);
    FPreLiveViews[static_cast<size_t>(at)]->ConfigPanel()->AddDragFrame(edit);
    FIntCrmTime = edit;
  }
  // The heights are set after the edit has been placed, as it adds a frame to one entry's panel.
  for (auto it = FPreLiveViews.rbegin(); it != FPreLiveViews.rend(); ++it) (*it)->SetOptHeight();
  // The number of FCS entries is handed to every series trace, also when it is 0, so that a trace
  // follows their removal too.
  int32_t fcs = 0;
  for (TPreLiveBase* e : FPreLiveViews) fcs += dynamic_cast<TPreLiveFCS*>(e) != nullptr;
  for (TPreLiveBase* e : FPreLiveViews)
    if (auto* trace = dynamic_cast<TPreLiveSeriesTrace*>(e)) trace->FollowFCSEntries(fcs);
}

void TLVChooser::SortDropEvent(TPreLiveBase* Target, TPreLiveBase* Dropped, bool IsBefore) {
  if (Target == Dropped) return;
  auto pos = [this](TPreLiveBase* e) {
    const auto it = std::find(FPreLiveViews.begin(), FPreLiveViews.end(), e);
    return it == FPreLiveViews.end() ? -1 : static_cast<int32_t>(it - FPreLiveViews.begin());
  };
  int32_t a = pos(Target);
  const int32_t b = pos(Dropped);
  if (a >= 0 && b >= 0) {
    // The place among the others once Dropped is taken out.
    if (!IsBefore) ++a;
    // Taking Dropped out shifts everything behind it down by one. For A B C D with A dropped after
    // C: a goes from 2 to 3, b is 0, so a returns to 2, giving B C A D. For D dropped before B: a
    // stays 1, giving A D B C.
    if (b < a) --a;
    a = std::clamp(a, 0, static_cast<int32_t>(FPreLiveViews.size()) - 1);
    if (a != b) {
      FPreLiveViews.erase(FPreLiveViews.begin() + b);
      FPreLiveViews.insert(FPreLiveViews.begin() + a, Dropped);
      LayoutEntries();
    }
  }
  UpdateConfigGUI();
}

// The edit holds milliseconds: 250 gives 0.25.
double TLVChooser::CRMIntTime() const { return FIntCrmTime ? FIntCrmTime->Value() * 0.001 : 0.1; }

bool TLVChooser::HasFCSEntry() const {
  return std::any_of(FPreLiveViews.begin(), FPreLiveViews.end(),
                     [](TPreLiveBase* e) { return dynamic_cast<TPreLiveFCS*>(e) != nullptr; });
}

void TLVChooser::OnAddAnalysisClick(TPreLiveBase* Sender) {
  if (dynamic_cast<TPreLiveFCS*>(Sender) && HasFCSEntry()) {
    AskUser("Only one FCS analysis allowed.", false);
    return;
  }
  AddFromTemplate(Sender, "");
}

void TLVChooser::OnRemoveAnalysisClick(TPreLiveBase* Sender) {
  if (AskUser("Remove entry from list?", true)) RemovePreLiveView(Sender);
}

void TLVChooser::DropCancel(TPreLiveBase* Sender) {
  // An entry that has already left the list raises no question.
  if (std::find(FPreLiveViews.begin(), FPreLiveViews.end(), Sender) == FPreLiveViews.end()) return;
  if (AskUser("Remove Entry from List?", true)) RemovePreLiveView(Sender);
}

bool TLVChooser::CheckNameEvent(TPreLiveBase* Sender, const std::string& NewName) {
  TPreLiveBase* other = EntryByName(NewName);
  // Finding the sender itself is no conflict, so an entry may keep its own name.
  if (other && other != Sender) {
    AskUser("Error, Name already in use.", false);
    return false;
  }
  return true;
}

// Returns true if the drop landed on the list and is dealt with, even when nothing changed; false
// outside the list or for a widget that this chooser does not hold.
bool TLVChooser::DropAt(TPreLiveBase* Sender, QPoint Global) {
  const QRect list(FToBox->mapToGlobal(QPoint(0, 0)), FToBox->size());
  if (!list.contains(Global)) return false;
  if (Sender->IsTemplate()) {
    if (std::find(FTemplates.begin(), FTemplates.end(), Sender) == FTemplates.end()) return false;
    // A second FCS entry is refused over the list.
    if (dynamic_cast<TPreLiveFCS*>(Sender) && HasFCSEntry()) return true;
    AddFromTemplate(Sender, "");
    return true;
  }
  if (std::find(FPreLiveViews.begin(), FPreLiveViews.end(), Sender) == FPreLiveViews.end()) return false;
  // An entry dropped on the list as such moves to the end: A B C with A dropped gives B C A. If it
  // is the last one already, target and dropped are equal and nothing moves.
  if (FPreLiveViews.size() >= 2) SortDropEvent(FPreLiveViews.back(), Sender, false);
  return true;
}

void TLVChooser::DragState(TPreLiveBase* Sender, bool Dragging) {
  // Dragging an entry leaves the list visible, since its neighbours are the targets for
  // reordering.
  if (!Sender->IsTemplate()) return;
  if (Dragging) {
    *FBackBitmap = FToBox->grab().toImage();
    QPainter p(FBackBitmap);
    QColor veil = ToQColor(kLivePanelColor);
    // 204 of 255 is 80 % cover, so the picture of the list shows through faintly. The picture has
    // to be taken before the list is hidden below.
    veil.setAlpha(204);
    p.fillRect(FBackBitmap->rect(), veil);
    FDropTarget->show();
    FDropTarget->raise();
    FToBox->hide();
  } else {
    FDropTarget->hide();
    FToBox->show();
  }
}

bool TLVChooser::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true ends the paint event here, so the widget's own painting does not follow.
  if (Watched == FDropTarget && Event->type() == QEvent::Paint) {
    QPainter p(FDropTarget);
    p.drawImage(0, 0, *FBackBitmap);
    QFont f = p.font();
    f.setPointSize(12);
    p.setFont(f);
    p.setPen(ToQColor(kLiveTextColor));
    const QString text = "Drop to add";
    p.drawText(FDropTarget->width() / 2 - p.fontMetrics().horizontalAdvance(text) / 2 + 5, FDropTarget->height() / 2, text);
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TLVChooser::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  for (auto it = FPreLiveViews.rbegin(); it != FPreLiveViews.rend(); ++it) (*it)->SetOptHeight();
}

// ---- settings ----

void TLVChooser::InitConfig(const std::string& Group, std::vector<uint64_t>& Handles) {
  TSettingsManager* settings = PreLiveSettings();
  auto lvs = std::make_unique<TLVSetting>();
  // The defaults are filled in before the registration, while the object still belongs to this
  // function.
  if (OnSettingsGetDefault) OnSettingsGetDefault(this, *lvs);
  if (!settings) return;
  TLVSetting* raw = lvs.get();
  std::unique_ptr<TSettingsClass> object = std::move(lvs);
  SettLV = settings->RegisterSettingsObject(Group, "LiveTemplates", object);
  // The plain pointer is kept because ownership is handed over in the registration. If that fails
  // FLVS is null, and StoreConfig and ReloadSettings skip the list.
  FLVS = SettLV != kNoSetting ? raw : nullptr;
  if (SettLV != kNoSetting) Handles.push_back(SettLV);
  SettCRM = settings->RegisterInteger(Group, "CountRateIntegrationTime", 100);
  if (SettCRM != kNoSetting) Handles.push_back(SettCRM);
}

void TLVChooser::StoreConfig() {
  TSettingsManager* settings = PreLiveSettings();
  if (settings && FIntCrmTime && SettCRM != kNoSetting) settings->SetInteger(SettCRM, FIntCrmTime->Value());
  // The stored list is replaced as a whole, in the present order of the entries.
  if (FLVS) FLVS->PreSettings.clear();
  for (TPreLiveBase* e : FPreLiveViews) {
    auto s = std::make_unique<TPreLiveBaseSetting>();
    e->SaveToSetting(*s);
    if (FLVS) FLVS->PreSettings.push_back(std::move(s));
    e->StoreSettings();
  }
}

void TLVChooser::ReloadSettings(pugi::xml_node UserSetting) {
  TSettingsManager* settings = PreLiveSettings();
  if (FIntCrmTime && settings && SettCRM != kNoSetting)
    FIntCrmTime->SetValue(static_cast<int32_t>(settings->GetInteger(SettCRM, 100)));
  // This also drops the integration-time edit with its entry; UpdateConfigGUI makes a new one from
  // the stored value when a count-rate entry returns.
  RemoveAllPreLiveViews();
  if (FLVS) {
    // Copies: adding entries must not see the list change under it.
    std::vector<TPreLiveBaseSetting> stored;
    for (const auto& s : FLVS->PreSettings) stored.push_back(*s);
    for (const TPreLiveBaseSetting& s : stored) {
      TPreLiveBase* t = GetTemplateByClassNames(s.PreLiveClass, s.LiveClass);
      // A stored entry whose classes match no template of this palette is skipped, and the others
      // keep their order.
      if (!t) continue;
      const int32_t idx = AddFromTemplate(t, s.LiveName);
      if (idx >= 0) FPreLiveViews[static_cast<size_t>(idx)]->LoadFromSetting(s);
    }
  }
  if (settings && UserSetting) settings->LoadFromXML(UserSetting);
  // AddFromTemplate has restored each entry once, but before the user setting was loaded. The
  // second pass brings the loaded values into the entries.
  for (TPreLiveBase* e : FPreLiveViews) e->RestoreSettings();
  AnalysesChanged();
}

// Empties the visible list but leaves the stored one in FLVS as it is: ReloadSettings brings the
// entries back unless StoreConfig has run in between.
void TLVChooser::ResetAll() {
  TSettingsManager* settings = PreLiveSettings();
  if (FIntCrmTime)
    FIntCrmTime->SetValue(settings && SettCRM != kNoSetting ? static_cast<int32_t>(settings->GetIntegerDefault(SettCRM, 100)) : 100);
  RemoveAllPreLiveViews();
  AnalysesChanged();
}

void TLVChooser::GetSettingsList(std::vector<uint64_t>& Handles) const {
  // Adds the handles of the entries alone; the chooser's own two are reported by InitConfig.
  for (TPreLiveBase* e : FPreLiveViews) e->GetSettingsList(Handles);
}

}  // namespace vsk
