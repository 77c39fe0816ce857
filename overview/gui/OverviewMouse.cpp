// The user's hands on the overview map: selections by the left button, panning by the middle
// button or Shift, wheel zoom with its snap at the scanner field, the ruler and coordinate cross
// under Ctrl, the keys and the pop-up commands.

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Prompt.h"
#include "liveview/ImageLive.h"
#include "liveview/gui/ValueEditForms.h"
#include "overview/OverviewLog.h"
#include "overview/gui/MeasEntry.h"
#include "overview/gui/ObjectEntry.h"
#include "overview/gui/OverviewMenu.h"
#include "overview/gui/OverviewPanel.h"
#include "platform/Rounding.h"

namespace vsk {

namespace {

// Converts metres to micrometres for display, always with three decimals: 0.0000125 m becomes
// "12.500".
QString Um3(float Metres) {
  return QString::number(double(Metres) * 1e6, 'f', 3);
}

// Compares edge by edge with a tolerance of one nanometre, because the rectangles come out of
// float scaling and rarely match bit for bit. MainMouseWheel uses it to see that a zoomed view has
// landed on the scanner field.
bool SameRect(const TMapRect& A, const TMapRect& B) {
  return std::abs(A.Left - B.Left) <= 1e-9f && std::abs(A.Top - B.Top) <= 1e-9f &&
         std::abs(A.Right - B.Right) <= 1e-9f && std::abs(A.Bottom - B.Bottom) <= 1e-9f;
}

}  // namespace

// Builds the menu once; MainPopupEvent later only shows or hides the stored actions, so this must
// have run before it. FMenuSaveViewAsImage and FMenuShowBorders are inserted here but not created,
// so they have to exist already.
void TOverviewPanel::BuildPopupMenu() {
  FPopupMenu = new QMenu(FMain);
  // Ties a caption to a member function and hands the action back, so that the caller can keep it
  // for later visibility changes. The panel is the context of the connection, which therefore ends
  // with the panel.
  const auto add = [this](const char* Caption, void (TOverviewPanel::*Handler)()) {
    QAction* a = FPopupMenu->addAction(QString::fromUtf8(Caption));
    connect(a, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
    return a;
  };
  MenuWhatsHere = add("What is here?", &TOverviewPanel::WhatsHereClick);
  MenuGoHere = add("Go here", &TOverviewPanel::GoHereClick);
  MenuGoHere->setVisible(false);
  MenuCenterOnSelPnt = add("Center on selected point", &TOverviewPanel::CenterOnSelPntClick);
  MenuMoveSelPntHere = add("Move selected point here", &TOverviewPanel::MoveSelPntHere);
  MenuCenterOnSelRect = add("Center on selected rectangle", &TOverviewPanel::CenterOnSelRectClick);
  MenuMoveSelRectHere = add("Move selected rectangle here", &TOverviewPanel::MoveSelRectHere);
  FPopupMenu->addAction(FMenuSaveViewAsImage);
  FPopupMenu->addSeparator();
  FPopupMenu->addAction(FMenuShowBorders);
}

// Works as a ladder: each hit that is recognised returns, so the order of the tests decides which
// item wins where several overlap. What is started here is recorded in FLeftMouseDown,
// FMiddleMouseDown, FGrabbed, FDragging or FShowLineal, and MouseMove and MouseRelease act on
// those fields alone.
void TOverviewPanel::MousePress(QPoint Pos, Qt::MouseButton Button, Qt::KeyboardModifiers Mods) {
  FMainPanel->setFocus();
  FCurCoord = Pos;
  const float x = FMap->PixelToRealX(Pos.x()), y = FMap->PixelToRealY(Pos.y());
  // Ctrl with the left button starts the ruler only while FAllowCtrlPointCreate is off; with it
  // on, the press runs on to the point creation further down. The start is kept as a rectangle of
  // zero size at the mouse.
  if (Button == Qt::LeftButton && (Mods & Qt::ControlModifier) && !FAllowCtrlPointCreate) {
    FStartMouse = Pos;
    FStartReal = {x, y, x, y};
    FShowLineal = true;
    FMain->update();
    return;
  }
  // Tested before labels and selections, so a Shift drag pans even when it begins on one of them.
  // The view at the press is stored because MouseMove computes each position from it and not from
  // the previous move, which keeps rounding errors from adding up.
  if (Button == Qt::MiddleButton || (Button == Qt::LeftButton && (Mods & Qt::ShiftModifier))) {
    FStartMouse = Pos;
    FStartReal = FMap->ViewRect();
    FMiddleMouseDown = true;
    return;
  }
  if (Button != Qt::LeftButton) return;
  // The view's labels, in this order, open their editors.
  for (const auto& [label, v] :
       {std::pair{LeftRect, veLeft}, {TopRect, veTop}, {HeightRect, veHeight}, {WidthRect, veWidth}})
    if (label.contains(Pos)) {
      ClickToPositionValue(label, v);
      return;
    }
  if (OverlayRect.contains(Pos)) {
    OverlayOpenClick(OverlayRect);
    return;
  }
  // A limit of the current result's colour scale, or its colour switch.
  if (FScaleEntry != nullptr && FScaleEntry->ClickValue(FMain, Pos)) {
    FMain->update();
    return;
  }
  // A local copy, so that Ctrl creates one point without arming FLeftMouseMode. With a mode armed,
  // the tests for selections, camera, cut line and scale bar are skipped, and a new selection can
  // begin on top of any of them.
  TLeftMouseMode mode = FLeftMouseMode;
  if (mode == lmNone && FAllowCtrlPointCreate && (Mods & Qt::ControlModifier) && EnablePointSelection)
    mode = lmSelectPoint;
  // Also true when the hit was a size label and an editor was opened instead of a grab; in both
  // cases the press is used up.
  if (mode == lmNone && GrabSelection(Pos)) {
    FMain->update();
    return;
  }
  // Dragging the camera rectangle only notes where the mouse and the hardware are now. Nothing
  // moves until MouseRelease adds the dragged distance to this position: a start at X = 100 µm and
  // a drag of 20 µm to the right give a target of 120 µm.
  if (mode == lmNone && FScannerChangesCameraRect && FMap->ScannerAssigned() &&
      FCameraClickRect.contains(Pos)) {
    FLeftMouseDown = lmfEditScanner;
    FStartMouse = Pos;
    float sx = 0, sy = 0, sz = 0;
    if (FMap->HasSampleStage()) {
      sx = FMap->SampleStageX();
      sy = FMap->SampleStageY();
    } else {
      FMap->ScannerLink()->GetPos(sx, sy, sz);
    }
    FStartReal = {sx, sy, sx, sy};
    return;
  }
  if (mode == lmNone) {
    // The cut line of an XZ or YZ scan is taken within 9 pixels.
    const int32_t dir = FMap->ImageScanDirection();
    if ((dir == 1 && std::abs(Pos.y() - CutLinePixel(true)) <= 9) ||
        (dir == 2 && std::abs(Pos.x() - CutLinePixel(false)) <= 9)) {
      // Both fields are needed: MouseMove moves the cut only when lmfEditPoint and a cut mode are
      // set together. MouseRelease and MouseLeave clear the mode, otherwise the next press would
      // find it still armed.
      FLeftMouseDown = lmfEditPoint;
      FLeftMouseMode = dir == 1 ? lmXZCut : lmYZCut;
      return;
    }
    if (FScaleRect.contains(Pos)) {
      // Relative to the bar itself, which lies 5 pixels below the top of its hit area: the bar
      // stays under the mouse from the first move on.
      FLeftMouseDown = lmfEditScale;
      // With the hit area at (100, 200) and a press at (110, 212), the grab point is (10, 7).
      // MouseMove subtracts it from each mouse position.
      FScaleGrabPt = Pos - QPoint(FScaleRect.left(), FScaleRect.top() + 5);
      return;
    }
  }
  // A point is finished with the press. A line or image starts with zero size at the mouse and
  // stays in FDragging, a pointer to the entry in the map's list, until the button is released.
  switch (mode) {
    case lmSelectPoint:
      FMap->PointSelections().AddPoint(x, y);
      FLastUsedSelectionStyle = ssPoint;
      break;
    case lmSelectLine: {
      TSelectionEntries& list = FMap->LineSelections();
      FDragging = list[list.AddLine(x, y, x, y)];
      FLeftMouseDown = lmfEditPoint;
      break;
    }
    case lmSelectImage: {
      TSelectionEntries& list = FMap->ImageSelections();
      FDragging = list[list.AddImage(x, y, x, y)];
      FLeftMouseDown = lmfEditPoint;
      break;
    }
    default:
      break;
  }
  // A mode serves for one press. The drag of a new line or image goes on without it, because
  // MouseMove follows FDragging.
  FLeftMouseMode = lmNone;
  FMain->update();
}

// Serves the press and the cursor shape alike, so both react at the same place. With the map's top
// at pixel 20, a height of 400 and XZCut at 0.25, the line lies at pixel 120.
int32_t TOverviewPanel::CutLinePixel(bool XZ) const {
  // As the painting places it: a fraction of the map's pixels from its top or left edge.
  const QRect& o = FMap->OverviewRect;
  return XZ ? o.top() + RoundToInt32(o.height() * double(FMap->XZCut))
            : o.left() + RoundToInt32(o.width() * double(FMap->YZCut));
}

// Opens an editor over the clicked label. The map works in metres and the editor in micrometres,
// hence the factor 1e6 here and 1e-6 in PositionValueApplied.
void TOverviewPanel::ClickToPositionValue(const QRect& Label, int V) {
  const TMapRect& m = FMap->MaxRect();
  const TMapRect& view = FMap->ViewRect();
  struct Row {
    const char* Title;
    float Min, Max, Value;
  };
  const Row rows[] = {{"X Start [µm]", m.Left, m.Right, view.Left},
                      {"Y Start [µm]", m.Top, m.Bottom, view.Top},
                      {"Width [µm]", 0.5e-6f, m.Width(), view.Width()},
                      {"Height [µm]", 0.5e-6f, m.Height(), view.Height()}};
  // V indexes the table directly, so veLeft, veTop, veWidth and veHeight must be 0 to 3 in the
  // order of the rows. A new value needs a row here and a case in PositionValueApplied.
  const Row& r = rows[V];
  // A child window of the panel, so that it cannot outlive the view it edits.
  auto* form = new TValueEditForm(this);
  form->SetTitle(QString::fromUtf8(r.Title));
  form->SetMinValue(double(r.Min) * 1e6);
  form->SetMaxValue(double(r.Max) * 1e6);
  form->SetValue(double(r.Value) * 1e6);
  // The form carries the kind of value with it; PositionValueApplied reads it back to know which
  // edge or size was edited.
  form->Entry = V;
  form->OnValueApplied = [this](TValueEditForm* Sender) { PositionValueApplied(Sender); };
  form->move(FMain->mapToGlobal(Label.topLeft()));
  form->setFixedHeight(LeftRect.height() + 2);
  FValueEdit = form;
  form->show();
  form->activateWindow();
  form->Edit()->setFocus();
  form->Edit()->selectAll();
}

// The static cast relies on FValueEdit holding nothing but a TValueEditForm, as both methods that
// open a value editor here ensure. The answer is null when no editor is set.
TValueEditForm* TOverviewPanel::PositionValueEditor() const {
  return static_cast<TValueEditForm*>(FValueEdit.data());
}

// Left and Top shift the view with its size unchanged. Width and Height pull the other size along
// by the view's aspect: with an aspect of 2, a width of 50 µm sets a height of 25 µm. An aspect
// that is not positive counts as 1, which also avoids a division by zero.
void TOverviewPanel::PositionValueApplied(TValueEditForm* Sender) {
  const float v = float(Sender->Value() * 1e-6);
  TMapRect r = FMap->ViewRect();
  const double aspect = FMap->ViewAspect() > 0 ? FMap->ViewAspect() : 1;
  switch (Sender->Entry) {
    case veLeft:
      r.Offset(v - r.Left, 0);
      break;
    case veTop:
      r.Offset(0, v - r.Top);
      break;
    case veWidth:
      r.SetWidth(v);
      r.SetHeight(float(v / aspect));
      break;
    case veHeight:
      r.SetHeight(v);
      r.SetWidth(float(v * aspect));
      break;
    default:
      return;
  }
  // The view is assigned, then checked, and only then reported, so the report follows any change
  // made by the check. The wheel zoom and the drop keep the same order.
  FMap->AssignViewRect(r);
  FMap->CheckViewRect();
  FMap->DoScanRangeChange();
  FMain->update();
}

// Edits the size of one selection; any value other than width or height, or a null entry, opens
// nothing. The entry is remembered in FValueEditEntry beyond this call, which is why
// PositionValueAppliedSVE looks it up again before using it.
void TOverviewPanel::ClickToPositionValueSVE(QPoint Pt, TSelectionValueEntry SVE, TSelectionEntry* Entry) {
  if (Entry == nullptr || (SVE != sveWidth && SVE != sveHeight)) return;
  const TMapRect& m = FMap->MaxRect();
  const TMapRect& r = Entry->SelectionRect;
  const bool width = SVE == sveWidth;
  auto* form = new TValueEditForm(this);
  form->SetTitle(QString::fromUtf8(width ? "Width [µm]" : "Height [µm]"));
  form->SetMinValue(0.5);
  form->SetMaxValue(double(width ? m.Width() : m.Height()) * 1e6);
  form->SetValue(double(width ? r.Width() : r.Height()) * 1e6);
  form->Entry = SVE;
  form->OnValueApplied = [this](TValueEditForm* Sender) { PositionValueAppliedSVE(Sender); };
  form->move(FMain->mapToGlobal(Pt));
  form->setFixedHeight(LeftRect.height() + 2);
  FValueEditEntry = Entry;
  FValueEdit = form;
  form->show();
  form->activateWindow();
  form->Edit()->setFocus();
  form->Edit()->selectAll();
}

void TOverviewPanel::PositionValueAppliedSVE(TValueEditForm* Sender) {
  TSelectionEntry* e = FValueEditEntry;
  // The rectangle may have been deleted while its editor was open.
  TSelectionEntries& images = FMap->ImageSelections();
  bool listed = false;
  // Only the addresses are compared; the remembered pointer is not followed until it is found in
  // the list, since it may refer to a deleted entry.
  for (int32_t i = 0; i < images.Count() && !listed; ++i) listed = images[i] == e;
  if (!listed) return;
  TMapRect& r = e->SelectionRect;
  // The rectangle is resized about its centre. One reaching from 10 to 30 µm that is given a width
  // of 40 µm then reaches from 0 to 40 µm. A positive AspectRatio makes the other side follow;
  // otherwise that side keeps its size.
  const TMapPoint c = r.Centre();
  float w = r.Width(), h = r.Height();
  const float v = float(Sender->Value() * 1e-6);
  if (Sender->Entry == sveWidth) {
    w = v;
    if (e->AspectRatio > 0) h = float(w / e->AspectRatio);
  } else if (Sender->Entry == sveHeight) {
    h = v;
    if (e->AspectRatio > 0) w = float(h * e->AspectRatio);
  } else {
    return;
  }
  r = {c.X - w / 2, c.Y - h / 2, c.X + w / 2, c.Y + h / 2};
  e->DoOnPositionChange();
  FMain->update();
}

// The slider works live: each change is stored and repainted at once, with no separate applying
// step. The value is held within 0 to 255 on the way in and on the way out, as FOverlay is
// unsigned and may start out larger than the slider's range.
void TOverviewPanel::OverlayOpenClick(const QRect& Label) {
  auto* form = new TTrackEditForm(this);
  form->SetTitle(QStringLiteral("Overlay\nTransparency"));
  form->SetValue(int(std::min<uint32_t>(FOverlay, 255)));
  form->OnChange = [this](TTrackEditForm* Sender) {
    FOverlay = uint32_t(std::clamp(Sender->Value(), 0, 255));
    FMain->update();
  };
  form->move(FMain->mapToGlobal(Label.topLeft()));
  form->setFixedHeight(2 * Label.height());
  FOverlayEdit = form;
  form->show();
  form->activateWindow();
}

TTrackEditForm* TOverviewPanel::OverlayEditor() const {
  return static_cast<TTrackEditForm*>(FOverlayEdit.data());
}

// Serves whichever drag MousePress started and returns; the hover behaviour at the end is reached
// only when none is active. FCurCoord is updated first, because the pop-up commands take it as the
// place they act on.
void TOverviewPanel::MouseMove(QPoint Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Mods) {
  FCurCoord = Pos;
  if (FMiddleMouseDown) {
    // The real size of a map pixel at the start of the pan, so the sample follows the mouse.
    const QRect& o = FMap->OverviewRect;
    // The map's pixel size is a divisor below, so a map without area cannot be panned.
    if (o.width() <= 0 || o.height() <= 0) return;
    const TMapRect& m = FMap->MaxRect();
    TMapRect v = FStartReal;
    const float w = v.Width(), h = v.Height();
    // On a map 500 pixels wide that shows 50 µm, a move of 100 pixels to the right shifts the left
    // edge by -10 µm, and the sample moves right with the mouse.
    float left = FStartReal.Left - float(Pos.x() - FStartMouse.x()) * w / float(o.width());
    float top = FStartReal.Top - float(Pos.y() - FStartMouse.y()) * h / float(o.height());
    // The lower limit is applied last, so a view wider or higher than the map ends at the map's
    // left or top edge. The right and bottom edges are rebuilt from the stored size, so that
    // clamping does not change the zoom.
    left = std::max(m.Left, std::min(left, m.Right - w));
    top = std::max(m.Top, std::min(top, m.Bottom - h));
    v = {left, top, left + w, top + h};
    // While the pan lasts, the view is assigned and checked but DoScanRangeChange is not called;
    // that happens once, in MouseRelease or MouseLeave.
    FMap->AssignViewRect(v);
    FMap->CheckViewRect();
    setCursor(Qt::PointingHandCursor);
    FMain->update();
    return;
  }
  if (FLeftMouseDown == lmfEditScanner) {
    FMain->update();
    return;
  }
  // The bar's place is kept as a fraction of the map, so it does not depend on the map's pixel
  // size. With the map's left edge at 0, a width of 500, the mouse at 260 and a grab offset of 10,
  // the fraction is 0.5.
  if (FLeftMouseDown == lmfEditScale) {
    const QRect& o = FMap->OverviewRect;
    if (o.width() <= 0 || o.height() <= 0) return;
    // Kept on the map: a bar pushed beyond its edge could never be taken back.
    FScalePos = QPointF(std::clamp(double(Pos.x() - o.left() - FScaleGrabPt.x()) / o.width(), 0.0, 1.0),
                        std::clamp(double(Pos.y() - o.top() - FScaleGrabPt.y()) / o.height(), 0.0, 1.0));
    FMain->update();
    return;
  }
  // The inverse of CutLinePixel, going through real coordinates: with the view's top at 10 µm, a
  // height of 40 µm and the mouse at 20 µm, XZCut becomes 0.25. Mice outside the view give 0 or 1,
  // and a view without extent leaves the cut as it was.
  if (FLeftMouseDown == lmfEditPoint && (FLeftMouseMode == lmXZCut || FLeftMouseMode == lmYZCut)) {
    const TMapRect& v = FMap->ViewRect();
    if (FLeftMouseMode == lmXZCut && v.Height() > 0)
      FMap->XZCut = std::clamp((FMap->PixelToRealY(Pos.y()) - v.Top) / v.Height(), 0.0f, 1.0f);
    else if (FLeftMouseMode == lmYZCut && v.Width() > 0)
      FMap->YZCut = std::clamp((FMap->PixelToRealX(Pos.x()) - v.Left) / v.Width(), 0.0f, 1.0f);
    FMain->update();
    return;
  }
  if (FGrabbed != nullptr) {
    MoveGrabbed(Pos);
    return;
  }
  // Only the far corner of a new line or image follows the mouse; the corner of the press stays
  // put.
  if (FDragging != nullptr) {
    FDragging->SelectionRect.Right = FMap->PixelToRealX(Pos.x());
    FDragging->SelectionRect.Bottom = FMap->PixelToRealY(Pos.y());
    FDragging->CheckSelection();
    FMain->update();
    return;
  }
  // No return here, but while the ruler's button is held the hover part below is skipped because
  // Buttons is not empty.
  if (FShowLineal) FMain->update();
  // The coordinate cross follows the Ctrl key as seen at each mouse move. The first move without
  // Ctrl clears the cross and any ruler left over, and later moves cause no more repaints for it.
  if (Buttons == Qt::NoButton) {
    if (Mods & Qt::ControlModifier) {
      FShowCoords = true;
      FMain->update();
    } else if (FShowCoords) {
      FShowCoords = false;
      FShowLineal = false;
      FMain->update();
    }
    setCursor((Mods & Qt::ShiftModifier) ? Qt::PointingHandCursor : CursorAt(Pos));
  }
}

// Answers the shape for the first item found under the mouse: points, lines, images, camera
// rectangle, colour scale, scale bar, labels, cut line. The method is const for the panel, yet it
// refreshes the colour scale's hint on the way.
Qt::CursorShape TOverviewPanel::CursorAt(QPoint Pos) const {
  // Stops at the first entry that is hit and leaves the kind of hit in Hit and Sve for the caller.
  // These two mean something only when the answer is true.
  const auto hits = [&](TSelectionEntries& List, THitResult& Hit, TSelectionValueEntry& Sve) {
    for (int32_t i = 0; i < List.Count(); ++i) {
      Hit = List[i]->MousePos(Pos.x(), Pos.y(), Sve);
      if (Hit != hrNone) return true;
    }
    return false;
  };
  THitResult hit = hrNone;
  TSelectionValueEntry sve = sveNone;
  if (EnablePointSelection && hits(FMap->PointSelections(), hit, sve)) return Qt::SizeAllCursor;
  // A hit on a line that is neither of these two kinds does not end the search; it goes on with
  // the images. The default case of the image switch falls through in the same way.
  if (EnableLineSelection && hits(FMap->LineSelections(), hit, sve)) {
    if (hit == hrTopLeft) return Qt::SizeAllCursor;
    if (hit == hrBottomRight) return Qt::SizeHorCursor;
  }
  if (EnableImageSelection && hits(FMap->ImageSelections(), hit, sve)) switch (hit) {
      case hrTopLeft:
        return Qt::SizeAllCursor;
      case hrTopRight:
        return Qt::SizeHorCursor;
      case hrBottomLeft:
        return Qt::SizeVerCursor;
      case hrBottomRight:
        return Qt::SizeFDiagCursor;
      case hrSelValEntry:
        return Qt::IBeamCursor;
      default:
        break;
    }
  if (FScannerChangesCameraRect && FCameraClickRect.contains(Pos)) return Qt::SizeAllCursor;
  if (FScaleEntry != nullptr) {
    FScaleEntry->UpdateHint(FMain, Pos);
    if (FScaleEntry->DoesMouseHitValue(Pos.x(), Pos.y())) return Qt::IBeamCursor;
  }
  if (FScaleRect.contains(Pos)) return Qt::SizeAllCursor;
  for (const QRect& label : {LeftRect, TopRect, WidthRect, HeightRect, OverlayRect})
    if (label.contains(Pos)) return Qt::IBeamCursor;
  const int32_t dir = FMap->ImageScanDirection();
  if (dir == 1 && std::abs(Pos.y() - CutLinePixel(true)) <= 9) return Qt::SizeVerCursor;
  if (dir == 2 && std::abs(Pos.x() - CutLinePixel(false)) <= 9) return Qt::SizeHorCursor;
  return Qt::ArrowCursor;
}

// Ends the drag that is active, in the order panning, camera, scale bar, cut line, grabbed
// selection, new selection. Each branch clears its state before it returns, so the next press
// starts from nothing held.
void TOverviewPanel::MouseRelease(QPoint Pos, Qt::MouseButton Button) {
  if (Button == Qt::LeftButton && FShowLineal) {
    FShowLineal = false;
    FMain->update();
  }
  // Either button ends the pan, since it can be started by the middle button or by Shift with the
  // left one. The new range is reported here once for the whole pan.
  if (FMiddleMouseDown && (Button == Qt::MiddleButton || Button == Qt::LeftButton)) {
    FMiddleMouseDown = false;
    FMap->DoScanRangeChange();
    setCursor(Qt::ArrowCursor);
    return;
  }
  if (Button != Qt::LeftButton) return;
  if (FLeftMouseDown == lmfEditScanner) {
    FLeftMouseDown = lmfNone;
    // Both pixels go through the same mapping, so the difference is the real distance dragged. It
    // is added to the hardware position stored at the press, and it does not matter where in the
    // rectangle the mouse took hold.
    const float dx = FMap->PixelToRealX(Pos.x()) - FMap->PixelToRealX(FStartMouse.x());
    const float dy = FMap->PixelToRealY(Pos.y()) - FMap->PixelToRealY(FStartMouse.y());
    MoveToSamplePosition({FStartReal.Left + dx, FStartReal.Top + dy}, false);
    return;
  }
  if (FLeftMouseDown == lmfEditScale) {
    FLeftMouseDown = lmfNone;
    FMain->update();
    return;
  }
  if (FLeftMouseMode == lmXZCut || FLeftMouseMode == lmYZCut) {
    FLeftMouseDown = lmfNone;
    FLeftMouseMode = lmNone;
    FMain->update();
    return;
  }
  FLeftMouseDown = lmfNone;
  if (FGrabbed != nullptr) {
    // The style is read before the pointer is dropped, and the pointer is dropped before the
    // callback, so a handler finds no selection held any more. Only lines raise OnSelectionChanged
    // here.
    const bool line = FGrabbed->Style() == ssLine;
    FGrabbed = nullptr;
    FEditBorder = hrNone;
    if (line && FMap->OnSelectionChanged) FMap->OnSelectionChanged();
    FMain->update();
    return;
  }
  if (FDragging == nullptr) return;
  FDragging->SelectionRect.Right = FMap->PixelToRealX(Pos.x());
  FDragging->SelectionRect.Bottom = FMap->PixelToRealY(Pos.y());
  FDragging->CheckSelection();
  TMapRect& r = FDragging->SelectionRect;
  if (r.Right < r.Left) std::swap(r.Left, r.Right);
  if (r.Bottom < r.Top && FDragging->Style() == ssImage) std::swap(r.Top, r.Bottom);
  FDragging->DoOnPositionChange();
  const bool line = FDragging->Style() == ssLine;
  FDragging = nullptr;
  if (line && FMap->OnSelectionChanged) FMap->OnSelectionChanged();
  FMain->update();
}

// Makes the selection under the mouse the current one and prepares it for MoveGrabbed. False means
// that nothing was hit and MousePress goes on with its other tests.
bool TOverviewPanel::GrabSelection(QPoint Pos) {
  TSelectionEntries* hitList = nullptr;
  int32_t hitIndex = -1;
  THitResult hit = hrNone;
  // Points, lines, images: the first hit of a list wins, a later list overrides an earlier one.
  for (TSelectionEntries* list :
       {&FMap->PointSelections(), &FMap->LineSelections(), &FMap->ImageSelections()}) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      TSelectionValueEntry sve = sveNone;
      const THitResult h = (*list)[i]->MousePos(Pos.x(), Pos.y(), sve);
      if (h == hrNone) continue;
      // The size labels of a rectangle are edited by typing, not grabbed.
      if (h == hrSelValEntry) {
        // This returns at once, even if a point or line was already found, and leaves nothing
        // grabbed, so later mouse moves do not drag the rectangle while its editor is open.
        if (EnableImageSelection) ClickToPositionValueSVE(Pos, sve, (*list)[i]);
        return true;
      }
      hitList = list;
      hitIndex = i;
      hit = h;
      break;
    }
  }
  if (hitList == nullptr) return false;
  TSelectionEntry* e = (*hitList)[hitIndex];
  if (hitList->ItemIndex() != hitIndex) hitList->SetItemIndex(hitIndex);
  FGrabbed = e;
  FEditBorder = hit;
  // The pixel distance from the selection's left edge to the mouse, so that it does not jump
  // sideways when taken in the middle: taken 30 pixels from the edge and moved to pixel 150, the
  // edge lies at 120. Points have no such distance and sit at the mouse.
  FLeftMouseOffset = e->Style() == ssPoint ? 0 : Pos.x() - e->PixelRect.left();
  FLeftMouseDown = lmfEditPoint;
  // MainKeyDownEvent picks its list by this style, so Delete and the arrow keys then act on the
  // kind of selection touched last.
  FLastUsedSelectionStyle = e->Style();
  return true;
}

// The part taken in GrabSelection decides what moves. hrTopLeft shifts the whole selection; the
// others move single edges, where an image is kept from turning inside out and obeys its
// AspectRatio, while a line's ends move freely.
void TOverviewPanel::MoveGrabbed(QPoint Pos) {
  TSelectionEntry* e = FGrabbed;
  TMapRect& r = e->SelectionRect;
  const bool moveAll = FEditBorder == hrTopLeft && e->Style() != ssPoint;
  const float x = FMap->PixelToRealX(moveAll ? Pos.x() - FLeftMouseOffset : Pos.x());
  const float y = FMap->PixelToRealY(Pos.y());
  const double ratio = e->AspectRatio;
  switch (FEditBorder) {
    case hrTopLeft:
      r.Offset(x - r.Left, y - r.Top);
      break;
    case hrTopRight:
      // An image's right edge stops at its left edge, so the width can shrink to zero but not
      // below. For a line the same handle moves Top as well.
      r.Right = e->Style() == ssImage ? std::max(x, r.Left) : x;
      if (e->Style() != ssImage) r.Top = y;
      if (e->Style() == ssImage && ratio > 0) r.SetHeight(float(r.Width() / ratio));
      break;
    case hrBottomLeft:
      if (e->Style() == ssImage) {
        r.Bottom = std::max(y, r.Top);
        if (ratio > 0) r.SetWidth(float(r.Height() * ratio));
      } else {
        r.Left = x;
        r.Bottom = y;
      }
      break;
    case hrBottomRight:
      if (e->Style() == ssImage) {
        r.Right = std::max(x, r.Left);
        r.Bottom = std::max(y, r.Top);
        if (ratio > 0) {
          // The side that is too short for the ratio is enlarged, so the rectangle still reaches
          // the mouse. With a ratio of 2, a drag to 30 by 10 gives 30 by 15, and one to 10 by 10
          // gives 20 by 10. A height of zero takes the other branch and is not used as a divisor.
          if (r.Height() > 0 && ratio < r.Width() / r.Height())
            r.SetHeight(float(r.Width() / ratio));
          else
            r.SetWidth(float(r.Height() * ratio));
        }
      } else {
        r.Right = x;
        r.Bottom = y;
      }
      break;
    default:
      return;
  }
  e->DoOnPositionChange();
  e->CheckSelection();
  FMain->update();
}

// A pan ends as on release, with its range reported. A grabbed selection stays where the last move
// put it, and a camera drag is abandoned: with FLeftMouseDown cleared, a later release does not
// reach MoveToSamplePosition.
void TOverviewPanel::MouseLeave() {
  if (FMiddleMouseDown) FMap->DoScanRangeChange();
  FMiddleMouseDown = false;
  FLeftMouseDown = lmfNone;
  FGrabbed = nullptr;
  // A held cut line is let go; a selection mode armed for the next click stays.
  if (FLeftMouseMode == lmXZCut || FLeftMouseMode == lmYZCut) FLeftMouseMode = lmNone;
}

void TOverviewPanel::MainDblClick(QPoint Pos) {
  FCurCoord = Pos;
  if (OnCameraDblClick && FScannerChangesCameraRect && FCameraClickRect.contains(FCurCoord))
    OnCameraDblClick(this);
}

// Zooms about the point under the mouse by scaling the distance of each edge from it. Zooming in
// with the mouse in the middle of a view from 0 to 110 µm gives 5 to 105 µm. Live view and
// positions outside the map area are ignored.
void TOverviewPanel::MainMouseWheel(QPoint Pos, int Delta) {
  const QRect& o = FMap->OverviewRect;
  if (!FMap->ActualClientRect.contains(Pos) || o.width() <= 0 || o.height() <= 0) return;
  if (FMap->OverviewMode() == omLiveView) return;
  const TMapRect old = FMap->ViewRect();
  // The point under the mouse by the map's own pixel mapping, so that it stays under the mouse.
  const double px = old.Left + double(Pos.x() - o.left()) * old.Width() / o.width();
  const double py = old.Top + double(Pos.y() - o.top()) * old.Height() / o.height();
  // One step per event whatever the delta's size.
  const double factor = Delta > 0 ? 1 / 1.1 : Delta < 0 ? 1.1 : 1;
  const auto scaled = [&](double Edge, double Centre) { return float(Centre + (Edge - Centre) * factor); };
  const TMapRect zoomed{scaled(old.Left, px), scaled(old.Top, py), scaled(old.Right, px),
                        scaled(old.Bottom, py)};
  // The unsnapped rectangle is kept beside the working copy, because it is needed again when the
  // hold at the scanner field is given up.
  TMapRect v = zoomed;
  const TMapRect m = FMap->GetMaxScanRange();
  // Edges snap only while the view is no wider than the scanner field, and only when this step
  // carries them from inside to outside. With a field starting at 0, a left edge going from 2 to
  // -3 µm stops at 0, whereas one already outside moves freely.
  if (m.Width() >= old.Width()) {
    const double aspect = FMap->ViewAspect() > 0 ? FMap->ViewAspect() : 1;
    if (old.Left >= m.Left && v.Left <= m.Left) v.Left = m.Left;
    if (old.Top >= m.Top && v.Top <= m.Top) v.Top = m.Top;
    // When the right or bottom edge snaps, the other size is computed anew from the aspect, as
    // cutting one side alone would distort the view.
    if (old.Right <= m.Right && v.Right >= m.Right) {
      v.Right = m.Right;
      v.Bottom = v.Top + float(v.Width() / aspect);
    }
    if (old.Bottom <= m.Bottom && v.Bottom >= m.Bottom) {
      v.Bottom = m.Bottom;
      v.Right = v.Left + float(v.Height() * aspect);
    }
  }
  FMap->GetScannerZ();
  if (SameRect(v, m)) {
    // Zooming out holds at the scanner field for seven steps, then passes it.
    if (++FNumScrollSnaps > 7) {
      v = zoomed;
      FNumScrollSnaps = 0;
    }
  } else {
    FNumScrollSnaps = 0;
  }
  FMap->AssignViewRect(v);
  FMap->CheckViewRect();
  FMap->DoScanRangeChange();
  FMain->update();
}

// Keys are ignored during a drag: FGrabbed and FDragging point into the selection lists, and
// deleting the entry then would leave them pointing at nothing valid.
void TOverviewPanel::MainKeyDownEvent(int Key) {
  if (FLeftMouseDown != lmfNone || FMiddleMouseDown) return;
  TSelectionEntries& list = FLastUsedSelectionStyle == ssPoint  ? FMap->PointSelections()
                            : FLastUsedSelectionStyle == ssLine ? FMap->LineSelections()
                                                                : FMap->ImageSelections();
  switch (Key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
      bool allow = true;
      // The handler can veto through its second argument. Without a handler the entry is deleted.
      if (OnSelectionDelete) OnSelectionDelete(FLastUsedSelectionStyle, allow);
      if (allow) list.DeleteCurrentEntry();
      break;
    }
    case Qt::Key_Up:
      list.SetItemIndex(list.ItemIndex() - 1);
      break;
    case Qt::Key_Down:
      list.SetItemIndex(list.ItemIndex() + 1);
      break;
    default:
      return;
  }
  FMain->update();
}

// A null source or a drag of another kind fails the dynamic cast and is refused. MainDragDropEvent
// may use a static cast because it asks here first.
bool TOverviewPanel::AcceptsDrop(const TControlDragObject* Source) const {
  const auto* drop = dynamic_cast<const overview::TEntryDropObject*>(Source);
  return drop != nullptr && drop->Entry() != nullptr;
}

// Turns the dropped entry into a new view. An object with an extent fills the view with its own
// rectangle, a measurement is first made square, and entries of other kinds change nothing.
void TOverviewPanel::MainDragDropEvent(TControlDragObject* Source) {
  if (!AcceptsDrop(Source)) return;
  overview::TBaseEntry* entry = static_cast<overview::TEntryDropObject*>(Source)->Entry();
  TMapRect v = FMap->ViewRect();
  if (auto* o = dynamic_cast<overview::TObjectEntry*>(entry)) {
    const TMapRect r = o->GetObjectRect();
    // A point object: centred, the view's size kept.
    if (r.Width() == 0 && r.Height() == 0)
      v.Offset(r.Left - v.Centre().X, r.Top - v.Centre().Y);
    else
      v = r;
  } else if (auto* m = dynamic_cast<overview::TMeasEntry*>(entry)) {
    TMapRect r = m->GetEntryRect();
    const float w = r.Width(), h = r.Height();
    if (w == 0 && h == 0) {
      // A point measurement: centred, the view's size kept.
      v.Offset(r.Left - v.Centre().X, r.Top - v.Centre().Y);
    } else {
      // Square, the shorter side widened equally on both sides.
      if (w < h) {
        // A measurement 10 µm wide and 30 µm high, starting at 0, then reaches from -10 to 20 µm
        // across.
        r.Left -= (h - w) / 2;
        r.Right = r.Left + h;
      } else {
        r.Top -= (w - h) / 2;
        r.Bottom = r.Top + w;
      }
      // When the front entry is a point object, a margin of a tenth is added on each side, so 30
      // µm grow to 36 µm.
      overview::TObjectEntry* front = m->GetFrontEntry();
      if (front != nullptr && front->GetObjectRect().Width() == 0 && front->GetObjectRect().Height() == 0) {
        const float dx = r.Width() / 10, dy = r.Height() / 10;
        r = {r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
      }
      v = r;
    }
  } else {
    return;
  }
  FMap->AssignViewRect(v);
  FMap->CheckViewRect();
  // The stage is sent along only while its joystick is on. Its target is read from the map again
  // after CheckViewRect, so it goes to the centre of the view that was really set.
  if (FMap->HasSampleStage() && FMap->SampleStageLink()->IsJoystickOn()) {
    FMap->SampleStageLink()->SetPosition(FMap->ViewRect().Centre(), true, true);
    FMap->UpdateSampleStagePos();
  }
  FMap->DoScanRangeChange();
  FMain->update();
}

// Prepares the picture shown during a drag. A hidden panel, live view or a drag that could not be
// dropped here gets none, and IsDragging stays false.
void TOverviewPanel::StartedDragging(TControlDragObject* Sender) {
  if (!isVisible() || FMap->OverviewMode() == omLiveView || !AcceptsDrop(Sender)) return;
  // The map as it is, veiled in the panel colour, with the hint in the middle.
  FDragBackBitmap = FMainPanel->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // From here on the painter counts in the picture's own pixels, so the frame and the font size
  // fit its full size on a scaled screen too.
  FDragBackBitmap.setDevicePixelRatio(1);
  {
    QPainter p(&FDragBackBitmap);
    QColor veil = ToQColor(StyleColors().Panel);
    // 204 of 255 is 80 percent opaque, which leaves the map faintly visible.
    veil.setAlpha(204);
    p.fillRect(FDragBackBitmap.rect(), veil);
    const QRect r = FDragBackBitmap.rect().adjusted(1, 1, -1, -1);
    const QColor font = ToQColor(StyleColors().WindowText);
    QPen focus(font, 1, Qt::DotLine);
    p.setPen(focus);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(25);
    p.setFont(f);
    const int line = QFontMetrics(f).height();
    p.setPen(font);
    // The text starts one line above the middle, so its two lines lie evenly around it. In a
    // picture 400 pixels high with lines of 29 pixels, they run from 171 to 229.
    p.drawText(QRect(r.left(), r.top() + r.height() / 2 - line, r.width(), r.height() / 2 + line),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Drop here to zoom\nto position of object."));
  }
  // Set only after the grab and the painting, so the picture shows the plain map and is complete
  // before the repaint.
  IsDragging = true;
  FMain->update();
}

void TOverviewPanel::StoppDragging(TControlDragObject*) {
  if (!IsDragging) return;
  IsDragging = false;
  FMain->update();
}

// Has to run before the menu is shown. The global cursor position is stored now because the mouse
// will have moved to a menu item by the time WhatsHereClick places its dialog there.
void TOverviewPanel::MainPopupEvent() {
  PopupMouse = QCursor::pos();
  MenuGoHere->setVisible(FMap->ScannerAssigned());
  // The commands for a selection appear only if its kind is enabled and an entry is current.
  const bool point = EnablePointSelection && FMap->PointSelections().Current() != nullptr;
  const bool rect = EnableImageSelection && FMap->ImageSelections().Current() != nullptr;
  MenuCenterOnSelPnt->setVisible(point);
  MenuMoveSelPntHere->setVisible(point);
  MenuCenterOnSelRect->setVisible(rect);
  MenuMoveSelRectHere->setVisible(rect);
}

// Collects the objects whose rectangle meets a box of 10 pixels on each side of the mouse. The box
// is fixed in pixels, so zooming in narrows the search on the sample.
void TOverviewPanel::WhatsHereClick() {
  const float x = FMap->PixelToRealX(FCurCoord.x()), y = FMap->PixelToRealY(FCurCoord.y());
  const float l = FMap->PixelToRealX(FCurCoord.x() - 10), r = FMap->PixelToRealX(FCurCoord.x() + 10);
  const float t = FMap->PixelToRealY(FCurCoord.y() - 10), b = FMap->PixelToRealY(FCurCoord.y() + 10);
  struct Found {
    int32_t Meas;
    overview::TObjectEntry* Entry;
  };
  std::vector<Found> found;
  for (int32_t i = 0; i < GetMeasEntryCount(); ++i)
    for (const auto& e : GetMeasEntry(i)->Entries()) {
      const TMapRect o = e->GetObjectRect();
      // Strict on every edge: a point entry counts only strictly inside the box.
      if (o.Left < r && o.Right > l && o.Top < b && o.Bottom > t) found.push_back({i, e.get()});
    }
  const QString where = Um3(x) + QString::fromUtf8(" µm ; ") + Um3(y) + QString::fromUtf8(" µm");
  if (found.empty()) {
    PromptMessage(mtCustom, "Nothing found at " + where, this);
    return;
  }
  QDialog dialog(this);
  dialog.setWindowTitle("Elements at " + where);
  // At the cursor where the menu opened, reaching down to the bottom of its screen.
  const QScreen* screen = QGuiApplication::screenAt(PopupMouse);
  // No screen is found when the point lies outside all of them; the primary screen stands in, and
  // without that a height of 600 pixels is assumed.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // QRect's bottom() is the last row inside the rectangle, hence the added 1. The dialog keeps at
  // least 200 pixels even when opened near the lower edge.
  const int bottom = screen != nullptr ? screen->availableGeometry().bottom() + 1 : PopupMouse.y() + 600;
  dialog.setGeometry(PopupMouse.x(), PopupMouse.y(), 800, std::max(bottom - PopupMouse.y(), 200));
  auto* tree = new QTreeWidget(&dialog);
  tree->setHeaderHidden(true);
  tree->setIndentation(20);
  tree->setIconSize(QSize(128, 128));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(tree);
  QTreeWidgetItem* node = nullptr;
  int32_t last = -1;
  for (const Found& f : found) {
    overview::TMeasEntry* m = GetMeasEntry(f.Meas);
    // The hits were collected measurement by measurement, so those of one measurement are adjacent
    // and a change of index starts a new parent. The starting value of -1 matches no index, so the
    // first hit always creates its parent.
    if (f.Meas != last) {
      node = new QTreeWidgetItem(tree, {QString::fromStdString(m->Name())});
      node->setData(0, Qt::UserRole, f.Meas);
      if (const QImage* bmp = m->GetMainBitmap()) node->setIcon(0, QPixmap::fromImage(bmp->scaled(128, 128)));
      last = f.Meas;
    }
    auto* child = new QTreeWidgetItem(node, {QString::fromStdString(f.Entry->Name())});
    // The entry's icon with its preview drawn over it.
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
      QPainter p(&icon);
      if (const QImage* bmp = f.Entry->GetIconBitmap(); bmp != nullptr && !bmp->isNull())
        p.drawImage(icon.rect(), *bmp);
      f.Entry->DrawPreview(p, icon.rect());
    }
    child->setIcon(0, QPixmap::fromImage(icon));
    child->setData(0, Qt::UserRole, f.Meas);
    // The tree holds a plain pointer to the entry, which still belongs to its measurement. Parent
    // items carry no such value and yield null when double-clicked.
    child->setData(0, Qt::UserRole + 1, QVariant::fromValue<void*>(f.Entry));
  }
  tree->collapseAll();
  tree->setCurrentItem(tree->topLevelItem(0));
  connect(tree, &QTreeWidget::itemDoubleClicked, &dialog, [this, &dialog](QTreeWidgetItem* item) {
    // The measurement is made current before its entry is selected. A double click on a parent
    // item stops at the measurement.
    SetItemIndex(item->data(0, Qt::UserRole).toInt());
    if (auto* e = static_cast<overview::TObjectEntry*>(item->data(0, Qt::UserRole + 1).value<void*>()))
      SelectEntry(e);
    FMain->update();
    dialog.accept();
  });
  dialog.exec();
}

// Moves the sample stage if there is one, otherwise the scanner, and with neither only repaints.
// The camera drag passes false for ReenableJoystick and the menu command passes true.
void TOverviewPanel::MoveToSamplePosition(TMapPoint Target, bool ReenableJoystick) {
  if (FMap->HasSampleStage()) {
    FMap->SetSampleStageX(Target.X);
    FMap->SetSampleStageY(Target.Y);
    FMap->SampleStageLink()->SetPosition(Target, true, ReenableJoystick);
    FMap->UpdateSampleStagePos();
  } else if (TScanner* scanner = FMap->ScannerLink()) {
    // The scanner's own Z: a Z of 0 would move the focus.
    const float z = FMap->GetZFromScanner();
    // If the scanner accepts the move, this waits until it stands still, looking every 25 ms and
    // for at most ten seconds, and the repaint comes after that. A refused move is not waited for.
    if (scanner->GotoPos(Target.X, Target.Y, z)) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (scanner->IsMoving() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  FMain->update();
}

// The target is the pixel last stored in FCurCoord, converted with the view as it is now.
void TOverviewPanel::GoHereClick() {
  MoveToSamplePosition({FMap->PixelToRealX(FCurCoord.x()), FMap->PixelToRealY(FCurCoord.y())}, true);
}

namespace {

// The view keeps its size and is centred on the selection.
void CentreViewOn(TOverviewMap& Map, const TSelectionEntry* E) {
  if (E == nullptr) return;
  TMapRect v = Map.ViewRect();
  // Shifting by the difference of the centres leaves the size untouched: a view from 0 to 40 µm
  // and a selection centred at 50 µm give a view from 30 to 70 µm.
  v.Offset(E->SelectionRect.Centre().X - v.Centre().X, E->SelectionRect.Centre().Y - v.Centre().Y);
  Map.SetViewRect(v);
}

}  // namespace

// Having no current point is allowed: CentreViewOn takes the null and leaves the view alone. The
// rectangle command works the same way.
void TOverviewPanel::CenterOnSelPntClick() {
  if (EnablePointSelection) CentreViewOn(*FMap, FMap->PointSelections().Current());
}

void TOverviewPanel::CenterOnSelRectClick() {
  if (EnableImageSelection) CentreViewOn(*FMap, FMap->ImageSelections().Current());
}

// A point is placed by its Left and Top, which land exactly on the mouse position; its listeners
// are told before the repaint.
void TOverviewPanel::MoveSelPntHere() {
  if (TSelectionEntry* e = FMap->PointSelections().Current()) {
    const float x = FMap->PixelToRealX(FCurCoord.x()), y = FMap->PixelToRealY(FCurCoord.y());
    e->SelectionRect.Offset(x - e->SelectionRect.Left, y - e->SelectionRect.Top);
    e->DoOnPositionChange();
    RedrawOverview();
  }
}

// Unlike a point, a rectangle is placed by its centre and keeps its size: one from 10 to 30 µm
// moved to 50 µm then reaches from 40 to 60 µm.
void TOverviewPanel::MoveSelRectHere() {
  if (TSelectionEntry* e = FMap->ImageSelections().Current()) {
    const float x = FMap->PixelToRealX(FCurCoord.x()), y = FMap->PixelToRealY(FCurCoord.y());
    const TMapPoint c = e->SelectionRect.Centre();
    e->SelectionRect.Offset(x - c.X, y - c.Y);
    e->DoOnPositionChange();
    RedrawOverview();
  }
}

}  // namespace vsk
