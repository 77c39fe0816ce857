/*
 * Shows curves in a plot window and keeps a sidebar of controls in step with them. Data comes in
 * from a script through PlotFromScript and GetData, or from a file through OpenPlot; both ways end
 * in SetCurve, which stores the curve, renders, and reloads the sidebar with that curve selected.
 * In the other direction, control handlers write into the selected curve, the selected axis or the
 * plot styles. The selection is held only in the current indices of the combo boxes, so their
 * entries must keep the order of the curves and enums they stand for. Loading values into controls
 * must stay silent, or it would write back into the plot and render again.
 */
#include "ui/plot/plotbox/gui/FrmPlotView.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "foundation/HandOver.h"
#include "foundation/gui/ParamEdit.h"
#include "ui/plot/plotbox/PlotDataFile.h"

namespace vsk::scriptplot {

namespace {

// TColor keeps red in the lowest byte and blue in the third, so clMaroon, 0x000080, becomes
// QColor(128, 0, 0) and clNavy, 0x800000, becomes QColor(0, 0, 128).
QColor ToQColor(TColor c) {
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Makes axis and scale names comparable: " y\n" becomes "Y", and text of nothing but blanks
// becomes empty.
std::string UpperTrimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  std::string t = s.substr(b, e - b + 1);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which bytes above 127 have where char is signed.
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

QSpinBox* Spin(QWidget* Parent, int Min, int Max) {
  auto* s = new QSpinBox(Parent);
  s->setRange(Min, Max);
  return s;
}

// Hands the widget back with its own type, so that one expression can create a control, add its
// row and set the member.
template <class W>
W* Row(QFormLayout* Form, const char* Caption, W* Widget) {
  Form->addRow(QString::fromUtf8(Caption), Widget);
  return Widget;
}

}  // namespace

TRadioGroup::TRadioGroup(QWidget* Parent) : QGroupBox(Parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(2, 2, 2, 2);
  const char* captions[2] = {"False", "True"};
  for (int i = 0; i < 2; ++i) {
    // Both buttons have this box as parent, which makes Qt treat them as exclusive: checking one
    // unchecks the other.
    FItems[i] = new QRadioButton(QString::fromUtf8(captions[i]), this);
    l->addWidget(FItems[i]);
    // QRadioButton::clicked comes from a click and not from setChecked. That keeps SetItemIndex
    // silent, and it also means that clicking the item already chosen emits Clicked again.
    connect(FItems[i], &QRadioButton::clicked, this, [this] { emit Clicked(); });
  }
  FItems[0]->setChecked(true);
}

int TRadioGroup::ItemIndex() const {
  // -1 would mean that neither button is checked; the constructor checks "False", so a group
  // starts at 0.
  return FItems[1]->isChecked() ? 1 : FItems[0]->isChecked() ? 0 : -1;
}

// An index other than 0 or 1 is ignored and the present choice stays.
void TRadioGroup::SetItemIndex(int Index) {
  if (Index < 0 || Index > 1) return;
  FItems[Index]->setChecked(true);
}

TColorBox::TColorBox(QWidget* Parent) : QComboBox(Parent) {
  static const std::pair<const char*, TColor> kStandard[] = {
      {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000}, {"clOlive", 0x008080},
      {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},  {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF}};
  for (const auto& [name, color] : kStandard) {
    QPixmap swatch(12, 12);
    swatch.fill(ToQColor(color));
    // The colour travels as a uint in the item's user data. Selected and the search in SetSelected
    // both rely on that type, so the three must change together.
    addItem(QIcon(swatch), QString::fromUtf8(name), QVariant::fromValue<uint>(color));
  }
  // Connected after the items are in, because adding the first one already moves the current index
  // from -1 to 0.
  connect(this, &QComboBox::currentIndexChanged, this, [this] { emit ColorChanged(); });
}

TColor TColorBox::Selected() const {
  return currentIndex() < 0 ? clBlack : static_cast<TColor>(currentData().toUInt());
}

// Selects the entry of this colour, adding one if there is none. An added entry stays in the list,
// so the same colour is found by findData the next time and not added twice.
void TColorBox::SetSelected(TColor Color) {
  // Blocking this object stops currentIndexChanged, and with it the ColorChanged that the
  // constructor derives from it.
  const QSignalBlocker block(this);
  int i = findData(QVariant::fromValue<uint>(Color));
  if (i < 0) {
    QPixmap swatch(12, 12);
    swatch.fill(ToQColor(Color));
    // The caption is the value in eight hexadecimal digits: 0x1234AB is listed as "$001234AB".
    addItem(QIcon(swatch), QStringLiteral("$%1").arg(Color, 8, 16, QChar('0')).toUpper(),
            QVariant::fromValue<uint>(Color));
    i = count() - 1;
  }
  setCurrentIndex(i);
}

// Builds the controls first, then the plot box, then fills the combo boxes, and connects the
// handlers last. The handlers use FPlotBox and controls from all three tabs, so they must not run
// before these exist.
TFrmPlotView::TFrmPlotView(QWidget* Parent) : QWidget(Parent) {
  setWindowTitle(QStringLiteral("Plot View"));
  setFont(QFont(QStringLiteral("Segoe UI")));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pnl_Head = new QWidget(this);
  pnl_Head->setFixedHeight(41);
  // A plain child widget does not paint its palette's window colour unless it fills its own
  // background.
  pnl_Head->setAutoFillBackground(true);
  QPalette head = pnl_Head->palette();
  head.setColor(QPalette::Window, QColor(0x14, 0x40, 0xBE));
  pnl_Head->setPalette(head);
  auto* headRow = new QHBoxLayout(pnl_Head);
  img_Sidebar = new QToolButton(pnl_Head);
  img_Sidebar->setText(QStringLiteral("☰"));
  img_Sidebar->setCursor(Qt::PointingHandCursor);
  headRow->addWidget(img_Sidebar);
  headRow->addStretch();
  btn_Test = new QPushButton(QStringLiteral("Clear"), pnl_Head);
  headRow->addWidget(btn_Test);
  img_Menu = new QToolButton(pnl_Head);
  img_Menu->setText(QStringLiteral("⋮"));
  img_Menu->setCursor(Qt::PointingHandCursor);
  headRow->addWidget(img_Menu);
  outer->addWidget(pnl_Head);

  // A widget created with the splitter as parent becomes its next pane, so pnl_sidebar, made
  // before pnl_Main, is the left one. The setSizes calls count on this order.
  Splitter1 = new QSplitter(Qt::Horizontal, this);
  outer->addWidget(Splitter1, 1);
  pnl_sidebar = new QWidget(Splitter1);
  auto* side = new QVBoxLayout(pnl_sidebar);
  btn_Updata = new QPushButton(pnl_sidebar);
  side->addWidget(btn_Updata, 0, Qt::AlignRight);
  PageControl1 = new QTabWidget(pnl_sidebar);
  side->addWidget(PageControl1, 1);

  // Created without a parent; addTab below gives the page to the tab widget, which then owns it.
  // The other two pages work the same way.
  auto* curves = new QWidget;
  auto* cf = new QFormLayout(curves);
  cbx_CurveSelected = Row(cf, "Curve selected:", new QComboBox(curves));
  cbx_LineColor = Row(cf, "Line color:", new TColorBox(curves));
  spe_LineWidth = Row(cf, "Line width:", Spin(curves, 1, 99));
  cbx_ScatterStyle = Row(cf, "Scatter style:", new QComboBox(curves));
  spe_ScatterSize = Row(cf, "Scatter size:", Spin(curves, 1, 99));
  rgr_LinesOn = Row(cf, "Lines on:", new TRadioGroup(curves));
  Memo1 = Row(cf, "Comments:", new QPlainTextEdit(curves));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  PageControl1->addTab(curves, QStringLiteral("Curves"));

  auto* axes = new QWidget;
  auto* af = new QFormLayout(axes);
  cbx_AxisSelected = Row(af, "Axis selected:", new QComboBox(axes));
  cbx_AxScale = Row(af, "Scale:", new QComboBox(axes));
  rgr_MajGridOn = Row(af, "Major grid:", new TRadioGroup(axes));
  rgr_MinGridOn = Row(af, "Minor grid:", new TRadioGroup(axes));
  rgr_Tics = Row(af, "Tics:", new TRadioGroup(axes));
  rgr_Labels = Row(af, "Show Label:", new TRadioGroup(axes));
  rgr_Title = Row(af, "Show Title:", new TRadioGroup(axes));
  rgr_ForceMin = Row(af, "Force min:", new TRadioGroup(axes));
  // Only an empty panel for now. The number edit is put into it further down, once the plot
  // exists; "Max:" is done likewise.
  auto* pnl_AxisMin = Row(af, "Min:", new QWidget(axes));
  rgr_ForceMax = Row(af, "Force max:", new TRadioGroup(axes));
  auto* pnl_AxisMax = Row(af, "Max:", new QWidget(axes));
  edt_AxLabel = Row(af, "Title:", new QLineEdit(axes));
  PageControl1->addTab(axes, QStringLiteral("Axes"));

  auto* misc = new QWidget;
  auto* mf = new QFormLayout(misc);
  rgr_Legend = Row(mf, "Legend:", new TRadioGroup(misc));
  cbx_BackgroundColor = Row(mf, "Background:", new TColorBox(misc));
  cbx_FrameColor = Row(mf, "Frame:", new TColorBox(misc));
  spe_FrameLineWidth = Row(mf, "Frame line:", Spin(misc, 1, 99));
  // The margin takes the whole int range, negative values included, while the line widths are held
  // to 1 to 99.
  spe_FrameWidth = Row(mf, "Frame margin:", Spin(misc, INT32_MIN, INT32_MAX));
  cbx_MajGridColor = Row(mf, "Major grid:", new TColorBox(misc));
  spe_MajGridLineWidth = Row(mf, "Maj. grid line:", Spin(misc, 1, 99));
  cbx_MinGridColor = Row(mf, "Minor grid:", new TColorBox(misc));
  spe_MinGridLineWidth = Row(mf, "Min. grid line:", Spin(misc, 1, 99));
  PageControl1->addTab(misc, QStringLiteral("Misc"));

  pnl_Main = new QWidget(Splitter1);
  auto* mainLayout = new QVBoxLayout(pnl_Main);
  mainLayout->setContentsMargins(0, 8, 8, 8);
  // Without this Qt would not deliver the drag and drop events handled below.
  setAcceptDrops(true);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(QStringLiteral("Open file ..."), this, [this] { OpenFileClick(); });

  // The plot.
  FPlotBox = new TPlotBox(pnl_Main);
  mainLayout->addWidget(FPlotBox);
  FPlotBox->Clear();
  // Grids are switched on in the axes themselves. The sidebar's grid groups read them from there
  // when cbx_AxisSelectedChange runs.
  for (TAxis* a : {&FPlotBox->MainBox().AxisBottom(), &FPlotBox->MainBox().AxisLeft()}) {
    a->Include(aoMajorGrid);
    a->Include(aoMinorGrid);
  }
  FComments.clear();

  auto paramEdit = [this](QWidget* panel) {
    auto* e = new vsk::TFloatParamEdit(panel);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(8, 8, 8, 8);
    l->addWidget(e);
    e->SetDigits(1);
    e->SetIncrement(0.1);
    e->SetUnitWidth(0);
    return e;
  };
  FAxisMin = paramEdit(pnl_AxisMin);
  FAxisMax = paramEdit(pnl_AxisMax);
  connect(FAxisMin, &vsk::TParamEdit::OnApply, this, [this] { ApplyLimit(false); });
  connect(FAxisMax, &vsk::TParamEdit::OnApply, this, [this] { ApplyLimit(true); });

  // Positions matter in these three lists: the scatter style and the scale are cast straight from
  // the index to their enums, and YSelected takes index 1 as the left axis. A new entry has to
  // keep the enum's order.
  cbx_ScatterStyle->addItems({"scsNone", "scsCross", "scsPlus", "scsCircle", "scsCircleSolid", "scsSquare",
                              "scsSquareSolid", "scsBar"});
  cbx_AxisSelected->addItems({"XAxis", "YAxis"});
  cbx_AxScale->addItems({"atLin", "atLog"});

  btn_Updata->setText(QStringLiteral("⟳"));
  pnl_sidebar->resize(320, pnl_sidebar->height());
  Splitter1->setSizes({320, 600});

  // Handlers.
  connect(btn_Test, &QPushButton::clicked, this, [this] { btn_TestClick(); });
  connect(btn_Updata, &QPushButton::clicked, this, [this] { UpdatePlot(-1); });
  connect(img_Sidebar, &QToolButton::clicked, this, [this] { img_SidebarClick(); });
  connect(img_Menu, &QToolButton::clicked, this,
          [this] { PopupMenu1->popup(img_Menu->mapToGlobal(QPoint(0, img_Menu->height() + 4))); });
  connect(cbx_CurveSelected, &QComboBox::currentIndexChanged, this, [this] { cbx_CurveSelectedChange(); });
  // The comma operator puts the assignment and Render under the same if, so without a selected
  // curve neither happens. The curve handlers below are written the same way.
  connect(cbx_LineColor, &TColorBox::ColorChanged, this, [this] {
    if (auto* c = SelectedCurve()) c->Color = cbx_LineColor->Selected(), Render();
  });
  connect(spe_LineWidth, &QSpinBox::valueChanged, this, [this](int v) {
    if (auto* c = SelectedCurve()) c->Width = v, Render();
  });
  connect(cbx_ScatterStyle, &QComboBox::currentIndexChanged, this, [this](int i) {
    // The index is -1 when the box has no current entry, which is no valid style.
    if (auto* c = SelectedCurve(); c && i >= 0) c->ScatterStyle = static_cast<TScatterStyle>(i), Render();
  });
  connect(spe_ScatterSize, &QSpinBox::valueChanged, this, [this](int v) {
    if (auto* c = SelectedCurve()) c->ScatterSize = v, Render();
  });
  connect(rgr_LinesOn, &TRadioGroup::Clicked, this, [this] {
    if (auto* c = SelectedCurve()) c->LinesOn = rgr_LinesOn->Checked(), Render();
  });
  connect(cbx_AxisSelected, &QComboBox::currentIndexChanged, this, [this] { cbx_AxisSelectedChange(); });
  connect(cbx_AxScale, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i < 0) return;
    SelectedAxis().SetScale(static_cast<TAxisScale>(i));
    Render();
  });
  // These five groups differ only in the option they switch. The axis is looked up at the time of
  // the click, so they act on whichever axis is selected then.
  const std::pair<TRadioGroup*, TAxisOption> options[] = {{rgr_MajGridOn, aoMajorGrid},
                                                          {rgr_MinGridOn, aoMinorGrid},
                                                          {rgr_Tics, aoShowTics},
                                                          {rgr_Labels, aoShowLabels},
                                                          {rgr_Title, aoShowTitle}};
  // The group and option are copied into the lambda, because the bindings refer to a local array
  // that is gone once the constructor returns.
  for (const auto& [group, option] : options)
    connect(group, &TRadioGroup::Clicked, this,
            [this, g = group, o = option] { SetAxisOption(o, g->Checked()); });
  connect(rgr_ForceMin, &TRadioGroup::Clicked, this, [this] { ForceLimitClick(false); });
  connect(rgr_ForceMax, &TRadioGroup::Clicked, this, [this] { ForceLimitClick(true); });
  // The title edit is watched through eventFilter, which applies the text on Return or Enter.
  edt_AxLabel->installEventFilter(this);
  connect(rgr_Legend, &TRadioGroup::Clicked, this,
          [this] { FPlotBox->SetShowLegend(rgr_Legend->Checked()); });
  // Wraps a style setter into a handler that calls it and then renders. The setter is captured by
  // value since the handler outlives this call. The handler takes no arguments; Qt drops the value
  // that the signal carries.
  auto styles = [this](auto set) {
    return [this, set] {
      set(FPlotBox->Styles());
      Render();
    };
  };
  connect(cbx_BackgroundColor, &TColorBox::ColorChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetBackgroundColor(cbx_BackgroundColor->Selected()); }));
  connect(cbx_FrameColor, &TColorBox::ColorChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetFrameColor(cbx_FrameColor->Selected()); }));
  connect(spe_FrameLineWidth, &QSpinBox::valueChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetFrameLineWidth(spe_FrameLineWidth->value()); }));
  connect(spe_FrameWidth, &QSpinBox::valueChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetBoxFrameWidth(spe_FrameWidth->value()); }));
  connect(cbx_MajGridColor, &TColorBox::ColorChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetGridMajorColor(cbx_MajGridColor->Selected()); }));
  connect(spe_MajGridLineWidth, &QSpinBox::valueChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetGridMajorLineWidth(spe_MajGridLineWidth->value()); }));
  connect(cbx_MinGridColor, &TColorBox::ColorChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetGridMinorColor(cbx_MinGridColor->Selected()); }));
  connect(spe_MinGridLineWidth, &QSpinBox::valueChanged, this,
          styles([this](TPlotBoxStyles& s) { s.SetGridMinorLineWidth(spe_MinGridLineWidth->value()); }));

  FPlotBox->PlotData();
  // The window opens with the sidebar hidden.
  pnl_sidebar->setVisible(true);
  // The panel counts as visible after the line above, so this toggle takes the hiding branch and
  // does not call UpdatePlot.
  img_SidebarClick();
}

// The controls are raw pointers, but each belongs to a Qt parent below this window and is deleted
// with it.
TFrmPlotView::~TFrmPlotView() = default;

void TFrmPlotView::Render() {
  FPlotBox->PlotData();
}

bool TFrmPlotView::SidebarVisible() const {
  // isHidden tells whether the panel itself was hidden. isVisible would also be false while the
  // window is not yet shown, and the toggle in the constructor would then go the wrong way.
  return !pnl_sidebar->isHidden();
}

void TFrmPlotView::img_SidebarClick() {
  if (SidebarVisible()) {
    pnl_sidebar->hide();
  } else {
    pnl_sidebar->show();
    // The sidebar gets 320 and the plot the rest, but at least 100. A width of 920 gives 320 and
    // 600; at 400 the rest would be 80, so 100 is asked for and the splitter shares out the width
    // in proportion.
    Splitter1->setSizes({320, std::max(100, Splitter1->width() - 320)});
    // Reloads the controls, since the plot may have changed while they were out of sight.
    UpdatePlot(-1);
  }
}

// Empties the plot and the parts of the sidebar that describe curves. FComments is indexed like
// the curves, so it has to be cleared together with them.
void TFrmPlotView::btn_TestClick() {
  FPlotBox->Clear();
  Render();
  {
    const QSignalBlocker block(cbx_CurveSelected);
    cbx_CurveSelected->clear();
  }
  FComments.clear();
  Memo1->clear();
}

void TFrmPlotView::ClearCurves() {
  FPlotBox->Clear();
  FComments.clear();
  Render();
}

void TFrmPlotView::GetData(const TpyPlotData& Data) {
  SetCurve(Data.x, Data.y, Data.Name, "", "", nullptr, AutoCurveColor);
}

// Both sources of curves meet here. SetScriptCurve gives the index of the curve it added or
// replaced; when that is negative, nothing is rendered and the sidebar stays as it was.
void TFrmPlotView::SetCurve(std::span<const float> x, std::span<const float> y, const std::string& CrvName,
                            const std::string& xAxLabel, const std::string& yAxLabel,
                            const std::vector<std::string>* Comment, TColor AColor) {
  const int32_t i =
      SetScriptCurve(FPlotBox->MainBox(), FComments, x, y, CrvName, xAxLabel, yAxLabel, Comment, AColor);
  if (i < 0) return;
  Render();
  // Passing the index leaves the curve just set selected, so its style and comments are the ones
  // shown.
  UpdatePlot(i);
}

// All columns share the file's x values, titles and comments. For three columns of "run.dat" the
// curves are named "run", "run (1)" and "run (2)", and the last one ends up selected. A file with
// the same base name leads to the same names and so replaces these curves.
bool TFrmPlotView::OpenPlot(const QString& AFilename) {
  const TPlotDataParse parse = ReadPlotDataFile(AFilename.toStdString());
  if (!parse.Ok) {
    // The message goes through a hook that may be unset; the caller then learns of the failure
    // only from the result. The two-argument arg fills both places in one pass, so a "%2" within
    // the file name is not taken for a place to fill.
    if (ShowPlotMessage)
      ShowPlotMessage(this, QStringLiteral("The file \"%1\" was not plotted. %2")
                                .arg(AFilename, QString::fromStdString(parse.Error)));
    return false;
  }
  const TPlotDataTable& t = parse.Table;
  const std::string base = QFileInfo(AFilename).completeBaseName().toStdString();
  for (size_t j = 0; j < t.Columns.size(); ++j) {
    const std::string name = j == 0 ? base : base + " (" + std::to_string(j) + ")";
    SetCurve(t.x, t.Columns[j], name, t.XTitle, t.YTitle, &t.Comments, AutoCurveColor);
  }
  return true;
}

// Works on the named axis directly and leaves the sidebar's axis selection alone, unlike SetAxMin
// and SetAxMax.
void TFrmPlotView::SetAxTitle(const std::string& AAxis, const std::string& ATitle, const std::string& AUnit) {
  TAxis& a = UpperTrimmed(AAxis) == "Y" ? FPlotBox->MainBox().AxisLeft() : FPlotBox->MainBox().AxisBottom();
  a.SetTitle(ATitle);
  a.SetAxUnit(AUnit);
  Render();
}

// Goes through the sidebar as if the user had set the limit, and the axis stays selected there.
// For "y" and 5: FYMax becomes 5, selecting the axis loads 5 into the edit, the group is set to
// "True", and ForceLimitClick fixes the limit and applies the edit's 5. The value must be stored
// first, or the edit would be loaded with the old one and that would be applied.
void TFrmPlotView::SetAxMax(const std::string& AAxis, float AMax) {
  const bool y = UpperTrimmed(AAxis) == "Y";
  (y ? FYMax : FXMax) = AMax;
  cbx_AxisSelected->setCurrentIndex(y ? 1 : 0);
  // Called explicitly because setCurrentIndex signals nothing when the axis was already selected.
  // It also resets the "Force max:" group from the axis, so it has to come before the next line.
  cbx_AxisSelectedChange();
  rgr_ForceMax->SetItemIndex(1);
  // SetItemIndex emits no Clicked, so the handler is called by hand.
  ForceLimitClick(true);
}

// The same steps in the same order as SetAxMax, for the lower limit.
void TFrmPlotView::SetAxMin(const std::string& AAxis, float AMin) {
  const bool y = UpperTrimmed(AAxis) == "Y";
  (y ? FYMin : FXMin) = AMin;
  cbx_AxisSelected->setCurrentIndex(y ? 1 : 0);
  cbx_AxisSelectedChange();
  rgr_ForceMin->SetItemIndex(1);
  ForceLimitClick(false);
}

void TFrmPlotView::SetAxScale(const std::string& AAxis, const std::string& AScale) {
  TAxis& a = UpperTrimmed(AAxis) == "Y" ? FPlotBox->MainBox().AxisLeft() : FPlotBox->MainBox().AxisBottom();
  // Any text other than "log", compared without regard to case or outer blanks, gives a linear
  // scale.
  a.SetScale(UpperTrimmed(AScale) == "LOG" ? atLog : atLin);
  Render();
}

// Copies the plot's state into the controls and changes nothing in the plot. An index out of range
// selects the first curve: with three curves, -1 and 3 both become 0.
void TFrmPlotView::UpdatePlot(int a) {
  const TBox& main = FPlotBox->MainBox();
  {
    // clear, addItem and setCurrentIndex would each be able to set off the change handler in the
    // middle of the rebuild. It is called once below instead, when the list is complete.
    const QSignalBlocker block(cbx_CurveSelected);
    cbx_CurveSelected->clear();
    // Entries are added in the order of Curves, because SelectedCurve uses the entry's index as
    // the curve's index.
    for (const TPlotBoxCurve& c : main.Curves) cbx_CurveSelected->addItem(QString::fromStdString(c.Name));
    if (!main.Curves.empty()) cbx_CurveSelected->setCurrentIndex(a < 0 || a >= main.GetNumCurves() ? 0 : a);
  }
  if (!main.Curves.empty()) cbx_CurveSelectedChange();
  cbx_AxisSelectedChange();
  const TPlotBoxStyles& s = FPlotBox->Styles();
  rgr_Legend->SetChecked(FPlotBox->ShowLegend);
  cbx_BackgroundColor->SetSelected(s.BackgroundColor());
  cbx_FrameColor->SetSelected(s.FrameColor());
  cbx_MajGridColor->SetSelected(s.GridMajorColor());
  cbx_MinGridColor->SetSelected(s.GridMinorColor());
  for (auto [spin, value] :
       {std::pair{spe_FrameLineWidth, s.FrameLineWidth()}, std::pair{spe_FrameWidth, s.BoxFrameWidth()},
        std::pair{spe_MajGridLineWidth, s.GridMajorLineWidth()},
        std::pair{spe_MinGridLineWidth, s.GridMinorLineWidth()}}) {
    // Unblocked, setValue would write the number back into the styles and render. It could even
    // alter them: a line width of 0 is shown as 1, the lower end of the range, and the style still
    // keeps its 0.
    const QSignalBlocker block(spin);
    spin->setValue(value);
  }
}

// Null when nothing is selected or when the box lists more names than there are curves, as it can
// after ClearCurves. The pointer leads into Curves, so the handlers fetch it anew and do not keep
// it.
TPlotBoxCurve* TFrmPlotView::SelectedCurve() {
  auto& curves = FPlotBox->MainBox().Curves;
  const int i = cbx_CurveSelected->currentIndex();
  return i >= 0 && i < static_cast<int>(curves.size()) ? &curves[static_cast<size_t>(i)] : nullptr;
}

TAxis& TFrmPlotView::SelectedAxis() const {
  return YSelected() ? FPlotBox->MainBox().AxisLeft() : FPlotBox->MainBox().AxisBottom();
}

void TFrmPlotView::cbx_CurveSelectedChange() {
  const TPlotBoxCurve* c = SelectedCurve();
  if (!c) return;
  cbx_LineColor->SetSelected(c->Color);
  // These three controls have handlers that write to the curve and render, so they are silenced
  // during loading. The colour box blocks itself, and the radio group does not signal on
  // SetChecked.
  const QSignalBlocker b1(spe_LineWidth), b2(cbx_ScatterStyle), b3(spe_ScatterSize);
  spe_LineWidth->setValue(c->Width);
  cbx_ScatterStyle->setCurrentIndex(c->ScatterStyle);
  spe_ScatterSize->setValue(c->ScatterSize);
  rgr_LinesOn->SetChecked(c->LinesOn);
  // The curve's index also picks its comment lines; the size check covers a curve that has no
  // entry there.
  const size_t i = static_cast<size_t>(cbx_CurveSelected->currentIndex());
  if (i < FComments.size()) {
    QStringList lines;
    for (const std::string& l : FComments[i]) lines << QString::fromStdString(l);
    Memo1->setPlainText(lines.join('\n'));
  }
}

// Loads the selected axis into the controls. The limits come from the window's own four values and
// not from the axis, so each axis gets back the numbers last set for it. An edit can be written to
// only while its limit is fixed.
void TFrmPlotView::cbx_AxisSelectedChange() {
  const bool y = YSelected();
  const TAxis& a = SelectedAxis();
  FAxisMin->SetValue(y ? FYMin : FXMin);
  FAxisMax->SetValue(y ? FYMax : FXMax);
  {
    // Otherwise moving to an axis with another scale would run the scale handler and render.
    const QSignalBlocker block(cbx_AxScale);
    cbx_AxScale->setCurrentIndex(a.Scale());
  }
  rgr_MajGridOn->SetChecked(a.HasOption(aoMajorGrid));
  rgr_MinGridOn->SetChecked(a.HasOption(aoMinorGrid));
  rgr_Tics->SetChecked(a.HasOption(aoShowTics));
  rgr_Labels->SetChecked(a.HasOption(aoShowLabels));
  rgr_Title->SetChecked(a.HasOption(aoShowTitle));
  rgr_ForceMin->SetChecked(a.HasOption(aoMinFixed));
  rgr_ForceMax->SetChecked(a.HasOption(aoMaxFixed));
  FAxisMin->SetReadOnly(!a.HasOption(aoMinFixed));
  FAxisMax->SetReadOnly(!a.HasOption(aoMaxFixed));
  edt_AxLabel->setText(QString::fromStdString(a.Title()));
}

void TFrmPlotView::SetAxisOption(TAxisOption Option, bool On) {
  TAxis& a = SelectedAxis();
  if (On)
    a.Include(Option);
  else
    a.Exclude(Option);
  Render();
}

// Reads the wanted state from the group, so a caller other than the click must set the group
// first, as SetAxMin and SetAxMax do.
void TFrmPlotView::ForceLimitClick(bool Max) {
  const bool forced = (Max ? rgr_ForceMax : rgr_ForceMin)->Checked();
  TAxis& a = SelectedAxis();
  const TAxisOption option = Max ? aoMaxFixed : aoMinFixed;
  if (forced)
    a.Include(option);
  else
    a.Exclude(option);
  (Max ? FAxisMax : FAxisMin)->SetReadOnly(!forced);
  ApplyLimit(Max);
}

// Takes the number from the edit and keeps it in the window as well as in the axis. If 2.5 is
// applied as the lower limit of X, FXMin holds it, and it shows again after a change to Y and
// back.
void TFrmPlotView::ApplyLimit(bool Max) {
  const double v = (Max ? FAxisMax : FAxisMin)->Value();
  const bool y = YSelected();
  (Max ? (y ? FYMax : FXMax) : (y ? FYMin : FXMin)) = v;
  if (Max)
    SelectedAxis().SetMax(v);
  else
    SelectedAxis().SetMin(v);
  Render();
}

// Applies the title on Return or Enter only; until then the typed text is just in the edit, and
// selecting an axis loads that axis's title over it.
bool TFrmPlotView::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edt_AxLabel && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const QString t = edt_AxLabel->text().trimmed();
      edt_AxLabel->setText(t);
      SelectedAxis().SetTitle(t.toStdString());
      Render();
    }
  }
  // The key is passed on, so the line edit still handles it as usual.
  return QWidget::eventFilter(Watched, Event);
}

void TFrmPlotView::OpenFileClick() {
  const QStringList files =
      QFileDialog::getOpenFileNames(this, QStringLiteral("Select one or more python scripts"), QString(),
                                    QStringLiteral("Plot files (*.dat);;All files (*)"));
  // A cancelled dialog gives an empty list, and nothing is opened.
  if (!files.isEmpty()) OpenPlot(files.front());
}

// Top-level nodes are refused whatever their text, and the ending is compared by case: "run.dat"
// counts, "run.DAT" does not.
bool TFrmPlotView::IsPlotFileNode(bool HasParent, const QString& Text) {
  return HasParent && Text.endsWith(QStringLiteral(".dat"), Qt::CaseSensitive);
}

QString TFrmPlotView::PlotFileOfNode(const QString& Folder, const QString& Text) {
  QString folder = Folder;
  // The folder is kept zero-terminated.
  if (const auto zero = folder.indexOf(QChar(0)); zero >= 0) folder.truncate(zero);
  // Must follow the cut at the zero, or the check would look at characters behind the folder's
  // end. "C:/data" and "run.dat" give "C:/data/run.dat", with or without a slash at the end of the
  // folder.
  if (!folder.endsWith('/')) folder += '/';
  return folder + Text;
}

// The file is taken from the source view's current node, not from the drag's data: the display
// text is the file name and the user data its folder. A drag from another program has no source
// object here, so the cast gives null and the answer is empty.
QString TFrmPlotView::DraggedPlotFile(const QDropEvent* Event) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(Event->source());
  if (!view) return {};
  const QModelIndex node = view->currentIndex();
  const QString text = node.data(Qt::DisplayRole).toString();
  if (!node.isValid() || !IsPlotFileNode(node.parent().isValid(), text)) return {};
  return PlotFileOfNode(node.data(Qt::UserRole).toString(), text);
}

void TFrmPlotView::dragEnterEvent(QDragEnterEvent* Event) {
  // Qt sends the later drop only if the drag was accepted, so other drags are turned away at this
  // point.
  if (!DraggedPlotFile(Event).isEmpty()) Event->acceptProposedAction();
}

void TFrmPlotView::dropEvent(QDropEvent* Event) {
  const QString file = DraggedPlotFile(Event);
  if (file.isEmpty()) return;
  Event->acceptProposedAction();
  OpenPlot(file);
}

std::vector<TFrmPlotView*> CreatePlotViews(QWidget* Owner) {
  std::vector<TFrmPlotView*> views;
  for (int32_t i = 1; i <= ScriptPlotWindowCount; ++i) {
    auto* v = new TFrmPlotView(Owner);
    // The flag makes a widget with a parent a window of its own, while Owner still deletes it.
    v->setWindowFlag(Qt::Window);
    v->setWindowTitle(QStringLiteral("Plot View %1").arg(i));
    // The window with number i is at position i - 1, which is the order PlotFromScript expects in
    // its list.
    views.push_back(v);
  }
  return views;
}

std::string PlotFromScript(std::span<TFrmPlotView* const> Windows,
                           const std::optional<std::vector<double>>& x, const std::vector<double>& y,
                           const std::string& Name, int64_t Window) {
  const std::optional<TPlotCall> call = CheckPlotCall(x, y, Name, Window);
  if (!call || Windows.empty()) return WrongPlotCallText;
  // Window numbers start at 1. With four windows, 2 gives index 1, and 9 gives the smaller of 8
  // and 3, the last window. The check for an empty list above keeps size() - 1 from wrapping
  // round.
  const size_t index = std::min(static_cast<size_t>(call->Window - 1), Windows.size() - 1);
  TFrmPlotView* view = Windows[index];
  if (!view) return WrongPlotCallText;
  // The window takes its own copy on its thread; the script waits until it has.
  TpyPlotData data = call->Data;
  // On the window's own thread the call has to be direct: a blocking queued call to the current
  // thread would wait for itself forever. From another thread the lambda may refer to the local
  // data, because this function does not return before the window has run it.
  if (QThread::currentThread() == view->thread())
    view->GetData(data);
  else
    RunHandedOver(
        [view, &data] { view->GetData(data); },
        [view](auto&& Wrapped) { QMetaObject::invokeMethod(view, Wrapped, Qt::BlockingQueuedConnection); });
  return {};
}

}  // namespace vsk::scriptplot
