/*
 * Draws a group of role boxes and fills them by drag and drop, keeping one analysis-channel index
 * per role. A box handles its own Qt events but holds no channel: it hands drops and painting to
 * its owner, which keeps the indices in Channels. When a drag starts or stops, the owner switches
 * FValidAim and repaints the boxes, so they show their drop texts only while a channel is under
 * way. Saving and loading copy Channels to and from the setting, and a change made here to
 * Channels is followed by a repaint of the boxes concerned.
 */
#include "liveview/gui/PreLiveRoles.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

#include "foundation/ColorHelper.h"
#include "foundation/draw/RichText.h"
#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "foundation/widgets/gui/ExDetArranger.h"
#include "liveview/LiveViewBase.h"

namespace vsk {

namespace {
// Null when the drag carries anything other than an analysis channel; the drag handlers use this
// as their test.
TAnalysisChanDragObject* ChannelDragOf(const QMimeData* data) {
  return dynamic_cast<TAnalysisChanDragObject*>(TControlDragObject::FromMimeData(data));
}
constexpr int32_t kBoxWidth = 96, kRowHeight = 24;
}  // namespace

TRoleBox::TRoleBox(TPreLiveRoles* Owner, int32_t Role, QWidget* Parent) : QWidget(Parent), FOwner(Owner), FRole(Role) {
  setAcceptDrops(true);
}

void TRoleBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FOwner->DrawRoleBox(p, *this);
}

void TRoleBox::dragEnterEvent(QDragEnterEvent* e) {
  if (!FOwner->IsTemplate() && ChannelDragOf(e->mimeData())) e->acceptProposedAction();
  else e->ignore();
}

void TRoleBox::dragMoveEvent(QDragMoveEvent* e) {
  if (!FOwner->IsTemplate() && ChannelDragOf(e->mimeData())) e->acceptProposedAction();
  else e->ignore();
}

void TRoleBox::dropEvent(QDropEvent* e) {
  TAnalysisChanDragObject* d = ChannelDragOf(e->mimeData());
  // The template test is repeated here, so a template entry refuses the drop itself and not only
  // the enter and move events.
  if (!d || FOwner->IsTemplate()) return e->ignore();
  FOwner->DropOnRole(FRole, d->AnalysisIdx);
  e->acceptProposedAction();
}

// Channels is declared before FRoles and so is initialised first; that order lets it take its size
// from Roles before the vector is moved away.
TPreLiveRoles::TPreLiveRoles(QWidget* Owner, std::vector<TEntryRole> Roles, int32_t Columns, int32_t LabelWidth)
    : TPreLiveBase(Owner), Channels(Roles.size(), -1), FRoles(std::move(Roles)) {
  const int32_t n = NumRoles();
  // Rounded up, so that a last, partly filled column still fits. Three roles in two columns give
  // (3 + 1) / 2 = 2 rows: roles 0 and 1 fill the first column and role 2 starts the second.
  const int32_t rows = (n + Columns - 1) / std::max(Columns, 1);
  for (int32_t r = 0; r < n; ++r) {
    const int32_t col = r / rows, row = r % rows;
    const int32_t x = 13 + col * (LabelWidth + kBoxWidth + 8), y = 23 + row * kRowHeight;
    // The panel is the Qt parent and deletes labels and boxes; FLabels and FBoxes only refer to
    // them, in role order.
    auto* label = new QLabel(FRoles[static_cast<size_t>(r)].Label, FCfgPanel);
    label->setGeometry(x, y, LabelWidth, kRowHeight - 4);
    auto* box = new TRoleBox(this, r, FCfgPanel);
    box->setGeometry(x + LabelWidth, y, kBoxWidth, kRowHeight - 4);
    FLabels.push_back(label);
    FBoxes.push_back(box);
  }
  RegisterDragEvents(this, &TPreLiveRoles::DraggingStarted, &TPreLiveRoles::DraggingStopped);
}

void TPreLiveRoles::DraggingStarted(TControlDragObject* Sender) {
  // Drags of other kinds leave the flag false, so the boxes keep showing their channels.
  FValidAim = dynamic_cast<TAnalysisChanDragObject*>(Sender) != nullptr;
  RepaintBoxes();
}

void TPreLiveRoles::DraggingStopped(TControlDragObject*) {
  FValidAim = false;
  RepaintBoxes();
}

void TPreLiveRoles::RepaintBoxes() {
  for (TRoleBox* b : FBoxes) b->update();
}

void TPreLiveRoles::DropOnRole(int32_t Role, int32_t AnalysisIdx) {
  if (Role < 0 || Role >= NumRoles()) return;
  Channels[static_cast<size_t>(Role)] = AnalysisIdx;
  FBoxes[static_cast<size_t>(Role)]->update();
}

void TPreLiveRoles::ClearButtonClick() {
  std::fill(Channels.begin(), Channels.end(), -1);
  RepaintBoxes();
}

void TPreLiveRoles::SaveToSetting(TPreLiveBaseSetting& Sett) {
  TPreLiveBase::SaveToSetting(Sett);
  Sett.Channels = Channels;
}

void TPreLiveRoles::LoadFromSetting(const TPreLiveBaseSetting& Sett) {
  TPreLiveBase::LoadFromSetting(Sett);
  const int32_t n = AcceptsStored(static_cast<int32_t>(Sett.Channels.size()));
  // Both bounds are needed because AcceptsStored can be overridden and may return more than the
  // number of roles. Roles past the accepted count keep their present channel.
  for (int32_t r = 0; r < n && r < NumRoles(); ++r) Channels[static_cast<size_t>(r)] = Sett.Channels[static_cast<size_t>(r)];
  RepaintBoxes();
}

QString TPreLiveRoles::UnknownText(int32_t AnalysisIdx) const {
  // Indices count from 0 but are shown from 1: index 3 reads as channel 4.
  return "<unknown Analysis Channel " + QString::number(AnalysisIdx + 1) + " >";
}

QString TPreLiveRoles::RoleText(int32_t Role) const {
  if (FValidAim) return FRoles[static_cast<size_t>(Role)].DropText;
  const int32_t idx = Channels[static_cast<size_t>(Role)];
  if (idx < 0) return "<unassigned>";
  // An assigned index falls through to UnknownText both when there is no arranger and when the
  // arranger has too few channels.
  const TExDetArranger* arranger = SetupArranger();
  if (arranger && idx < arranger->NumAnalysisChannels()) return QString::fromStdString(arranger->AnalysisChannels(idx).Name());
  return UnknownText(idx);
}

void TPreLiveRoles::DrawRoleBox(QPainter& Canvas, const TRoleBox& Box) const {
  // The entries keep the light panel of the live views whatever the program's style.
  const TColor panel = kLivePanelColor, text = kLiveTextColor;
  const QRect r = Box.rect();
  const int32_t role = Box.Role();
  if (FValidAim) {
    QFont f = Canvas.font();
    f.setPointSize(12);
    Canvas.setFont(f);
    Canvas.setPen(ToQColor(text));
    Canvas.drawText(QRect(5, 0, r.width() - 5, r.height()), Qt::AlignLeft | Qt::AlignVCenter, RoleText(role));
  } else {
    const TExDetArranger* arranger = SetupArranger();
    // Outside a drag, a missing arranger leaves the box blank, without even its frame.
    if (!arranger) return;
    const int32_t idx = Channels[static_cast<size_t>(role)];
    if (idx >= 0 && idx < arranger->NumAnalysisChannels()) {
      // Odd and even indices get different tints, so neighbouring channels can be told apart.
      Canvas.fillRect(r, ToQColor(IntermediateColor(0xFFFFFF, panel, idx % 2 ? 0.10 : 0.25)));
      Canvas.setPen(ToQColor(text));
      SimpleParseTextOut(Canvas, 5, (r.height() - Canvas.fontMetrics().height()) / 2, arranger->AnalysisChannels(idx).Name());
    } else {
      Canvas.setPen(ToQColor(text));
      Canvas.drawText(QRect(5, 0, r.width() - 5, r.height()), Qt::AlignLeft | Qt::AlignVCenter, RoleText(role));
    }
  }
  Canvas.setPen(QPen(ToQColor(text), 1, Qt::SolidLine));
  Canvas.setBrush(Qt::NoBrush);
  // With a one-pixel pen, drawRect reaches one pixel beyond the rectangle's width and height;
  // shrinking it keeps the right and bottom edges inside the box.
  Canvas.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace vsk
