// The image viewer's regions of interest: the slots they are drawn into, the mask of the active
// slot with its hatched overlay, the outline of the ROI being drawn, the tools of the ROI menu,
// inverting and clearing, and the magic wand.
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "data/ROILoop.h"
#include "foundation/gui/GlowButton.h"
#include "platform/Rounding.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ParamSelector.h"

namespace vsk {

namespace {

// Menu texts may hold an '&' before the shortcut letter. Without it "&Loop" compares equal to
// "Loop" and reads properly on the button.
std::string PlainCaption(const QAction& a) {
  return a.text().remove('&').toStdString();
}

}  // namespace

// ---- slots ----

void TImageViewer::FinishROI(int32_t X, int32_t Y) {
  // The caller must have made sure that both this view and FNewROI exist, as ImgMouseUp does;
  // neither is tested here.
  TRepresentation& rep = *GetRespresentation(FROIActiveRep);
  FROIStopX = rep.ScreenToX(X);
  FROIStopY = rep.ScreenToY(Y);
  if (auto* loop = dynamic_cast<TROILoop*>(FNewROI.get())) {
    // The loop is closed by repeating its first point, so A, B, C becomes A, B, C, A, and is
    // simplified only after that. A press without a move has no points, hence the test before
    // reading point 0.
    const int32_t n = loop->NumLoopPoints();
    if (n > 0) {
      const TLoopPoint first = loop->GetPoints(0);
      loop->SetNumLoopPoints(n + 1);
      loop->SetPoints(n, first);
    }
    loop->SimplifyROILoop();
  } else if (auto* rubber = dynamic_cast<TROIRubber*>(FNewROI.get())) {
    // The press and release pixels bound the rectangle: the release pixel lies outside it.
    rubber->SetXMin(std::min(FROIStartX, FROIStopX));
    // A press at 10 and a release at 20 give 10 to 19, ten pixels. Press and release in the same
    // column leave the maximum one below the minimum.
    rubber->SetXMax(std::max(FROIStartX, FROIStopX) - 1);
    rubber->SetYMin(std::min(FROIStartY, FROIStopY));
    rubber->SetYMax(std::max(FROIStartY, FROIStopY) - 1);
  }
  PlaceNewROI();
}

void TImageViewer::PlaceNewROI() {
  const int32_t n = FVectorROI.Count();
  // An index equal to the count is valid and means a new slot at the end; only one beyond that is
  // refused, and the region is dropped.
  if (FActiveROIIdx > n || FActiveROIIdx < 0) {
    LogDebug("ActiveROIIdx exceeds count of VectorROIs + 1");
    FNewROI.reset();
    return;
  }
  if (FActiveROIIdx == n) {
    // The first region of a slot has nothing to be taken away from, so an inversion by Ctrl is
    // undone.
    FNewROI->SetIsInverted(false);
    FVectorROI.Add(std::move(FNewROI));
  } else if (FReplaceOldROI || !FVectorROI.Items(FActiveROIIdx)) {
    FVectorROI.SetItems(FActiveROIIdx, std::move(FNewROI));
  } else {
    auto* composite = dynamic_cast<TComplexROI*>(FVectorROI.Items(FActiveROIIdx));
    // A slot with a single region is turned into a composite that takes over the old region as its
    // first part. Insert uses the index ExtractAt has just freed, so the other slots keep their
    // numbers.
    if (!composite) {
      auto made = std::make_unique<TComplexROI>();
      made->ROIs().Add(FVectorROI.ExtractAt(FActiveROIIdx));
      composite = static_cast<TComplexROI*>(FVectorROI.Insert(FActiveROIIdx, std::move(made)));
    }
    composite->ROIs().Add(std::move(FNewROI));
  }
  FNewROI.reset();
  // CalcFullBoolMap leaves set cells alone, so without this a region that replaces a larger one
  // would keep the old one's pixels.
  for (auto& column : FROI) std::fill(column.begin(), column.end(), false);
  CalcFullBoolMap();
  UpdateROIsMap();
  FView->update();
  // Called last, so the listener finds the slot, the mask and the overlay already up to date.
  if (FOnROIChange) FOnROIChange();
}

void TImageViewer::SetActiveROIIdx(int32_t Value) {
  FActiveROIIdx = Value;
  UpdateROIsMap();
  FView->update();
}

// ---- mask and overlay ----

void TImageViewer::CalcFullBoolMap() {
  const int32_t n = FVectorROI.Count();
  // With slots but no valid index the old mask stays as it is. Without any slot the code goes on
  // and clears it.
  if (n > 0 && (FActiveROIIdx < 0 || FActiveROIIdx >= n)) {
    LogDebug("ActiveROIIdx out of range. Failed to calculate BoolMap.");
    return;
  }
  const auto W = static_cast<size_t>(std::max(0, GetPixX())), H = static_cast<size_t>(std::max(0, GetPixY()));
  FROI.resize(W);
  // Resizing gives false only to cells that are new; those already there keep their value.
  for (auto& column : FROI) column.resize(H, false);
  const TROIElement* element = n > 0 ? FVectorROI.Items(FActiveROIIdx) : nullptr;
  if (!element) {
    for (auto& column : FROI) std::fill(column.begin(), column.end(), false);
    return;
  }
  // Only cells still false are tested, so the region is added to what the mask holds. Whoever
  // shrinks or swaps a region must clear the mask first.
  for (size_t x = 0; x < W; ++x)
    for (size_t y = 0; y < H; ++y)
      if (!FROI[x][y]) FROI[x][y] = element->IsInROI(static_cast<double>(x), static_cast<double>(y));
}

void TImageViewer::UpdateROIsMap() {
  // At least one pixel each way, so the images are valid even before the viewport has a size.
  const int32_t W = std::max(1, FWidthViewport), H = std::max(1, FHeightViewport);
  if (FHache.width() != W || FHache.height() != H) {
    // 45° lines 5 pixels apart, opaque; the rest clear.
    FHache = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int32_t y = 0; y < H; ++y) {
      auto* line = reinterpret_cast<QRgb*>(FHache.scanLine(y));
      // The remainder of a negative number is negative in C++, so 5 is added before the second
      // one. At x = 0, y = 3 this gives -3, then 2, a clear pixel; at y = 5 it gives 0, a pixel of
      // the line.
      for (int32_t x = 0; x < W; ++x) line[x] = ((x - y) % 5 + 5) % 5 == 0 ? 0xFFFFFFFFu : 0u;
    }
  }
  FROIsMap = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. The fill also makes the early returns below leave an
  // empty overlay rather than the previous one.
  FROIsMap.fill(Qt::transparent);
  const int32_t pixX = GetPixX(), pixY = GetPixY();
  if (pixX <= 0 || pixY <= 0) return;
  QImage mask(pixX, pixY, QImage::Format_ARGB32_Premultiplied);
  bool any = false;
  for (int32_t y = 0; y < pixY; ++y) {
    auto* line = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int32_t x = 0; x < pixX; ++x) {
      // The mask may not have been sized to the image yet; cells it lacks count as outside.
      const bool set = static_cast<size_t>(x) < FROI.size() &&
                       static_cast<size_t>(y) < FROI[static_cast<size_t>(x)].size() &&
                       FROI[static_cast<size_t>(x)][static_cast<size_t>(y)];
      line[x] = set ? 0xFFFFFFFFu : 0u;
      any |= set;
    }
  }
  if (!any) return;
  QPainter p(&FROIsMap);
  const TRepRect r = GetZoomedRect();
  // The mask has one pixel per image pixel and is stretched to the zoomed picture. The hatching is
  // applied after that in viewport pixels, so its lines keep their spacing at any zoom.
  p.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), mask);
  // White hatching only over ROI pixels.
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.drawImage(0, 0, FHache);
}

void TImageViewer::OutlineNewROI(QPainter& p) {
  const TRepresentation* rep = GetRespresentation(FROIActiveRep);
  if (!rep || !FNewROI) return;
  p.save();
  p.setPen(QPen(Qt::white, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  if (const auto* loop = dynamic_cast<const TROILoop*>(FNewROI.get())) {
    if (loop->NumLoopPoints() >= 3) {
      QPolygon poly;
      for (const TLoopPoint& pt : loop->Points())
        poly << QPoint(rep->XToScreen(pt.x1), rep->YToScreen(pt.x2));
      // An open line, because the loop gets its closing point only in FinishROI.
      p.drawPolyline(poly);
    }
  } else if (const auto* rubber = dynamic_cast<const TROIRubber*>(FNewROI.get())) {
    const QRect box(QPoint(rep->XToScreen(rubber->XMin()), rep->YToScreen(rubber->YMin())),
                    QPoint(rep->XToScreen(rubber->XMax()), rep->YToScreen(rubber->YMax())));
    if (dynamic_cast<const TROIEllipse*>(rubber)) p.drawEllipse(box);
    p.drawRect(box);
  }
  p.restore();
}

// ---- tools ----

TROISelectionMode TImageViewer::GetROISelectionMode() const {
  // A tool stays chosen while the button is up but does not count, so a press then leads to the
  // view drag in ImgMouseDown.
  return FROIBtnDown ? FROISelectionMode : rsmNone;
}

std::string TImageViewer::GetROISelectionModeStr() const {
  for (const QAction* a : FROIMenu->actions())
    if (a->isChecked()) return PlainCaption(*a);
  return {};
}

// Expects the caption without '&'. A value that matches no action unchecks them all but leaves the
// mode and the button's caption as they were; the button is not pressed in either case.
void TImageViewer::SetROISelectionModeStr(const std::string& Value) {
  for (QAction* a : FROIMenu->actions()) {
    const bool match = PlainCaption(*a) == Value;
    a->setChecked(match);
    if (match) {
      FROIButtonCaption = "ROI (" + PlainCaption(*a) + ")";
      ROIBtn()->SetCaption(QString::fromStdString(FROIButtonCaption));
      FROISelectionMode = static_cast<TROISelectionMode>(a->data().toInt());
    }
  }
}

void TImageViewer::ROIClick(QAction* Item, bool ButtonDown) {
  if (!Item) {
    FROIBtnDown = ButtonDown;
    if (FOnROIClick) FOnROIClick();
  } else {
    Item->setChecked(true);
    const QList<QAction*> items = FROIMenu->actions();
    // The first checked action in menu order is taken, which is the one clicked as long as no
    // earlier action is still checked. Its index is kept so that InvertROIClick can check the tool
    // again.
    for (int32_t i = 0; i < items.size(); ++i) {
      if (!items[i]->isChecked()) continue;
      FROIButtonCaption = "ROI (" + PlainCaption(*items[i]) + ")";
      ROIBtn()->SetCaption(QString::fromStdString(FROIButtonCaption));
      FROISelectionMode = static_cast<TROISelectionMode>(items[i]->data().toInt());
      ROIBtn()->SetDown(true);
      FROIBtnDown = true;
      FPrevROIBtnItem = i;
      break;
    }
  }
  FView->update();
}

void TImageViewer::ActivateROI(bool Active) {
  if (Active && FROIBtnDown) FView->update();
  // Pressing the button first releases the others of its group ("Section").
  if (!FROIBtnDown && !Active) ROIBtn()->SetDown(true);
  SetROIBtnDown(Active);
}

// The button and FROIBtnDown must agree, since GetROISelectionMode reads only the flag. The click
// callback is not called from here.
void TImageViewer::SetROIBtnDown(bool Value) {
  ROIBtn()->SetDown(Value);
  FROIBtnDown = Value;
}

void TImageViewer::InvertROIClick() {
  if (FActiveROIIdx >= 0 && FActiveROIIdx < FVectorROI.Count())
    if (TROIElement* element = FVectorROI.Items(FActiveROIIdx)) {
      if (auto* composite = dynamic_cast<TComplexROI*>(element)) {
        for (int32_t i = 0; i < composite->ROIs().Count(); ++i)
          if (TROIElement* part = composite->ROIs().Items(i)) part->SetIsInverted(!part->IsInverted());
      } else {
        element->SetIsInverted(!element->IsInverted());
      }
    }
  // The mask is flipped cell by cell instead of being recalculated: CalcFullBoolMap would add the
  // inverted region to the old one and set every cell.
  for (auto& column : FROI) column.flip();
  UpdateROIsMap();
  FView->update();
  if (FOnROIChange) FOnROIChange();
  const QList<QAction*> items = FROIMenu->actions();
  if (FPrevROIBtnItem >= 0 && FPrevROIBtnItem < items.size()) items[FPrevROIBtnItem]->setChecked(true);
}

void TImageViewer::ClearAllROIs(bool DoRedraw, bool DoNotify, bool DoResetChecked) {
  // Only the active slot is emptied, and it stays in the list, so the indices of the others do not
  // shift. With the null element CalcFullBoolMap then clears the mask.
  if (FActiveROIIdx >= 0 && FActiveROIIdx < FVectorROI.Count()) FVectorROI.SetItems(FActiveROIIdx, nullptr);
  CalcFullBoolMap();
  UpdateROIsMap();
  if (DoRedraw) FView->update();
  if (DoNotify && FOnROIChange) FOnROIChange();
  // Checking an action from code does not emit triggered, so ROIClick does not run and the
  // selection mode stays as it is.
  if (DoResetChecked && !FROIMenu->actions().isEmpty()) FROIMenu->actions().front()->setChecked(true);
}

QImage TImageViewer::CreateROIPreview(int32_t ROIIndex, const QImage& Thumbnail) const {
  QImage preview = Thumbnail.convertToFormat(QImage::Format_RGB32);
  const TROIElement* element = ROIIndex >= 0 ? FVectorROI.Items(ROIIndex) : nullptr;
  if (!element || preview.isNull()) return preview;
  // Image pixels per preview pixel: an image 512 wide on a preview of 128 gives 4, so column 10
  // tests x = 40. The null test above keeps the divisors from being zero.
  const double sx = static_cast<double>(GetPixX()) / preview.width();
  const double sy = static_cast<double>(GetPixY()) / preview.height();
  // An even mix with pure red: a red value of 101 becomes 178, and a green value of 100 becomes
  // 50.
  const auto half = [](int v, int red) { return std::clamp(RoundToInt32(0.5 * v + 0.5 * red), 0, 255); };
  for (int32_t r = 0; r < preview.height(); ++r) {
    auto* line = reinterpret_cast<QRgb*>(preview.scanLine(r));
    for (int32_t c = 0; c < preview.width(); ++c) {
      if (!element->IsInROI(c * sx, r * sy)) continue;
      const QRgb p = line[c];
      line[c] = static_cast<QRgb>(half(qRed(p), 255) << 16 | half(qGreen(p), 0) << 8 | half(qBlue(p), 0));
    }
  }
  return preview;
}

QImage TImageViewer::CreateROIPreview(int32_t ROIIndex, const std::string& AParamName) const {
  const TSelectorParameter* chosen = nullptr;
  for (int32_t i = 0; i < FParameterSelector->ParameterCount() && !chosen; ++i) {
    const TSelectorParameter* p = FParameterSelector->Parameter(i);
    if (p && p->ParameterName() == AParamName) chosen = p;
  }
  // An unknown name falls back to the first parameter. Without any parameter or icon the result is
  // a null image.
  if (!chosen && FParameterSelector->ParameterCount() > 0) chosen = FParameterSelector->Parameter(0);
  if (!chosen || !chosen->Icon()) return QImage();
  return CreateROIPreview(ROIIndex, *chosen->Icon());
}

// ---- magic wand ----

void TImageViewer::MakeROI(TRepresentation& ARepresentation, int32_t X, int32_t Y, TROIMap& Map) {
  const int32_t W = GetPixX(), H = GetPixY(), n = ARepresentation.NumDataIndices();
  if (W <= 0 || H <= 0 || n <= 0 || X < 0 || Y < 0 || X >= W || Y >= H) return;
  // Columns lie one after another: with H = 100 the pixel (2, 5) is at 205.
  const auto at = [H](int32_t x, int32_t y) { return static_cast<size_t>(x) * static_cast<size_t>(H) + y; };
  // Each layer normalised to its limits and smoothed; the border stays 0.
  std::vector<std::vector<float>> s(static_cast<size_t>(n),
                                    std::vector<float>(static_cast<size_t>(W) * H, 0.0f));
  std::vector<float> N(static_cast<size_t>(W) * H);
  for (int32_t k = 0; k < n; ++k) {
    // A layer smaller than the image counts 0 beyond its end.
    const TImageLayer* layer = ARepresentation.GetLayer(ARepresentation.GetDataIndex(k));
    // Declared outside the conditional so that it lives as long as the reference that may be bound
    // to it.
    const TSingleMatrix empty;
    const TSingleMatrix& data = layer ? layer->Data() : empty;
    for (int32_t x = 0; x < W; ++x)
      for (int32_t y = 0; y < H; ++y) {
        const bool held = static_cast<size_t>(x) < data.size() &&
                          static_cast<size_t>(y) < data[static_cast<size_t>(x)].size();
        N[at(x, y)] = held ? static_cast<float>(ARepresentation.NrmData(k, x, y)) : 0.0f;
      }
    auto& sk = s[static_cast<size_t>(k)];
    // The weights 4 and four times 3 add up to 16, so a flat area keeps its value. The outermost
    // pixels lack a neighbour and are left out.
    for (int32_t x = 1; x <= W - 2; ++x)
      for (int32_t y = 1; y <= H - 2; ++y)
        sk[at(x, y)] = (4 * N[at(x, y)] + 3 * N[at(x + 1, y)] + 3 * N[at(x - 1, y)] + 3 * N[at(x, y + 1)] +
                        3 * N[at(x, y - 1)]) /
                       16;
  }
  std::vector<float> seed(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) seed[static_cast<size_t>(k)] = s[static_cast<size_t>(k)][at(X, Y)];
  const bool rainbow = ARepresentation.GetDrawType() == dtRainbow;
  const auto similar = [&](int32_t x, int32_t y) {
    // A rainbow picture is judged by its first layer alone. Otherwise the differences of all
    // layers are added and must average less than 0.15: with three layers the sum has to stay
    // below 0.45.
    if (rainbow) return std::fabs(s[0][at(x, y)] - seed[0]) <= 0.12f;
    float sum = 0;
    for (int32_t k = 0; k < n; ++k)
      sum += std::fabs(s[static_cast<size_t>(k)][at(x, y)] - seed[static_cast<size_t>(k)]);
    return sum < 0.15f * static_cast<float>(n);
  };
  // Grows the region from the pressed pixel through its 8 neighbours.
  std::vector<std::pair<int32_t, int32_t>> stack;
  stack.reserve(1000);
  stack.emplace_back(X, Y);
  // A pixel stays on the stack until a scan of its surroundings finds nothing new. The pressed
  // pixel is not marked beforehand; the scan includes the centre, so it is set there and pushed
  // once more. Each later push marks a clear cell, which bounds the work by the image size.
  while (!stack.empty()) {
    // Copied, not referenced, because emplace_back below may move the stack's storage.
    const auto [px, py] = stack.back();
    bool found = false;
    for (int32_t x = px - 1; x <= px + 1; ++x)
      for (int32_t y = py - 1; y <= py + 1; ++y) {
        // The bounds come first, since both the map and the smoothed layers are read at this
        // position.
        if (x < 0 || y < 0 || x >= W || y >= H || Map.Cell(x, y) || !similar(x, y)) continue;
        Map.SetCell(x, y, true);
        stack.emplace_back(x, y);
        found = true;
      }
    if (!found) stack.pop_back();
  }
}

}  // namespace vsk
