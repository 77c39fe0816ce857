// The image viewer's mouse: the view under the pointer with the fading emphasis of its dominant
// layer, pan and wheel zoom, legend drags, caption buttons, the pressed-and-moved view drag,
// the section drag and width, and the start and end of ROI drawing.
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "data/ROILoop.h"
#include "foundation/gui/GlowButton.h"
#include "ui/image/gui/DeconvSettForm.h"
#include "ui/image/gui/ImageViewer.h"

namespace vsk {

namespace {

// Twenty ticks make 0.4 s, counted afresh from each move over a picture. In that time ImgTimer
// takes the amplitude of a suppressed layer from 1 to 0.9^20, about 0.12, so a longer count dims
// the other layers further.
constexpr int32_t kCountDown = 20;  // ticks of 20 ms the emphasis runs after a move

bool Held(Qt::MouseButtons held, Qt::MouseButton b) {
  return (held & b) != 0;
}

}  // namespace

void TImageViewer::BuildMouseTools() {
  // The timer runs as long as the viewer and is not stopped when the mouse rests, because ImgTimer
  // also carries out the removal of closed views. The viewer is its parent and deletes it.
  FTimer = new QTimer(this);
  FTimer->setInterval(20);
  connect(FTimer, &QTimer::timeout, this, [this] { ImgTimer(); });
  FTimer->start();
  // The tool bar's ROI menu: the tools carry their mode, the two commands none.
  FROIMenu = ROIPopup();
  for (QAction* a : FROIMenu->actions()) {
    if (a->data().toInt() != 0)
      connect(a, &QAction::triggered, this, [this, a] { ROIClick(a); });
    else if (a->text() == "Invert ROI")
      connect(a, &QAction::triggered, this, [this] { InvertROIClick(); });
    else if (a->text() == "Clear ROI(s)")
      connect(a, &QAction::triggered, this, [this] { ClearROIClick(); });
  }
  // The null action tells ROIClick that the button itself was pressed, so it takes over the
  // button's state instead of choosing a tool.
  ROIBtn()->SetMyClick([this](QObject*) { ROIClick(nullptr, ROIBtn()->Down()); });
  SecBtn()->SetMyClick([this](QObject*) { SectionClick(SecBtn()->Down()); });
  FOnStartDrag = [this](TRepresentation& rep) { DragRepresentation(&rep); };
  SetHint(FSelfHintText);
}

void TImageViewer::LogDebug(const std::string& text) {
  if (FOnLogOutput) FOnLogOutput(3, text);
}

// Shows the part of the text before the first '|': "Layer|more" gives the tool tip "Layer", and a
// text without a bar is shown whole. ImgMouseMove calls this on each move, so the early return
// keeps an unchanged hint from being hidden again and again.
void TImageViewer::SetHint(const std::string& text) {
  if (text == FHintText) return;
  // A hint showing is cancelled when the text changes.
  if (!FHintText.empty()) QToolTip::hideText();
  FHintText = text;
  const auto bar = text.find('|');
  FView->setToolTip(QString::fromStdString(text.substr(0, bar)));
}

// Returns the lowest index whose picture holds the point, or -1 when there is none. Minimised
// views are passed over, so callers may use the result without testing for that.
int32_t TImageViewer::RepAt(int32_t X, int32_t Y) const {
  for (int32_t i = 0; i < NumRepresentations(); ++i) {
    const TRepresentation& rep = *FRepresentations[static_cast<size_t>(i)].Rep;
    if (!rep.Minimized() && rep.IsInPicture(X, Y)) return i;
  }
  return -1;
}

void TImageViewer::SetMousePixels(const TRepresentation& rep, int32_t X, int32_t Y) {
  FXInVP = rep.ScreenToViewportX(X);
  FYInVP = rep.ScreenToViewportY(Y);
  FXInRep = rep.ScreenToX(X);
  FYInRep = rep.ScreenToY(Y);
}

// Pairs an image pixel with a place in the viewport. The press passes true and records both; the
// moves pass false and change only the viewport place, so the pixel taken at the press is carried
// along with the mouse. Outside the pictures the anchor stays as it was.
void TImageViewer::AnchorZoomAt(int32_t X, int32_t Y, bool imageToo) {
  const int32_t i = RepAt(X, Y);
  if (i < 0) return;
  SetMousePixels(*GetRespresentation(i), X, Y);
  FZoomCenterVPX = FXInVP;
  FZoomCenterVPY = FYInVP;
  if (imageToo) {
    FZoomCenterX = FXInRep;
    FZoomCenterY = FYInRep;
  } else {
    UpdateROIsMap();
  }
  FView->update();
}

// Compares addresses only and never reads through the pointer, so it can be asked about a view
// that has been removed since the pointer was stored, as with the one in FOverLegendInfo.
bool TImageViewer::KnowsRep(const TRepresentation* rep) const {
  return rep && std::any_of(FRepresentations.begin(), FRepresentations.end(),
                            [rep](const TRepEntry& e) { return e.Rep.get() == rep; });
}

// The parameter set in the index record goes before the one of the layer's analysis. With a
// parameter the update goes through UpdateRepresentations, since other views may show the same
// one; without it only this view is redrawn.
void TImageViewer::RecolourParameterOf(TRepresentation& rep, int32_t index) {
  const TDataIndexRecord rec = rep.GetDataIndex(index);
  const TImageLayer* layer = rep.GetLayer(rec);
  const TOutputParam* param =
      rec.OutputParam() ? rec.OutputParam() : (layer ? layer->AnalysisParam() : nullptr);
  if (param)
    UpdateRepresentations(param);
  else
    rep.Draw(rep.Pat(), rep.ActiveFlags(), false);
}

bool TImageViewer::AnyCaptionButtonChanged(bool (TRepButton::*op)(int32_t, int32_t), int32_t X, int32_t Y) {
  // The results are gathered with |=, which does not stop at the first true, so each button of the
  // open views gets the event and can drop its old state.
  bool changed = false;
  for (auto& e : FRepresentations)
    if (!e.Rep->Minimized())
      for (auto& b : e.Buttons) changed |= ((*b).*op)(X, Y);
  return changed;
}

// ---- press ----

void TImageViewer::ImgMouseDown(Qt::MouseButton, Qt::MouseButtons HeldButtons, Qt::KeyboardModifiers Mods,
                                int32_t X, int32_t Y) {
  // ImgMouseMove compares with this point to tell a drag of the view from a click that stays on
  // its pixel.
  FMouseXDown = X;
  FMouseYDown = Y;
  // The view under the press: the one the last move found is gone when the views were laid out
  // again since (or there was no move over it at all).
  if (const int32_t under = RepAt(X, Y); under >= 0) FActiveRep = under;
  FLastActiveRep = FActiveRep;
  if (Held(HeldButtons, Qt::MiddleButton)) {
    // Panning starts: the pixel under the mouse becomes the zoom anchor.
    AnchorZoomAt(X, Y, true);
    return;
  }
  // An earlier press is still waiting to become a drag or a click, so a second button pressed
  // meanwhile starts nothing.
  if (FDragPending) return;
  bool changed = false;
  for (auto& e : FRepresentations)
    if (!e.Rep->Minimized())
      for (auto& b : e.Buttons) changed |= b->ProcessMouseDown(X, Y, HeldButtons);
  if (changed) FView->update();
  TRepresentation* rep = GetRespresentation(FActiveRep);
  // A press on the section belongs to the section drag in ImgMouseMove, so it must not begin a
  // region or a drag of the view as well.
  if (!rep || !Held(HeldButtons, Qt::LeftButton) || FOverSectionInfo.Representation) return;
  if (FNewROI) {
    LogDebug("FNewROI was assigned before ProcessMouseLeftDown");
    FNewROI.reset();
  }
  // Start and stop begin on the same pixel and are kept in image pixels, not screen ones.
  // FROIActiveRep ties the region to this view, even if the mouse later passes over another.
  FROIStartX = rep->ScreenToX(X);
  FROIStartY = rep->ScreenToY(Y);
  FROIStopX = FROIStartX;
  FROIStopY = FROIStartY;
  FROIActiveRep = FActiveRep;
  const bool ctrl = Mods & Qt::ControlModifier, shift = Mods & Qt::ShiftModifier;
  switch (GetROISelectionMode()) {
    case rsmRectangle:
      FNewROI = std::make_unique<TROIRectangle>();
      break;
    case rsmEllipse:
      FNewROI = std::make_unique<TROIEllipse>();
      break;
    case rsmLoop:
      FNewROI = std::make_unique<TROILoop>();
      break;
    case rsmMagic: {
      auto map = std::make_unique<TROIMap>(GetPixX(), GetPixY());
      map->SetIsInverted(ctrl);
      // A plain press replaces what the active slot holds; Ctrl or Shift makes PlaceNewROI add the
      // new region to it. The wand sets this here because its region is complete at the press and
      // may see no move before the release.
      FReplaceOldROI = !ctrl && !shift;
      MakeROI(*rep, FROIStartX, FROIStartY, *map);
      FNewROI = std::move(map);
      break;
    }
    default: {
      // With no tool chosen the press is left open: the first move to another pixel starts the
      // drag, and a release before that makes it a click.
      FDragPending = true;
      const TDrawType dt = rep->GetDrawType();
      const int32_t m = rep->MaxActive();
      if (!FIsDataSource && ctrl && (dt == dtGray || dt == dtColors) && m >= 0 && m < rep->NumDataIndices()) {
        auto& flags = rep->ActiveFlags();
        flags[static_cast<size_t>(m)] = !flags[static_cast<size_t>(m)];
      }
      break;
    }
  }
  FView->update();
}

// ---- move ----

void TImageViewer::LegendDrag(int32_t X) {
  const TOverLegendInfo& L = FOverLegendInfo;
  TRepresentation* rep = L.Representation;
  // The view was remembered while hovering and may be gone by now, so it is looked up before it is
  // used.
  if (!KnowsRep(rep)) return;
  const TDataIndexRecord rec = rep->GetDataIndex(L.Index);
  if (L.IsMoveUpper) {
    // The value grabbed at the press stays under the mouse while the other limit is held. With
    // Left 100, XDown 200 and a range of 0 to 10, moving to X 150 gives an upper limit of 0 + 100
    // / 50 * 10 = 20. The lower bound of 1 keeps the divisor from reaching zero or changing sign
    // at the bar's end.
    const double d = std::max(1, X - L.Left);
    rep->SetScale(L.Index, rec.GetScaleMin(), L.MinDown + (L.XDown - L.Left) / d * (L.MaxDown - L.MinDown));
  } else {
    // The mirror case, measured from the right end. With Right 300, XDown 200 and a range of 0 to
    // 10, moving to X 250 gives a lower limit of 10 + 100 / 50 * (0 - 10) = -10. MinDown and
    // MaxDown date from before the drag, so errors do not add up from move to move.
    const double d = std::max(1, L.Right - X);
    rep->SetScale(L.Index, L.MaxDown + (L.Right - L.XDown) / d * (L.MinDown - L.MaxDown), rec.GetScaleMax());
  }
  rep->Draw({}, rep->ActiveFlags(), false);
  FView->update();
  IsChanged();
}

// Without a listener nothing changes, not even the active section view. FOnSectionRep is set after
// the callback, so during the call it still names the view reported before.
void TImageViewer::ReportSection(TRepresentation& rep, int32_t index) {
  if (!FOnSection) return;
  rep.SectionCurvesData().SectionActive = FHasSection;
  FActiveSecRep = index;
  FOnSection(rep.SectionCurves());
  FOnSectionRep = &rep;
}

void TImageViewer::SetActiveSecRep(int32_t Index) {
  TRepresentation* rep = GetRespresentation(Index);
  if (!rep) return;
  FActiveSecRep = Index;
  FOnSectionRep = rep;
}

// Panning and the start of a view drag end the handling early. Otherwise a held button or modifier
// continues what was found under the mouse before, while a free move looks afresh for legend and
// section parts. Both then go on to find the view under the pointer and report its pixel.
void TImageViewer::ImgMouseMove(Qt::MouseButtons HeldButtons, Qt::KeyboardModifiers Mods, int32_t X,
                                int32_t Y) {
  if (Held(HeldButtons, Qt::MiddleButton)) {
    // Panning: the anchored image pixel follows the mouse.
    AnchorZoomAt(X, Y, false);
    return;
  }
  if (FDragPending && (X != FMouseXDown || Y != FMouseYDown)) {
    // Cleared before the callback, so one press starts at most one drag.
    FDragPending = false;
    if (TRepresentation* rep = GetRespresentation(FROIActiveRep); rep && FOnStartDrag) FOnStartDrag(*rep);
    return;
  }
  if (AnyCaptionButtonChanged(&TRepButton::ProcessMouseMove, X, Y)) FView->update();

  // A modifier key alone counts as held too. The legend and section parts found by the last free
  // move are then kept, and pressing Ctrl before the mouse button does not lose them.
  const bool anyHeld =
      HeldButtons != Qt::NoButton || (Mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  if (anyHeld) {
    const bool left = Held(HeldButtons, Qt::LeftButton);
    TRepresentation* drawing = GetRespresentation(FROIActiveRep);
    if (left && FNewROI && drawing && drawing->IsInPicture(X, Y)) {
      const bool ctrl = Mods & Qt::ControlModifier, shift = Mods & Qt::ShiftModifier;
      // The keys are read again on each move, so those held at the last move inside the picture
      // decide whether the region replaces, adds or is inverted.
      FReplaceOldROI = !shift && !ctrl;
      FNewROI->SetIsInverted(ctrl);
      FROIStopX = drawing->ScreenToX(X);
      FROIStopY = drawing->ScreenToY(Y);
      if (auto* loop = dynamic_cast<TROILoop*>(FNewROI.get())) {
        // The list grows first, because the new point goes to index n, which exists only after the
        // resize.
        const int32_t n = loop->NumLoopPoints();
        loop->SetNumLoopPoints(n + 1);
        loop->SetPoints(n, {static_cast<double>(FROIStopX), static_cast<double>(FROIStopY)});
      } else if (auto* rubber = dynamic_cast<TROIRubber*>(FNewROI.get())) {
        // Sorting the two corners lets the drag run in any direction. Here the pixel under the
        // mouse is still included; FinishROI takes it off.
        rubber->SetXMin(std::min(FROIStartX, FROIStopX));
        rubber->SetXMax(std::max(FROIStartX, FROIStopX));
        rubber->SetYMin(std::min(FROIStartY, FROIStopY));
        rubber->SetYMax(std::max(FROIStartY, FROIStopY));
      }
      FView->update();
    }
    if (left && FOverLegendInfo.Index >= 0) {
      LegendDrag(X);
    } else if (left && FOverSectionInfo.Representation) {
      TRepresentation* rep = FOverSectionInfo.Representation;
      SetNewScaleEndpoint(*rep, FSectionData, X, Y, FOverSectionInfo, FZoomFactor);
      FView->update();
      // The callback needs the index of the view, while the hover record holds only its address,
      // so the index is searched for.
      for (int32_t i = 0; i < NumRepresentations(); ++i)
        if (GetRespresentation(i) == rep) ReportSection(*rep, i);
    } else {
      FView->unsetCursor();
    }
  } else {
    // The records are emptied first, and the loop ends at the first view with a hit; going on
    // would let the next view overwrite the record with an empty one.
    FOverLegendEditInfo = {};
    FOverLegendInfo = {};
    FOverSectionInfo = {};
    for (auto& e : FRepresentations) {
      TRepresentation& rep = *e.Rep;
      if (rep.Minimized()) continue;
      if (!FIsIconMode) {
        FOverLegendEditInfo = rep.GetOverLegendEditInfo(X, Y);
        FOverLegendInfo = rep.GetOverLegendInfo(X, Y);
      }
      if (FHasSection) FOverSectionInfo = GetOverSectionInfo(rep, FSectionData, X, Y);
      if (FOverLegendEditInfo.Representation || FOverLegendInfo.Representation ||
          FOverSectionInfo.Representation)
        break;
    }
    if (FOverLegendInfo.Index >= 0)
      FView->setCursor(Qt::SizeHorCursor);
    else if (FOverLegendEditInfo.Representation)
      FView->setCursor(Qt::IBeamCursor);
    else if (FOverSectionInfo.Representation)
      FView->setCursor(Qt::SizeAllCursor);
    else
      FView->unsetCursor();
  }

  // The view under the mouse.
  const int32_t previous = FActiveRep;
  FActiveRep = -1;
  for (int32_t i = 0; i < NumRepresentations(); ++i) {
    TRepresentation& rep = *GetRespresentation(i);
    if (rep.Minimized()) continue;
    if (rep.IsInPicture(X, Y)) {
      FActiveRep = i;
      SetMousePixels(rep, X, Y);
      // Starts the count again, so ImgTimer goes on adjusting the emphasis until 0.4 s after the
      // last move.
      rep.SetTimerCountDown(kCountDown);
      Fpx = FXInRep;
      Fpy = FYInRep;
      // While a pixel is nailed by a double click, FDataX and FDataY keep it; the emphasis still
      // follows the mouse through Fpx and Fpy.
      if (!FNailed) {
        FDataX = Fpx;
        FDataY = Fpy;
      }
      SetHint(rep.ReprHintText());
      FView->update();
      break;
    }
    if (rep.TimerCountDown() > 0) rep.ClearTimer();
  }
  if (FActiveRep < 0) {
    std::string hint = FSelfHintText;
    for (const auto& e : FRepresentations)
      if (!e.Rep->Minimized() && e.Rep->IsInCaption(X, Y)) {
        hint = e.Rep->ReprHintText();
        break;
      }
    SetHint(hint);
    // The view just left is redrawn here because its countdown is now zero and ImgTimer will pass
    // it over.
    if (TRepresentation* former = GetRespresentation(previous)) {
      former->SetTimerCountDown(0);
      former->Draw({}, former->ActiveFlags(), false);
      FView->update();
    }
  }
  if (!FNailed && FOnOverPixel) {
    // The pair -1, -1 tells the listener that the mouse is over no pixel.
    if (FActiveRep < 0) {
      FOnOverPixel(-1, -1);
    } else {
      SetScreenReaderParameters(FXInRep, FYInRep);
      FOnOverPixel(FXInRep, FYInRep);
    }
  }
}

// ---- release, clicks, leaving ----

void TImageViewer::ImgMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int32_t X, int32_t Y) {
  for (auto& e : FRepresentations)
    if (!e.Rep->Minimized())
      for (auto& b : e.Buttons) b->ProcessMouseUp(X, Y);
  FView->update();
  // From here a press that never moved is a click, and a later move cannot start a drag from it.
  FDragPending = false;
  TRepresentation* drawing = GetRespresentation(FROIActiveRep);
  // A region counts only when the left button is released inside the picture it was begun in. A
  // release elsewhere drops it further down.
  if (Button == Qt::LeftButton && FNewROI && drawing && drawing->IsInPicture(X, Y)) {
    FinishROI(X, Y);
    return;
  }
  // During the drag only the view with the legend was redrawn. The release passes the new limits
  // on to the other views of the same parameter.
  if (FOverLegendInfo.Index >= 0 && FOverLegendInfo.Representation) {
    if (KnowsRep(FOverLegendInfo.Representation))
      RecolourParameterOf(*FOverLegendInfo.Representation, FOverLegendInfo.Index);
    return;
  }
  FNewROI.reset();
  const int32_t under = RepAt(X, Y);
  if (FOverSectionInfo.Representation || under < 0) return;
  // A click on a picture shows the emphasised layer alone, or all layers when none is.
  TRepresentation& rep = *GetRespresentation(under);
  const int32_t m = rep.MaxActive();
  // This is a reference, so the choice stays with the view. With three layers and the second
  // dominant the flags become off, on, off; with a dominant layer of -1 all three are on.
  auto& flags = rep.ActiveFlags();
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = m < 0 || static_cast<int32_t>(i) == m;
  rep.Draw(rep.Pat(), flags, false);
  FView->update();
}

void TImageViewer::CaptionButtonClick(int32_t index, TRepEntry& e) {
  // Minimise, close, the view's menu, then one scale lock per layer.
  const auto hot = [&e](size_t k) { return k < e.Buttons.size() && e.Buttons[k]->Hot(); };
  if (hot(0)) {
    Minimize(index, true);
    return;
  }
  // Only noted here and carried out by the next ImgTimer tick. ImgClick is still walking through
  // the views, and e with its buttons would be destroyed under this loop.
  if (hot(1)) FRepDestroyIdx = index;
  if (hot(2)) DeconvolutionMenuClick(index);
  // Button 3 locks layer 0, button 4 layer 1, and so on.
  for (size_t k = 3; k < e.Buttons.size(); ++k)
    if (hot(k)) LockClick(index, static_cast<int32_t>(k - 3));
}

void TImageViewer::DeconvolutionMenuClick(int32_t Index) {
  TRepresentation* rep = GetRespresentation(Index);
  if (!rep || !(FDefaultPSF.X > 0)) return;
  std::vector<TDoublePoint> psfs;
  TDecParSettList& settings = rep->DeconvPars();
  for (int32_t j = 0; j < rep->NumDataIndices(); ++j) {
    const TImageLayer* layer = rep->GetLayer(rep->GetDataIndex(j));
    if (!layer || layer->ImageLayerKind() != ilkIntensity || !layer->DoDeconvolution()) continue;
    psfs.push_back(layer->PSF());
    // Entries are matched by layer index. One that exists keeps its parameters and only takes the
    // layer's present name; a new one starts from the layer's own PSF.
    auto it =
        std::find_if(settings.begin(), settings.end(), [j](const auto& s) { return s && s->FIdx == j; });
    if (it != settings.end()) {
      (*it)->FName = layer->Name();
    } else {
      auto par = std::make_unique<TDeconvPar>();
      par->PSFX = layer->PSF().X;
      par->PSFY = layer->PSF().Y;
      settings.push_back(std::make_unique<TDecParSett>(layer->Name(), j, std::move(par)));
    }
  }
  QWidget* owner = window();
  TDeconvSettForm form(owner);
  form.SetUpForm(settings, psfs);
  // The dialog's corner at the mouse, kept on the screen.
  const QPoint at = QCursor::pos();
  // There is no screen when the point lies on none, and the dialog is then not moved.
  if (const QScreen* screen = QGuiApplication::screenAt(at)) {
    const QRect area = screen->availableGeometry();
    const QSize size = form.sizeHint();
    // On an area from 0 to 1919 a dialog 400 wide gets at most x = 1519, so a mouse at 1800 still
    // shows it whole. The inner maximum covers a dialog larger than the screen: std::clamp needs
    // an upper bound that is not below the lower one.
    form.move(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())),
              std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
  }
  if (form.ShowModal() != QDialog::Accepted) return;
  rep->SetDataChanged(true);
  for (int32_t j = 0; j < rep->NumDataIndices(); ++j) RecolourParameterOf(*rep, j);
  rep->Draw(rep->Pat(), rep->ActiveFlags(), false);
  FView->update();
}

void TImageViewer::LockClick(int32_t Index, int32_t j) {
  TRepresentation* rep = GetRespresentation(Index);
  if (!rep || j < 0 || j >= rep->NumDataIndices()) return;
  const TDataIndexRecord rec = rep->GetDataIndex(j);
  const TImageLayer* layer = rep->GetLayer(rec);
  TOutputParam* param = rec.OutputParam() ? rec.OutputParam() : (layer ? layer->AnalysisParam() : nullptr);
  if (!param) return;
  // The range the user sees now is stored before the lock is toggled, so a lock that turns on
  // finds its limits in place.
  param->SetLockedFrom(rec.UsrScaleMin());
  param->SetLockedTo(rec.UsrScaleMax());
  param->SetIsLocked(!param->IsLocked());
  UpdateRepresentations(param);
}

void TImageViewer::ImgClick() {
  FView->setFocus();
  // A click on an editable legend text goes to the editor alone: the caption buttons are not asked
  // and a nailed pixel stays nailed.
  if (FOverLegendEditInfo.Representation) {
    if (!FIsIconMode) OpenLegendEditor(FOverLegendEditInfo);
    return;
  }
  for (int32_t i = 0; i < NumRepresentations(); ++i) {
    TRepEntry& e = FRepresentations[static_cast<size_t>(i)];
    if (!e.Rep->Minimized()) CaptionButtonClick(i, e);
  }
  FNailed = false;
  FView->update();
}

// Nails the pixel last taken over by ImgMouseMove. Until the next plain click, moves and leaving
// the viewer no longer change or report it.
void TImageViewer::ImgDblClick() {
  FNailed = true;
  FView->update();
}

void TImageViewer::ImgMouseLeave() {
  if (FNailed) return;
  if (TRepresentation* rep = GetRespresentation(FActiveRep)) {
    rep->SetTimerCountDown(0);
    rep->Draw({}, rep->ActiveFlags(), false);
  }
  FActiveRep = -1;
  SetHint(FSelfHintText);
  FView->update();
  if (FOnOverPixel) FOnOverPixel(-1, -1);
}

// ---- wheel and timer ----

bool TImageViewer::ImgMouseWheel(Qt::KeyboardModifiers, int32_t WheelDelta, int32_t X, int32_t Y) {
  if (FOverSectionInfo.Representation && FHasSection) {
    // The width changes by half an image pixel per step, between 0 and 8 pixels. At a resolution
    // of 0.5 a step is 0.25 and the limit 4.
    const double r = GetPixResol();
    double& w = FSectionData.Width;
    if (WheelDelta > 0)
      w = std::min(w + r / 2, 8 * r);
    else if (WheelDelta < 0)
      w = std::max(0.0, w - r / 2);
    FSectionData.Update();
    FView->update();
    for (int32_t i = 0; i < NumRepresentations(); ++i)
      if (GetRespresentation(i) == FOverSectionInfo.Representation) ReportSection(*GetRespresentation(i), i);
    return true;
  }
  const int32_t i = RepAt(X, Y);
  if (i < 0) return false;
  SetMousePixels(*GetRespresentation(i), X, Y);
  // The pixel under the mouse and its place in the viewport are both stored before the factor
  // changes, so the zoom has this pixel as its fixed point.
  FZoomCenterX = FXInRep;
  FZoomCenterY = FYInRep;
  FZoomCenterVPX = FXInVP;
  FZoomCenterVPY = FYInVP;
  // A step is a factor of 1.1 whatever the size of the delta, so 25 steps lead from 1 to the limit
  // of 10.
  FZoomFactor = std::clamp(WheelDelta > 0 ? FZoomFactor * 1.1 : FZoomFactor / 1.1, 1.0, 10.0);
  UpdateScaleBar();
  UpdateROIsMap();
  FView->update();
  return true;
}

void TImageViewer::ImgTimer() {
  if (FIsDataSource) return;
  if (FRepDestroyIdx >= 0) {
    const int32_t idx = FRepDestroyIdx;
    // Cleared first, so a request is served once even if the index no longer names a view.
    FRepDestroyIdx = -1;
    if (idx < NumRepresentations()) {
      if (FActiveRep == idx) FActiveRep = -1;
      RemoveRep(idx);
      FNeedsRescale = true;
      FView->update();
      IsChanged();
    }
    return;
  }
  bool any = false;
  for (int32_t i = 0; i < NumRepresentations(); ++i) {
    TRepresentation& rep = *GetRespresentation(i);
    if (rep.TimerCountDown() <= 0) continue;
    rep.SetTimerCountDown(rep.TimerCountDown() - 1);
    std::vector<double>& amps = rep.Pat();
    if (i == FActiveRep) {
      int32_t best = -1;
      // A layer must exceed 0.05 of its normalised range to become dominant. Below that best stays
      // -1 and no layer is singled out.
      double top = 0.05;
      for (int32_t k = 0; k < rep.NumDataIndices(); ++k) {
        const TImageLayer* layer = rep.GetLayer(rep.GetDataIndex(k));
        // A negative coordinate turns into a huge unsigned number and fails the same size test, so
        // NrmData is asked only about pixels the layer has.
        const bool held = layer && static_cast<size_t>(Fpx) < layer->Data().size() &&
                          static_cast<size_t>(Fpy) < layer->Data()[static_cast<size_t>(Fpx)].size();
        const double v = held ? rep.NrmData(k, Fpx, Fpy) : 0;
        if (v > top) {
          top = v;
          best = k;
        }
      }
      rep.SetMaxActive(best);
      // The dominant layer nears 1 and the others near 0 by a tenth of the remaining way per tick:
      // a suppressed layer goes 1, 0.9, 0.81. Without a dominant layer all of them return to 1.
      for (size_t k = 0; k < amps.size(); ++k)
        amps[k] = best < 0 || static_cast<int32_t>(k) == best ? 0.9 * amps[k] + 0.1 : 0.9 * amps[k];
    } else {
      for (double& a : amps) a = 0.9 * a + 0.1;
    }
    rep.Draw(amps, rep.ActiveFlags(), false);
    any = true;
  }
  if (any) FView->update();
}

}  // namespace vsk
