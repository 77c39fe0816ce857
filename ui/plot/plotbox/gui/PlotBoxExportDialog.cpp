/*
 * Previews a plot in a TPlotBox of its own, where size, fonts, legend and axis texts can be
 * adjusted before an export. SetPlotBox has to fill the preview before the dialog is shown,
 * because showing it applies the remembered settings under a key built from that plot, and closing
 * it stores them again. Font and text changes are rendered through RenderKeepingZoom, while size
 * changes just resize the preview, which then renders itself. FFilling mutes the spin boxes while
 * code sets them.
 */
#include "ui/plot/plotbox/gui/PlotBoxExportDialog.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/plot/plotbox/PlotExportSettings.h"

namespace vsk::scriptplot {

namespace {

QToolButton* ToolButton(QWidget* Parent, QLayout* Row, const char* Text, const char* Hint) {
  auto* b = new QToolButton(Parent);
  b->setText(QString::fromUtf8(Text));
  b->setToolTip(QString::fromUtf8(Hint));
  b->setAutoRaise(true);
  Row->addWidget(b);
  return b;
}

QSpinBox* SizeSpin(QWidget* Parent) {
  auto* s = new QSpinBox(Parent);
  // Values set from code are clamped as well: 80 becomes 100.
  s->setRange(100, 10000);
  s->setSingleStep(20);
  s->setValue(100);
  return s;
}

}  // namespace

TF_PlotBoxExportDialog::TF_PlotBoxExportDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Export Plot..."));
  resize(942, 627);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* panel1 = new QWidget(this);
  auto* tools = new QHBoxLayout(panel1);
  sbCalculate = ToolButton(panel1, tools, "T", "Set Title Font");
  SpeedButton1 = ToolButton(panel1, tools, "L", "Set Label Font");
  SpeedButton2 = ToolButton(panel1, tools, "Lg", "Set Legend Font");
  SpeedButton3 = ToolButton(panel1, tools, "Legend", "Show Legend");
  SpeedButton3->setCheckable(true);
  SBTExBitmap = ToolButton(panel1, tools, "BMP", "Export as Bitmap");
  SpeedButton4 = ToolButton(panel1, tools, "SVG", "Export as Metafile");
  SpeedButton5 = ToolButton(panel1, tools, "Clip", "Export to Clipboard");
  tools->addWidget(new QLabel(QStringLiteral("Width:"), panel1));
  IntSpin1 = SizeSpin(panel1);
  tools->addWidget(IntSpin1);
  tools->addWidget(new QLabel(QStringLiteral("Height:"), panel1));
  IntSpin2 = SizeSpin(panel1);
  tools->addWidget(IntSpin2);
  tools->addStretch();
  layout->addWidget(panel1);

  auto* panel2 = new QWidget(this);
  QFont bold = panel2->font();
  bold.setBold(true);
  panel2->setFont(bold);
  auto* edits = new QHBoxLayout(panel2);
  edits->addWidget(new QLabel(QStringLiteral("Set"), panel2));
  WhatToEdit = new QComboBox(panel2);
  // The positions are used as numbers in WhatToEditChange and TextEditChange, so a new or moved
  // entry has to be matched there.
  WhatToEdit->addItems({QStringLiteral("-"), QStringLiteral("X Axis"), QStringLiteral("X Unit"),
                        QStringLiteral("Y Axis"), QStringLiteral("Y Unit")});
  edits->addWidget(WhatToEdit);
  edits->addWidget(new QLabel(QStringLiteral("to"), panel2));
  TextEdit = new QLineEdit(panel2);
  TextEdit->setVisible(false);
  edits->addWidget(TextEdit);
  edits->addStretch();
  layout->addWidget(panel2);

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setBackgroundRole(QPalette::Base);
  ScrollBox1->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
  // Created without a parent, as setWidget below hands it over to the scroll area.
  FPlotBox = new TPlotBox;
  FPlotBox->resize(100, 100);
  ScrollBox1->setWidget(FPlotBox);
  // The preview must keep the export size and scroll; a resizable widget would be stretched to the
  // dialog instead.
  ScrollBox1->setWidgetResizable(false);
  layout->addWidget(ScrollBox1, 1);

  connect(sbCalculate, &QToolButton::clicked, this, [this] { ChooseFont(fkTitle); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { ChooseFont(fkTic); });
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { ChooseFont(fkLegend); });
  // clicked comes from the user only, so the setChecked calls in SetPlotBox and LoadFromRegistry
  // do not lead back into SetShowLegend.
  connect(SpeedButton3, &QToolButton::clicked, this,
          [this] { FPlotBox->SetShowLegend(SpeedButton3->isChecked()); });
  connect(SBTExBitmap, &QToolButton::clicked, this, [this] { FPlotBox->ExToBmp(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { FPlotBox->ExToWMF(); });
  connect(SpeedButton5, &QToolButton::clicked, this, [this] { FPlotBox->ExToClip(); });
  // valueChanged, unlike clicked, is also emitted for values set from code, which is why FFilling
  // exists.
  connect(IntSpin1, &QSpinBox::valueChanged, this, [this] { IntSpin1Change(); });
  connect(IntSpin2, &QSpinBox::valueChanged, this, [this] { IntSpin1Change(); });
  connect(WhatToEdit, &QComboBox::currentIndexChanged, this, [this] { WhatToEditChange(); });
  connect(TextEdit, &QLineEdit::textChanged, this, [this] { TextEditChange(); });
}

void TF_PlotBoxExportDialog::SetPlotBox(const TPlotBox& Value) {
  FPlotBox->Assign(Value);
  FFilling = true;
  IntSpin1->setValue(Value.width());
  IntSpin2->setValue(Value.height());
  FFilling = false;
  // Uses the plot's real size, which can differ from the spin boxes when it lies outside their
  // range: a plot 80 wide shows 100 there.
  FPlotBox->resize(Value.size());
  // The move handler skips the markers of a locked area, so those of the main area cannot be
  // dragged in the preview.
  FPlotBox->MainBox().SetLockMarker(true);
  SpeedButton3->setChecked(FPlotBox->ShowLegend);
}

void TF_PlotBoxExportDialog::RenderKeepingZoom() {
  // Keeps PlotData from starting a new zoom history, so a zoomed preview stays zoomed while its
  // fonts and texts change.
  FPlotBox->NextPlotInCurrentZoomStage = true;
  FPlotBox->PlotData();
  FPlotBox->NextPlotInCurrentZoomStage = false;
}

std::string TF_PlotBoxExportDialog::RegistryKey() const {
  return PlotExportKeyPath(RunningExeName(), FPlotBox->MainBox(), FPlotBox->Boxes());
}

void TF_PlotBoxExportDialog::LoadFromRegistry() {
  const TPlotExportLoad load = LoadPlotExportSettings(RegistryKey());
  const TPlotExportSettings& v = load.Values;
  // The legend goes before its origin, because a change of ShowLegend puts the origin back to (10,
  // 10). A setting that was not read leaves the current value in place.
  if (v.ShowLegend) FPlotBox->SetShowLegend(*v.ShowLegend);
  SpeedButton3->setChecked(FPlotBox->ShowLegend);
  QPoint origin = FPlotBox->LegendOrigin;
  if (v.LegX) origin.setX(*v.LegX);
  if (v.LegY) origin.setY(*v.LegY);
  FPlotBox->SetLegendOrigin(origin);
  // Muted so that the two values cause one resize below: going from 400 x 300 to 800 x 600 would
  // otherwise pass through 800 x 300.
  FFilling = true;
  if (v.Width) IntSpin1->setValue(*v.Width);
  if (v.Height) IntSpin2->setValue(*v.Height);
  FFilling = false;
  FPlotBox->resize(IntSpin1->value(), IntSpin2->value());
  TPlotBoxStyles& s = FPlotBox->Styles();
  // Copies are changed and set back, so whatever the stored font does not cover keeps its present
  // value. Nothing is rendered here; showEvent does that afterwards.
  TFont title = s.TitleFont(), tic = s.TicFont(), legend = s.LegendFont();
  v.TitleFont.ApplyTo(title.Font);
  v.TicFont.ApplyTo(tic.Font);
  v.LegendFont.ApplyTo(legend.Font);
  s.SetTitleFont(title);
  s.SetTicFont(tic);
  s.SetLegendFont(legend);
  // A value of the wrong kind ends the reading; what was read before it stays applied.
  if (!load.Error.empty() && ShowPlotMessage)
    ShowPlotMessage(this, QStringLiteral("The remembered export settings could not be read completely. ") +
                              QString::fromStdString(load.Error));
}

void TF_PlotBoxExportDialog::SaveToRegistry() {
  TPlotExportState state;
  state.ShowLegend = FPlotBox->ShowLegend;
  state.LegX = FPlotBox->LegendOrigin.x();
  state.LegY = FPlotBox->LegendOrigin.y();
  // The size comes from the spin boxes, so it lies within their range even if the preview's own
  // size does not.
  state.Width = IntSpin1->value();
  state.Height = IntSpin2->value();
  state.TitleFont = FPlotBox->Styles().TitleFont().Font;
  state.TicFont = FPlotBox->Styles().TicFont().Font;
  state.LegendFont = FPlotBox->Styles().LegendFont().Font;
  SavePlotExportSettings(RegistryKey(), state);
}

void TF_PlotBoxExportDialog::SetPreviewFont(TFontKind Kind, const QFont& Font) {
  TPlotBoxStyles& s = FPlotBox->Styles();
  // Takes the whole TFont and replaces its Font member only, so its other members stay as they
  // are.
  TFont f = Kind == fkTitle ? s.TitleFont() : Kind == fkTic ? s.TicFont() : s.LegendFont();
  f.Font = Font;
  if (Kind == fkTitle)
    s.SetTitleFont(f);
  else if (Kind == fkTic)
    s.SetTicFont(f);
  else
    s.SetLegendFont(f);
  RenderKeepingZoom();
}

void TF_PlotBoxExportDialog::ChooseFont(TFontKind Kind) {
  TPlotBoxStyles& s = FPlotBox->Styles();
  const QFont start = (Kind == fkTitle ? s.TitleFont() : Kind == fkTic ? s.TicFont() : s.LegendFont()).Font;
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start, this);
  // Cancelling the font dialog leaves ok false, and the preview is not touched.
  if (ok) SetPreviewFont(Kind, chosen);
}

void TF_PlotBoxExportDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Not done in the constructor, since RegistryKey needs the areas that SetPlotBox brings in
  // later. The rendering follows because the loaded fonts are only set, not drawn.
  LoadFromRegistry();
  RenderKeepingZoom();
}

void TF_PlotBoxExportDialog::done(int Result) {
  // Accepting and rejecting both end in done, so the settings are stored however the dialog is
  // closed. Edited axis texts are not among them.
  SaveToRegistry();
  QDialog::done(Result);
}

void TF_PlotBoxExportDialog::IntSpin1Change() {
  if (FFilling) return;
  // The resize event makes the plot box render at the new size within its present zoom stage.
  FPlotBox->resize(IntSpin1->value(), IntSpin2->value());
}

void TF_PlotBoxExportDialog::WhatToEditChange() {
  const int i = WhatToEdit->currentIndex();
  TextEdit->setVisible(i != 0);
  const TBox& m = FPlotBox->MainBox();
  const std::string* text = i == 1   ? &m.AxisBottom().Title()
                            : i == 2 ? &m.AxisBottom().AxUnit()
                            : i == 3 ? &m.AxisLeft().Title()
                            : i == 4 ? &m.AxisLeft().AxUnit()
                                     : nullptr;
  // Setting a different text emits textChanged, so TextEditChange writes the same string back to
  // the axis and renders once.
  if (text) TextEdit->setText(QString::fromStdString(*text));
}

void TF_PlotBoxExportDialog::TextEditChange() {
  const std::string t = TextEdit->text().toStdString();
  TBox& m = FPlotBox->MainBox();
  switch (WhatToEdit->currentIndex()) {
    case 1:
      m.AxisBottom().SetTitle(t);
      break;
    case 2:
      m.AxisBottom().SetAxUnit(t);
      break;
    case 3:
      m.AxisLeft().SetTitle(t);
      break;
    case 4:
      m.AxisLeft().SetAxUnit(t);
      break;
    default:
      // Entry "-" names no axis text, so nothing is changed or rendered.
      return;
  }
  RenderKeepingZoom();
}

}  // namespace vsk::scriptplot
