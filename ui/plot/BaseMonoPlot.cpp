/*
 * Keeps a list of grids and one flat list of curves and fields, in which each object names its
 * grid through Client(); scaling, hit testing, export and grid removal pick their objects by
 * comparing that pointer. Rescale turns data extents into axis limits and ResetZoom copies these
 * into the zoom range. DoRedraw lays out first, then draws grids, axes and the mark at FDataX,
 * FDataY, which ProcessMouseOver leaves behind. FNearest points into the data list without owning
 * anything, so code that frees data has to clear it first.
 */
#include "ui/plot/BaseMonoPlot.h"

#include <QString>

#include <algorithm>

#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {

namespace plotbox {

TExportOptionsDialog OnExportOptionsDialog;
TShowMessage OnShowMessage;

}  // namespace plotbox

namespace {

// Falls back to the log when no message hook is installed, so a failure is reported either way.
void ShowError(const std::string& text) {
  if (plotbox::OnShowMessage)
    plotbox::OnShowMessage(text);
  else
    plotbox::LogOutput(0, text);
}

// The lines of a text split at CR LF, CR or LF, each followed by CR LF.
std::string WithCRLFLines(std::string_view text) {
  std::string out;
  // The extra sixteenth leaves room for the added CR characters; a text with more line breaks just
  // makes the string grow.
  out.reserve(text.size() + text.size() / 16 + 2);
  // An empty text stays empty instead of becoming one blank line.
  if (text.empty()) return out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // CR LF counts as one break, so "a\r\nb" gives two lines and not three.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  // The last line gets its end here. A text that already ended in a break would gain a blank line,
  // which is why the export trims it beforehand.
  out += "\r\n";
  return out;
}

}  // namespace

TBaseMonoPlot::TBaseMonoPlot(const TPlotRect& ADrawRect, TInvalidateEvent AInvalidateTHIS)
    : TVMRPlot(ADrawRect, std::move(AInvalidateTHIS)),
      FXAxis(TAxis::CreateAxis(false)),
      FYAxis(TAxis::CreateAxis(true)) {
  for (TAxis* axis : {FXAxis.get(), FYAxis.get()}) {
    axis->SetTitleFontSize(10);
    axis->SetTicFontSize(10);
  }
  FGrid = NewGrid(ADrawRect, "Plot", FXAxis.get(), FYAxis.get());
}

TBaseMonoPlot::~TBaseMonoPlot() = default;

// --- grids, curves and fields --------------------------------------------------------------

TCoordinateGrid* TBaseMonoPlot::NewGrid(const TPlotRect& ADrawRect, const std::string& Name, TAxis* XAxis,
                                        TAxis* YAxis) {
  // The axes and FGrid hold plain pointers to the grid. It lives in a unique_ptr, so its address
  // stays the same when FGrids grows.
  auto grid = std::make_unique<TCoordinateGrid>(ADrawRect);
  grid->SetName(Name);
  // The handlers stored so far are handed over here; later changes reach the grid through
  // SetOnMarkerMove and SetOnMarkerFixed.
  grid->SetOnMarkerMove(FOnMarkerMove);
  grid->SetOnMarkerFixed(FOnMarkerFixed);
  if (XAxis) XAxis->AddGrid(grid.get());
  if (YAxis) YAxis->AddGrid(grid.get());
  FGrids.push_back(std::move(grid));
  return FGrids.back().get();
}

// The plot owns the curve; the returned pointer ends with ClearData, or with FreeGrid for the
// curve's grid. The tight-scaling flags are copied now, so a later change of the plot's flags does
// not reach this curve.
TCurve* TBaseMonoPlot::NewCurve(TColor Color, const std::string& Name, TVMRObject* VMRObject) {
  auto curve = std::make_unique<TCurve>(Color, Name, VMRObject, FGrid, this, 0);
  curve->SetNumPoints(0);
  curve->SetTightScalingX(FTightScalingX);
  curve->SetTightScalingY(FTightScalingY);
  return AddData(std::move(curve));
}

TField* TBaseMonoPlot::NewField(TColor Color, const std::string& Name, TVMRObject* VMRObject) {
  return AddData(std::make_unique<TField>(Color, Name, VMRObject, FGrid, this, 0));
}

void TBaseMonoPlot::ClearData() {
  FNearest = nullptr;  // it pointed into the list
  FData.clear();
  FNumData = 0;
}

void TBaseMonoPlot::FreeGrid(const TCoordinateGrid* AGrid) {
  // The main grid is refused because FGrid and the layout go on using it.
  if (!AGrid || AGrid == FGrid) return;
  const auto it =
      std::find_if(FGrids.begin(), FGrids.end(), [AGrid](const auto& g) { return g.get() == AGrid; });
  // The search compares addresses only, so a pointer that is not in the list is ignored without
  // being followed.
  if (it == FGrids.end()) return;
  // This has to come before the erase, since it reads the client of an object that the erase may
  // free.
  if (FNearest && FNearest->Client() == AGrid) FNearest = nullptr;
  std::erase_if(FData, [AGrid](const auto& d) { return d->Client() == AGrid; });
  FNumData = static_cast<int32_t>(FData.size());
  // The axes let go of the grid while it still exists; erasing it first would leave them with a
  // dangling pointer.
  for (TAxis* axis : {AGrid->XAxis(), AGrid->YAxis()})
    if (axis) axis->RemoveGrid(AGrid);
  FGrids.erase(it);
}

bool TBaseMonoPlot::GridDataExtent(const TCoordinateGrid* AGrid, bool XLog, bool YLog,
                                   TDataExtent& Extent) const {
  bool visited = false;
  for (const auto& d : FData) {
    if (!d->GetHasData() || d->Client() != AGrid) continue;
    const TDataExtent e{d->GetXMin(XLog), d->GetXMax(XLog), d->GetYMin(YLog), d->GetYMax(YLog)};
    // The first object replaces the extent. Starting from the zeros in the struct would stretch
    // data from 5 to 9 into 0 to 9. If no object qualifies, the caller's extent stays as it was.
    if (!visited) {
      Extent = e;
    } else {
      Extent.XMin = std::min(Extent.XMin, e.XMin);
      Extent.XMax = std::max(Extent.XMax, e.XMax);
      Extent.YMin = std::min(Extent.YMin, e.YMin);
      Extent.YMax = std::max(Extent.YMax, e.YMax);
    }
    visited = true;
  }
  return visited;
}

void TBaseMonoPlot::TransferData(const TPlotData* Data) {
  if (!Data || !Data->Client()) return;
  TCoordinateGrid* target = nullptr;
  // The loop does not stop at a match, so the last grid of that name wins.
  for (const auto& grid : FGrids)
    if (grid->Name() == Data->Client()->Name()) target = grid.get();
  if (!target) return;
  // Curves are copied with their points. Other data becomes a field that takes over colour, name,
  // VMR object and the four limits.
  if (const auto* curve = dynamic_cast<const TCurve*>(Data)) {
    auto copy = std::make_unique<TCurve>(curve->Color(), curve->Name(), curve->VMRObject(), target, this, 0);
    copy->CopyPointsFrom(*curve);
    AddData(std::move(copy));
    return;
  }
  auto field = std::make_unique<TField>(Data->Color(), Data->Name(), Data->VMRObject(), target, this, 0);
  field->SetMinX(Data->MinX());
  field->SetMaxX(Data->MaxX());
  field->SetMinY(Data->MinY());
  field->SetMaxY(Data->MaxY());
  AddData(std::move(field));
}

void TBaseMonoPlot::BringToFront(const TPlotData* Data) {
  const auto it = std::find_if(FData.begin(), FData.end(), [Data](const auto& d) { return d.get() == Data; });
  // The rotation keeps the order of the others: moving B in A, B, C, D gives A, C, D, B.
  // FSelectedIndex is a position, so a selection at 1 now means C.
  if (it != FData.end()) std::rotate(it, it + 1, FData.end());
}

void TBaseMonoPlot::SelectData(const TPlotData* AData) {
  // Position 0 is the fallback and is also set when the list is empty.
  FSelectedIndex = 0;
  const auto it =
      std::find_if(FData.begin(), FData.end(), [AData](const auto& d) { return d.get() == AData; });
  if (it != FData.end()) FSelectedIndex = static_cast<int32_t>(it - FData.begin());
}

// --- markers -------------------------------------------------------------------------------

TMarker* TBaseMonoPlot::NewMarker(int32_t Tag) {
  return FGrid->NewMarker(Tag);
}

TMarker* TBaseMonoPlot::GetMarkers(int32_t Tag) const {
  return FGrid->GetMarkers(Tag);
}

int32_t TBaseMonoPlot::GetNumMarkers() const {
  return FGrid->GetNumMarkers();
}

void TBaseMonoPlot::ClearMarkers() {
  for (const auto& grid : FGrids) grid->ClearMarkers();
}

void TBaseMonoPlot::SetOnMarkerMove(TMarkerEvent Event) {
  // The handler is stored as well as passed on, because NewGrid gives it to grids added later.
  FOnMarkerMove = std::move(Event);
  for (const auto& grid : FGrids) grid->SetOnMarkerMove(FOnMarkerMove);
}

void TBaseMonoPlot::SetOnMarkerFixed(TGridEvent Event) {
  FOnMarkerFixed = std::move(Event);
  for (const auto& grid : FGrids) grid->SetOnMarkerFixed(FOnMarkerFixed);
}

// --- limits --------------------------------------------------------------------------------

namespace {

// The fixed value, and while the limit is fixed also the limit itself.
void SetMinFixedOf(TAxis& axis, double value) {
  axis.SetMinFixed(value);
  if (axis.HasMinFixed()) axis.SetAxMin(value);
}

void SetMaxFixedOf(TAxis& axis, double value) {
  axis.SetMaxFixed(value);
  if (axis.HasMaxFixed()) axis.SetAxMax(value);
}

}  // namespace

void TBaseMonoPlot::SetXMinFixed(double Value) {
  SetMinFixedOf(*FXAxis, Value);
}

void TBaseMonoPlot::SetXMaxFixed(double Value) {
  SetMaxFixedOf(*FXAxis, Value);
}

void TBaseMonoPlot::SetYMinFixed(double Value) {
  SetMinFixedOf(*FYAxis, Value);
}

void TBaseMonoPlot::SetYMaxFixed(double Value) {
  SetMaxFixedOf(*FYAxis, Value);
}

void TBaseMonoPlot::ResetZoom() {
  SetXZoomMin(XMin());
  SetXZoomMax(XMax());
  SetYZoomMin(YMin());
  SetYZoomMax(YMax());
}

// Each limit is handled separately, so one end can be fixed while the other follows the data. The
// logarithmic flags go into the queries, which lets an object answer differently for a logarithmic
// axis.
void TBaseMonoPlot::Rescale() {
  if (FData.empty()) return;
  bool visited = false;
  for (const auto& d : FData) {
    if (!d->GetHasData() || d->Client() != FGrid) continue;
    const double x0 = d->GetXMin(XIsLog()), x1 = d->GetXMax(XIsLog());
    const double y0 = d->GetYMin(YIsLog()), y1 = d->GetYMax(YIsLog());
    // The first object overwrites the old limit, so the range can also shrink; later ones can only
    // widen it. From 0 to 100, objects covering 20 to 40 and 10 to 30 lead to 20 to 40 and then 10
    // to 40.
    if (!XHasMinFixed() && (!visited || x0 < XMin())) SetXMin(x0);
    if (!XHasMaxFixed() && (!visited || x1 > XMax())) SetXMax(x1);
    if (!YHasMinFixed() && (!visited || y0 < YMin())) SetYMin(y0);
    if (!YHasMaxFixed() && (!visited || y1 > YMax())) SetYMax(y1);
    visited = true;
  }
  // Without data on the main grid the user's zoom is left alone. The call is virtual, so
  // descendants reset their own axes too.
  if (visited) ResetZoom();
}

// --- layout and drawing --------------------------------------------------------------------

void TBaseMonoPlot::SetGeometry(TPlotCanvas& Canvas, bool DoDirectPaint) {
  // Direct painting uses the position of the drawing rectangle; otherwise the layout starts at 0,
  // 0.
  const int32_t a = DoDirectPaint ? FDrawRect.Left : 0, b = DoDirectPaint ? FDrawRect.Top : 0;
  const int32_t w = FDrawRect.Width(), h = FDrawRect.Height();
  if (IsAxesVisible()) {
    const int32_t wx = FXAxis->GetMinNecessaryWidth(Canvas), wy = FYAxis->GetMinNecessaryWidth(Canvas);
    const int32_t ox = FXAxis->GetMinNecessaryOffset(Canvas), oy = FYAxis->GetMinNecessaryOffset(Canvas);
    // With w = 400, h = 300, wx = 40, wy = 50, ox = 10 and oy = 8 the grid spans 50 to 390 across
    // and 8 to 260 down. The axis strips extend past it by ox on the right and oy at the top.
    FGrid->SetDrawRect({a + wy, b + oy, a + w - ox, b + h - wx});
    FXAxis->SetDrawRect({a + wy, b + h - wx, a + w, b + h});
    FYAxis->SetDrawRect({a, b, a + wy, b + h - wx});
  } else {
    FGrid->SetDrawRect({a, b, a + w, b + h});
    // The size test in DoRedraw skips an axis with an empty rectangle.
    FXAxis->SetDrawRect({});
    FYAxis->SetDrawRect({});
  }
}

void TBaseMonoPlot::DoRedraw(TPlotCanvas& Canvas, bool DrawBuffered) {
  if (!FVisible) return;
  // Symbols, marker labels and pins take their size from the plot's font.
  Canvas.SetFont(PlotFontFamily, FFontSize);
  // The layout comes after the font, since it measures text on the canvas, and before the drawing,
  // which uses the rectangles set here. The call is virtual, so descendants bring their own
  // layout.
  SetGeometry(Canvas, !DrawBuffered);
  for (const auto& grid : FGrids) grid->DrawData(Canvas, FData, FSelectedIndex);
  for (TAxis* axis : {FXAxis.get(), FYAxis.get()})
    if (axis->Visible() && axis->DrawRect().Width() > 1 && axis->DrawRect().Height() > 1)
      axis->DoRedraw(Canvas, DrawBuffered);
  // The value -1000 means that there is no point to mark; ProcessMouseOver sets it on entry.
  if (FDataX > -1000 && FDataY > -1000) {
    Canvas.SetPen(clRed, 1);
    Canvas.SetBrushClear();
    Canvas.Ellipse({FDataX - 2, FDataY - 2, FDataX + 2, FDataY + 2});
    Canvas.SetBrush(Canvas.BrushColor());
  }
}

bool TBaseMonoPlot::ProcessMouseOver(int32_t MouseX, int32_t MouseY, TShiftState Shift, TMouseOver& Over,
                                     bool PerformClick) {
  FDataX = FDataY = -1000;
  Over.VMRObject = nullptr;
  Over.MarkerOver = nullptr;

  // A drag stays with the grid in which its button went down.
  const bool button = HasShift(Shift, ssLeft) || HasShift(Shift, ssRight);
  // Looked up before the loop below, which clears the down state of the grids once no button is
  // held.
  const auto down = std::find_if(FGrids.begin(), FGrids.end(), [](const auto& g) { return g->HasDown(); });
  for (const auto& grid : FGrids) {
    if (down != FGrids.end() && button) {
      grid->SetOtherGridHasDown(grid != *down);
    } else {
      grid->SetOtherGridHasDown(false);
      grid->SetHasDown(false);
    }
  }

  TCoordinateGrid* taker = nullptr;
  for (const auto& grid : FGrids) {
    // A grid with the button down is asked even when the pointer has left its rectangle, so a drag
    // can go on outside it.
    if (!grid->Visible() || (!grid->DrawRect().Contains(MouseX, MouseY) && !grid->HasDown())) continue;
    if (grid->ProcessMouseOver(MouseX, MouseY, Shift, Over, PerformClick)) {
      taker = grid.get();
      break;
    }
  }
  if (!taker) return false;
  if (const TAxis* x = taker->XAxis()) {
    Over.XPrefix = x->Prefix();
    Over.XUnit = x->AxUnit();
  }
  if (const TAxis* y = taker->YAxis()) {
    Over.YPrefix = y->Prefix();
    Over.YUnit = y->AxUnit();
  }

  // Curves come first; fields are asked only if no curve point is found. For a curve the mark sits
  // on the found point, converted back to screen coordinates, while for a field it stays at the
  // pointer.
  if (TCurve* curve = taker->GetNearest(MouseX, MouseY, FData, Over.ObjectX, Over.ObjectY)) {
    FNearest = curve;
    Over.VMRObject = curve->VMRObject();
    Over.CurveIdent = curve->Name();
    FDataX = taker->XToScreen(Over.ObjectX);
    FDataY = taker->YToScreen(Over.ObjectY);
  } else if (TField* field = taker->GetHottest(MouseX, MouseY, FData, Over.ObjectX, Over.ObjectY)) {
    FNearest = field;
    Over.VMRObject = field->VMRObject();
    Over.CurveIdent = field->Name();
    FDataX = MouseX;
    FDataY = MouseY;
  } else {
    FNearest = nullptr;
  }
  return true;
}

// --- text export ---------------------------------------------------------------------------

std::string TBaseMonoPlot::ExportText(bool GridCaptions, bool DataCaptions, bool ColumnHeaders) const {
  std::string text;
  for (const auto& grid : FGrids) {
    // The heading is written even for a grid without exportable data. The text thus starts with
    // line breaks, which the export trims off.
    text += GridCaptions ? "\r\n\r\n#" + grid->Name() : std::string("\r\n");
    for (const auto& d : FData) {
      if (d->Client() != grid.get() || !d->GetHasData() || d->NoASCIIExport()) continue;
      text += "\r\n";
      text += d->GetAsText(DataCaptions, ColumnHeaders);
    }
  }
  return text;
}

bool TBaseMonoPlot::ExportASCIIDefault(bool ShowOptions, const std::string& ExportFileName) {
  bool gridCaptions = true, dataCaptions = true, columnHeaders = true;
  if (ShowOptions) {
    // The initial values match the definitions below: "b_f_" starts unchecked, "b_t_" checked.
    // They remain in force when no dialog is installed.
    gridCaptions = false;
    if (plotbox::OnExportOptionsDialog) {
      std::map<std::string, bool> answers;
      if (!plotbox::OnExportOptionsDialog("ASCII Export Options",
                                          {"b_f_Grid Captions", "b_t_Data Captions", "b_t_Column Headers"},
                                          answers))
        return false;
      // The names have to match the definitions without their prefix; an option missing from the
      // answers counts as switched off.
      auto answer = [&answers](const char* name) {
        const auto it = answers.find(name);
        return it != answers.end() && it->second;
      };
      gridCaptions = answer("Grid Captions");
      dataCaptions = answer("Data Captions");
      columnHeaders = answer("Column Headers");
    }
  }
  const std::string text = WithCRLFLines(Trimmed(ExportText(gridCaptions, dataCaptions, columnHeaders)));
  // This text is shown for an empty name, where the || below skips the write and nothing else
  // fills in a reason.
  std::string error = "no file name";
  if (ExportFileName.empty() || !WriteFileAtomically(ExportFileName, text, &error)) {
    // Keeps what follows the last ": ", so "a: b: disk full" is shown as "disk full"; a text
    // without that separator is shown whole.
    const size_t reason = error.rfind(": ");
    ShowError("Cannot create file \"" + ExportFileName + "\". " +
              (reason == std::string::npos ? error : error.substr(reason + 2)));
    return false;
  }
  return true;
}

}  // namespace vsk
