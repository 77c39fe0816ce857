/*
 * Builds a two-level check-box tree of FCS fit models and three volume edits, and carries both to
 * and from the settings. The image index stored on a node is the key throughout: it gives the
 * model's parameters, its hint and its number in the selection text. Checks set by a click or from
 * a text run through the same change handler, which keeps groups and models in step. InitConfig
 * must register the settings handles before ReloadSettings or StoreConfig use them.
 */
#include "ui/measurement/gui/FitterConfigFCSWin.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <sstream>

#include "foundation/gui/ControlHint.h"
#include "foundation/widgets/gui/ConfigPanel.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "instrument/startup/HardwareUnit.h"

namespace vsk {

bool FCSFitConfigOfIndex(int32_t i, TFCSFitConfig& Config) {
  if (i > 100 && i < 200) {
    Config.Model = ffmDiffusionTriplet;
    Config.Params = {i - 100, 0};
  } else if (i > 200 && i < 300) {
    Config.Model = ffmDiffusionTriplet;
    // The ones digit is the species count and the tens digit the triplet count: 212 leaves 12, so
    // 12 % 10 = 2 species and 12 / 10 = 1 triplet.
    Config.Params = {(i - 200) % 10, (i - 200) / 10};
  } else if (i == 300) {
    Config.Model = ffmConformational;
    Config.Params.clear();
  } else if (i == 400) {
    Config.Model = ffmProtonation;
    Config.Params.clear();
  } else {
    // Group indices such as 100 and 200 end here with Config untouched, which is how the
    // constructor tells groups from models.
    return false;
  }
  return true;
}

std::vector<int32_t> ParseFCSFitModels(const std::string& Text) {
  std::vector<int32_t> numbers;
  std::stringstream in(Text);
  std::string field;
  while (std::getline(in, field, ';')) {
    const size_t start = field.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const char* first = field.data() + start;
    const char* last = field.data() + field.size();
    int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The conversion takes no plus sign, reports overflow as an error and must reach the field's
    // end: "101; 102;7x;-5" gives 101 and 102, while "101 " is dropped for its trailing blank.
    if (error != std::errc() || end != last || value < 0) continue;
    numbers.push_back(value);
  }
  return numbers;
}

QString FCSFitModelHint(int32_t i) {
  if (i >= 100 && i <= 199) return "Diffusion fit model for FCS|FITMODEL_FCSDiffusion@@MAIN";
  if (i >= 200 && i <= 299) return "Triplet fit model for FCS|FITMODEL_FCSTriplet@@MAIN";
  if (i == 300) return "Conformational fit model for FCS|FITMODEL_FCSConformational@@MAIN";
  if (i == 400) return "Protonation fit model for FCS|FITMODEL_FCSProtonation@@MAIN";
  return {};
}

namespace {

QTreeWidgetItem* Node(QTreeWidgetItem* Parent, const QString& Caption, int32_t ImageIndex) {
  auto* item = new QTreeWidgetItem(Parent, {Caption});
  item->setData(0, TFitterConfigFCSWin::kImageIndexRole, ImageIndex);
  // Without the auto-tristate flag Qt leaves a group and its children independent, so the change
  // handler has to couple them itself.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  // The hint's text before its help key.
  item->setToolTip(0, FCSFitModelHint(ImageIndex).section('|', 0, 0));
  return item;
}

TDragFloatEditFrame* VolumeEdit(QWidget* Parent) {
  auto* edit = new TDragFloatEditFrame(Parent);
  edit->SetDigits(1);
  edit->SetValueUnit("fl");
  edit->SetValue(1);
  return edit;
}

void AddVolume(TConfigPanel* Panel, TDragFloatEditFrame* Edit, const char* Name, const char* Hint) {
  Edit->SetGroupName("effective Volume");
  Edit->SetValueName(QString::fromUtf8(Name));
  SetControlHint(Edit, QString::fromUtf8(Hint));
  Panel->AddDragFrame(Edit);
}

}  // namespace

TFitterConfigFCSWin::TFitterConfigFCSWin(QWidget* Parent) : TFitterConfigBaseWin(Parent) {
  Panel1 = new QWidget(this);
  FitModelConfig = new QTreeWidget(Panel1);
  FitModelConfig->setHeaderHidden(true);
  FitModelConfig->setIndentation(19);
  FitModelConfig->setColumnCount(1);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(FitModelConfig);
  if (auto* layout = qobject_cast<QVBoxLayout*>(this->layout())) layout->insertWidget(0, Panel1, 1);
  // A background a tenth of the way from white to the panel colour.
  const QColor panel = palette().color(QPalette::Window);
  QPalette p = FitModelConfig->palette();
  p.setColor(QPalette::Base, QColor((255 * 9 + panel.red()) / 10, (255 * 9 + panel.green()) / 10,
                                    (255 * 9 + panel.blue()) / 10));
  FitModelConfig->setPalette(p);

  auto* root = FitModelConfig->invisibleRootItem();
  QTreeWidgetItem* diffusion = Node(root, "Diffusion", 100);
  Node(diffusion, "Species: 1", 101);
  Node(diffusion, "Species: 2", 102);
  QTreeWidgetItem* triplet = Node(root, "Triplet", 200);
  Node(triplet, "Species: 1; Triplet: 1 ", 211);
  Node(triplet, "Species: 2; Triplet: 1 ", 212);
  Node(triplet, " Species: 2; Triplet: 2", 222);
  FitModelConfig->expandAll();
  // The walk is depth first, so the models are listed as 101, 102, 211, 212, 222; that order also
  // governs the selection text and the flag vector. Role UserRole + 2 holds each node's last
  // settled state, which the change handler compares with.
  for (QTreeWidgetItemIterator it(FitModelConfig); *it != nullptr; ++it) {
    (*it)->setData(0, Qt::UserRole + 2, static_cast<int>(Qt::Unchecked));
    auto config = std::make_unique<TFCSFitConfig>();
    if (!FCSFitConfigOfIndex((*it)->data(0, kImageIndexRole).toInt(), *config)) continue;
    config->Node = *it;
    AllFCSFitModels.push_back(std::move(config));
  }
  // Connected only after the nodes and their remembered states exist, yet before the default
  // selection below, which relies on the handler to set the groups.
  connect(FitModelConfig, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* item, int) { FitModelConfigCheckStateChanged(item); });

  VEffAAEdit = VolumeEdit(ConfigPanel);
  AddVolume(ConfigPanel, VEffAAEdit, "A×A", "Effective Volume for A Autocorrelation curve|FITCONFIG_EffVol@@MAIN");
  VEffBBEdit = VolumeEdit(ConfigPanel);
  AddVolume(ConfigPanel, VEffBBEdit, "B×B", "Effective Volume for B Autocorrelation curve|FITCONFIG_EffVol@@MAIN");
  VEffABEdit = VolumeEdit(ConfigPanel);
  AddVolume(ConfigPanel, VEffABEdit, "A×B", "Effective Volume for Crosscorrelation curve|FITCONFIG_EffVol@@MAIN");
  // The models the settings offer by default, also to a frame whose settings never load: with
  // none chosen the online fit stores no fitted curve at all.
  SetFCSFitModels(kDefaultModels);
}

TFitterConfigFCSWin::~TFitterConfigFCSWin() = default;

void TFitterConfigFCSWin::showEvent(QShowEvent* event) {
  TFitterConfigBaseWin::showEvent(event);
  FitPanelHeight(*ConfigPanel);
}

TSettingsManager* TFitterConfigFCSWin::SettingsStore() const {
  return FStore != nullptr ? FStore : GUISettings();
}

QTreeWidgetItem* TFitterConfigFCSWin::NodeOf(int32_t ImageIndex) const {
  for (QTreeWidgetItemIterator it(FitModelConfig); *it != nullptr; ++it)
    if ((*it)->data(0, kImageIndexRole).toInt() == ImageIndex) return *it;
  return nullptr;
}

int32_t TFitterConfigFCSWin::ImageIndexOf(const TFCSFitConfig& Config) {
  const QTreeWidgetItem* node = NodeItem(Config);
  return node != nullptr ? node->data(0, kImageIndexRole).toInt() : -1;
}

// Both calls can emit itemChanged, so this has to run while FUpdating is set; the extra role keeps
// the state for the next comparison.
void TFitterConfigFCSWin::SetCheck(QTreeWidgetItem* Item, Qt::CheckState State) {
  Item->setCheckState(0, State);
  Item->setData(0, Qt::UserRole + 2, static_cast<int>(State));
}

void TFitterConfigFCSWin::FitModelConfigCheckStateChanged(QTreeWidgetItem* Item) {
  // The signal comes for changes of any role, including those made below, so the flag stops the
  // recursion.
  if (FUpdating || Item == nullptr) return;
  FUpdating = true;
  // The item already shows its new state when the signal arrives, so the previous one has to come
  // from the extra role.
  const auto old = static_cast<Qt::CheckState>(Item->data(0, Qt::UserRole + 2).toInt());
  Qt::CheckState now = Item->checkState(0);
  // The user only checks or unchecks: a partial group clicked is unchecked, not checked.
  if (old == Qt::PartiallyChecked && now != Qt::Unchecked) now = Qt::Unchecked;
  // A partial state gets here only when it was set on a checked or unchecked item; that item is
  // then flipped instead.
  if (now == Qt::PartiallyChecked) now = old == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
  SetCheck(Item, now);
  if (Item->childCount() > 0) {
    for (int i = 0; i < Item->childCount(); ++i) SetCheck(Item->child(i), now);
  } else if (QTreeWidgetItem* parent = Item->parent()) {
    // Recounts the siblings: with 211 and 212 checked and 222 not, 2 of 3 give a partial group.
    // FUpdating keeps that group state from being pushed back down onto the models.
    int checked = 0;
    for (int i = 0; i < parent->childCount(); ++i) checked += parent->child(i)->checkState(0) == Qt::Checked;
    const Qt::CheckState state = checked == parent->childCount() ? Qt::Checked
                                 : checked == 0                 ? Qt::Unchecked
                                                                : Qt::PartiallyChecked;
    if (parent->checkState(0) != state) SetCheck(parent, state);
  }
  FUpdating = false;
}

// Writes the checked indices in list order, for instance 101;212, in the form ParseFCSFitModels
// reads; nothing checked gives an empty text.
std::string TFitterConfigFCSWin::GetFCSFitModels() const {
  std::string text;
  for (const auto& model : AllFCSFitModels) {
    if (NodeItem(*model)->checkState(0) != Qt::Checked) continue;
    if (!text.empty()) text += ';';
    text += std::to_string(ImageIndexOf(*model));
  }
  return text;
}

// The text replaces the whole selection: a model it does not name is unchecked, an empty text
// unchecks all, and numbers without a node, such as 103 or 300, are ignored. Duplicates make no
// difference.
void TFitterConfigFCSWin::SetFCSFitModels(const std::string& Text) {
  const std::vector<int32_t> numbers = ParseFCSFitModels(Text);
  for (const auto& model : AllFCSFitModels) {
    const bool on = std::find(numbers.begin(), numbers.end(), ImageIndexOf(*model)) != numbers.end();
    // Through the handler, so the groups follow.
    NodeItem(*model)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
}

// One flag per offered model in the order of AllModels, so an index here is an index there; the
// default text gives true four times, then false for 222.
std::vector<bool> TFitterConfigFCSWin::GetFCSFitModelsGPU() const {
  std::vector<bool> selected;
  for (const auto& model : AllFCSFitModels) selected.push_back(NodeItem(*model)->checkState(0) == Qt::Checked);
  return selected;
}

const std::vector<TFCSFitConfig*>& TFitterConfigFCSWin::GetSelFCSFitModels() {
  // The list is rebuilt in a member, so a reference from an earlier call changes with the next
  // one; copy it to keep a selection.
  FSelFCSFitModels.clear();
  for (const auto& model : AllFCSFitModels)
    if (NodeItem(*model)->checkState(0) == Qt::Checked) FSelFCSFitModels.push_back(model.get());
  return FSelFCSFitModels;
}

float TFitterConfigFCSWin::VEffAA() const { return static_cast<float>(VEffAAEdit->Value()); }
float TFitterConfigFCSWin::VEffBB() const { return static_cast<float>(VEffBBEdit->Value()); }
float TFitterConfigFCSWin::VEffAB() const { return static_cast<float>(VEffABEdit->Value()); }
void TFitterConfigFCSWin::SetVEffAA(float Value) { VEffAAEdit->SetValue(Value); }
void TFitterConfigFCSWin::SetVEffBB(float Value) { VEffBBEdit->SetValue(Value); }
void TFitterConfigFCSWin::SetVEffAB(float Value) { VEffABEdit->SetValue(Value); }

void TFitterConfigFCSWin::InitConfig(const std::string& Group, THandleList& List) {
  TFitterConfigBaseWin::InitConfig(Group, List);
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  SettVeffAA = AddSett(List, s->RegisterFloat(Group, "VeffAA", 0.5));
  SettVeffBB = AddSett(List, s->RegisterFloat(Group, "VeffBB", 0.5));
  SettVeffAB = AddSett(List, s->RegisterFloat(Group, "VeffAB", 0.5));
  SettFCSFitModels = AddSett(List, s->RegisterString(Group, "FCSFitModels", kDefaultModels));
}

void TFitterConfigFCSWin::ReloadSettings() {
  TFitterConfigBaseWin::ReloadSettings();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  // The shown value goes in as second argument, so a read that hands it back leaves the control
  // unchanged; the same holds for the models text below.
  VEffAAEdit->SetValue(s->GetFloat(SettVeffAA, VEffAAEdit->Value()));
  VEffBBEdit->SetValue(s->GetFloat(SettVeffBB, VEffBBEdit->Value()));
  VEffABEdit->SetValue(s->GetFloat(SettVeffAB, VEffABEdit->Value()));
  SetFCSFitModels(s->GetString(SettFCSFitModels, GetFCSFitModels()));
}

void TFitterConfigFCSWin::StoreConfig() {
  TFitterConfigBaseWin::StoreConfig();
  TSettingsManager* s = SettingsStore();
  if (s == nullptr) return;
  s->SetFloat(SettVeffAA, VEffAAEdit->Value());
  s->SetFloat(SettVeffBB, VEffBBEdit->Value());
  s->SetFloat(SettVeffAB, VEffABEdit->Value());
  s->SetString(SettFCSFitModels, GetFCSFitModels());
}

void TFitterConfigFCSWin::ResetAll() {
  TFitterConfigBaseWin::ResetAll();
  // This part changes only the controls; StoreConfig is what writes them to the settings.
  for (TDragFloatEditFrame* edit : {VEffAAEdit, VEffBBEdit, VEffABEdit}) edit->SetValue(0.5);
  SetFCSFitModels(kDefaultModels);
}

}  // namespace vsk
