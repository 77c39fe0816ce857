#pragma once
// The dialog behind "Configured Export...": a copy of the plot in a preview of a chosen pixel
// size, with its title, label and legend fonts, the legend on or off and movable, the titles
// and units of the X and Y axes editable, and the image exports of the preview. Legend, size
// and fonts are remembered per program and per axis labelling.

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>

#include <string>

#include "ui/plot/plotbox/gui/PlotBox.h"

namespace vsk::scriptplot {

class TF_PlotBoxExportDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TF_PlotBoxExportDialog(QWidget* Parent = nullptr);

  // The preview takes a copy of the plot and its size; its markers cannot be dragged.
  void SetPlotBox(const TPlotBox& Value);
  TPlotBox& PlotBox() const { return *FPlotBox; }

  // The key of the current axis labelling.
  std::string RegistryKey() const;
  void LoadFromRegistry();
  void SaveToRegistry();

  // The preview with the font; it renders keeping its zoom step.
  enum TFontKind : uint8_t { fkTitle, fkTic, fkLegend };
  void SetPreviewFont(TFontKind Kind, const QFont& Font);

  QToolButton* sbCalculate;   // title font
  QToolButton* SpeedButton1;  // tick-label font
  QToolButton* SpeedButton2;  // legend font
  QToolButton* SpeedButton3;  // legend on or off
  QToolButton* SBTExBitmap;
  QToolButton* SpeedButton4;  // metafile
  QToolButton* SpeedButton5;  // clipboard
  QSpinBox* IntSpin1;         // preview width
  QSpinBox* IntSpin2;         // preview height
  QComboBox* WhatToEdit;
  QLineEdit* TextEdit;
  QScrollArea* ScrollBox1;

 protected:
  void showEvent(QShowEvent* Event) override;

 public:
  // Closing, by any means, saves the settings.
  void done(int Result) override;

 private:
  void RenderKeepingZoom();
  void ChooseFont(TFontKind Kind);
  void IntSpin1Change();
  void WhatToEditChange();
  void TextEditChange();

  TPlotBox* FPlotBox;
  bool FFilling = false;
};

}  // namespace vsk::scriptplot
