// The drags of the image viewer: parameters of the selector and views of the grid dragged onto
// the grid, where they make a new view or join one, with the drag image of their thumbnails.
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "foundation/draw/CanvasHelpers.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ParamSelector.h"

namespace vsk {
void TImageViewer::DragRepresentation(TRepresentation* rep) {
  if (!rep) return;
  // The viewer owns this wrapper for the length of the drag; FDraggedSelectable only points to it.
  // ViewStartDrag ends with ViewEndDrag, so both are cleared when this method returns.
  FViewDragSelectable = std::make_unique<TRepresentationSelectable>(*this, *rep);
  FDraggedSelectable = FViewDragSelectable.get();
  ViewStartDrag();
}

// Sets up the drop regions, refreshes the thumbnails, runs the drag and clears everything again.
// FDraggedSelectable must be set beforehand, as the drag object, its bitmap and the accept
// handlers all read it.
void TImageViewer::ViewStartDrag() {
  TDropRegions& regions = FView->DropRegions();
  regions.Clear();
  const QRect client = FView->rect();
  // The lowest tenth of the grid makes a new view: at a height of 600 the rectangle moves down by
  // 540 and is cut to rows 540 to 599.
  const int32_t strip = static_cast<int32_t>(std::lround(0.9 * client.height()));
  const QRect bottom = client.translated(0, strip).intersected(client);
  auto allow = [](QObject*, TControlDragObject* source) {
    const auto* d = qobject_cast<TParDefDragObject*>(source);
    return d && d->ParDefDragType() == pddtParam;
  };
  TDropRegion* main = regions.New();
  main->SetCaption("Drop here to create new view");
  main->SetDropRect(bottom);
  main->SetOnAllow(allow);
  main->SetOnAccept([this](QObject*, TControlDragObject*) { return DropRegionAcceptMain(); });
  for (auto& e : FRepresentations) {
    TRepresentation* rep = e.Rep.get();
    if (rep->IsFixed() || rep->Minimized()) continue;
    QRect r = ToQRect(rep->PictureRect()).intersected(client);
    // Ends the view's region just above the bottom strip, so that no point belongs to both.
    r.setBottom(std::min(r.bottom(), bottom.top() - 1));
    // A view with less than 40 pixels left gets an empty rectangle. In a grid 600 high, a view
    // starting at row 510 keeps rows 510 to 539, only 30, and so offers no place to drop.
    if (r.height() < 40) r.setHeight(0);
    TDropRegion* region = regions.New();
    region->SetCaption("Drop here to add");
    region->SetDropRect(r);
    region->SetOnAllow(allow);
    region->SetOnAccept([this, rep](QObject*, TControlDragObject*) { return DropRegionAccept(rep); });
  }
  // The icons must be drawn before the drag starts, because GetDragBitmap only reads them.
  if (FDraggedSelectable)
    for (int32_t i = 0; i < FDraggedSelectable->GetDraggedParameterCount(); ++i) {
      TSelectorParameter* p = FDraggedSelectable->GetDraggedParameter(i);
      if (p && p->Representation()) p->Representation()->DrawThumbnail(p->SetIcon(), true);
    }
  FDragObject =
      TControlDragObject::CreateWithHotSpot<TParDefDragObject>(this, 10, 10, FDraggedSelectable, pddtParam);
  if (FDraggedSelectable)
    FDragObject->SetOnDrawBitmap([this](TControlDragObject*, QImage& bitmap) { GetDragBitmap(bitmap); });
  RunDrag(*FDragObject);
  ViewEndDrag();
}

void TImageViewer::ViewEndDrag() {
  // The drag object goes first, since it was created with the pointer to the selectable that is
  // released at the end.
  FDragObject.reset();
  FView->DropRegions().Clear();
  // The selector rebuilds its tree at its next update: nothing may point into it afterwards.
  FDraggedSelectable = nullptr;
  FViewDragSelectable.reset();
}

void TImageViewer::GetDragBitmap(QImage& bitmap) const {
  if (!FDraggedSelectable) return;
  const int32_t n = FDraggedSelectable->GetDraggedParameterCount();
  const TSelectorParameter* first = n > 0 ? FDraggedSelectable->GetDraggedParameter(0) : nullptr;
  // Without a first icon there is no size to work from, and the bitmap stays as it was passed in.
  if (!first || !first->Icon()) return;
  const QImage& icon = *first->Icon();
  // Shrinks so that width and height together come to about 200 pixels, and never enlarges. An
  // icon of 300 by 200 gets 200 / 501, which gives 120 by 80. The added 1 keeps the divisor above
  // zero for an empty icon.
  const float s = std::min(1.0f, 200.0f / float(icon.width() + icon.height() + 1));
  const int32_t w = static_cast<int32_t>(std::lround(icon.width() * s));
  const int32_t h = static_cast<int32_t>(std::lround(icon.height() * s));
  // Each thumbnail is shifted by 10 pixels, so three of 120 by 80 need 150 by 110.
  bitmap = QImage(w + 10 * n, h + 10 * n, QImage::Format_RGB32);
  bitmap.fill(QApplication::palette().color(QPalette::Button));
  QPainter p(&bitmap);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  // Painted from last to first, which leaves the first parameter on top of the stack. All are
  // drawn at the first icon's size.
  for (int32_t k = n - 1; k >= 0; --k) {
    const TSelectorParameter* par = FDraggedSelectable->GetDraggedParameter(k);
    const QRect r(10 * k, 10 * k, w, h);
    if (par && par->Icon() && !par->Icon()->isNull()) SmoothDraw(p, *par->Icon(), r);
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

namespace {
// The active layers of the dragged parameters' views, as (image, layer) pairs.
std::vector<std::pair<int32_t, int32_t>> DraggedLayers(const TSelectableObject* s,
                                                       const TRepresentation* except) {
  std::vector<std::pair<int32_t, int32_t>> out;
  if (!s) return out;
  for (int32_t i = 0; i < s->GetDraggedParameterCount(); ++i) {
    const TSelectorParameter* p = s->GetDraggedParameter(i);
    const TRepresentation* rep = p ? p->Representation() : nullptr;
    // Skipping the excepted view means that a view dropped on itself adds nothing.
    if (!rep || rep == except) continue;
    for (int32_t j = 0; j < rep->NumDataIndices(); ++j)
      if (rep->GetActive(j)) out.emplace_back(rep->GetDataIndex(j).Image, rep->GetDataIndex(j).Layer);
  }
  return out;
}
}  // namespace

void TImageViewer::AddLayer(TRepresentation& rep, int32_t image, int32_t layer) {
  // A layer the view refuses is logged and passed over, so the remaining layers of the same drop
  // are still added.
  try {
    rep.AddIndex(image, layer);
  } catch (const std::exception& e) {
    LogError(std::string("The dropped layer cannot be shown: ") + e.what());
  }
}

bool TImageViewer::DropRegionAccept(TRepresentation* target) {
  // The drop region holds a plain pointer taken when the drag began. It is only compared with the
  // current views here, and not dereferenced until it is found among them.
  const bool known = std::any_of(FRepresentations.begin(), FRepresentations.end(),
                                 [target](const TRepEntry& e) { return e.Rep.get() == target; });
  if (!known || target->IsFixed()) return false;
  for (const auto& [image, layer] : DraggedLayers(FDraggedSelectable, target))
    AddLayer(*target, image, layer);
  // Only marks the work; the update asks for a repaint, in place of drawing inside the drop
  // handler.
  FNeedsRescale = FNeedsDraw = true;
  FView->update();
  return true;
}

bool TImageViewer::DropRegionAcceptMain() {
  // No view is excepted, because the target does not exist yet.
  const auto layers = DraggedLayers(FDraggedSelectable, nullptr);
  TRepresentation* rep = NewRepresentation("User Defined", false);
  for (const auto& [image, layer] : layers) AddLayer(*rep, image, layer);
  FNeedsRescale = FNeedsDraw = true;
  FView->update();
  return true;
}

TRepresentation* TImageViewer::EnlargeSelectable(const TSelectableObject* Selectable) {
  const auto layers = DraggedLayers(Selectable, nullptr);
  // Leaves before a view is made, so a selection without active layers changes nothing.
  if (layers.empty()) return nullptr;
  TRepresentation* rep = NewRepresentation("User Defined", false);
  if (layers.size() == 1) {
    const auto [image, layer] = layers.front();
    const TSelectorParameter* p = Selectable->GetDraggedParameter(0);
    const TRepresentation* single = p ? p->Representation() : nullptr;
    const TImageLayer* shown = single ? single->GetLayer(single->GetDataIndex(0)) : nullptr;
    const int32_t intensity = IntensityLayer(image);
    // A rainbow layer shown by itself gets the image's intensity layer as its first index. A
    // negative index counts as no intensity layer, and the last test avoids adding the same layer
    // twice.
    if (shown && shown->ImageLayerKind() == ilkRainbow && intensity >= 0 && intensity != layer)
      AddLayer(*rep, image, intensity);
  }
  for (const auto& [image, layer] : layers) AddLayer(*rep, image, layer);
  FNeedsRescale = FNeedsDraw = true;
  // Relies on NewRepresentation having put the new view at the end of the list.
  ShowAlone(NumRepresentations() - 1);
  return rep;
}

// Builds the weighted picture in a temporary view that is not entered in FRepresentations, so
// neither the grid nor the given view changes. Views with several layers, or whose layer is not a
// rainbow one, return their own picture.
QImage TImageViewer::IntensityWeightedPicture(const TRepresentation& View) {
  if (View.NumDataIndices() == 1) {
    const TDataIndexRecord rec = View.GetDataIndex(0);
    const TImageLayer* layer = View.GetLayer(rec);
    const int32_t intensity = IntensityLayer(rec.Image);
    if (layer && layer->ImageLayerKind() == ilkRainbow && intensity >= 0 && intensity != rec.Layer) {
      // The view's own scale stays; the intensity takes its automatic one.
      TRepresentation weighted(*this, View.Title(), false);
      AddLayer(weighted, rec.Image, intensity);
      // Called directly and not through AddLayer, so an exception from it reaches the caller.
      weighted.AddIndex(rec.Image, rec.Layer, true, rec.GetScaleMin(), rec.GetScaleMax());
      // Must run before the picture is taken from the temporary view.
      weighted.Draw({}, {}, false);
      return weighted.PixelMap();
    }
  }
  return View.PixelMap();
}

}  // namespace vsk
