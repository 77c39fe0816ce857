/*
 * Shows image layers as captioned pictures in a grid, beside a selector with one thumbnail per
 * layer and a list of minimised views. Changes mostly just set FNeedsRescale or FNeedsDraw; the
 * next paint runs Scale, which places the views and redraws their pixel maps, and
 * PaintRepresentation then composes the shown views in an off-screen buffer. The panel passes its
 * mouse events on to the viewer. One shared editor changes legend limits and hands its result back
 * through AcceptValue. Images are borrowed pointers, while views and their buttons are owned here.
 */
#include "ui/image/gui/ImageViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/draw/ControlDrawing.h"
#include "foundation/draw/ImageFile.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ExportDialog.h"
#include "ui/image/gui/ParamSelector.h"

namespace vsk {
namespace {

constexpr TExportItemTemplate kViewerExports[] = {{"Bitmap", "bmp", efBitmap},
                                                  {"Scalable Vector Graphics", "svg", efSVG},
                                                  {"PNG", "png", efPNG},
                                                  {"OME Tiff", "tif", efOMETiff},
                                                  {"Metadata", "dat", efMetaData}};

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN and infinity give 0, and the
// clamp keeps the result inside the range of int32_t, so geometry computed from odd scales cannot
// overflow the cast.
int32_t Rnd(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
}

// Tells every open legend editor of a mouse press anywhere in the program.
class TPressWatcher : public QObject {
 public:
  // The watcher is created with the first editor, so the application object must exist by then. It
  // is not deleted, which lets an editor destroyed late in the shutdown still take itself off the
  // list.
  static TPressWatcher& Instance() {
    static TPressWatcher* watcher = [] {
      auto* w = new TPressWatcher;
      qApp->installEventFilter(w);
      return w;
    }();
    return *watcher;
  }
  void Add(TSimpleValEdit* e) { FEdits.push_back(e); }
  void Remove(TSimpleValEdit* e) { std::erase(FEdits, e); }

 protected:
  bool eventFilter(QObject* o, QEvent* ev) override {
    // Qt also delivers a press to the native window object; the widget test keeps to the
    // deliveries to widgets.
    if (ev->type() == QEvent::MouseButtonPress && o->isWidgetType()) {
      const QPoint pos = static_cast<QMouseEvent*>(ev)->globalPosition().toPoint();
      // Accepting a value runs a handler that may create or destroy editors. The loop therefore
      // walks a copy and looks each editor up in the live list before calling it.
      const std::vector<TSimpleValEdit*> edits = FEdits;
      for (TSimpleValEdit* e : edits)
        if (std::find(FEdits.begin(), FEdits.end(), e) != FEdits.end()) e->PressElsewhere(pos);
    }
    // The press is watched but not consumed, so it still reaches the widget under the mouse.
    return false;
  }

 private:
  std::vector<TSimpleValEdit*> FEdits;
};

const QColor kOrange(255, 86, 22);

}  // namespace

// ---- image data ----

TImageFrame* TImageData::GetIndexedFrame(int32_t Index) const {
  // A negative index selects the integrated frame. An index past the end, or an image without
  // frames, gives null, so callers have to check the result.
  if (!FFrames) return nullptr;
  if (Index < 0) return FFrames->IntegratedFrame();
  if (Index >= FFrames->Count()) return nullptr;
  return FFrames->Items(Index);
}

int32_t TImageData::IsCompatible(const TImageData& Other) const {
  // Zero means the pixel sizes agree. The height is tested first: when both sides differ the
  // answer is -2, not -1. AddImage returns this code to its caller.
  if (FPixY != Other.FPixY) return -2;
  if (FPixX != Other.FPixX) return -1;
  return 0;
}

// Takes a fifth of the visible longer side and rounds it down to one significant digit. With a
// resolution of 0.1, 512 x 256 pixels and zoom 1 that is 10.24, which gives 10; at zoom 2 it is
// 5.12, which gives 5. A result of 0 means that no bar is drawn.
double ScaleBarLength(double pixResol, int32_t pixX, int32_t pixY, double zoom) {
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(pixResol > 0) || !(zoom > 0)) return 0;
  const double n = std::max({pixX, pixY, 1});
  const double L = pixResol * n / zoom / 5;
  if (!std::isfinite(L) || L <= 0) return 0;
  const double p = std::pow(10.0, std::floor(std::log10(L)));
  // A small allowance so that 0.5 / 0.1 counts as 5.
  return p * std::trunc(L / p * (1 + 1e-9));
}

// ---- caption buttons ----

QColor TRepButton::FillColor() const {
  const QPalette pal = QApplication::palette();
  if (!FEnabled) return pal.color(QPalette::Disabled, QPalette::Button);
  // While the mouse button is held over it, a button shows the opposite of its stored state: a
  // raised one looks pressed and a latched one looks released. Moving off clears the hot flag, and
  // the stored state shows again.
  if ((FInvert && FHot) != FIsDown) return pal.color(QPalette::Dark);
  if (FHot) return pal.color(QPalette::Light);
  return pal.color(QPalette::Button);
}

void TRepButton::Draw(QPainter& p) {
  const QPalette pal = QApplication::palette();
  p.setBrush(FillColor());
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(ToQRect(FButtonRect));
  const QColor text = pal.color(QPalette::WindowText), normal = pal.color(QPalette::Button);
  // Chosen here for the glyphs of the derived buttons, which therefore call this method before
  // they draw. A disabled glyph is three parts button colour to one part text colour: 240 and 0
  // give 180.
  FGlyphColor = FEnabled
                    ? text
                    : QColor((3 * normal.red() + text.red()) / 4, (3 * normal.green() + text.green()) / 4,
                             (3 * normal.blue() + text.blue()) / 4);
}

// A press only arms the button. FIsDown stays as it is until ProcessMouseUp, so the user can still
// back out by moving off before releasing.
bool TRepButton::ProcessMouseDown(int32_t X, int32_t Y, Qt::MouseButtons buttons) {
  if (!FEnabled || !FButtonRect.Contains(X, Y) || !(buttons & Qt::LeftButton)) return false;
  FInvert = true;
  return true;
}

// Returns whether the hot state changed, not whether the mouse is over the button. A disabled
// button is not hot.
bool TRepButton::ProcessMouseMove(int32_t X, int32_t Y) {
  const bool hot = FEnabled && FButtonRect.Contains(X, Y);
  const bool changed = hot != FHot;
  FHot = hot;
  return changed;
}

// The state flips only if the press began on this button, the release is on it too, and it is a
// status button. The result is true even for a miss, so it cannot serve as a hit test.
bool TRepButton::ProcessMouseUp(int32_t X, int32_t Y) {
  if (FEnabled && FButtonRect.Contains(X, Y) && FInvert && FIsStatus) FIsDown = !FIsDown;
  FInvert = false;
  return true;
}

void TRepMin::Draw(QPainter& p) {
  TRepButton::Draw(p);
  const TRepRect& r = FButtonRect;
  const int32_t y = r.Top + Rnd(0.6 * r.Height());
  p.setPen(QPen(FGlyphColor, 1));
  p.drawLine(r.Left + 3, y, r.Right - 3, y);
  p.drawLine(r.Left + 3, y - 1, r.Right - 3, y - 1);
}

void TRepClose::Draw(QPainter& p) {
  TRepButton::Draw(p);
  const int32_t L = FButtonRect.Left, T = FButtonRect.Top, R = FButtonRect.Right, B = FButtonRect.Bottom;
  p.setPen(QPen(FGlyphColor, 1));
  // The end point of every line is left out.
  const int32_t lines[6][4] = {{L + 3, T + 3, R - 3, B - 3}, {L + 4, T + 3, R - 3, B - 4},
                               {L + 3, T + 4, R - 4, B - 3}, {L + 3, B - 4, R - 3, T + 2},
                               {L + 4, B - 4, R - 3, T + 3}, {L + 3, B - 5, R - 4, T + 2}};
  for (const auto& l : lines) {
    // QPainter draws the last point of a line, so each end is moved back by one pixel along its
    // direction. A line to R - 3 thus stops at R - 4. dx has no zero case because the table holds
    // no vertical line.
    const int32_t dx = l[2] > l[0] ? 1 : -1, dy = l[3] > l[1] ? 1 : (l[3] < l[1] ? -1 : 0);
    p.drawLine(l[0], l[1], l[2] - dx, l[3] - dy);
  }
}

void TRepMenu::Draw(QPainter& p) {
  TRepButton::Draw(p);
  const TRepRect& r = FButtonRect;
  // The three bars lie a quarter of the height apart and are centred: a height of 20 gives a = 5
  // and b = 5, with bars at 5, 10 and 15. The flat caps keep the thick lines from running past
  // their ends.
  const int32_t h = r.Height(), a = h / 4, b = (h - 2 * a) / 2;
  p.setPen(QPen(FGlyphColor, 3, Qt::SolidLine, Qt::FlatCap));
  for (int32_t i = 0; i < 3; ++i)
    p.drawLine(r.Left + a, r.Top + b + a * i, r.Left + r.Width() - a, r.Top + b + a * i);
  p.setPen(QPen(FGlyphColor, 1));
}

// A button without a parameter counts as locked. LayOutButtons sets the parameter again on each
// layout.
bool TRepLock::IsLocked() const {
  return !FOutputParam || FOutputParam->IsLocked();
}

void TRepLock::Draw(QPainter& p) {
  TRepButton::Draw(p);
  DrawLockRect(p, ToQRect(FButtonRect), IsLocked(), lsLock);
}

// ---- legend editor ----

TSimpleValEdit::TSimpleValEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  hide();
  // textEdited reports typing only, so the setText in SetFloatValue does not count as a change.
  // The number is read with a decimal point whatever the system's language, and text that is no
  // finite number falls back to the value the editor was opened with.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    FTextChanged = true;
    bool ok = false;
    const double v = QLocale::c().toDouble(t.trimmed(), &ok);
    FFloatValue = ok && std::isfinite(v) ? v : FOrgVal;
  });
  TPressWatcher::Instance().Add(this);
}

TSimpleValEdit::~TSimpleValEdit() {
  TPressWatcher::Instance().Remove(this);
}

// Starts an edit. The full value is kept although the text shows three decimals, and FEditing
// allows one Finish to go through for this call.
void TSimpleValEdit::SetFloatValue(double x) {
  FFloatValue = FOrgVal = x;
  setText(QString::number(x, 'f', 3));
  FTextChanged = false;
  FEditing = true;
}

// Ends the edit once, for acceptance and refusal alike. The handler runs in both cases; after a
// refusal it finds TextChanged false and the original value.
void TSimpleValEdit::Finish(bool accept) {
  if (!FEditing) return;
  // Must be cleared before hide: hiding the focused field makes it lose the focus, and
  // focusOutEvent calls Accept again. That second call then returns at the test above instead of
  // running the handler twice.
  FEditing = false;
  if (!accept) {
    FFloatValue = FOrgVal;
    FTextChanged = false;
  }
  hide();
  if (FOnAcceptValue) FOnAcceptValue(*this);
}

void TSimpleValEdit::Accept() {
  Finish(true);
}
void TSimpleValEdit::Decline() {
  Finish(false);
}

// Needed because a press on something that takes no focus would not make the editor lose its own.
// Global coordinates are used since the press may be in another window.
void TSimpleValEdit::PressElsewhere(const QPoint& pos) {
  if (!isVisible()) return;
  if (!QRect(mapToGlobal(QPoint(0, 0)), size()).contains(pos)) Accept();
}

void TSimpleValEdit::keyPressEvent(QKeyEvent* e) {
  // The two keys end here and are not passed to the base class, so they do not travel on to a
  // surrounding dialog.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    Accept();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    Decline();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void TSimpleValEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  Accept();
}

// ---- view panel ----

TViewPanel::TViewPanel(TImageViewer& viewer, QWidget* parent) : TDropTargetPanel(parent), FViewer(viewer) {
  // Tracking makes moves arrive without a held button, which the hot states need. The paint covers
  // the whole panel from its buffer, so Qt need not erase the background first.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TViewPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Nothing a paint meets may leave the event handler: a view whose layer went with a new frame is
  // drawn again once the views follow it.
  try {
    FViewer.ViewPaint(p);
  } catch (const std::exception& e) {
    FViewer.LogError(std::string("TImageViewer: ") + e.what());
  }
}
void TViewPanel::mousePressEvent(QMouseEvent* e) {
  // A click counts only if the last press was with the left button; a press with another button in
  // between disarms it.
  FClickArmed = e->button() == Qt::LeftButton;
  const QPoint pos = e->position().toPoint();
  FViewer.ImgMouseDown(e->button(), e->buttons(), e->modifiers(), pos.x(), pos.y());
}
void TViewPanel::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  FViewer.ImgMouseMove(e->buttons(), e->modifiers(), pos.x(), pos.y());
}
void TViewPanel::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // A click comes before the release, as the platform's controls order them (the panel may hold
  // views beyond its visible part).
  if (e->button() == Qt::LeftButton && FClickArmed) FViewer.ImgClick();
  FClickArmed = false;
  FViewer.ImgMouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
}
void TViewPanel::mouseDoubleClickEvent(QMouseEvent* e) {
  // The release that follows a double click must not count as a further click.
  FClickArmed = false;
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    // On a caption the view is shown alone, and again with the others; on a picture the
    // read-out is held.
    if (const int32_t view = FViewer.CaptionAt(pos.x(), pos.y()); view >= 0) {
      FViewer.ShowAlone(view);
      return;
    }
    FViewer.ImgDblClick();
  }
  // Qt reports the second press of a quick pair as a double click and not as a press. Passing it
  // on as a press keeps rapid clicks on a button from losing every second one.
  FViewer.ImgMouseDown(e->button(), e->buttons(), e->modifiers(), pos.x(), pos.y());
}
void TViewPanel::leaveEvent(QEvent*) {
  FViewer.ImgMouseLeave();
}
void TViewPanel::wheelEvent(QWheelEvent* e) {
  const QPoint pos = e->position().toPoint();
  // An event the viewer does not use is ignored, which lets Qt offer it to the parent widget.
  if (FViewer.ImgMouseWheel(e->modifiers(), e->angleDelta().y(), pos.x(), pos.y()))
    e->accept();
  else
    e->ignore();
}

// ---- viewer ----

TImageViewer::TImageViewer(QWidget* parent) : QWidget(parent) {
  // The selector at the left, the tool bar, the view panel and the minimise list at the right.
  BuildFrame();
  // The editor is a child of the view panel, so BuildFrame has to come first. One editor serves
  // the legends of all views and is moved to the limit being edited.
  FEdit = new TSimpleValEdit(FView);
  FEdit->setObjectName("LegendEdit");
  FEdit->SetOnAcceptValue([this](TSimpleValEdit& e) { AcceptValue(e); });
  BuildMouseTools();
}

TImageViewer::~TImageViewer() {
  // The editor is a child widget and is destroyed after the viewer's own members are gone. Without
  // its handler, a loss of focus on the way cannot call AcceptValue on a half-destroyed viewer.
  FEdit->SetOnAcceptValue({});
  FreeFrame();
}

// The order is fixed: minimise at 0, close at 1 and menu at 2. LayOutButtons and
// PaintRepresentation address the buttons by these positions, and the lock buttons follow from 3
// on.
TImageViewer::TRepEntry TImageViewer::MakeEntry(std::unique_ptr<TRepresentation> rep) {
  TRepEntry e;
  e.Rep = std::move(rep);
  e.Buttons.push_back(std::make_unique<TRepMin>());
  e.Buttons.push_back(std::make_unique<TRepClose>());
  e.Buttons.push_back(std::make_unique<TRepMenu>());
  return e;
}

// Throws for a bad index or an image without frames, whereas GetImage answers a bad index with
// null.
TImageFrames& TImageViewer::Image(int32_t index) const {
  if (index < 0 || index >= ImageCount() || !FImages[static_cast<size_t>(index)]->Frames())
    throw std::out_of_range("TImageViewer: no image " + std::to_string(index));
  return *FImages[static_cast<size_t>(index)]->Frames();
}

TImageData* TImageViewer::GetImage(int32_t Idx) const {
  return Idx >= 0 && Idx < ImageCount() ? FImages[static_cast<size_t>(Idx)] : nullptr;
}

int32_t TImageViewer::GetPixX() const {
  return FImages.empty() ? 0 : FImages[0]->PixX();
}
int32_t TImageViewer::GetPixY() const {
  return FImages.empty() ? 0 : FImages[0]->PixY();
}
// Without an image the result is -1, from which ScaleBarLength makes no bar. A resolution of 0
// counts as 1, so lengths then come out in pixels.
double TImageViewer::GetPixResol() const {
  if (FImages.empty()) return -1;
  return FImages[0]->PixResol() == 0 ? 1 : FImages[0]->PixResol();
}

// Returns 0 on success, -2 for null, or the code of IsCompatible, in which case nothing is added.
// The first image sets the pixel size the others must match and resets the zoom. The pointer is
// kept without ownership, so the image must outlive its stay in the viewer.
int32_t TImageViewer::AddImage(TImageData* ImageData) {
  if (!ImageData) return -2;
  if (!FImages.empty()) {
    const int32_t c = FImages[0]->IsCompatible(*ImageData);
    if (c != 0) {
      FParameterSelector->UpdateDisplay();
      return c;
    }
  } else {
    FZoomFactor = 1;
    FZoomCenterX = FZoomCenterY = 0;
  }
  FImages.push_back(ImageData);
  if (TImageFrame* frame = ImageData->GetIndexedFrame(ImageData->ActiveFrame())) {
    for (int32_t i = 0; i < frame->Count(); ++i) {
      TImageLayer* layer = frame->Items(i);
      if (!layer || !layer->DoDraw()) continue;
      TRepresentation* rep = NewSingleParRepresentation(layer);
      // The new view refers to its layer by the layer's index in the frame, and AddIndexLastAdded
      // ties it to the image just appended. The image therefore has to be in the list before this
      // loop.
      rep->AddIndexLastAdded(i);
      AddSelectorEntry(*layer, *rep);
    }
  }
  FParameterSelector->UpdateDisplay();
  UpdateScaleBar();
  return 0;
}

void TImageViewer::RemoveImage(TImageData* ImageData) {
  // The thumbnails hold pointers to the single-layer views, some of which are erased below, so
  // they have to go first.
  FParameterSelector->ClearParameters();
  for (int32_t idx = ImageCount() - 1; idx >= 0; --idx) {
    if (FImages[static_cast<size_t>(idx)] != ImageData) continue;
    // A view that uses the image goes as a whole, even if it also shows layers of others. Running
    // backwards keeps the indices still to be visited valid after an erase.
    for (int32_t r = NumRepresentations() - 1; r >= 0; --r)
      if (FRepresentations[static_cast<size_t>(r)].Rep->ReferencesImage(idx)) RemoveRep(r);
    for (int32_t r = NumSingleParRepresentations() - 1; r >= 0; --r)
      if (FSingleParRepresentations[static_cast<size_t>(r)]->ReferencesImage(idx))
        FSingleParRepresentations.erase(FSingleParRepresentations.begin() + r);
    // The remaining views are told the index because later images move down by one: of the images
    // 0, 1 and 2, removing 1 turns 2 into 1.
    for (auto& e : FRepresentations) e.Rep->ImageRemoved(idx);
    for (auto& rep : FSingleParRepresentations) rep->ImageRemoved(idx);
    FImages.erase(FImages.begin() + idx);
    break;
  }
  FNeedsRescale = FNeedsDraw = true;
  FView->update();
}

// The index is not checked here. A legend editor open on the view is left alone, since AcceptValue
// asks KnowsRep before it follows its pointer.
void TImageViewer::RemoveRep(int32_t index) {
  if (FRepresentations[static_cast<size_t>(index)].Rep.get() == FOnSectionRep) FOnSectionRep = nullptr;
  FRepresentations.erase(FRepresentations.begin() + index);
  // The remembered views no longer name the same one.
  FLastActiveRep = -1;
  FActiveRep = -1;
  FROIActiveRep = -1;
  FOverLegendEditInfo = {};
  FOverLegendInfo = {};
  FOverSectionInfo = {};
}

void TImageViewer::Clear() {
  // The thumbnails refer to the single-layer views.
  FParameterSelector->ClearParameters();
  FOnSectionRep = nullptr;
  FOverLegendInfo = {};
  FOverSectionInfo = {};
  FROIActiveRep = -1;
  FImages.clear();
  FRepresentations.clear();
  FSingleParRepresentations.clear();
  FLastActiveRep = FActiveRep = -1;
  FOverLegendEditInfo = {};
  FView->update();
}

// A fixed view of the same title is emptied and moved to the end instead of being created again.
// The object itself survives, so pointers to it stay valid. Views that are not fixed are not
// reused, so several may share a title.
TRepresentation* TImageViewer::NewRepresentation(const std::string& Title, bool IsFixed) {
  TRepresentation* result = nullptr;
  for (size_t i = 0; i < FRepresentations.size(); ++i) {
    if (!FRepresentations[i].Rep->IsFixed() || FRepresentations[i].Rep->Title() != Title) continue;
    TRepEntry e = std::move(FRepresentations[i]);
    FRepresentations.erase(FRepresentations.begin() + static_cast<std::ptrdiff_t>(i));
    e.Rep->Clear();
    result = e.Rep.get();
    FRepresentations.push_back(std::move(e));
    // The move to the end shifts the positions of the views behind the old place, so remembered
    // indices would name the wrong ones.
    FLastActiveRep = FActiveRep = -1;
    break;
  }
  if (!result) {
    FRepresentations.push_back(MakeEntry(std::make_unique<TRepresentation>(*this, Title, IsFixed)));
    result = FRepresentations.back().Rep.get();
    IsChanged();
  }
  FNeedsRescale = FNeedsDraw = true;
  return result;
}

// Looks for the layer itself, not its name, among the views' first entries; a view without entries
// cannot match. A reused view comes back empty, so the caller has to add its data index again, as
// AddImage does.
TRepresentation* TImageViewer::NewSingleParRepresentation(TImageLayer* ALayer) {
  for (size_t i = 0; i < FSingleParRepresentations.size(); ++i) {
    TRepresentation& rep = *FSingleParRepresentations[i];
    if (rep.NumDataIndices() == 0 || rep.GetLayer(rep.GetDataIndex(0)) != ALayer) continue;
    auto keep = std::move(FSingleParRepresentations[i]);
    FSingleParRepresentations.erase(FSingleParRepresentations.begin() + static_cast<std::ptrdiff_t>(i));
    keep->Clear();
    FSingleParRepresentations.push_back(std::move(keep));
    return FSingleParRepresentations.back().get();
  }
  FSingleParRepresentations.push_back(std::make_unique<TRepresentation>(*this, ALayer->Name(), true));
  return FSingleParRepresentations.back().get();
}

TRepresentation* TImageViewer::GetRespresentation(int32_t Idx) const {
  return Idx >= 0 && Idx < NumRepresentations() ? FRepresentations[static_cast<size_t>(Idx)].Rep.get()
                                                : nullptr;
}

void TImageViewer::UpdateRepresentations(const TOutputParam* OutputParam) {
  for (auto& e : FRepresentations) {
    TRepresentation& rep = *e.Rep;
    for (int32_t i = 0; i < rep.NumDataIndices(); ++i) {
      const TDataIndexRecord rec = rep.GetDataIndex(i);
      const TImageLayer* layer = rep.GetLayer(rec);
      if (rec.OutputParam() == OutputParam || (layer && layer->AnalysisParam() == OutputParam)) {
        rep.Draw(rep.Pat(), rep.ActiveFlags(), false);
        // One match is enough, because Draw renders the whole view; going on would draw a view
        // again for each further layer with the same parameter.
        break;
      }
    }
  }
  FView->update();
}

// Draws nothing itself: the flags make the next paint lay out the views and redraw their pixel
// maps.
void TImageViewer::DoPaint() {
  FNeedsRescale = FNeedsDraw = true;
  FParameterSelector->UpdateDisplay();
  FView->update();
}

void TImageViewer::Minimize(int32_t Index, bool Minimized) {
  if (TRepresentation* rep = GetRespresentation(Index)) rep->SetMinimized(Minimized);
  DoPaint();
}

// With A and B shown and C minimised, the first call for A takes B down and remembers C. The
// second call finds A alone, brings B back and keeps C down. The remembered pointers are compared
// but not followed, so a view may have been removed in between.
void TImageViewer::ShowAlone(int32_t Index) {
  if (!GetRespresentation(Index)) return;
  bool alone = !GetRespresentation(Index)->Minimized();
  for (int32_t i = 0; i < NumRepresentations(); ++i)
    if (i != Index) alone = alone && GetRespresentation(i)->Minimized();
  // A view already shown alone brings back the others that were shown before.
  std::vector<const TRepresentation*> minimized;
  for (int32_t i = NumRepresentations() - 1; i >= 0; --i) {
    const TRepresentation* rep = GetRespresentation(i);
    // The state has to be read before Minimize below changes it.
    if (!alone && rep->Minimized() && i != Index) minimized.push_back(rep);
    const bool keptDown = std::find(FMinimizedBeforeAlone.begin(), FMinimizedBeforeAlone.end(), rep) !=
                          FMinimizedBeforeAlone.end();
    Minimize(i, alone ? keptDown : i != Index);
  }
  FMinimizedBeforeAlone = std::move(minimized);
  update();
}

// Gives the view whose caption is under the point, or -1. A legend or limit under the mouse, or a
// hot button, takes precedence. These states come from the last mouse move, not from X and Y.
int32_t TImageViewer::CaptionAt(int32_t X, int32_t Y) const {
  if (FOverLegendEditInfo.Representation || FOverLegendInfo.Index >= 0) return -1;
  for (int32_t i = 0; i < NumRepresentations(); ++i) {
    const TRepEntry& e = FRepresentations[static_cast<size_t>(i)];
    if (e.Rep->Minimized() || !e.Rep->IsInCaption(X, Y)) continue;
    const bool onButton = std::any_of(e.Buttons.begin(), e.Buttons.end(), [](const auto& b) { return b->Hot(); });
    return onButton ? -1 : i;
  }
  return -1;
}

void TImageViewer::SetAllMinimized(bool v) {
  for (int32_t i = NumRepresentations() - 1; i >= 0; --i) Minimize(i, v);
  update();
}

void TImageViewer::SetColumns(int32_t Value) {
  // FOrgColumns keeps the wish while Scale may lower FColumns to 1 when fewer than two views are
  // shown; the wish comes back with the second view.
  FColumns = FOrgColumns = std::max(1, Value);
  FNeedsRescale = true;
  FView->update();
}

void TImageViewer::resizeEvent(QResizeEvent*) {
  FNeedsRescale = true;
}

// ---- zoom and scale bar ----

void TImageViewer::GetZoom(int32_t& cx, int32_t& cy, int32_t& vpx, int32_t& vpy, double& factor) const {
  cx = FZoomCenterX;
  cy = FZoomCenterY;
  vpx = FZoomCenterVPX;
  vpy = FZoomCenterVPY;
  factor = FZoomFactor;
}

// Places the image point (cx, cy) at the viewport point (vpx, vpy), as far as GetZoomedRect
// allows. The factor is held between 1 and 10, and one that is not finite counts as 1.
void TImageViewer::SetZoom(int32_t cx, int32_t cy, int32_t vpx, int32_t vpy, double factor) {
  FZoomCenterX = cx;
  FZoomCenterY = cy;
  FZoomCenterVPX = vpx;
  FZoomCenterVPY = vpy;
  FZoomFactor = std::isfinite(factor) ? std::clamp(factor, 1.0, 10.0) : 1.0;
  UpdateScaleBar();
  FView->update();
}

// The place of the whole zoomed image relative to the viewport. With a viewport 400 wide, FScl 2
// and zoom 2, the image is 800 wide; centre 50 at viewport point 100 gives left = 100 - 200 =
// -100.
TRepRect TImageViewer::GetZoomedRect() const {
  const int32_t w = std::max(1, Rnd(FWidthViewport * FZoomFactor));
  const int32_t h = std::max(1, Rnd(FHeightViewport * FZoomFactor));
  int32_t left = Rnd(FZoomCenterVPX - FZoomCenterX * FZoomFactor * FScl);
  int32_t top = Rnd(FZoomCenterVPY - FZoomCenterY * FZoomFactor * FScl);
  // The corrections keep the viewport filled. In the same example, centre 0 would give left 100
  // and is moved to 0, while centre 200 would give -700, leaving the right part empty, and is
  // moved to -400.
  left = std::min(left, 0);
  top = std::min(top, 0);
  if (left + w < FWidthViewport) left += FWidthViewport - (left + w);
  if (top + h < FHeightViewport) top += FHeightViewport - (top + h);
  return {left, top, left + w, top + h};
}

void TImageViewer::UpdateScaleBar() {
  FScaleBar_um = FImages.empty() ? 0 : ScaleBarLength(GetPixResol(), GetPixX(), GetPixY(), FZoomFactor);
}

int32_t TImageViewer::TextHeight() const {
  return QFontMetrics(FView->font()).height();
}

void TImageViewer::LogError(const std::string& text) {
  if (FOnLogOutput) FOnLogOutput(0, text);
}

// ---- exports ----

const QImage* TImageViewer::ExportPixelMap() const {
  if (FRepresentations.empty()) return nullptr;
  int32_t idx = FLastActiveRep;
  if (idx < 0 || idx >= NumRepresentations()) {
    idx = 0;
    for (int32_t i = 0; i < NumRepresentations(); ++i)
      if (!FRepresentations[static_cast<size_t>(i)].Rep->Minimized()) {
        idx = i;
        break;
      }
  }
  return &FRepresentations[static_cast<size_t>(idx)].Rep->PixelMap();
}

bool TImageViewer::ExportBmp(const QString& fileName, QString* error) {
  const QImage* map = ExportPixelMap();
  // An empty message stands for success; otherwise the text goes to the log and, if asked for, to
  // the caller.
  QString msg;
  if (!map)
    msg = "There is no view to export.";
  else if (std::string why; !SaveImageFile(*map, fileName.toStdString(), "BMP", &why))
    msg = "The bitmap could not be written to \"" + fileName + "\": " + QString::fromStdString(why);
  if (msg.isEmpty()) return true;
  LogError(msg.toStdString());
  if (error) *error = msg;
  return false;
}

bool TImageViewer::ExportBmpToClip(QString* error) {
  const QImage* map = ExportPixelMap();
  if (!map) {
    const QString msg = "There is no view to copy.";
    LogError(msg.toStdString());
    if (error) *error = msg;
    return false;
  }
  QApplication::clipboard()->setImage(*map);
  return true;
}

// ---- layout and painting ----

void TImageViewer::Scale() {
  const int32_t pixX = GetPixX(), pixY = GetPixY();
  if (pixX <= 0 || pixY <= 0) return;
  int32_t shown = 0;
  for (const auto& e : FRepresentations) shown += e.Rep->Minimized() ? 0 : 1;
  FColumns = shown >= 2 ? FOrgColumns : 1;
  FNeedsRescale = false;
  const int32_t TH = TextHeight();
  FTH = Rnd(1.2 * TH);
  FBW = Rnd(1.1 * TH);
  // The scale is the smaller of what the width and the height allow. A panel 1000 wide with two
  // columns and 256 pixels gives (1000 - 20 - 30) / 2 / 256, about 1.86, so each picture is at
  // most 475 wide. The height always reserves the full caption, because icon mode is known only
  // after the scale.
  const double a = double(ClientPanel()->width() - 10 * FColumns - 30) / FColumns / pixX;
  const double c = double(ClientPanel()->height() - 30 - Rnd(3.5 * FTH) - 2) / pixY;
  FScl = std::max(1e-6, std::min(a, c));
  FWidthViewport = std::max(1, Rnd(pixX * FScl));
  Fdx = FWidthViewport + 10;
  // Pictures narrower than 250 get a caption of a single line, without legends.
  FIsIconMode = FWidthViewport < 250;
  Fhy = FIsIconMode ? FTH + 2 : Rnd(3.5 * FTH) + 2;
  FHeightViewport = std::max(1, Rnd(pixY * FScl));
  Fdy = FHeightViewport + Fhy + 10;
  {
    const QSignalBlocker quiet(ScrollVert());  // this layout takes a clamped position already
    // The scroll bar counts half rows. Four views in two columns give (1 + 4) / 2 = 2 rows and a
    // maximum of 3.
    ScrollVert()->setMaximum(std::max(0, ((1 + shown) / FColumns) * 2 - 1));
  }
  const int32_t scrolled = ((FHeightViewport + Fhy) / 2) * ScrollVert()->value();
  // One image serves all views in turn: PaintRepresentation fills it and copies it out before the
  // next view needs it.
  FViewPortBmp = QImage(FWidthViewport, FHeightViewport, QImage::Format_RGB32);
  int32_t k = 0;
  for (auto& e : FRepresentations) {
    TRepresentation& rep = *e.Rep;
    if (rep.Minimized()) continue;
    const int32_t left = Fdx * (k % FColumns) + 5;
    const int32_t top = Fhy + (k / FColumns) * Fdy - scrolled + 5;
    ++k;
    rep.SetPictureRect({left, top, left + FWidthViewport, top + FHeightViewport});
    const TRepRect cap{left, top - Fhy, left + FWidthViewport, top};
    rep.SetCaptionRect(cap);
    const int32_t n = rep.NumDataIndices();
    if (n > 0) {
      // The first 100 pixels of the caption stay free and the rest is shared out. At width 475,
      // three legends and text height 15 each share is 125; legend 1 starts at 125 + 15 + 100 =
      // 240 and is 105 wide. The 15 pixels before it hold the lock button. PaintRepresentation and
      // LayOutButtons repeat this arithmetic and must change with it.
      const int32_t ew = (FWidthViewport - 100) / n;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t l = left + ew * i + TH + 100;
        rep.SetLegendRect(i, {l, cap.Top + 3 * TH + 2, l + ew - TH - 5, cap.Top + 4 * TH + 2});
      }
    }
    LayOutButtons(e, cap, TH);
    // Scrolling and resizing ask only for a new layout, so pixel maps are not rendered again for
    // them.
    if (FNeedsDraw || rep.NeedsRedraw()) {
      rep.Draw(rep.Pat(), rep.ActiveFlags(), false);
      rep.SetNeedsRedraw(false);
    }
  }
  UpdateMinimizeList();
  FNeedsDraw = false;
}

void TImageViewer::ViewPaint(QPainter& canvas) {
  if (FNeedsRescale) Scale();
  if (FDbbmp.size() != FView->size())
    FDbbmp = QImage(FView->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  FDbbmp.fill(QApplication::palette().color(QPalette::Mid));
  if (GetPixX() > 0) {
    QPainter p(&FDbbmp);
    p.setFont(FView->font());
    for (auto& e : FRepresentations)
      if (!e.Rep->Minimized()) PaintRepresentation(p, e);
  }
  canvas.drawImage(0, 0, FDbbmp);
}

// Adds decimals until the two limits read differently, up to six: 1.001 and 1.004 with two
// decimals are both "1.00" and become "1.001" and "1.004". Limits that are equal keep the decimals
// asked for.
std::pair<QString, QString> LegendLimitTexts(double lower, double upper, int32_t decimals) {
  QString lo = QString::number(lower, 'f', decimals), hi = QString::number(upper, 'f', decimals);
  while (lo == hi && lower != upper && decimals < 6) {
    ++decimals;
    lo = QString::number(lower, 'f', decimals);
    hi = QString::number(upper, 'f', decimals);
  }
  return {lo, hi};
}

void TImageViewer::PaintRepresentation(QPainter& p, TRepEntry& e) {
  TRepresentation& rep = *e.Rep;
  const TRepRect pic = rep.PictureRect();
  {
    QPainter vp(&FViewPortBmp);
    const TRepRect r = GetZoomedRect();
    // Smoothing is for shrinking: 1024 pixels on a width of 400 are smoothed at zoom 1, while 256
    // pixels are enlarged with hard edges.
    vp.setRenderHint(QPainter::SmoothPixmapTransform, GetPixX() / FZoomFactor > r.Width());
    vp.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), rep.PixelMap());
    // The view's index comes from its address, so e must be an element of FRepresentations and not
    // a copy.
    if (FHasSection) PaintSection(vp, rep, static_cast<int32_t>(&e - FRepresentations.data()));
  }
  p.drawImage(pic.Left, pic.Top, FViewPortBmp);
  if (GetROISelectionMode() != rsmNone) {
    p.drawImage(pic.Left, pic.Top, FROIsMap);
    if (&e - FRepresentations.data() == FROIActiveRep) OutlineNewROI(p);
  }
  if ((FActiveRep >= 0 || FNailed) && !FIsDataSource) PaintCrossHair(p, rep);
  // caption
  const TRepRect cap{pic.Left, pic.Top - Fhy, pic.Right, pic.Top};
  p.setBrush(QColor(48, 64, 48));
  p.setPen(QColor(48, 106, 5));
  p.drawRect(ToQRect(cap));
  QFont bold = p.font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(rep.IsFixed() && !FIsDataSource ? kOrange : QColor(160, 160, 160));
  const QFontMetrics fm(p.font());
  p.drawText(cap.Left + FBW + 9, cap.Top + 1 + fm.ascent(), QString::fromStdString(rep.TitleDisplay()));
  bold.setBold(false);
  p.setFont(bold);
  p.setPen(QColor(160, 160, 160));
  // In icon mode the caption ends with the title: neither legends and buttons nor the scale bar
  // are drawn.
  if (FIsIconMode) return;
  // legends
  const int32_t th = QFontMetrics(p.font()).height(), asc = QFontMetrics(p.font()).ascent();
  const int32_t TH = TextHeight();
  const int32_t n = rep.NumDataIndices();
  for (int32_t j = 0; j < n; ++j) {
    const TDataIndexRecord rec = rep.GetDataIndex(j);
    const TImageLayer* layer = rep.GetLayer(rec);
    if (!layer) continue;
    const int32_t ew = (FWidthViewport - 100) / n;
    const int32_t l = pic.Left + ew * j + TH + 100, rgt = l + ew - TH - 5;
    // Values are shown divided by the layer's order of magnitude; zero or a value that is not
    // finite counts as 1.
    double oom = layer->GetOoM();
    if (!(oom != 0) || !std::isfinite(oom)) oom = 1;
    int32_t dec = 0;
    if (layer->IsInteger())
      dec = std::clamp(static_cast<int32_t>(std::ceil(std::log10(std::abs(oom)))), 0, 9);
    else
      dec = rgt - l > 200 ? 2 : (rgt - l > 100 ? 1 : 0);
    QString name = QString::fromStdString(layer->Name());
    if (!layer->DataUnit().empty())
      name += " [" + QString::fromStdString(layer->DataPrefix() + layer->DataUnit()) + "]";
    // A name wider than its legend would run into the next one: it ends in an ellipsis instead.
    const QFontMetrics fm(p.font());
    p.drawText(l, cap.Top + 1 + th + asc, fm.elidedText(name, Qt::ElideRight, std::max(0, rgt - l)));
    const auto [lo, hi] = LegendLimitTexts(rec.GetScaleMin() / oom, rec.GetScaleMax() / oom, dec);
    const int32_t y2 = cap.Top + 1 + 2 * th;
    p.drawText(l, y2 + asc, lo);
    p.drawText(rgt - fm.horizontalAdvance(hi), y2 + asc, hi);
    if (const QImage* legend = rep.GetLegendmap(j))
      p.drawImage(QRect(l, cap.Top + 3 * TH + 2, rgt - l, TH), *legend);
  }
  for (size_t i = 0; i < e.Buttons.size(); ++i) {
    TRepButton& b = *e.Buttons[i];
    // A disabled menu is not drawn, nor a lock button without a place.
    if ((i == 2 && !b.Enabled()) || b.ButtonRect().Left < 0) continue;
    b.Draw(p);
  }
  // scale bar
  if (FScaleBar_um <= 0) return;
  // Measured as the distance between two converted positions, so the bar follows the zoom and any
  // offset cancels out.
  const int32_t w = std::abs(rep.uXToScreen(FScaleBar_um) - rep.uXToScreen(0));
  FScalebarWidth = w;
  const int32_t x0 = Rnd(0.9 * pic.Left + 0.1 * pic.Right);
  QFont f = p.font();
  f.setPointSize(std::max(4, pic.Height() / 40));
  p.save();
  p.setFont(f);
  const QString label = QString::number(FScaleBar_um, 'f', 2) + " µm";
  const QFontMetrics lfm(f);
  p.setPen(Qt::white);
  p.drawText(x0 + (w - lfm.horizontalAdvance(label)) / 2,
             Rnd(0.92 * pic.Bottom + 0.08 * pic.Top) + lfm.ascent(), label);
  p.restore();
  // The bar spans 90 to 91 percent of the picture's height and the label starts at 92, just below
  // it. In a picture 400 high that is 360 to 364 and 368. A low picture still gets a bar one pixel
  // thick.
  const int32_t y0 = Rnd(0.9 * pic.Bottom + 0.1 * pic.Top), y1 = Rnd(0.91 * pic.Bottom + 0.09 * pic.Top);
  p.fillRect(QRect(x0, y0, w, std::max(1, y1 - y0)), Qt::white);
}

// ---- legend editing ----

void TImageViewer::OpenLegendEditor(const TOverLegendEditInfo& info) {
  // Remembered until the editor closes, because AcceptValue learns from it which view, legend and
  // limit are meant.
  FLegendEditInfo = info;
  const TImageLayer* layer = info.Representation->GetLayer(info.Representation->GetDataIndex(info.Index));
  double m = layer ? layer->GetOoM() : 1;
  if (!(m != 0) || !std::isfinite(m)) m = 1;
  FEdit->setGeometry(ToQRect(info.EditPos));
  FEdit->setAlignment(info.IsUpper ? Qt::AlignRight : Qt::AlignLeft);
  FEdit->setFont(FView->font());
  // The editor shows the value in the legend's own scaling; AcceptValue multiplies by the same
  // factor. With 1000, a limit of 2500 opens as 2.500, and typing 3 stores 3000.
  FEdit->SetFloatValue(info.CurrentValue / m);
  FEdit->show();
  FEdit->setFocus();
}

void TImageViewer::AcceptValue(TSimpleValEdit& edit) {
  // Also runs after a refused edit, when TextChanged is false and nothing is written. The target
  // is forgotten at once, so it serves a single edit. KnowsRep is asked before the pointer is
  // followed, as the view may have gone while the editor was open.
  TRepresentation* rep = FLegendEditInfo.Representation;
  FLegendEditInfo.Representation = nullptr;
  // Opening and leaving the editor must not round the limit to the three decimals shown.
  if (!rep || !edit.TextChanged() || !KnowsRep(rep)) return;
  const TDataIndexRecord rec = rep->GetDataIndex(FLegendEditInfo.Index);
  const TImageLayer* layer = rep->GetLayer(rec);
  double m = layer ? layer->GetOoM() : 1;
  if (!(m != 0) || !std::isfinite(m)) m = 1;
  const double v = edit.FloatValue() * m;
  if (FLegendEditInfo.IsUpper)
    rep->SetScale(FLegendEditInfo.Index, rec.GetScaleMin(), v);
  else
    rep->SetScale(FLegendEditInfo.Index, v, rec.GetScaleMax());
  RecolourParameterOf(*rep, FLegendEditInfo.Index);
  FView->update();
  IsChanged();
}

// ---- frame ----

void TImageViewer::BuildFrame() {
  SetControlHint(this, "The image viewer|ImgViewer_Main");
  InitExports(kViewerExports, FExports);
  // The file name is read when the export runs, so a later change of FExportFileName takes effect
  // without setting the handler again.
  SetOnExportBitmap([this](QObject*) { ExportBmp(QString::fromStdString(FExportFileName)); });
  RegisterExportingControl(this);

  FFrame = new TViewerFrame(*this);
  connect(FFrame, &TViewerFrame::ExportClicked, this, [this] { ExportClick(); });
  connect(FFrame, &TViewerFrame::CopyBitmapClicked, this, [this] { ExportBmpToClip(); });
  connect(FFrame, &TViewerFrame::MinAllClicked, this, [this] { MinAll(); });
  connect(FFrame, &TViewerFrame::MaxAllClicked, this, [this] { MaxAll(); });
  connect(FFrame, &TViewerFrame::AdvancedClicked, this, [this] {
    if (FOnAdvanced) FOnAdvanced(*this);
  });
  connect(FFrame, &TViewerFrame::ReassignClicked, this, [this] {
    if (FOnReassign) FOnReassign(*this);
  });
  // The picture rectangles contain the scroll offset, so they are laid out anew at once and mouse
  // positions match before the next paint.
  connect(FFrame, &TViewerFrame::Scrolled, this, [this] {
    Scale();
    FView->update();
  });
  connect(FFrame, &TViewerFrame::ClientResized, this, [this] { FNeedsRescale = true; });
  connect(FFrame, &TViewerFrame::RestoreClicked, this, [this](TRepresentation* rep) {
    // The list of minimised views carries bare pointers, so an entry is checked against the
    // present views before use.
    if (!KnowsRep(rep)) return;
    rep->SetMinimized(false);
    rep->SetNeedsRedraw(true);
    FNeedsRescale = true;
    FView->update();
  });

  FParameterSelector = new TParameterSelector(FFrame->LeftPanel(), this);
  SetAlign(FParameterSelector, alClient);
  FView = new TViewPanel(*this, FFrame->ClientPanel());
  FView->setObjectName("ViewPanel");
  SetAlign(FView, alClient);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { FFrame->ExportMenu()->popup(FView->mapToGlobal(pos)); });
  // Alignment is computed after the children have been created and given their alignment, the
  // viewer itself before the client panel inside it.
  AlignControls(this);
  AlignControls(FFrame->ClientPanel());
}

// Undoes what BuildFrame set up while the child widgets still exist. The viewer leaves the export
// registry before its export items are freed, and the thumbnails go before the views they point
// to.
void TImageViewer::FreeFrame() {
  UnregisterExportingControl(this);
  FreeExports(FExports);
  // Their handlers reach into the viewer.
  FView->DropRegions().Clear();
  FDragObject.reset();
  FDraggedSelectable = nullptr;
  FViewDragSelectable.reset();
  FParameterSelector->ClearParameters();
}

void TImageViewer::ExpandAnalysis(const std::string& AnalysisName) {
  FParameterSelector->ExpandAnalysis(AnalysisName);
}

bool TImageViewer::GetSuppressParSelUpd() const {
  return FParameterSelector->Silent();
}

void TImageViewer::SetSuppressParSelUpd(bool v) {
  FParameterSelector->SetSilent(v);
}

TRepresentation* TImageViewer::GetSingleParRepresentation(int32_t i) const {
  return i >= 0 && i < NumSingleParRepresentations() ? FSingleParRepresentations[static_cast<size_t>(i)].get()
                                                     : nullptr;
}

void TImageViewer::AddSelectorEntry(const TImageLayer& layer, TRepresentation& rep) {
  TSelectorParameter* p = FParameterSelector->AddParameter(layer.AnaDispName(), layer.Name(), &rep);
  rep.DrawThumbnail(p->SetIcon(), true);
}

void TImageViewer::SetAdvancedVisible(bool v) {
  FFrame->SetAdvancedVisible(v);
}

void TImageViewer::SetReassingmentVisible(bool v) {
  FFrame->SetReassignmentVisible(v);
}

void TImageViewer::SetHideROIBtn(bool v) {
  FFrame->SetROIBtnHidden(v);
}

void TImageViewer::SetIsDataSource(bool v) {
  FIsDataSource = v;
  FFrame->SetIsDataSource(v);
  FNeedsRescale = true;
  FView->update();
}

void TImageViewer::SetHasLockButtons(bool v) {
  FHasLockButtons = v;
  FNeedsRescale = true;
  FView->update();
}

bool TImageViewer::GetSecBtnDown() const {
  return FFrame->SecBtnDown();
}

void TImageViewer::SetSecBtnDown(bool v) {
  FFrame->SetSecBtnDown(v);
}

// The pointers belong to the view's entry. LayOutButtons replaces the lock buttons when the number
// of layers changes, so they should not be kept across a layout. A bad index gives an empty list.
std::vector<TRepButton*> TImageViewer::RepButtons(int32_t Idx) const {
  std::vector<TRepButton*> out;
  if (Idx < 0 || Idx >= NumRepresentations()) return out;
  for (const auto& b : FRepresentations[static_cast<size_t>(Idx)].Buttons) out.push_back(b.get());
  return out;
}

void TImageViewer::LayOutButtons(TRepEntry& e, const TRepRect& cap, int32_t TH) {
  TRepresentation& rep = *e.Rep;
  const int32_t n = rep.NumDataIndices();
  // Two layers need 3 + 2 = 5 buttons. On a mismatch the first three stay, with their state, and
  // the locks are made anew.
  if (e.Buttons.size() != static_cast<size_t>(3 + n)) {
    e.Buttons.resize(3);
    for (int32_t i = 0; i < n; ++i) e.Buttons.push_back(std::make_unique<TRepLock>());
  }
  e.Buttons[0]->SetButtonRect({cap.Right - 2 * FBW - 2, cap.Top + 2, cap.Right - FBW - 2, cap.Top + 2 + FBW});
  e.Buttons[1]->SetButtonRect({cap.Right - FBW - 2, cap.Top + 2, cap.Right - 2, cap.Top + 2 + FBW});
  // A fixed view cannot be closed by its button.
  e.Buttons[1]->SetEnabled(!rep.IsFixed());
  e.Buttons[2]->SetButtonRect({cap.Left + 2, cap.Top + 2, cap.Left + 2 + FBW, cap.Top + 2 + FBW});
  // The menu offers the deconvolution settings of the view's intensity layers.
  bool deconvolution = false;
  for (int32_t i = 0; i < n; ++i) {
    const TImageLayer* layer = rep.GetLayer(rep.GetDataIndex(i));
    deconvolution |= layer && layer->DoDeconvolution() && layer->ImageLayerKind() == ilkIntensity;
  }
  e.Buttons[2]->SetEnabled(!rep.IsFixed() && deconvolution);
  const int32_t ew = n > 0 ? (FWidthViewport - 100) / n : 0;
  for (int32_t i = 0; i < n; ++i) {
    // The cast relies on the positions from 3 on holding nothing but lock buttons.
    auto& lock = static_cast<TRepLock&>(*e.Buttons[static_cast<size_t>(3 + i)]);
    if (!FHasLockButtons) {
      lock.SetButtonRect({-1, -1, -1, -1});
      continue;
    }
    const int32_t l = rep.PictureRect().Left + ew * i + TH + 100, top = cap.Top + 3 * TH + 2;
    lock.SetButtonRect({l - TH, top, l, top + TH});
    const TDataIndexRecord rec = rep.GetDataIndex(i);
    const TImageLayer* layer = rep.GetLayer(rec);
    // The layer's own parameter comes first; the one in the data index stands in when the layer
    // cannot be found.
    lock.SetOutputParam(layer ? layer->AnalysisParam() : rec.OutputParam());
  }
}

void TImageViewer::UpdateMinimizeList() {
  std::vector<std::pair<TRepresentation*, std::string>> minimized;
  for (auto& e : FRepresentations)
    if (e.Rep->Minimized()) minimized.emplace_back(e.Rep.get(), e.Rep->TitleDisplay());
  FFrame->ShowMinimized(minimized);
}

// ---- pixel read-out ----

void TImageViewer::SetScreenReaderParameters(int32_t X, int32_t Y) {
  FScreenReadList.SetNumParameters(0);
  for (const auto& e : FRepresentations)
    for (int32_t i = 0; i < e.Rep->NumDataIndices(); ++i)
      FScreenReadList.Add(e.Rep->GetLayer(e.Rep->GetDataIndex(i)), X, Y);
}

// ---- exports ----

TExportItem* TImageViewer::ExportDefinition(int32_t index) {
  return index >= 0 && index < ExportCount() ? &FExports[static_cast<size_t>(index)] : nullptr;
}

TExportEvent TImageViewer::ExportHandler(const char* ext) const {
  // The lookup takes a viewer it may change, hence the cast; the item found is only read. An
  // unknown extension gives an empty handler.
  const TExportItem* item = ExportItemByExtension(ext, const_cast<TImageViewer&>(*this));
  return item ? item->OnExport : TExportEvent();
}

void TImageViewer::SetExportHandler(const char* ext, TExportEvent f) {
  if (TExportItem* item = ExportItemByExtension(ext, *this)) item->OnExport = std::move(f);
}

bool TImageViewer::ExBitmapDisused() const {
  const TExportItem* item = ExportItemByExtension("bmp", const_cast<TImageViewer&>(*this));
  return item && item->Disused;
}
void TImageViewer::SetExBitmapDisused(bool v) {
  if (TExportItem* item = ExportItemByExtension("bmp", *this)) item->Disused = v;
}
bool TImageViewer::ExOMETiffDisused() const {
  const TExportItem* item = ExportItemByExtension("tif", const_cast<TImageViewer&>(*this));
  return item && item->Disused;
}
void TImageViewer::SetExOMETiffDisused(bool v) {
  if (TExportItem* item = ExportItemByExtension("tif", *this)) item->Disused = v;
}

void TImageViewer::ExportClick() {
  ExportViaTExportItems(*this, FExportFileName, this);
}

}  // namespace vsk
