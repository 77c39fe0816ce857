#pragma once
// The dialog of an image size other than the size buttons': pixels of the fast and the slow scan
// axis kept at a chosen aspect ratio, the pixel size in nanometres as another way to set the fast
// axis, and whether the next image start asks for a tiling. One instance for the program's life
// (CustomSizeWin); the caller sets its state before each use. GUI thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <cstdint>

#include "foundation/gui/ParamEdit.h"

namespace vsk {

class TScanner;

class TCustomSizeWin : public QDialog {
 public:
  explicit TCustomSizeWin(QWidget* Parent = nullptr);

  int32_t GetPixX() const;
  int32_t GetPixY() const;
  // The count made even (toward zero) and kept within 10..4096; the slow axis follows the value
  // as given.
  void SetPixX(int32_t Value);
  void SetPixY(int32_t Value);
  // Chooses the ratio nearest to `Aspect` (the earlier on a tie) without recomputing the counts.
  void SetAspect(double Aspect);
  // The scanner whose fast scan length turns pixels into a pixel size; null for none.
  void SetScanner(TScanner* Scanner);
  void UpdateResolution();
  bool GetAllowTiling() const { return !FChooseTiling->isHidden(); }
  void SetAllowTiling(bool Value) { FChooseTiling->setVisible(Value); }
  bool GetUseTiling() const { return FChooseTiling->isChecked(); }
  void SetUseTiling(bool Value) { FChooseTiling->setChecked(Value); }

  // The ratio of the chosen list index.
  double Ratio() const;

  TIntParamEdit* EPX() const { return FEPX; }
  TIntParamEdit* EPY() const { return FEPY; }
  TFloatParamEdit* ERes() const { return FERes; }
  QComboBox* ChooseAspect() const { return FChooseAspect; }
  QCheckBox* ChooseTiling() const { return FChooseTiling; }
  QPushButton* OKButton() const { return FOKButton; }

  void XValueChanged(QObject* Sender, double Value);
  void YValueChanged(QObject* Sender, double Value);
  void ChooseAspectClick();
  void ResApplyEvent(QObject* Sender);

 private:
  QLabel* FLabel1;
  QWidget* FXPanel;
  QWidget* FYPanel;
  QWidget* FResPanel;
  TIntParamEdit* FEPX;
  TIntParamEdit* FEPY;
  TFloatParamEdit* FERes;
  QComboBox* FChooseAspect;
  QCheckBox* FChooseTiling;
  QPushButton* FOKButton;
  TScanner* FScanner = nullptr;
};

// The program's one custom size dialog, made on first use.
TCustomSizeWin& CustomSizeWin();

}  // namespace vsk
