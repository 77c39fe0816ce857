#pragma once
// The plot windows of the scripting, "Plot View 1" to "Plot View 4": a plot box that takes
// curves from scripts (a curve of the same name is replaced) and from plot data files (".dat",
// opened from the menu or dropped from a tree view), with a sidebar to restyle curves, axes and
// the plot.

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/plot/plotbox/ScriptPlot.h"
#include "ui/plot/plotbox/gui/PlotBox.h"

namespace vsk {
class TFloatParamEdit;
}

namespace vsk::scriptplot {

// Two items, "False" and "True"; item 1 means true.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TRadioGroup(QWidget* Parent = nullptr);
  int ItemIndex() const;
  // Without the click signal.
  void SetItemIndex(int Index);
  bool Checked() const { return ItemIndex() == 1; }
  void SetChecked(bool Value) { SetItemIndex(Value ? 1 : 0); }

 signals:
  void Clicked();

 private:
  QRadioButton* FItems[2];
};

// The standard colours and any other colour it was set to.
class TColorBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorBox(QWidget* Parent = nullptr);
  TColor Selected() const;
  // Without the change signal.
  void SetSelected(TColor Color);

 signals:
  void ColorChanged();
};

class TFrmPlotView : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmPlotView(QWidget* Parent = nullptr);
  ~TFrmPlotView() override;

  TPlotBox& PlotBox() const { return *FPlotBox; }
  const std::vector<std::vector<std::string>>& Comments() const { return FComments; }

  // A curve from a script, copied; the axis titles become empty.
  void GetData(const TpyPlotData& Data);
  // Adds or replaces the curve of the name and renders; AColor AutoCurveColor for the next
  // automatic colour.
  void SetCurve(std::span<const float> x, std::span<const float> y, const std::string& CrvName,
                const std::string& xAxLabel, const std::string& yAxLabel,
                const std::vector<std::string>* Comment, TColor AColor);
  // One curve per data column of the file; a file that cannot be plotted is reported to the
  // user and changes nothing. False then.
  bool OpenPlot(const QString& AFilename);
  // By axis name: "Y" (trimmed, any case) the left axis, every other name the bottom axis.
  void SetAxTitle(const std::string& AAxis, const std::string& ATitle, const std::string& AUnit);
  void SetAxMin(const std::string& AAxis, float AMin);
  void SetAxMax(const std::string& AAxis, float AMax);
  void SetAxScale(const std::string& AAxis, const std::string& AScale);
  void ClearCurves();
  // The sidebar from the plot, curve a selected.
  void UpdatePlot(int a);

  // Whether a dragged tree-view node is a plot data file, and the file it names (the node's
  // folder and text).
  static bool IsPlotFileNode(bool HasParent, const QString& Text);
  static QString PlotFileOfNode(const QString& Folder, const QString& Text);

  bool SidebarVisible() const;
  void img_SidebarClick();
  void btn_TestClick();

  // Sidebar controls.
  QWidget* pnl_Head;
  QToolButton* img_Sidebar;
  QToolButton* img_Menu;
  QPushButton* btn_Test;
  QWidget* pnl_sidebar;
  QTabWidget* PageControl1;
  QPushButton* btn_Updata;
  QSplitter* Splitter1;
  QWidget* pnl_Main;
  QComboBox* cbx_CurveSelected;
  TColorBox* cbx_LineColor;
  QSpinBox* spe_LineWidth;
  QComboBox* cbx_ScatterStyle;
  QSpinBox* spe_ScatterSize;
  TRadioGroup* rgr_LinesOn;
  QPlainTextEdit* Memo1;
  QComboBox* cbx_AxisSelected;
  QComboBox* cbx_AxScale;
  TRadioGroup *rgr_MajGridOn, *rgr_MinGridOn, *rgr_Tics, *rgr_Labels, *rgr_Title, *rgr_ForceMin,
      *rgr_ForceMax;
  vsk::TFloatParamEdit* FAxisMin;
  vsk::TFloatParamEdit* FAxisMax;
  QLineEdit* edt_AxLabel;
  TRadioGroup* rgr_Legend;
  TColorBox *cbx_BackgroundColor, *cbx_FrameColor, *cbx_MajGridColor, *cbx_MinGridColor;
  QSpinBox *spe_FrameLineWidth, *spe_FrameWidth, *spe_MajGridLineWidth, *spe_MinGridLineWidth;
  QMenu* PopupMenu1;

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Render();
  TPlotBoxCurve* SelectedCurve();
  TAxis& SelectedAxis() const;
  bool YSelected() const { return cbx_AxisSelected->currentIndex() == 1; }
  void cbx_CurveSelectedChange();
  void cbx_AxisSelectedChange();
  void SetAxisOption(TAxisOption Option, bool On);
  // "Force min:" or "Force max:" clicked: the limit fixed or free, then applied.
  void ForceLimitClick(bool Max);
  // The edit's value becomes the selected axis's limit.
  void ApplyLimit(bool Max);
  void OpenFileClick();
  // The plot data file of a tree-view drag, or empty.
  QString DraggedPlotFile(const QDropEvent* Event) const;

  TPlotBox* FPlotBox;
  double FXMin = 0, FXMax = 0, FYMin = 0, FYMax = 0;
  std::vector<std::vector<std::string>> FComments;
};

// The four windows of the script editor, captioned "Plot View 1" to "Plot View 4", owned by
// Owner and not shown.
std::vector<TFrmPlotView*> CreatePlotViews(QWidget* Owner);

// The plot call of a script: x (none for 0, 1, 2, …), y, the curve name and the window number
// (clamped to the windows there are). From any thread; the curve is copied and handed to the
// window on its own thread before the call returns. An empty answer, or
// "Error: Wrong parameters in function call" for a wrong call, which sends nothing.
std::string PlotFromScript(std::span<TFrmPlotView* const> Windows,
                           const std::optional<std::vector<double>>& x, const std::vector<double>& y,
                           const std::string& Name, int64_t Window);

}  // namespace vsk::scriptplot
