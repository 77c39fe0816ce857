/*
 * Shows image parameters as thumbnails under collapsible analysis tabs, from which they can be
 * dragged to the viewer or enlarged. Adding or removing a parameter just marks the display as
 * stale; the next paint rebuilds the tree of analyses and sub-groups, the three-column grid of
 * cells, the row heights and the scroll stops, then draws into an off-screen image. The mouse
 * handlers find the object under the pointer through the same grid. Tree and grid hold plain
 * pointers to parameters that the control's own list owns, so both must be emptied before a
 * parameter is destroyed.
 */
#include "ui/image/gui/ParamSelector.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {
namespace {

int32_t Rnd(double v) {
  // NaN and infinity become 0, and the clamp keeps huge values inside the int32_t range. Halves
  // round away from zero, so 22.5 gives 23.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
}

std::string AfterAt(const std::string& name) {
  const size_t at = name.find('@');
  // The cut is at the first '@': "A@B@C" gives "B@C", and a name without '@' comes back whole.
  return at == std::string::npos ? name : name.substr(at + 1);
}

// The panel colour, the colour of a highlighted element and the ground behind the tabs.
QColor PanelColor() {
  return ToQColor(StyleColors().Panel);
}
QColor DragColor() {
  return ToQColor(clDrag());
}
QColor BackgroundColor() {
  return ToQColor(StyleColors().EditBackground);
}

}  // namespace

// ---- selectable objects ----

std::string TSelectorParameter::GetDisplayName() const {
  return AfterAt(FParameterName);
}

QImage& TSelectorParameter::SetIcon() {
  // The icon is created on first request. Until it is filled it has zero width, which
  // GetHeightByWidth treats like no icon.
  if (!FIcon) FIcon = std::make_unique<QImage>();
  return *FIcon;
}

double TSelectorParameter::GetHeightByWidth() const {
  // A square is assumed without a usable icon, which also avoids a division by zero. A 200 by 100
  // icon gives 0.5.
  if (!FIcon || FIcon->width() <= 0) return 1;
  return double(FIcon->height()) / FIcon->width();
}

const TOutputParam* TSelectorParameter::GetAnalysisParam() const {
  if (!FRepresentation || FRepresentation->NumDataIndices() == 0) return nullptr;
  const TDataIndexRecord rec = FRepresentation->GetDataIndex(0);
  // The output parameter of the first data index wins; the layer's analysis parameter is the
  // fallback.
  if (rec.OutputParam()) return rec.OutputParam();
  const TImageLayer* layer = FRepresentation->GetLayer(rec);
  return layer ? layer->AnalysisParam() : nullptr;
}

// Copies the names and the representation pointer only; icon, unit, sub-group name and selection
// stay as they were.
void TSelectorParameter::Assign(const TSelectorParameter& AParameter) {
  FAnalysisName = AParameter.FAnalysisName;
  FParameterName = AParameter.FParameterName;
  FRepresentation = AParameter.FRepresentation;
}

TSelectorAnalysis::TSelectorAnalysis(std::string Name)
    : FName(std::move(Name)), FSubGroups(std::make_unique<TSelectorAnalyses>()) {}

TSelectorAnalysis::~TSelectorAnalysis() = default;

void TSelectorAnalysis::SetSelected(bool Value) {
  FSelected = Value;
  for (TSelectorParameter* p : FParameters) p->SetSelected(Value);
  // The sub-groups point at the same parameters, but carry a selected flag of their own that the
  // drawing reads.
  FSubGroups->SetSelected(Value);
}

TSelectorParameter* TSelectorAnalysis::GetDraggedParameter(int32_t Index) const {
  if (Index < 0 || Index >= GetDraggedParameterCount())
    throw std::out_of_range("TSelectorAnalysis: no parameter " + std::to_string(Index));
  return FParameters[static_cast<size_t>(Index)];
}

std::string TSelectorAnalysis::GetDisplayName() const {
  return AfterAt(FName);
}

// Sorts the parameters into sub-groups by the part of the name before '[', so "Tau[1]" and
// "Tau[2]" both go to "Tau". Sub-groups keep the order in which their keys first appear, which can
// bring together parameters that were apart. The first row of the analysis must be set beforehand,
// because the row numbers of the sub-groups are counted from it.
void TSelectorAnalysis::MakeSubgroups() {
  FSubGroups->Clear();
  for (TSelectorParameter* p : FParameters) {
    const std::string& name = p->ParameterName();
    // Without a '[' find returns npos, and substr then yields the whole name as the key.
    const std::string key = name.substr(0, name.find('['));
    TSelectorAnalysis* group = GetSubGroup(key);
    if (!group) group = FSubGroups->Add(std::make_unique<TSelectorAnalysis>(key));
    p->SetSubGroupName(key);
    group->Parameters().push_back(p);
  }
  int32_t n = 0;
  for (int32_t i = 0; i < FSubGroups->Count(); ++i) {
    TSelectorAnalysis* group = FSubGroups->Items(i);
    // With a first row of 2 and sub-groups of 2 and 1 parameters, the rows become 2 to 3 and 4 to
    // 4.
    group->SetFirstRow(FFirstRow + n);
    n += group->GetDraggedParameterCount();
    group->SetLastRow(FFirstRow + n - 1);
  }
}

TSelectorAnalysis* TSelectorAnalysis::GetSubGroup(const std::string& SubGroupName) const {
  for (int32_t i = 0; i < FSubGroups->Count(); ++i)
    if (FSubGroups->Items(i)->Name() == SubGroupName) return FSubGroups->Items(i);
  return nullptr;
}

void TSelectorAnalyses::SetSelected(bool Value) {
  FSelected = Value;
  for (auto& a : FAnalyses) a->SetSelected(Value);
}

int32_t TSelectorAnalyses::GetDraggedParameterCount() const {
  int32_t n = 0;
  for (const auto& a : FAnalyses) n += a->GetDraggedParameterCount();
  return n;
}

// Treats the analyses as one joined list: with 2 and 3 parameters, index 3 becomes 1 in the second
// analysis. An index outside the list gives null here, while a single analysis throws.
TSelectorParameter* TSelectorAnalyses::GetDraggedParameter(int32_t Index) const {
  if (Index < 0) return nullptr;
  for (const auto& a : FAnalyses) {
    const int32_t n = a->GetDraggedParameterCount();
    if (Index < n) return a->GetDraggedParameter(Index);
    Index -= n;
  }
  return nullptr;
}

TSelectorAnalysis* TSelectorAnalyses::Add(std::unique_ptr<TSelectorAnalysis> a) {
  FAnalyses.push_back(std::move(a));
  // The pointer stays valid when the vector grows, since the vector moves the owning pointers and
  // not the analyses.
  return FAnalyses.back().get();
}

TSelectorAnalysis* TSelectorAnalyses::Items(int32_t i) const {
  if (i < 0 || i >= Count()) throw std::out_of_range("TSelectorAnalyses: no analysis " + std::to_string(i));
  return FAnalyses[static_cast<size_t>(i)].get();
}

// Makes one draggable parameter per data index. Each is linked to the viewer's single-parameter
// representation whose first index has the same layer and image; the last match wins, and without
// a match the link is null.
TRepresentationSelectable::TRepresentationSelectable(const TImageViewer& AViewer,
                                                     TRepresentation& ARepresentation) {
  for (int32_t i = 0; i < ARepresentation.NumDataIndices(); ++i) {
    const TDataIndexRecord rec = ARepresentation.GetDataIndex(i);
    const TImageLayer* layer = ARepresentation.GetLayer(rec);
    TRepresentation* single = nullptr;
    for (int32_t s = 0; s < AViewer.NumSingleParRepresentations(); ++s) {
      TRepresentation* rep = AViewer.GetSingleParRepresentation(s);
      if (rep->NumDataIndices() == 0) continue;
      const TDataIndexRecord first = rep->GetDataIndex(0);
      if (first.Layer == rec.Layer && first.Image == rec.Image) single = rep;
    }
    auto p =
        std::make_unique<TSelectorParameter>("Image View", layer ? layer->Name() : std::string(), single);
    // The thumbnail is drawn from the whole representation, not from the single data index.
    ARepresentation.DrawThumbnail(p->SetIcon(), false);
    FSelectorParameters.push_back(std::move(p));
  }
}

TSelectorParameter* TRepresentationSelectable::GetDraggedParameter(int32_t Index) const {
  if (Index < 0 || Index >= GetDraggedParameterCount())
    throw std::out_of_range("TRepresentationSelectable: no parameter " + std::to_string(Index));
  return FSelectorParameters[static_cast<size_t>(Index)].get();
}

// ---- the control ----

TParameterSelector::TParameterSelector(QWidget* AParent, TImageViewer* AImageViewer)
    : QWidget(AParent), FAnalyses(std::make_unique<TSelectorAnalyses>()), FImageViewer(AImageViewer) {
  setObjectName("ParameterSelector");
  // Qt no longer erases the background before a paint, so paintEvent has to cover the area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events arrive only while a button is held, and the hover highlight
  // would not work.
  setMouseTracking(true);
  FVertBar = new QScrollBar(Qt::Vertical, this);
  FVertBar->setObjectName("SelectorScrollBar");
  FVertBar->setFixedWidth(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  FVertBar->move(width() - FVertBar->width(), 1);
  FVertBar->setRange(0, 0);
  FVertBar->hide();
  connect(FVertBar, &QScrollBar::valueChanged, this, [this](int v) { ScrollIt(v); });
  SetColCount(3);
  SetRowCount(0);
}

TParameterSelector::~TParameterSelector() = default;

int32_t TParameterSelector::TextHeight() const {
  return QFontMetrics(font()).height();
}

// The pair of analysis and parameter name is the key. An existing pair is returned as it is, and
// the representation passed in is then ignored. The control keeps ownership; the pointer stays
// valid across rebuilds until the parameter is removed or cleared.
TSelectorParameter* TParameterSelector::AddParameter(const std::string& AnalysisName,
                                                     const std::string& ParameterName,
                                                     TRepresentation* ARepresentation) {
  TSelectorParameter* found = nullptr;
  for (const auto& p : FParameters)
    if (p->AnalysisName() == AnalysisName && p->ParameterName() == ParameterName) found = p.get();
  if (!found) {
    auto p = std::make_unique<TSelectorParameter>(AnalysisName, ParameterName, ARepresentation);
    if (ARepresentation && ARepresentation->NumDataIndices() > 0)
      if (const TImageLayer* layer = ARepresentation->GetLayer(ARepresentation->GetDataIndex(0)))
        p->SetParameterUnit(layer->DataPrefix() + layer->DataUnit());
    found = p.get();
    FParameters.push_back(std::move(p));
  }
  FNeedsUpdate = true;
  update();
  return found;
}

void TParameterSelector::RemoveParameter(const std::string& AnalysisName, const std::string& ParameterName) {
  const auto it = std::find_if(FParameters.begin(), FParameters.end(), [&](const auto& p) {
    return p->AnalysisName() == AnalysisName && p->ParameterName() == ParameterName;
  });
  if (it == FParameters.end()) return;
  // The tree and the grid point at the parameter: they go with it until the next update.
  FAnalyses->Clear();
  SetRowCount(0);
  FParameters.erase(it);
  FNeedsUpdate = true;
  update();
}

void TParameterSelector::ClearParameters() {
  // The tree goes before the parameters it points at.
  FAnalyses->Clear();
  FParameters.clear();
  SetRowCount(0);
  FNeedsUpdate = true;
  update();
}

TSelectorParameter* TParameterSelector::Parameter(int32_t i) const {
  return i >= 0 && i < ParameterCount() ? FParameters[static_cast<size_t>(i)].get() : nullptr;
}

TSelectorAnalysis* TParameterSelector::GetAnalysis(const std::string& AnalysisName) const {
  for (int32_t i = 0; i < FAnalyses->Count(); ++i)
    if (FAnalyses->Items(i)->Name() == AnalysisName) return FAnalyses->Items(i);
  return nullptr;
}

// Rebuilds tree and grid from the parameter list, then puts the list itself into display order.
// While FSilent is set, sizes are not computed and no repaint is requested here.
void TParameterSelector::UpdateDisplay() {
  FVertBar->setMaximum(std::max(0, ParameterCount() - 1));
  FNeedsRedraw = !FSilent;
  SetColCount(3);
  FAnalyses->Clear();
  for (const auto& p : FParameters) {
    TSelectorAnalysis* a = GetAnalysis(p->AnalysisName());
    if (!a) {
      a = FAnalyses->Add(std::make_unique<TSelectorAnalysis>(p->AnalysisName()));
      // The analyses are new objects on every rebuild, so what the user had expanded is lost: just
      // the one named by FNextExpand starts open.
      a->SetCollapsed(p->AnalysisName() != FNextExpand);
    }
    a->Parameters().push_back(p.get());
  }
  int32_t before = 0;
  for (int32_t k = 0; k < FAnalyses->Count(); ++k) {
    TSelectorAnalysis* a = FAnalyses->Items(k);
    // Each analysis takes a gap row, a header row and its parameter rows, and one filler row ends
    // the grid. With 2 and 3 parameters the headers are rows 1 and 5, the parameters rows 2 to 3
    // and 6 to 8, and the grid has 10 rows.
    const int32_t header = 2 * k + before + 1;
    a->SetFirstRow(header + 1);
    a->SetLastRow(header + a->GetDraggedParameterCount());
    // Must follow SetFirstRow, from which the sub-group rows are numbered.
    a->MakeSubgroups();
    before += a->GetDraggedParameterCount();
  }
  // This also resets every cell to null, so it has to come before the cells are filled.
  SetRowCount(2 * FAnalyses->Count() + ParameterCount() + 1);
  std::vector<std::unique_ptr<TSelectorParameter>> ordered;
  for (int32_t k = 0; k < FAnalyses->Count(); ++k) {
    TSelectorAnalysis* a = FAnalyses->Items(k);
    // A header row holds the analysis in all three columns; a parameter row holds analysis,
    // sub-group and parameter. An analysis in column 2 is therefore how other methods recognise a
    // header.
    for (int32_t c = 0; c < 3; ++c) FSelectionObjects[c][static_cast<size_t>(a->FirstRow() - 1)] = a;
    for (int32_t r = a->FirstRow(); r <= a->LastRow(); ++r) FSelectionObjects[0][static_cast<size_t>(r)] = a;
    for (int32_t g = 0; g < a->SubGroups().Count(); ++g) {
      TSelectorAnalysis* group = a->SubGroups().Items(g);
      for (int32_t j = 0; j < group->GetDraggedParameterCount(); ++j) {
        TSelectorParameter* p = group->Parameters()[static_cast<size_t>(j)];
        const auto row = static_cast<size_t>(group->FirstRow() + j);
        FSelectionObjects[1][row] = group;
        FSelectionObjects[2][row] = p;
        const auto it =
            std::find_if(FParameters.begin(), FParameters.end(), [p](const auto& q) { return q.get() == p; });
        // Ownership moves but the parameter stays at its address, so the pointers in tree and grid
        // remain good. The emptied slot is null and cannot match again.
        ordered.push_back(std::move(*it));
      }
    }
  }
  // Drops the old list. Each parameter was put into exactly one sub-group, so by now all of them
  // have been moved out.
  FParameters = std::move(ordered);
  Deselect();
  if (!FSilent) {
    SetSizes();
    update();
  }
}

// ---- grid ----

void TParameterSelector::SetSelectionObjects() {
  // Replaces the whole grid with nulls, so any change of the column or row count discards the cell
  // contents.
  FSelectionObjects.assign(static_cast<size_t>(FColCount),
                           std::vector<TSelectableObject*>(static_cast<size_t>(FRowCount), nullptr));
}

void TParameterSelector::SetColCount(int32_t n) {
  FColCount = std::max(0, n);
  FColWidths.resize(static_cast<size_t>(FColCount), 0);
  SetSelectionObjects();
}

void TParameterSelector::SetRowCount(int32_t n) {
  FRowCount = std::max(0, n);
  FRowHeights.resize(static_cast<size_t>(FRowCount), 0);
  SetSelectionObjects();
}

int32_t TParameterSelector::GetColWidths(int32_t i) const {
  return i >= 0 && i < FColCount ? FColWidths[static_cast<size_t>(i)] : 0;
}
void TParameterSelector::SetColWidths(int32_t i, int32_t w) {
  if (i >= 0 && i < FColCount) FColWidths[static_cast<size_t>(i)] = w;
}
int32_t TParameterSelector::GetRowHeights(int32_t i) const {
  return i >= 0 && i < FRowCount ? FRowHeights[static_cast<size_t>(i)] : 0;
}
void TParameterSelector::SetRowHeights(int32_t i, int32_t h) {
  if (i >= 0 && i < FRowCount) FRowHeights[static_cast<size_t>(i)] = h;
}

TSelectableObject* TParameterSelector::CellObject(int32_t col, int32_t row) const {
  // Handlers may pass the (-1, -1) that stands for no cell and get null.
  if (col < 0 || col >= FColCount || row < 0 || row >= FRowCount) return nullptr;
  return FSelectionObjects[static_cast<size_t>(col)][static_cast<size_t>(row)];
}

// Gives the cell in widget pixels by adding up the widths and heights before it. FOrigin is zero
// or negative and shifts the rows up by the scrolled distance.
QRect TParameterSelector::GetCellRect(int32_t col, int32_t row) const {
  int32_t left = FXMarg, top = FOrigin;
  for (int32_t c = 0; c < col; ++c) left += GetColWidths(c);
  for (int32_t r = 0; r < row; ++r) top += GetRowHeights(r);
  return QRect(left, top, GetColWidths(col), GetRowHeights(row));
}

QRect TParameterSelector::GetTextRect(const QRect& R) const {
  // Just the top band of R is used, whatever its height, so a whole tab can be passed. For a text
  // height of 15 the band is 23 and d is 4, leaving a height of 15.
  const int32_t TH = TextHeight(), band = Rnd(1.5 * TH), d = (band - TH) / 2;
  return QRect(R.left() + 4, R.top() + d, R.width() - 8, band - 2 * d);
}

QRect TParameterSelector::GetCollapseBtnRect(const QRect& R) const {
  const QRect T = GetTextRect(R);
  int32_t h = Rnd(0.6 * T.height());
  // An odd size gives the button a middle pixel: a text height of 16 gives 10, raised to 11.
  // Drawing passes the tab and hit testing the header cell; both have the same left and top, so
  // the button is hit where it is drawn.
  if (h % 2 == 0) ++h;
  return QRect(T.left(), T.top() + (T.height() - h) / 2, h, h);
}

QPoint TParameterSelector::MouseToCell(int32_t X, int32_t Y) const {
  // Rows of a collapsed analysis have zero height, so no point falls into them.
  for (int32_t r = 0; r < FRowCount; ++r)
    for (int32_t c = 0; c < FColCount; ++c)
      if (GetCellRect(c, r).contains(X, Y)) return QPoint(c, r);
  return QPoint(-1, -1);
}

// Computes the row heights and from them the scroll stops. The width of column 2 must be set
// already, because the thumbnail height follows from it.
void TParameterSelector::SetSizes() {
  const int32_t TH = TextHeight();
  const int32_t headerHeight = Rnd(1.5 * TH);
  int32_t parHeight = headerHeight;
  auto visit = [&](const TSelectorAnalysis& a) {
    // All parameter rows share one height, taken from the last icon visited. A width of 100, a
    // ratio of 0.75 and a text height of 20 give 75 + 22 = 97.
    for (const TSelectorParameter* p : a.Parameters())
      if (p->Icon()) parHeight = Rnd(GetColWidths(2) * p->GetHeightByWidth() + 1.1 * TH);
  };
  for (int32_t k = 0; k < FAnalyses->Count(); ++k) {
    const TSelectorAnalysis& a = *FAnalyses->Items(k);
    visit(a);
    for (int32_t g = 0; g < a.SubGroups().Count(); ++g) visit(*a.SubGroups().Items(g));
  }
  for (int32_t i = 0; i < FRowCount; ++i) {
    TSelectableObject* o = CellObject(2, i);
    // Rows without an object are the gaps and get half a text height.
    int32_t h = TH / 2;
    if (dynamic_cast<TSelectorAnalysis*>(o)) {
      h = headerHeight;
    } else if (o) {
      const auto* a = dynamic_cast<TSelectorAnalysis*>(CellObject(0, i));
      // Collapsing leaves the rows in the grid and just gives them no height.
      h = a && a->Collapsed() ? 0 : parHeight;
    }
    SetRowHeights(i, h);
  }
  // The last entries can be scrolled to the top.
  if (FRowCount > 0) SetRowHeights(FRowCount - 1, std::max(ScreenHeight(), height()));
  std::vector<int32_t> stops;
  stops.reserve(200);
  int32_t top = 0;
  for (int32_t k = 0; k + 1 < FRowCount; ++k) {
    // Rows taller than the gap row 0 are stops, which means headers and expanded parameters. With
    // a gap of 10, a header of 30, a parameter of 97, another gap and another header, the stops
    // are 0, 40 and 147; the first header's 10 becomes 0 so that the gap above it shows.
    if (GetRowHeights(k) > GetRowHeights(0)) stops.push_back(top > GetRowHeights(0) ? top : 0);
    top += GetRowHeights(k);
  }
  FScrollStops = std::move(stops);
  if (FScrollStops.size() >= 2) {
    FVertBar->setMaximum(static_cast<int>(FScrollStops.size()) - 1);
    FVertBar->show();
  } else {
    FVertBar->setValue(0);
    FVertBar->hide();
  }
  // Called directly because the scroll bar sends no signal when its value stays the same, although
  // the stops may have moved.
  ScrollIt(FVertBar->value());
}

void TParameterSelector::ScrollIt(int32_t p) {
  int32_t origin = 0;
  // A position without a stop falls back to the top.
  if (FScrollStops.size() >= 2 && p >= 0 && p < static_cast<int32_t>(FScrollStops.size()))
    origin = -FScrollStops[static_cast<size_t>(p)];
  // Only a changed origin asks for a redraw here; callers that alter heights or selection set the
  // flag themselves.
  if (origin != FOrigin) FNeedsRedraw = true;
  FOrigin = origin;
  update();
}

void TParameterSelector::resizeEvent(QResizeEvent*) {
  const QFontMetrics fm(font());
  FXMarg = fm.horizontalAdvance('.');
  const int32_t barW = FVertBar->width();
  FVertBar->setGeometry(width() - barW, 1, barW, std::max(1, height() - 1));
  // The new image has undefined content until Redraw fills it, hence the flag at the end of this
  // method.
  FDBBmp = QImage(std::max(1, width() - barW - 1), std::max(1, height()), QImage::Format_RGB32);
  const int32_t u = fm.horizontalAdvance('_');
  SetColWidths(0, 3 * u);
  SetColWidths(1, 2 * u);
  // Column 2 takes what is left: an image width of 200, a margin of 3 and u of 8 give 24, 16 and
  // 157. It must be known before SetSizes runs.
  SetColWidths(2, std::max(1, FDBBmp.width() - FXMarg - 5 * u));
  SetSizes();
  FNeedsRedraw = true;
}

// ---- drawing ----

void TParameterSelector::paintEvent(QPaintEvent*) {
  Redraw();
  QPainter p(this);
  p.drawImage(0, 0, FDBBmp);
  if (FVertBar->isHidden()) {
    // The strip starts exactly where the off-screen image ends, and covers the place of the hidden
    // scroll bar.
    const int32_t x = width() - FVertBar->width() - 1;
    p.fillRect(QRect(x, 0, width() - x, height()), BackgroundColor());
  }
}

void TParameterSelector::Redraw() {
  // The rebuild comes first because it can itself raise FNeedsRedraw, which is tested next. With
  // neither flag set, the cached image is reused.
  if (FNeedsUpdate) {
    FNeedsUpdate = false;
    UpdateDisplay();
  }
  if (!FNeedsRedraw || FDBBmp.isNull()) return;
  FDBBmp.fill(BackgroundColor());
  QPainter p(&FDBBmp);
  p.setFont(font());
  DrawTabs(p);
  FNeedsRedraw = false;
}

void TParameterSelector::DrawTabs(QPainter& p) {
  const int32_t r = GetColWidths(1), TH = TextHeight();
  const QColor text = ToQColor(StyleColors().ButtonFont);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Left, top, right and bottom of both; the tab reaches one sub-group band past the right.
  auto unite = [r](const QRect& a, const QRect& b) {
    const int32_t left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
    // QRect::right() is one less than x + width, so the edges are computed from the sizes.
    const int32_t right = std::max(a.x() + a.width(), b.x() + b.width()) + r;
    const int32_t bottom = std::max(a.y() + a.height(), b.y() + b.height());
    return QRect(left, top, right - left, bottom - top);
  };
  for (int32_t k = 0; k < FAnalyses->Count(); ++k) {
    const TSelectorAnalysis& a = *FAnalyses->Items(k);
    const int32_t header = a.FirstRow() - 1;
    // With the analysis collapsed, its parameter rows have no height and the tab shrinks to the
    // header.
    const QRect tab = unite(GetCellRect(0, header), GetCellRect(2, a.LastRow()));
    p.setPen(text);
    p.setBrush(a.Selected() ? DragColor() : PanelColor());
    p.drawRoundedRect(tab.adjusted(0, 0, -1, -1), r, r);
    // The right corners of the tab lie beyond the image, so a straight line closes it at the last
    // pixel column.
    p.drawLine(FDBBmp.width() - 1, tab.top(), FDBBmp.width() - 1, tab.bottom());
    QRect T = GetTextRect(tab);
    // Takes off the part of the tab that reaches past the image, so that a long name is clipped
    // inside the visible area.
    T.setWidth(T.width() - r);
    const QRect C = GetCollapseBtnRect(tab);
    p.save();
    p.setClipRect(T);
    p.drawText(C.x() + C.width() + 3, T.top() + p.fontMetrics().ascent(),
               QString::fromStdString(a.GetDisplayName()));
    p.restore();
    DrawCollapseBtn(p, C, a.Collapsed(), FHoverOverCollapse == header);
    if (a.Collapsed()) {
      // No thumbnail is visible to carry the drag mark, so it goes to the right end of the header.
      if (a.Selected()) {
        const QRect cell = GetCellRect(2, header);
        DrawDragDraw(p, cell.x() + cell.width() - DragDrawWidthHeight(p), cell.top());
      }
      continue;
    }
    for (int32_t g = 0; g < a.SubGroups().Count(); ++g) {
      const TSelectorAnalysis& group = *a.SubGroups().Items(g);
      // A sub-group of one parameter has equal first and last rows and gets no frame.
      if (group.FirstRow() >= group.LastRow()) continue;
      p.setPen(text);
      p.setBrush(group.Selected() ? DragColor() : PanelColor());
      p.drawRoundedRect(
          unite(GetCellRect(1, group.FirstRow()), GetCellRect(2, group.LastRow())).adjusted(0, 0, -1, -1), r,
          r);
    }
  }
  for (int32_t row = 0; row < FRowCount; ++row) {
    const auto* par = dynamic_cast<const TSelectorParameter*>(CellObject(2, row));
    const auto* a = dynamic_cast<const TSelectorAnalysis*>(CellObject(0, row));
    // Header rows drop out because their column 2 holds an analysis, and gap rows because it is
    // null.
    if (!par || !a || a->Collapsed()) continue;
    QRect R = GetCellRect(2, row);
    QRect T = GetTextRect(R);
    p.setPen(text);
    p.setBrush(par->Selected() ? DragColor() : PanelColor());
    p.drawRect(R.adjusted(0, 0, -1, -1));
    R.adjust(1, 1, -1, -1);
    // The picture keeps its own proportions within the shared row height, and the name goes
    // directly below it.
    R.setHeight(Rnd(R.width() * par->GetHeightByWidth()));
    if (par->Icon() && !par->Icon()->isNull()) SmoothDraw(p, *par->Icon(), R);
    T = QRect(T.left(), R.y() + R.height(), T.width(), TH);
    if (par->Selected()) DrawDragDraw(p, R.left(), R.top());
    p.setPen(text);
    p.save();
    p.setClipRect(T);
    p.drawText(T.left(), T.top() + p.fontMetrics().ascent(), QString::fromStdString(par->GetDisplayName()));
    p.restore();
  }
}

// ---- mouse ----

void TParameterSelector::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const QPoint cell = MouseToCell(pos.x(), pos.y());
  // Outside the grid the previous hover state and highlight are kept; leaveEvent clears the
  // highlight.
  if (cell.x() < 0) return;
  FHoverOverCollapse = -1;
  if (cell.x() == 0 && dynamic_cast<TSelectorAnalysis*>(CellObject(2, cell.y())) &&
      GetCollapseBtnRect(GetCellRect(0, cell.y())).contains(pos))
    FHoverOverCollapse = cell.y();
  Deselect();
  if (FHoverOverCollapse < 0) {
    FHoverOver = cell;
    // The column decides how much is selected: on a parameter row, column 0 takes the whole
    // analysis, column 1 the sub-group and column 2 the single parameter.
    if (TSelectableObject* o = CellObject(cell.x(), cell.y())) o->SetSelected(true);
  } else {
    FHoverOver = QPoint(-1, -1);
  }
  FNeedsRedraw = true;
  update();
}

void TParameterSelector::mousePressEvent(QMouseEvent*) {
  if (FHoverOverCollapse >= 0) {
    // A collapse row of a grid that has been rebuilt since does nothing.
    if (dynamic_cast<TSelectorAnalysis*>(CellObject(2, FHoverOverCollapse))) {
      if (auto* a = dynamic_cast<TSelectorAnalysis*>(CellObject(0, FHoverOverCollapse))) {
        a->SetCollapsed(!a->Collapsed());
        // The tree is kept; new heights are enough to show or hide the rows. The redraw flag is
        // set as well, since the origin may not change.
        SetSizes();
        FNeedsRedraw = true;
        update();
      }
    }
    return;
  }
  // The object comes from the cell of the last mouse move, not from the position of this event.
  TSelectableObject* o = CellObject(FHoverOver.x(), FHoverOver.y());
  if (!o || !FImageViewer) return;
  FImageViewer->SetDraggedSelectable(o);
  FImageViewer->ViewStartDrag();
}

// The press of a double click has started (and ended) its drag already: the second click shows
// what the thumbnail stands for alone and large.
void TParameterSelector::mouseDoubleClickEvent(QMouseEvent* e) {
  // On a collapse button the first press has toggled already, so a double click toggles once.
  if (e->button() != Qt::LeftButton || FHoverOverCollapse >= 0) return;
  TSelectableObject* o = CellObject(FHoverOver.x(), FHoverOver.y());
  if (o && FImageViewer) FImageViewer->EnlargeSelectable(o);
}

void TParameterSelector::leaveEvent(QEvent*) {
  // No more move events arrive after the pointer has left, so the last highlight would otherwise
  // stay.
  Deselect();
  FNeedsRedraw = true;
  update();
}

void TParameterSelector::wheelEvent(QWheelEvent* e) {
  if (FScrollStops.size() < 2) return;
  const int dy = e->angleDelta().y();
  if (dy == 0) return;
  // Each event moves one stop, whatever the size of the turn; the scroll bar keeps the value
  // within its range.
  FVertBar->setValue(FVertBar->value() + (dy < 0 ? 1 : -1));
  ScrollIt(FVertBar->value());
}

}  // namespace vsk
