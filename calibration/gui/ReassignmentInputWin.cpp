/*
 * Builds the dialog that shows two sets of reassignment vectors, from image correlation and from
 * the grid fit, as a table and a scatter plot. Both sets are held in image pixels and multiplied
 * by FResolution for display in nanometres. New vectors come from the owner, through the setters
 * and the callbacks behind the buttons, or from a text file, which replaces the grid fit set only.
 * The vector setters just store; UpdateEntries then redraws table and plot from the stored sets,
 * the radio buttons and the channels selected in the array. FOutFileName carries the source of the
 * vectors, which ShowSource puts on the label.
 */
#include "calibration/gui/ReassignmentInputWin.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "calibration/RAVectorFile.h"
#include "foundation/ColorHelper.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ArrayPixelSelector.h"
#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/Prompt.h"
#include "foundation/gui/SaveFileDialog.h"
#include "platform/AtomicFile.h"
#include "platform/FileRead.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {
namespace {

// The first two colours serve both the scatter curves and the radio buttons' indicators, so the
// buttons double as the plot's legend.
constexpr TColor kCorrColor = RGBToColor(128, 128, 255);
constexpr TColor kGridColor = RGBToColor(55, 168, 41);
constexpr TColor kConnectorColor = RGBToColor(80, 80, 80);
constexpr TColor kCenterColor = RGBToColor(255, 210, 46);

const char* const kExplanation =
    "The initially shown RA vectors are loaded from the chosen image: \r\n\r\nAn ISM image shows the applied "
    "factory setting. It contains one set of RA vectors (Image Correlation with Grid Fit) \r\nA FLIM image "
    "has no "
    "dedicated RA vectors. \r\n\r\nRA vectors can be identified by the image itself. These contain two sets "
    "of RA "
    "vectors (Image Correlation only and Image Correlation with Grid Fit).  ";

// Pixel numbers in the public accessors start at 1, while the arrays, the hot pixel bits and the
// array selector count from 0.
bool ValidPixel(int32_t pixel) {
  return pixel >= 1 && pixel <= kISMDetectorCount;
}

QPushButton* Button(QWidget* parent, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  // In a QDialog push buttons are auto-default, so without this the Enter key could press one of
  // them, such as the one that applies the vectors.
  b->setAutoDefault(false);
  return b;
}

// Returns an empty string when the user cancels; both callers take that as the sign to stop
// quietly.
std::string DefaultChooser(QWidget* parent, bool save) {
  const QStringList filters{QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")};
  if (save) return AskSaveFileName(parent, QStringLiteral("Save RA Vectors"), filters, QStringLiteral("txt"));
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Load RA Vectors"), QString(),
                                      filters.join(";;"))
      .toStdString();
}

}  // namespace

// The order of construction matters: UpdateEntries touches the table, the array, all curves and
// the radio buttons, so nothing may call it before they all exist. The call at the end fills the
// window for the first time.
TReassignmentInputWin::TReassignmentInputWin(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Pixel Reassignment Vectors"));
  FFileChooser = [this](bool save) { return DefaultChooser(this, save); };

  auto* root = new QHBoxLayout(this);
  // Left: the source, the table and the array.
  auto* left = new QVBoxLayout;
  root->addLayout(left);
  FVecCaptLbl = new QLabel(QStringLiteral("Grid Fit"), this);
  left->addWidget(FVecCaptLbl);
  FInputVector = new QTableWidget(kISMDetectorCount, 3, this);
  FInputVector->setHorizontalHeaderLabels(
      {QStringLiteral("Channel"), QStringLiteral("X [nm]"), QStringLiteral("Y [nm]")});
  FInputVector->verticalHeader()->hide();
  FInputVector->setSelectionBehavior(QAbstractItemView::SelectRows);
  FInputVector->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SetControlHint(FInputVector, QStringLiteral("Display of RA Vectors |ISMoffl_RAtable@@RAdialog"));
  const QFontMetrics fm(font());
  // A font height of 15 gives 16.5, cut to 16, plus 4 = 20 pixels a row.
  const int rowHeight = static_cast<int>(1.1 * fm.height()) + 4;
  // Measured on the heading used once a first channel is known, so that the column need not grow
  // when UpdateEntries changes the heading.
  const int columnWidth = static_cast<int>(1.1 * fm.horizontalAdvance(QStringLiteral("Chn. (Vosk)"))) + 8;
  for (int c = 0; c < 3; ++c) FInputVector->setColumnWidth(c, columnWidth);
  for (int r = 0; r < kISMDetectorCount; ++r) {
    FInputVector->setRowHeight(r, rowHeight);
    // Every cell gets its item here, because QTableWidget::item returns null for a cell without
    // one and UpdateEntries writes to the items unchecked.
    for (int c = 0; c < 3; ++c) FInputVector->setItem(r, c, new QTableWidgetItem);
  }
  // Room for all rows and the heading, so that the whole set can be read without scrolling.
  FInputVector->setMinimumSize(
      3 * columnWidth + 4,
      kISMDetectorCount * rowHeight + FInputVector->horizontalHeader()->sizeHint().height() + 4);
  left->addWidget(FInputVector);

  auto* arrayHost = new QWidget(this);
  arrayHost->setFixedSize(220, 220);
  auto* arrayPnl = new QWidget(arrayHost);
  arrayPnl->setGeometry(0, 0, 220, 220);
  SetAlign(arrayPnl, alClient);
  SetControlHint(arrayPnl, QStringLiteral("Detector Geometry + Channel |ismdet@@RAdialog"));
  FArrayEdit = new TArrayPixelSelector(arrayPnl);
  FArrayEdit->SetEmissionWavelength(520);
  // These indices start at 0: 1 to 21 are switched on, then 4 and 18 off again, which leaves 19 of
  // them on. In the table's numbering the two are pixels 5 and 19.
  for (int32_t i = 1; i <= 21; ++i) FArrayEdit->SetChannelSelected(i, true);
  FArrayEdit->SetChannelSelected(4, false);
  FArrayEdit->SetChannelSelected(18, false);
  SetControlHint(FArrayEdit, QStringLiteral("ISM detector geometry |ISMoffl_detbtns@@RAdialog"));
  // Connected only after the selection above, since the curves that UpdateEntries needs are not
  // made yet.
  connect(FArrayEdit, &TArrayPixelSelector::OnChange, this, [this] { UpdateEntries(-1); });
  left->addWidget(arrayHost);

  // Right: the texts, the plot with its display choices and the buttons.
  auto* rightPanel = new QWidget(this);
  SetControlHint(rightPanel, QStringLiteral("ISM Vector Reassignment|ISMoffl_ISMVecRS@@RAdialog"));
  auto* right = new QVBoxLayout(rightPanel);
  root->addWidget(rightPanel, 1);
  FLabel1 = new QLabel(QStringLiteral("ISM Vector Reassignment"), rightPanel);
  QFont title = FLabel1->font();
  title.setBold(true);
  FLabel1->setFont(title);
  right->addWidget(FLabel1);
  auto* line = new QFrame(rightPanel);
  line->setFrameShape(QFrame::HLine);
  right->addWidget(line);
  FLabel2 = new QLabel(QString::fromUtf8(kExplanation).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                       rightPanel);
  FLabel2->setWordWrap(true);
  right->addWidget(FLabel2);
  FLabel3 = new QLabel(QStringLiteral("RA-Vector: "), rightPanel);
  right->addWidget(FLabel3);

  FVMRPlotPanel = new TVMRPlotPanel(rightPanel, PlotClassOf<TSimple>());
  FVMRPlotPanel->setMinimumSize(360, 300);
  SetControlHint(FVMRPlotPanel,
                 QStringLiteral("coordinate representation of the RA vectors |ISMoffl_scatterRA@@RAdialog"));
  right->addWidget(FVMRPlotPanel, 1);
  // The cast holds because the panel was created with the plot class TSimple; change both
  // together.
  FSimpleScatter = static_cast<TSimple*>(FVMRPlotPanel->VMRPlot());
  FSimpleScatter->SetXTitle("Image Shift (X)");
  FSimpleScatter->SetYTitle("Image Shift (Y)");
  FSimpleScatter->SetXUnit("nm");
  FSimpleScatter->SetYUnit("nm");
  // Fixed limits on both axes let UpdateEntries keep zero in the middle and the scale the same for
  // every display choice.
  FSimpleScatter->SetXHasMinFixed(true);
  FSimpleScatter->SetXHasMaxFixed(true);
  FSimpleScatter->SetYHasMinFixed(true);
  FSimpleScatter->SetYHasMaxFixed(true);
  for (int32_t k = 0; k < kISMDetectorCount; ++k) {
    // One line per pixel, from its correlation vector to its grid fit vector. The lines are made
    // once and later only updated or cleared, and they stay out of the ASCII export as they hold
    // no data of their own.
    TCurve* c = FSimpleScatter->NewCurve(kConnectorColor, "Connector " + std::to_string(k + 1), nullptr);
    c->SetNoASCIIExport(true);
    c->SetCurvePointStyle(CurvePointStyleBit(cpsLine));
    FConnectors[static_cast<size_t>(k)] = c;
  }
  // UpdateEntries relies on these positions: 0 is the correlation set, 1 the grid fit and 2 the
  // centre.
  FScatterCurve[0] = FSimpleScatter->NewCurve(kCorrColor, "RA Vectors", nullptr);
  FScatterCurve[1] = FSimpleScatter->NewCurve(kGridColor, "RA Vectors (regular)", nullptr);
  FScatterCurve[2] = FSimpleScatter->NewCurve(kCenterColor, "Center", nullptr);
  FScatterCurve[2]->SetCurvePointStyle(CurvePointStyleBit(cpsSquare));

  auto* choices = new QHBoxLayout;
  right->addLayout(choices);
  FRAPnl = new QLabel(QStringLiteral("RA Vectors (Grid Fit)"), rightPanel);
  FRAPnl->setMinimumWidth(
      static_cast<int>(1.5 * fm.horizontalAdvance(QStringLiteral("RA Vectors based on"))));
  choices->addWidget(FRAPnl);
  // Makes one display choice, with a width that follows the font: a factor of 3 on a text 50
  // pixels wide gives 150 plus TextLeft. The buttons start hidden, as there is nothing to choose
  // between until RecalcButtonClick shows them.
  auto radio = [&](const char* caption, const char* hint, bool indicator, TColor color, double widthOf,
                   const char* widthText) {
    auto* r = new TIndicatorRadioButton(rightPanel);
    r->SetCaption(QString::fromUtf8(caption));
    r->SetHasIndicator(indicator);
    r->SetIndicatorColor(color);
    SetControlHint(r, QString::fromUtf8(hint));
    r->setFixedSize(
        static_cast<int>(widthOf * fm.horizontalAdvance(QString::fromUtf8(widthText))) + r->TextLeft(),
        std::max(static_cast<int>(1.5 * fm.height()), r->MinHeight()));
    connect(r, &TIndicatorChecker::OnSelectionChanged, this, [this] { LegendChange(); });
    choices->addWidget(r);
    r->hide();
    return r;
  };
  FRadioCorr =
      radio("Image Correlation (IC)", "shows the correlation-based RA VectorsISM|ISMoffl_RAtable@@RAdialog",
            true, kCorrColor, 1.8, "Image Correlation");
  FRadioRegular = radio("Grid Fit", "shows the geometry-adapted RA vectors|ISMoffl_RAtable@@RAdialog", true,
                        kGridColor, 3, "Grid Fit");
  FRadioBoth =
      radio("IC + Grid Fit",
            "shows the geometry-adapted and the correlation-based RA Vectors|ISMoffl_RAtable@@RAdialog",
            false, clBlack, 2.5, "IC + Grid Fit");
  // One of the three has to be checked before UpdateEntries runs: with none checked, both scatter
  // curves would be cleared.
  FRadioRegular->SetCheckedSilently(true);
  choices->addStretch(1);

  auto* buttons = new QHBoxLayout;
  right->addLayout(buttons);
  FRecalcButton = Button(rightPanel, "Identify From Data");
  FLoadFactoryDefaultBtn = Button(rightPanel, "Load Factory Default");
  SetControlHint(FLoadFactoryDefaultBtn,
                 QStringLiteral("loads the factory default RA Vectors |ISMoffl_loadfacdef@@Radialog"));
  FBtnRevert = Button(rightPanel, "Load from Data Acquisition");
  FSaveBtn = Button(rightPanel, "Save To File");
  FLoadfromFileBtn = Button(rightPanel, "Load From File");
  FButton2 = Button(rightPanel, "Save User Default");
  FOKButton = Button(rightPanel, "Apply and Recalculate ISM FLIM");
  SetControlHint(FOKButton, QStringLiteral("recalculates the analysis with new reassignment vectors"));
  FCancelButton = Button(rightPanel, "Cancel");
  for (QPushButton* b : {FRecalcButton, FLoadFactoryDefaultBtn, FBtnRevert, FSaveBtn, FLoadfromFileBtn,
                         FButton2, FOKButton, FCancelButton})
    buttons->addWidget(b);
  // prepareforSelkISM shows these again, except FButton2.
  for (QPushButton* b : {FBtnRevert, FSaveBtn, FLoadfromFileBtn, FButton2}) b->hide();
  connect(FRecalcButton, &QPushButton::clicked, this, [this] { RecalcButtonClick(); });
  connect(FLoadFactoryDefaultBtn, &QPushButton::clicked, this, [this] { LoadFactoryDefaultBtnClick(); });
  connect(FOKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(FBtnRevert, &QPushButton::clicked, this, [this] { BtnRevertClick(); });
  connect(FButton2, &QPushButton::clicked, this, [this] { SaveUserDefClick(); });
  connect(FSaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
  connect(FLoadfromFileBtn, &QPushButton::clicked, this, [this] { LoadfromFileClick(); });
  connect(FCancelButton, &QPushButton::clicked, this, [this] { reject(); });
  UpdateEntries(-1);
}

TReassignmentInputWin::~TReassignmentInputWin() = default;

// An empty chooser brings back the file dialogs, so FFileChooser can be called without a test.
void TReassignmentInputWin::SetFileChooser(TFileChooser chooser) {
  if (chooser)
    FFileChooser = std::move(chooser);
  else
    FFileChooser = [this](bool save) { return DefaultChooser(this, save); };
}

// Stores without redrawing, so a caller can set all pixels and then call UpdateEntries once. A
// pixel number out of range is ignored.
void TReassignmentInputWin::SetRAGridFitVal(int32_t pixel, TPointF value) {
  if (ValidPixel(pixel)) FRAVecGridFit[static_cast<size_t>(pixel - 1)] = value;
}
// A pixel out of range yields the zero vector, which cannot be told from a stored zero.
TPointF TReassignmentInputWin::GetRAGridFitVal(int32_t pixel) const {
  return ValidPixel(pixel) ? FRAVecGridFit[static_cast<size_t>(pixel - 1)] : TPointF{};
}
void TReassignmentInputWin::SetRACorrVal(int32_t pixel, TPointF value) {
  if (ValidPixel(pixel)) FRAVecCorrelation[static_cast<size_t>(pixel - 1)] = value;
}
TPointF TReassignmentInputWin::GetRACorrVal(int32_t pixel) const {
  return ValidPixel(pixel) ? FRAVecCorrelation[static_cast<size_t>(pixel - 1)] : TPointF{};
}

// Unlike the vectors, the centre is plotted without FResolution, so it has to come in nanometres.
// It redraws at once.
void TReassignmentInputWin::SetCenter(TPointF center) {
  FCenter = center;
  UpdateEntries(-1);
}

// Bit 0 stands for pixel 1. A set bit switches its channel off; a cleared bit does not switch one
// on again, so the user's own selection is kept.
void TReassignmentInputWin::SetHotPixels(const std::bitset<kISMDetectorCount>& hot) {
  FHotPixels = hot;
  for (int32_t i = 0; i < kISMDetectorCount; ++i)
    if (hot.test(static_cast<size_t>(i))) FArrayEdit->SetChannelSelected(i, false);
  FArrayEdit->update();
}

// Redraws everything from the stored state. A value of 0 or more becomes the new first channel and
// is remembered; -1 means redraw with the one already known.
void TReassignmentInputWin::UpdateEntries(int32_t firstChannel) {
  if (firstChannel >= 0) FFirstISMChannel = firstChannel;
  const bool corr = FRadioCorr->Checked();
  const bool both = FRadioBoth->Checked();
  const bool grid = FRadioRegular->Checked();
  FInputVector->horizontalHeaderItem(0)->setText(FFirstISMChannel >= 0 ? QStringLiteral("Chn. (Vosk)")
                                                                       : QStringLiteral("Channel"));
  // With both sets in the plot, the table shows the grid fit, as do the caption from LegendChange
  // and the file from SaveBtnClick.
  const TReassignmentVector& shown = corr ? FRAVecCorrelation : FRAVecGridFit;
  for (int32_t r = 1; r <= kISMDetectorCount; ++r) {
    QString channel = QString::number(r);
    // With a first channel of 4, row 1 reads "1 (4)" and row 10 reads "10 (13)".
    if (FFirstISMChannel >= 0) channel += QStringLiteral(" (%1)").arg(FFirstISMChannel + r - 1);
    const TPointF& v = shown[static_cast<size_t>(r - 1)];
    FInputVector->item(r - 1, 0)->setText(channel);
    // A stored 0.5 at a resolution of 40 nm per pixel reads "20.00".
    FInputVector->item(r - 1, 1)->setText(QString::number(static_cast<double>(v.X) * FResolution, 'f', 2));
    FInputVector->item(r - 1, 2)->setText(QString::number(static_cast<double>(v.Y) * FResolution, 'f', 2));
  }

  // The largest absolute coordinate, starting from the centre, which is already in plot units.
  double m = std::max(std::fabs(FCenter.X), std::fabs(FCenter.Y));
  std::vector<TPointF> corrPoints, gridPoints;
  std::vector<int32_t> labels;
  for (int32_t k = 0; k < kISMDetectorCount; ++k) {
    TCurve* connector = FConnectors[static_cast<size_t>(k)];
    // A channel switched off disappears from the plot and no longer counts for its range, but its
    // row stays in the table. Its connector must be cleared here, or the line of an earlier redraw
    // would remain.
    if (!FArrayEdit->GetChannelSelected(k)) {
      connector->Clear();
      continue;
    }
    const auto nm = [this](const TPointF& p) {
      return TPointF{static_cast<float>(p.X * FResolution), static_cast<float>(p.Y * FResolution)};
    };
    const TPointF c = nm(FRAVecCorrelation[static_cast<size_t>(k)]),
                  g = nm(FRAVecGridFit[static_cast<size_t>(k)]);
    // Both sets count, even the one not shown, so that the scale does not jump when the user
    // switches between them. A NaN coordinate leaves m as it is, because std::max keeps its first
    // argument when the comparison fails.
    for (float v : {c.X, c.Y, g.X, g.Y}) m = std::max(m, static_cast<double>(std::fabs(v)));
    corrPoints.push_back(c);
    gridPoints.push_back(g);
    // Points are numbered by pixel, not by position in the list: if channels 0 and 4 are off, the
    // points carry 2, 3, 4, 5 is skipped, and 6 follows.
    labels.push_back(k + 1);
    if (both) {
      const std::array<TPointF, 2> segment{c, g};
      connector->Update(segment);
    } else {
      connector->Clear();
    }
  }
  const TCurvePointStyle numbered = CurvePointStyleBit(cpsCircle) | CurvePointStyleBit(cpsIndex);
  const TCurvePointStyle plain = CurvePointStyleBit(cpsCircle);
  // Only one set carries numbers, since two would overprint each other where the vectors lie
  // close. With both shown it is the grid fit.
  FScatterCurve[0]->SetCurvePointStyle(corr ? numbered : plain);
  FScatterCurve[1]->SetCurvePointStyle(corr ? plain : numbered);
  if (corr || both)
    FScatterCurve[0]->Update(corrPoints, labels);
  else
    FScatterCurve[0]->Clear();
  if (grid || both)
    FScatterCurve[1]->Update(gridPoints, labels);
  else
    FScatterCurve[1]->Clear();
  const std::array<TPointF, 1> center{FCenter};
  FScatterCurve[2]->Update(center);
  // An empty plot still wants a range of its own.
  if (m <= 0) m = 1;
  // The same limits on both axes, with 5 percent to spare so that the outermost point clears the
  // frame: m = 200 gives -210 to 210.
  FSimpleScatter->SetXMinFixed(-1.05 * m);
  FSimpleScatter->SetXMaxFixed(1.05 * m);
  FSimpleScatter->SetYMinFixed(-1.05 * m);
  FSimpleScatter->SetYMaxFixed(1.05 * m);
  FSimpleScatter->Rescale();
  FSimpleScatter->Redraw();
  FVMRPlotPanel->update();
}

// Runs when a radio button changes and is also called directly after the vectors were replaced, as
// the choice may then be the same while the numbers are new.
void TReassignmentInputWin::LegendChange() {
  FVecCaptLbl->setText(FRadioCorr->Checked() ? QStringLiteral("Image Correlation (IC)")
                                             : QStringLiteral("Grid Fit"));
  UpdateEntries(-1);
}

// Calculates no fit and changes nothing: the result only tells whether RAVectorsPlausible accepts
// the vectors passed in.
bool TReassignmentInputWin::RunGridFit(const TReassignmentVector& vectors) {
  return RAVectorsPlausible(vectors);
}

// Meant to be called before the dialog is shown. It offers the file buttons and the return to the
// acquired vectors in place of the factory default, and no method here reverses it.
void TReassignmentInputWin::prepareforSelkISM() {
  for (QPushButton* b : {FSaveBtn, FLoadfromFileBtn, FOKButton, FBtnRevert}) b->show();
  FOKButton->setText(QStringLiteral("Apply"));
  FOKButton->setFixedWidth(73);
  FLoadFactoryDefaultBtn->hide();
}

// Blocks until the dialog closes. Cancelling only makes the result false: vectors loaded or
// identified meanwhile stay in the object, so the caller must not use them without looking at the
// result.
bool TReassignmentInputWin::Execute() {
  // Drops the source of an earlier call, so a name found afterwards was set during this one.
  FOutFileName = " ";
  UpdateEntries(-1);
  return exec() == QDialog::Accepted;
}

// Every showing starts with the grid fit, whatever was chosen last time. The explicit LegendChange
// redraws even if that button was checked already.
void TReassignmentInputWin::showEvent(QShowEvent* event) {
  FRadioRegular->SetChecked(true);
  LegendChange();
  QDialog::showEvent(event);
}

void TReassignmentInputWin::ShowSource() {
  FLabel3->setText(QStringLiteral("RA-Vector: ") + QString::fromStdString(FOutFileName));
}

// For vectors that come as a single set. Hidden buttons keep their state, which is why the factory
// default and revert handlers check FRadioRegular first.
void TReassignmentInputWin::SetCaptionsSingleRA() {
  FRAPnl->setText(QStringLiteral("RA Vectors (Grid Fit)"));
  for (TIndicatorRadioButton* r : {FRadioCorr, FRadioRegular, FRadioBoth}) r->hide();
}

void TReassignmentInputWin::RecalcButtonClick() {
  // The owner does the identification in this callback. No redraw follows here, so the new vectors
  // appear once the owner, or a later choice, has UpdateEntries run.
  Call(FOnRecalc);
  FOutFileName = "Identified from data";
  ShowSource();
  FRAPnl->setText(QStringLiteral("RA Vectors based on"));
  for (TIndicatorRadioButton* r : {FRadioCorr, FRadioRegular, FRadioBoth}) r->show();
}

void TReassignmentInputWin::LoadFactoryDefaultBtnClick() {
  FRadioRegular->SetChecked(true);
  // The owner stores the factory vectors through the setters, which do not redraw; the
  // LegendChange at the end makes them visible.
  Call(FOnLoadFacDef);
  SetCaptionsSingleRA();
  LegendChange();
}

void TReassignmentInputWin::OKButtonClick() {
  Call(FOnApply);
  // Closes only a modal dialog. Shown without blocking, the window stays open, so that further
  // vectors can be tried and applied.
  if (isModal() && isVisible()) accept();
}

void TReassignmentInputWin::BtnRevertClick() {
  FRadioRegular->SetChecked(true);
  Call(FOnRevert);
  FOutFileName = "Loaded From Analysis";
  ShowSource();
  SetCaptionsSingleRA();
  LegendChange();
}

void TReassignmentInputWin::SaveUserDefClick() {
  Call(FonSaveRA);
}

void TReassignmentInputWin::SaveBtnClick() {
  // Runs before FResolution, FASCIIFileHeader and the vectors are read, so the owner can still
  // bring them up to date.
  Call(FOnSavetoFile);
  // Without a pixel size every vector would be written as zero metres.
  if (!(FResolution > 0) || !std::isfinite(FResolution)) {
    PromptMessage(mtError, QString::fromUtf8(kRAFileNoResolution), this);
    return;
  }
  // The set on display is saved, not both: the correlation set only if it is chosen alone,
  // otherwise the grid fit.
  const TReassignmentVector& shown = FRadioCorr->Checked() ? FRAVecCorrelation : FRAVecGridFit;
  const std::string text = RAVectorFileText(FASCIIFileHeader, shown, FResolution);
  const std::string file = FFileChooser(true);
  if (file.empty()) return;
  std::string error;
  if (!WriteFileAtomically(file, text, &error)) {
    PromptMessage(mtError, QString::fromStdString("Could not write " + file + ": " + error), this);
    return;
  }
  // Reached only after a successful write, so a cancelled or failed save keeps the earlier source.
  FOutFileName = file;
}

void TReassignmentInputWin::LoadfromFileClick() {
  // Checked before the user is asked for a file, because ReadRAVectorLines needs the pixel size to
  // turn the file's lengths into pixels.
  if (!(FResolution > 0) || !std::isfinite(FResolution)) {
    PromptMessage(mtError, QString::fromUtf8(kRAFileNoResolution), this);
    return;
  }
  const std::string file = FFileChooser(false);
  if (file.empty()) return;
  std::string bytes;
  if (!ReadFileBytes(file, bytes)) {
    PromptMessage(mtError, QString::fromStdString("Could not read " + file), this);
    return;
  }
  const TRAVectorFileRead read = ReadRAVectorLines(bytes, FResolution);
  // A file with too many columns is refused outright: the vectors and the source name stay as they
  // were.
  if (read.TooManyColumns) {
    PromptMessage(mtError, QString::fromUtf8(kRAFileColumnsError), this);
    UpdateEntries(-1);
    return;
  }
  const std::string message = RAVectorReadMessage(read);
  // Reports but does not return; whether the vectors are taken over is decided by the test below.
  if (!message.empty()) PromptMessage(mtError, QString::fromStdString(message), this);
  // Only a file that read whole replaces the set: a short file or an unreadable number would
  // leave a mixture of the old and the new vectors. Numbers that read but fit no grid are shown
  // for the user to check.
  if (read.DataLines == kISMDetectorCount && !read.Faulty) FRAVecGridFit = read.Vectors;
  // The label gets the bare file name: "/data/ra.txt" is shown as "RA-Vector: ra.txt".
  FOutFileName = std::filesystem::path(file).filename().string();
  ShowSource();
  SetCaptionsSingleRA();
  UpdateEntries(-1);
}

}  // namespace vsk
