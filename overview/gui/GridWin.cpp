/*
 * Lets the user describe a rectangle and a point count per axis in micrometres, derives the step
 * between points and has the grid put on the overview's map; point positions can also be read from
 * and written to CSV. OpenGridWin has to run first: it stores the overview panel, takes the field
 * limits from its map and shows the window. Until then, and again after closing, the stored panel
 * is null and the button handlers return at once. Edits, buttons and the check box all lead to
 * CreateGridButtonClick, and the sender passed along decides whether the result appears in a
 * message box or just in the status line.
 */
#include "overview/gui/GridWin.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"
#include "foundation/gui/Prompt.h"
#include "overview/MeasurementGrid.h"
#include "overview/gui/OverviewPanel.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"

namespace vsk {

// Static hooks shared by all grid windows: when set, they supply the file name in place of the
// file dialog, and an empty optional counts as a cancelled dialog.
std::function<std::optional<std::string>()> TGridWin::OnOpenCSVDialog;
std::function<std::optional<std::string>()> TGridWin::OnSaveCSVDialog;

namespace {

// An empty unit marks a plain count, which keeps the edit's own digits and width; a field with a
// unit gets two digits and a minimum width.
template <class Edit>
Edit* NewEdit(QWidget* Parent, const QString& Unit, double Value, const QString& Hint) {
  auto* e = new Edit(Parent);
  e->SetParamUnit(Unit);
  if (!Unit.isEmpty()) {
    e->SetDigits(2);
    // Room for the widest value of a scanner field with its unit, e.g. "-100.000 µm".
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("-100.000 µm")) + 40);
  }
  e->SetValue(Value);
  SetControlHint(e, Hint);
  return e;
}

QPushButton* NewButton(QWidget* Parent, const QString& Text, const QString& Hint) {
  auto* b = new QPushButton(Text, Parent);
  SetControlHint(b, Hint);
  return b;
}

// The edits come in as children of the window and move to the group box, which from then on
// deletes them.
QGroupBox* Group(QWidget* Parent, const QString& Title, const QString& First, QWidget* A,
                 const QString& Second, QWidget* B) {
  auto* g = new QGroupBox(Title, Parent);
  auto* l = new QGridLayout(g);
  l->addWidget(new QLabel(First, g), 0, 0);
  l->addWidget(A, 0, 1);
  l->addWidget(new QLabel(Second, g), 1, 0);
  l->addWidget(B, 1, 1);
  A->setParent(g);
  B->setParent(g);
  return g;
}

// Returns nothing when the user cancels. Saving accepts a name that does not exist yet, while
// loading insists on an existing file; a name typed without an extension gets "csv".
std::optional<std::string> AskFile(QWidget* Parent, bool Save) {
  const QString filter = "CSV File (*.csv)";
  QFileDialog dialog(Parent, QString(), QString(), filter);
  dialog.setDefaultSuffix("csv");
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace

TGridWin::TGridWin(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setWindowTitle("Define Grid");
  const QString rect = "|MEASGUI_GridRect@@MAIN", step = "|MEASGUI_GridStep@@MAIN",
                points = "|MEASGUI_GridPoints@@MAIN";
  const QString um = QString::fromUtf8("µm");
  XStartEdit =
      NewEdit<TFloatParamEdit>(this, um, 0, "Left edge of the rectangle to fill with the grid" + rect);
  YStartEdit =
      NewEdit<TFloatParamEdit>(this, um, 0, "Top edge of the rectangle to fill with the grid" + rect);
  XWidthEdit = NewEdit<TFloatParamEdit>(this, um, 100, "Width of the rectangle to fill with the grid" + rect);
  YHeightEdit =
      NewEdit<TFloatParamEdit>(this, um, 100, "Height of the rectangle to fill with the grid" + rect);
  XStepSizeEdit = NewEdit<TFloatParamEdit>(this, um, 0, "Distance between points in x direction" + step);
  YStepSizeEdit = NewEdit<TFloatParamEdit>(this, um, 0, "Distance between points in y direction" + step);
  XPointsEdit = NewEdit<TIntParamEdit>(this, QString(), 5, "Number of points in x direction" + points);
  YPointsEdit = NewEdit<TIntParamEdit>(this, QString(), 5, "Number of points in y direction" + points);
  // Three digits, not two, for the rectangle: the margins that keep a grid from the view or the
  // range inside its edges are a few thousandths of a micrometre, and two digits round them away
  // (the range's right column and bottom row would fall out).
  for (TFloatParamEdit* e : {XStartEdit, YStartEdit, XWidthEdit, YHeightEdit}) e->SetDigits(3);
  // The steps are results of size and count, written by ValueChange, so the user can read but not
  // type them.
  XStepSizeEdit->SetReadOnly(true);
  YStepSizeEdit->SetReadOnly(true);
  // Two points are the least that span a rectangle from edge to edge, and the step divides by the
  // count minus one.
  for (TIntParamEdit* e : {XPointsEdit, YPointsEdit}) {
    e->SetMinValue(2);
    e->SetUseMin(true);
  }
  // The step edits are left out because ValueChange writes them itself. A changed value refreshes
  // the steps, while an applied one may also create the grid, with the edit as sender and
  // therefore without a message box.
  for (TParamEdit* e : {static_cast<TParamEdit*>(XStartEdit), static_cast<TParamEdit*>(XWidthEdit),
                        static_cast<TParamEdit*>(XPointsEdit), static_cast<TParamEdit*>(YStartEdit),
                        static_cast<TParamEdit*>(YHeightEdit), static_cast<TParamEdit*>(YPointsEdit)}) {
    connect(e, &TParamEdit::OnApply, this, [this](QObject* s) { ApplyValue(s); });
    connect(e, &TParamEdit::OnValue, this, [this](QObject*, double) { ValueChange(); });
  }

  GetFromViewButton =
      NewButton(this, "Get from View",
                "Get Start point and Size from current overview range|MEASGUI_GridGetView@@MAIN");
  GetMaxButton = NewButton(this, "Get Max Range",
                           "Set Start point and Size as the scanner maximal range|MEASGUI_GridGetMax@@MAIN");
  CreateGridButton =
      NewButton(this, "Create Grid", "Create grid with the given parameter|MEASGUI_GridCreate@@MAIN");
  LoadCSVButton = NewButton(this, "Load CSV", "Load point positions from CSV file|MEASGUI_GridLoadCSV@@MAIN");
  SaveCSVButton =
      NewButton(this, "Save as CSV", "Save point positions to CSV File|MEASGUI_GridSaveCSV@@MAIN");
  AutoCreate = new QCheckBox("Auto Preview", this);
  SetControlHint(AutoCreate,
                 "Automatically update Grid if any of the value is changed|MEASGUI_GridAuto@@MAIN");
  StatusText = new QLabel(this);
  connect(GetFromViewButton, &QPushButton::clicked, this,
          [this] { GetFromViewButtonClick(GetFromViewButton); });
  connect(GetMaxButton, &QPushButton::clicked, this, [this] { GetMaxButtonClick(GetMaxButton); });
  connect(CreateGridButton, &QPushButton::clicked, this, [this] { CreateGridButtonClick(CreateGridButton); });
  connect(LoadCSVButton, &QPushButton::clicked, this, [this] { LoadCSVButtonClick(); });
  connect(SaveCSVButton, &QPushButton::clicked, this, [this] { SaveCSVButtonClick(); });
  connect(AutoCreate, &QCheckBox::clicked, this, [this] { AutoCreateClick(); });

  auto* groups = new QGridLayout;
  groups->addWidget(Group(this, "Start point", "X", XStartEdit, "Y", YStartEdit), 0, 0);
  groups->addWidget(Group(this, "Size", "Width", XWidthEdit, "Height", YHeightEdit), 0, 1);
  groups->addWidget(Group(this, "Step Size", "X", XStepSizeEdit, "Y", YStepSizeEdit), 1, 0);
  groups->addWidget(Group(this, "Points", "X", XPointsEdit, "Y", YPointsEdit), 1, 1);
  auto* buttons = new QGridLayout;
  buttons->addWidget(GetFromViewButton, 0, 0);
  buttons->addWidget(GetMaxButton, 0, 1);
  buttons->addWidget(CreateGridButton, 0, 2);
  buttons->addWidget(AutoCreate, 1, 0);
  buttons->addWidget(LoadCSVButton, 1, 1);
  buttons->addWidget(SaveCSVButton, 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  layout->addWidget(StatusText);
  // Fills the steps for the starting values: 100 µm and 5 points give 100 / 4 = 25 µm.
  ValueChange();
}

// The map works in metres and the edits in micrometres, hence the factor 1e6: a left edge of
// -0.0001 becomes a limit of -100 µm. A null panel is stored too, but the window is then not
// shown.
void TGridWin::OpenGridWin(TOverviewPanel* AOverView) {
  FOverView = AOverView;
  if (!FOverView) return;
  const TMapRect& m = FOverView->Map().MaxRect();
  const auto limit = [](TParamEdit* e, double Min, double Max, bool UseMin) {
    e->SetMinValue(Min);
    e->SetMaxValue(Max);
    e->SetUseMin(UseMin);
    e->SetUseMax(true);
  };
  limit(XStartEdit, m.Left * 1e6, m.Right * 1e6, true);
  limit(YStartEdit, m.Top * 1e6, m.Bottom * 1e6, true);
  limit(XWidthEdit, 0, m.Width() * 1e6, false);
  limit(YHeightEdit, 0, m.Height() * 1e6, false);
  // With a null sender the fields are filled but ApplyValue is skipped, so opening the window does
  // not create a grid through this call even with "Auto Preview" ticked.
  GetFromViewButtonClick(nullptr);
  show();
  raise();
}

// The panel is not owned, so its pointer is dropped here; the window has to be reopened through
// OpenGridWin to work again.
void TGridWin::closeEvent(QCloseEvent* Event) {
  FOverView = nullptr;
  QWidget::closeEvent(Event);
}

// A check box is not a QPushButton, and neither is an edit or the window itself, so those senders
// count as silent ones.
bool TGridWin::IsButton(QObject* Sender) const {
  return Sender != nullptr && qobject_cast<QPushButton*>(Sender) != nullptr;
}

// Takes metres and a margin in micrometres, which is removed on all four sides. With left 0.0001,
// width 0.0002 and margin 0.005 the start is 100.005 µm and the width 199.99 µm, so the last
// column lies at 299.995, just inside the edge at 300. The steps are refreshed before a grid may
// be created.
void TGridWin::FillFromRect(float Left, float Top, float Width, float Height, double Margin,
                            QObject* Sender) {
  XStartEdit->SetValue(Left * 1e6 + Margin);
  YStartEdit->SetValue(Top * 1e6 + Margin);
  XWidthEdit->SetValue(Width * 1e6 - 2 * Margin);
  YHeightEdit->SetValue(Height * 1e6 - 2 * Margin);
  ValueChange();
  if (IsButton(Sender)) ApplyValue(Sender);
}

void TGridWin::GetFromViewButtonClick(QObject* Sender) {
  if (!FOverView) return;
  const TMapRect& v = FOverView->Map().ViewRect();
  FillFromRect(v.Left, v.Top, v.Width(), v.Height(), 0.005, Sender);
}

void TGridWin::GetMaxButtonClick(QObject* Sender) {
  if (!FOverView) return;
  const TMapRect& m = FOverView->Map().MaxRect();
  FillFromRect(m.Left, m.Top, m.Width(), m.Height(), 0.001, Sender);
}

// Points sit on both edges, so n points leave n - 1 gaps. For a count below 2 the previous step
// stays on show.
void TGridWin::ValueChange() {
  const double nx = XPointsEdit->Value(), ny = YPointsEdit->Value();
  // A count below 2 has no step; the edit's minimum brings it back.
  if (nx > 1) XStepSizeEdit->SetValue(XWidthEdit->Value() / (nx - 1));
  if (ny > 1) YStepSizeEdit->SetValue(YHeightEdit->Value() / (ny - 1));
}

// The sender is handed on unchanged: with "Auto Preview" ticked, a click on "Get from View"
// reports in a message box, an applied edit does not.
void TGridWin::ApplyValue(QObject* Sender) {
  if (AutoCreate->isChecked()) CreateGridButtonClick(Sender);
}

// Ticking the box creates a grid straight away; unticking does nothing, since ApplyValue tests the
// new state. The window as sender keeps it free of message boxes.
void TGridWin::AutoCreateClick() {
  ApplyValue(this);
}

void TGridWin::CreateGridButtonClick(QObject* Sender) {
  if (!FOverView) return;
  TGridParams p;
  p.XStart = XStartEdit->Value();
  p.YStart = YStartEdit->Value();
  p.Width = XWidthEdit->Value();
  p.Height = YHeightEdit->Value();
  // Rounds before the cast, which would otherwise cut 4.9999 down to 4 instead of giving 5.
  p.XPoints = static_cast<int32_t>(std::nearbyint(XPointsEdit->Value()));
  p.YPoints = static_cast<int32_t>(std::nearbyint(YPointsEdit->Value()));
  // A count still below 2 ends here without a message, leaving the map as it was.
  if (p.XPoints < 2 || p.YPoints < 2) return;
  const TGridResult r = CreateMeasurementGrid(FOverView->Map(), p);
  FOverView->RedrawOverview();
  const QString added = QString::number(r.Added);
  // Only a button click brings up a box; the status line below is updated for every sender.
  if (IsButton(Sender)) {
    if (r.Ignored == 0)
      PromptMessage(mtInformation, "Grid created with " + added + " points.", this);
    else
      PromptMessage(mtWarning, QString::number(r.Ignored) + " points ignored, not in the avaiable range.",
                    this);
  }
  StatusText->setText(r.Ignored == 0 ? "Grid created with " + added + " points."
                                     : "Grid created with " + added + "points. " +
                                           QString::number(r.Ignored) + " points ignored.");
}

void TGridWin::LoadCSVButtonClick() {
  if (!FOverView) return;
  const auto file = OnOpenCSVDialog ? OnOpenCSVDialog() : AskFile(this, false);
  if (!file) return;
  std::string text;
  if (!ReadFileBytes(*file, text)) {
    PromptMessage(mtError, "Could not read " + QString::fromStdString(*file), this);
    return;
  }
  const TGridResult r = LoadGridPoints(FOverView->Map(), text);
  // A file that adds no point needs no redraw. One file can both add points and raise the warning
  // for others.
  if (r.Added > 0) FOverView->RedrawOverview();
  if (r.Ignored > 0)
    PromptMessage(mtWarning,
                  QString::number(r.Ignored) + " point(s) ignored, not in currently available range.", this);
}

void TGridWin::SaveCSVButtonClick() {
  if (!FOverView) return;
  // Checked before asking for a file name, so the user does not choose one for nothing. What
  // counts is the map's point selections, wherever they came from.
  if (FOverView->Map().PointSelections().Count() == 0) {
    PromptMessage(mtCustom, "No selections in Overview, nothing to save.", this);
    return;
  }
  const auto file = OnSaveCSVDialog ? OnSaveCSVDialog() : AskFile(this, true);
  if (!file) return;
  std::string error;
  // Success is silent; a failed write shows the file name with the reason returned in the error
  // text.
  if (!WriteFileAtomically(*file, GridCSVText(FOverView->Map().PointSelections()), &error))
    PromptMessage(mtError,
                  "Could not write " + QString::fromStdString(*file) + ": " + QString::fromStdString(error),
                  this);
}

}  // namespace vsk
