#pragma once
// The parameter selector: the column at the left of the image viewer with one thumbnail per
// drawable layer, grouped by the analysis that made it (a rounded tab that collapses to its
// header) and, inside an analysis, by the part of the name before a "[" (a framed sub-group).
// Hovering highlights an analysis, a sub-group or one parameter; a press hands it to the viewer
// and starts the drag that makes a new view or adds to one. The selectable classes describe
// everything that can be dragged, whole views included. GUI thread only.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QScrollBar;

namespace vsk {

class TImageViewer;
class TOutputParam;
class TRepresentation;
class TSelectorParameter;

// Something that can be dragged from the selector or the viewer: it lends its parameters.
class TSelectableObject : public QObject {
 public:
  virtual void SetSelected(bool Value) { FSelected = Value; }
  bool Selected() const { return FSelected; }
  virtual int32_t GetDraggedParameterCount() const { return 0; }
  virtual TSelectorParameter* GetDraggedParameter(int32_t) const { return nullptr; }

 protected:
  bool FSelected = false;
};

// One layer: its names, its thumbnail and the single-layer view that shows it.
class TSelectorParameter : public TSelectableObject {
 public:
  TSelectorParameter() = default;
  TSelectorParameter(std::string AnalysisName, std::string ParameterName, TRepresentation* ARepresentation)
      : FAnalysisName(std::move(AnalysisName)),
        FParameterName(std::move(ParameterName)),
        FRepresentation(ARepresentation) {}
  int32_t GetDraggedParameterCount() const override { return 1; }
  TSelectorParameter* GetDraggedParameter(int32_t) const override {
    return const_cast<TSelectorParameter*>(this);
  }

  const std::string& AnalysisName() const { return FAnalysisName; }
  void SetAnalysisName(std::string v) { FAnalysisName = std::move(v); }
  const std::string& ParameterName() const { return FParameterName; }
  void SetParameterName(std::string v) { FParameterName = std::move(v); }
  const std::string& ParameterUnit() const { return FParUnit; }
  void SetParameterUnit(std::string v) { FParUnit = std::move(v); }
  const std::string& SubGroupName() const { return FSubGroupName; }
  void SetSubGroupName(std::string v) { FSubGroupName = std::move(v); }
  // The name without everything up to the first "@".
  std::string GetDisplayName() const;
  TRepresentation* Representation() const { return FRepresentation; }
  void SetRepresentation(TRepresentation* v) { FRepresentation = v; }
  // The thumbnail, created empty when missing.
  QImage& SetIcon();
  const QImage* Icon() const { return FIcon.get(); }
  // Icon height / width; 1 without an icon or with an empty one.
  double GetHeightByWidth() const;
  // The output parameter of the view's first layer; null without one.
  const TOutputParam* GetAnalysisParam() const;
  // Names and view; the thumbnail stays.
  void Assign(const TSelectorParameter& AParameter);

 private:
  std::string FAnalysisName;
  std::string FParameterName;
  std::unique_ptr<QImage> FIcon;
  TRepresentation* FRepresentation = nullptr;  // not owned
  std::string FSubGroupName;
  std::string FParUnit;
};

class TSelectorAnalyses;

// An analysis, or a sub-group of one: the parameters it lends and its rows in the grid.
class TSelectorAnalysis : public TSelectableObject {
 public:
  explicit TSelectorAnalysis(std::string Name = {});
  ~TSelectorAnalysis() override;
  void SetSelected(bool Value) override;
  int32_t GetDraggedParameterCount() const override { return static_cast<int32_t>(FParameters.size()); }
  // std::out_of_range outside the parameters.
  TSelectorParameter* GetDraggedParameter(int32_t Index) const override;

  const std::string& Name() const { return FName; }
  void SetName(std::string v) { FName = std::move(v); }
  std::string GetDisplayName() const;
  int32_t FirstRow() const { return FFirstRow; }
  void SetFirstRow(int32_t v) { FFirstRow = v; }
  int32_t LastRow() const { return FLastRow; }
  void SetLastRow(int32_t v) { FLastRow = v; }
  bool Collapsed() const { return FCollapsed; }
  void SetCollapsed(bool v) { FCollapsed = v; }
  std::vector<TSelectorParameter*>& Parameters() { return FParameters; }
  const std::vector<TSelectorParameter*>& Parameters() const { return FParameters; }
  TSelectorAnalyses& SubGroups() { return *FSubGroups; }
  const TSelectorAnalyses& SubGroups() const { return *FSubGroups; }
  // Groups the parameters by the name before its first "[" and gives the groups their rows.
  void MakeSubgroups();
  // The first sub-group of that name, null when none.
  TSelectorAnalysis* GetSubGroup(const std::string& SubGroupName) const;

 private:
  std::string FName;
  int32_t FFirstRow = 0;
  bool FCollapsed = true;
  int32_t FLastRow = 0;
  std::vector<TSelectorParameter*> FParameters;  // not owned
  std::unique_ptr<TSelectorAnalyses> FSubGroups;
};

// An owning list of analyses; a drag of it lends the parameters of all of them.
class TSelectorAnalyses : public TSelectableObject {
 public:
  void SetSelected(bool Value) override;
  int32_t GetDraggedParameterCount() const override;
  // Null outside 0 .. count - 1.
  TSelectorParameter* GetDraggedParameter(int32_t Index) const override;
  TSelectorAnalysis* Add(std::unique_ptr<TSelectorAnalysis> a);
  void Clear() { FAnalyses.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FAnalyses.size()); }
  // std::out_of_range outside the list.
  TSelectorAnalysis* Items(int32_t i) const;

 private:
  std::vector<std::unique_ptr<TSelectorAnalysis>> FAnalyses;
};

// A whole view dragged: one parameter per layer, each with the picture of the view as icon and
// the viewer's single-layer view of that layer.
class TRepresentationSelectable : public TSelectableObject {
 public:
  TRepresentationSelectable(const TImageViewer& AViewer, TRepresentation& ARepresentation);
  int32_t GetDraggedParameterCount() const override {
    return static_cast<int32_t>(FSelectorParameters.size());
  }
  // std::out_of_range outside the parameters.
  TSelectorParameter* GetDraggedParameter(int32_t Index) const override;

 private:
  std::vector<std::unique_ptr<TSelectorParameter>> FSelectorParameters;
};

class TParameterSelector : public QWidget {
 public:
  TParameterSelector(QWidget* AParent, TImageViewer* AImageViewer);
  ~TParameterSelector() override;

  // The entry of these names, new unless both names are already there.
  TSelectorParameter* AddParameter(const std::string& AnalysisName, const std::string& ParameterName,
                                   TRepresentation* ARepresentation);
  void RemoveParameter(const std::string& AnalysisName, const std::string& ParameterName);
  void ClearParameters();
  // The analysis of that full name starts expanded at the next update.
  void ExpandAnalysis(const std::string& AnalysisName) { FNextExpand = AnalysisName; }
  // Rebuilds the tree and the grid.
  void UpdateDisplay();
  TSelectorAnalysis* GetAnalysis(const std::string& AnalysisName) const;
  // std::out_of_range outside the analyses.
  TSelectorAnalysis* GetAnalyses(int32_t Index) const { return FAnalyses->Items(Index); }
  int32_t AnalysisCount() const { return FAnalyses->Count(); }
  TSelectorAnalyses& Analyses() const { return *FAnalyses; }
  bool Silent() const { return FSilent; }
  void SetSilent(bool v) { FSilent = v; }
  // In display order after each update.
  int32_t ParameterCount() const { return static_cast<int32_t>(FParameters.size()); }
  TSelectorParameter* Parameter(int32_t i) const;

  int32_t RowCount() const { return FRowCount; }
  int32_t ColCount() const { return FColCount; }
  void SetColCount(int32_t n);
  void SetRowCount(int32_t n);
  int32_t GetColWidths(int32_t i) const;
  void SetColWidths(int32_t i, int32_t w);
  int32_t GetRowHeights(int32_t i) const;
  void SetRowHeights(int32_t i, int32_t h);
  // The object a cell stands for; null for spacers and outside the grid.
  TSelectableObject* CellObject(int32_t col, int32_t row) const;
  QRect GetCellRect(int32_t col, int32_t row) const;
  QRect GetTextRect(const QRect& R) const;
  QRect GetCollapseBtnRect(const QRect& R) const;
  // (-1, -1) outside every cell.
  QPoint MouseToCell(int32_t X, int32_t Y) const;
  const std::vector<int32_t>& ScrollStops() const { return FScrollStops; }
  int32_t Origin() const { return FOrigin; }
  QScrollBar* VertBar() const { return FVertBar; }
  // The off-screen picture as last drawn.
  const QImage& Picture() const { return FDBBmp; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void SetSelectionObjects();
  void SetSizes();
  void ScrollIt(int32_t p);
  void Redraw();
  void DrawTabs(QPainter& p);
  void Deselect() { FAnalyses->SetSelected(false); }
  int32_t TextHeight() const;

  std::vector<std::unique_ptr<TSelectorParameter>> FParameters;
  std::unique_ptr<TSelectorAnalyses> FAnalyses;
  QPoint FHoverOver{-1, -1};
  int32_t FHoverOverCollapse = -1;
  bool FNeedsUpdate = false;
  QScrollBar* FVertBar = nullptr;
  QImage FDBBmp;
  int32_t FOrigin = 0;
  std::vector<int32_t> FRowHeights, FColWidths;
  int32_t FRowCount = 0, FColCount = 0;
  bool FNeedsRedraw = false;
  std::vector<std::vector<TSelectableObject*>> FSelectionObjects;  // [column][row], not owned
  int32_t FXMarg = 0;
  std::vector<int32_t> FScrollStops;
  TImageViewer* FImageViewer;  // not owned
  std::string FNextExpand;
  bool FSilent = false;
};

}  // namespace vsk
