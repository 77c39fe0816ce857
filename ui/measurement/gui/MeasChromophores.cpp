// The frame's fluorophore list: the shared dye chooser, and the list with the arranger's analysis
// channels and external lasers in a user setting.
#include <QPainter>
#include <QTreeWidgetItem>

#include <cmath>

#include "foundation/Logging.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "ui/measurement/ChromophoreXML.h"
#include "ui/measurement/gui/MeasFrames.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {

namespace {
// Not owned by this module: SetMeasChromoForm only stores the pointer. Code that uses it has to
// cope with nullptr, as the methods below do.
TChromoForm* GChromoForm = nullptr;
}  // namespace

TChromoForm* MeasChromoForm() {
  return GChromoForm;
}
void SetMeasChromoForm(TChromoForm* Form) {
  GChromoForm = Form;
}

// The base allows two dyes in csmDefault mode. ChromophoreListClick hands both values to the
// chooser's Execute, so a frame type changes its limits by overriding this method.
void TMeasBaseFrame::GetChromophoreLimits(int32_t& MaxCount, int32_t& Mode) const {
  MaxCount = 2;
  Mode = csmDefault;
}

namespace {

// TColor keeps red in the lowest byte, then green, then blue, and higher bits are dropped. The
// value 0xFF8000 therefore becomes red 0, green 128, blue 255.
QColor QColorOf(TColor C) {
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}

// The colour halfway between two (each channel rounded).
QColor Halfway(const QColor& A, const QColor& B) {
  // nearbyint follows the current rounding mode; the default one sends ties to the even number, so
  // 0 and 255 (127.5) give 128, while 0 and 1 (0.5) give 0.
  auto mid = [](int a, int b) { return static_cast<int>(std::nearbyint(0.5 * a + 0.5 * b)); };
  return QColor(mid(A.red(), B.red()), mid(A.green(), B.green()), mid(A.blue(), B.blue()));
}

}  // namespace

TChromophoreItemDelegate::TChromophoreItemDelegate(QObject* Parent) : QStyledItemDelegate(Parent) {}

void TChromophoreItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                     const QModelIndex& Index) const {
  // The role holds a raw pointer stored as an integer by SetSelectedChromophores. A row without
  // that data yields 0, which becomes nullptr and falls back to the standard drawing.
  auto* entry = reinterpret_cast<TChromophoreEntry*>(Index.data(kChromophoreEntryRole).value<quintptr>());
  if (entry == nullptr) {
    QStyledItemDelegate::paint(Painter, Option, Index);
    return;
  }
  // The view uses the same painter for other rows, so pen, brush, clip and render hint must be put
  // back by the restore at the end.
  Painter->save();
  const QPalette& palette = Option.palette;
  Painter->fillRect(Option.rect, palette.color(QPalette::Base));
  const int h = Option.rect.height();
  // The margin is 15 % of the row height: a height of 20 gives 3. The drawing area r is the row
  // grown by this margin on each side.
  const int a = static_cast<int>(std::nearbyint(h * 0.3 / 2));
  const QRect r = Option.rect.adjusted(-a, -a, a, a);
  Painter->setPen(palette.color(QPalette::Text));
  Painter->setClipRect(r);
  // The text starts one row height right of r's left edge and the symbol's box ends the margin a
  // before that point, so the two do not touch.
  Painter->drawText(QRect(r.left() + h, r.top(), r.width() - h, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    Index.data(Qt::DisplayRole).toString());
  const QColor panel = palette.color(QPalette::Window);
  const QRect box(QPoint(r.left() + a, r.top() + a), QPoint(r.left() + h - a, r.bottom() - a));
  Painter->setRenderHint(QPainter::Antialiasing, true);
  auto paintWith = [&](const QColor& c) {
    Painter->setBrush(c);
    // The outline is the fill colour blended with the window colour. Brush and pen are both set
    // here, so this must run before each shape that is drawn.
    Painter->setPen(Halfway(c, panel));
  };
  const QColor donor = QColorOf(entry->GetColor());
  if (auto* pair = dynamic_cast<TFRETPairEntry*>(entry)) {
    // The donor fills the left half, the acceptor the right.
    paintWith(donor);
    // Qt counts these angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 90 and sweeping 180 runs from twelve through nine to six o'clock.
    Painter->drawChord(box, 90 * 16, 180 * 16);
    paintWith(QColorOf(pair->GetAColor()));
    Painter->drawChord(box, 270 * 16, 180 * 16);
  } else {
    paintWith(donor);
    Painter->drawEllipse(box);
  }
  Painter->restore();
}

// Replaces the frame's choice and refills the visible list from it. Entries must not be
// SelectedEntries itself, because the first step empties that vector.
void TMeasBaseFrame::SetSelectedChromophores(const std::vector<PChromophoreEntry>& Entries) {
  SelectedEntries.clear();
  if (SelectedChromophores != nullptr) SelectedChromophores->clear();
  for (const PChromophoreEntry& entry : Entries) {
    // Null entries are dropped here, which lets the logging loops of the callers use entry->FName
    // without a check.
    if (entry == nullptr) continue;
    SelectedEntries.push_back(entry);
    if (SelectedChromophores != nullptr) {
      auto* item = new QTreeWidgetItem(SelectedChromophores, QStringList{QString::fromStdString(entry->FName)});
      // The entry stays alive in SelectedEntries while the item shows it.
      item->setData(0, kChromophoreEntryRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry.get())));
    }
  }
}

void TMeasBaseFrame::ChromophoreListClick(QObject* Sender) {
  (void)Sender;
  TChromoForm* chooser = MeasChromoForm();
  if (chooser == nullptr) {
    LogWarn(GUILogSource(), "Fluorophore chooser not available");
    return;
  }
  int32_t max = 0;
  int32_t mode = csmDefault;
  GetChromophoreLimits(max, mode);
  // The chooser is shared, so it may hold another choice. It is given this frame's dyes before it
  // opens.
  chooser->SelectedList = SelectedEntries;
  // A cancelled dialog returns before SetSelectedChromophores, leaving the frame's list and the
  // device set-up as they were.
  if (!chooser->Execute(max, static_cast<TChromophoreSelectionMode>(mode))) return;
  LogInfo(GUILogSource(), "User selected fluorophores " + std::to_string(chooser->SelectedList.size()));
  SetSelectedChromophores(chooser->SelectedList);
  for (const PChromophoreEntry& entry : SelectedEntries)
    LogDebug(GUILogSource(), "  - " + entry->FName + " selected.");
  // This runs for an empty choice too, unlike in GetDefaultSettings and ChromophoreFromXML, which
  // skip the preparation when no dye is selected.
  PrepareDevicefromChromophores();
}

void TMeasBaseFrame::GetDefaultSettings() {
  TChromoForm* chooser = MeasChromoForm();
  if (chooser == nullptr) return;
  SetSelectedChromophores(chooser->SelectedList);
  if (!SelectedEntries.empty()) PrepareDevicefromChromophores();
}

namespace {

// Copies the arranger's state into a plain structure, used both for saving and as the starting
// point for loading. Each channel gets exactly NumDetectors and NumTCSPC flags, and the loading
// loops index by those counts. Without an arranger the result stays at its defaults.
TChromophoreSelection SelectionOf(const TExDetArranger* Arranger) {
  TChromophoreSelection s;
  if (Arranger == nullptr) return s;
  s.NumDetectors = Arranger->NumDetectors();
  s.NumTCSPC = Arranger->NumTCSPCChannels();
  for (int32_t i = 0; i < Arranger->NumAnalysisChannels(); ++i) {
    TAnalysisChannel& ch = Arranger->AnalysisChannels(i);
    TStoredAnalysisChannel c;
    c.Name = ch.Name();
    c.Type = ch.ChannelType();
    c.ReadOnly = ch.ReadOnly();
    c.PIE = ch.PIEIndex();
    for (int32_t j = 0; j < s.NumDetectors; ++j) c.Detectors.push_back(ch.DetectorActive(j));
    for (int32_t k = 0; k < s.NumTCSPC; ++k) c.TCSPC.push_back(ch.TCSPCChnlSelected(k));
    s.Channels.push_back(std::move(c));
  }
  // A negative first index is clamped to 0. With first index 4 and 6 lasers, two flags are stored,
  // for lasers 4 and 5; ChromophoreFromXML uses the same clamp to find them again.
  for (int32_t l = std::max(0, Arranger->FirstExternalIndex()); l < Arranger->NumLasers(); ++l)
    s.ExtLaserOn.push_back(Arranger->Lasers(l).IsOn());
  return s;
}

}  // namespace

void TMeasBaseFrame::ChromophoreToXML(pugi::xml_node Node) const {
  TChromophoreSelection s = SelectionOf(SetupArranger);
  for (const PChromophoreEntry& entry : SelectedEntries)
    if (entry != nullptr) s.Names.push_back(entry->FName);
  // The qualifier is needed: without it the name would resolve to this method instead of the free
  // function.
  vsk::ChromophoreToXML(Node, s);
}

void TMeasBaseFrame::ChromophoreFromXML(pugi::xml_node Node) {
  TChromoForm* chooser = MeasChromoForm();
  // The names below are gathered in the chooser's SelectedList, which is then taken over whole, so
  // an earlier choice has to go first.
  if (chooser != nullptr) chooser->ClearSelection();
  SetSelectedChromophores({});
  if (SetupArranger != nullptr) SetupArranger->SetNumAnalysisChannels(0);
  for (const std::string& name : StoredChromophoreNames(Node)) {
    // A name must be both known and selectable. One that fails is logged and skipped, and the
    // remaining names are still tried; without a chooser each name ends in the warning.
    if (chooser != nullptr && chooser->ChromophoreByName(name) != nullptr &&
        chooser->SelectChromophoreByName(name))
      continue;
    LogWarn(GUILogSource(), "user setting try to load not available fluorophore with name \"" + name + "\" ");
  }
  LogDebug(GUILogSource(), "Select fluorophores by User Setting");
  const std::vector<PChromophoreEntry> chosen =
      chooser != nullptr ? chooser->SelectedList : std::vector<PChromophoreEntry>{};
  LogDebug(GUILogSource(), chosen.empty() ? std::string("No fluorophores selected")
                                          : "found " + std::to_string(chosen.size()) + " fluorophores.");
  SetSelectedChromophores(chosen);
  for (const PChromophoreEntry& entry : SelectedEntries)
    LogDebug(GUILogSource(), "  - " + entry->FName + " selected.");
  // The preparation makes the channels of the dyes; the stored ones then overwrite them.
  if (!SelectedEntries.empty()) PrepareDevicefromChromophores();
  if (SetupArranger == nullptr) return;

  // Taken after the preparation, so ApplyStoredChannels works on the channels just made for the
  // dyes.
  TChromophoreSelection s = SelectionOf(SetupArranger);
  std::vector<std::string> warnings;
  ApplyStoredChannels(Node, s, warnings);
  for (const std::string& w : warnings) LogWarn(GUILogSource(), w);
  // The count is only ever raised here, and before the loop, because the loop addresses an
  // arranger channel for each entry of s.Channels.
  if (static_cast<int32_t>(s.Channels.size()) > SetupArranger->NumAnalysisChannels())
    SetupArranger->SetNumAnalysisChannels(static_cast<int32_t>(s.Channels.size()));
  for (int32_t i = 0; i < static_cast<int32_t>(s.Channels.size()); ++i) {
    const TStoredAnalysisChannel& c = s.Channels[static_cast<size_t>(i)];
    TAnalysisChannel& ch = SetupArranger->AnalysisChannels(i);
    ch.SetName(c.Name);
    ch.SetChannelType(static_cast<TChannelType>(c.Type));
    ch.SetReadOnly(c.ReadOnly);
    ch.SetPIEIndex(c.PIE);
    // Only flags that differ are written. The index runs up to s.NumDetectors, so c.Detectors must
    // still hold at least that many flags after ApplyStoredChannels; the TCSPC loop has the same
    // need.
    for (int32_t j = 0; j < s.NumDetectors; ++j)
      if (ch.DetectorActive(j) != c.Detectors[static_cast<size_t>(j)])
        ch.SetDetectorActive(j, c.Detectors[static_cast<size_t>(j)]);
    for (int32_t k = 0; k < s.NumTCSPC; ++k)
      if (ch.TCSPCChnlSelected(k) != c.TCSPC[static_cast<size_t>(k)])
        ch.SetTCSPCChnlActive(k, c.TCSPC[static_cast<size_t>(k)]);
  }
  const int32_t first = std::max(0, SetupArranger->FirstExternalIndex());
  // Flag l belongs to laser first + l, the same numbering SelectionOf used when it filled the
  // list.
  for (size_t l = 0; l < s.ExtLaserOn.size(); ++l) {
    TLaserSettings& laser = SetupArranger->Lasers(first + static_cast<int32_t>(l));
    if (laser.IsOn() != s.ExtLaserOn[l]) laser.SetIsOn(s.ExtLaserOn[l]);
  }
}

}  // namespace vsk
