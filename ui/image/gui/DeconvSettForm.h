#pragma once
// The deconvolution settings dialog of the image viewer's views: one column per intensity layer
// of a view, each editing a working copy of its parameters (on or off, the heuristic or the
// user's iterations, point-spread function and regularisation); the settings change on Apply.

#include <QDialog>
#include <QFrame>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/image/deconv/DecParSett.h"
#include "ui/image/ImageLayer.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vsk {

class TFloatParamEdit;
class TIntParamEdit;

// One column of the dialog: the parameters of one layer.
class TDeconvSettFrame : public QFrame {
 public:
  TDeconvSettFrame(QWidget* AOwner, const std::string& Headline, TDoublePoint PSF);
  ~TDeconvSettFrame() override;

  // The destination takes what the column shows (nothing for null).
  void ReadDeconvPar(TDeconvParBase* Destination);
  // The column shows the source (nothing for null).
  void WriteDeconvPar(const TDeconvParBase* Source);
  std::string GetSettHeadline() const;
  void SetSettHeadline(const std::string& Value);
  const TDeconvPar& DecPar() const { return *FDecPar; }

  QFrame* PnlDeconvSett = nullptr;
  QLabel* LblHeadline = nullptr;
  QCheckBox* ChbxDoDeconv = nullptr;
  QFrame* PnlDeconvSettAuto = nullptr;
  QLabel* LblDeconvParHeadline = nullptr;
  QFrame* PnlDeconvSettUser = nullptr;
  QCheckBox* ChbxDeconvReg = nullptr;
  QCheckBox* ChbxDoHeuri = nullptr;
  TIntParamEdit* FDVSEMaxIter = nullptr;
  TIntParamEdit* FDVSEPSFX = nullptr;
  TIntParamEdit* FDVSEPSFY = nullptr;
  TFloatParamEdit* FDVSERegWeight = nullptr;

 private:
  void SetUpSpinEdits(QWidget* MaxIter, QWidget* PSFX, QWidget* PSFY, QWidget* RegWeight);
  void CopyDecParToGUI();
  void CopyGUIToDecPar();
  std::unique_ptr<TDeconvPar> NewDecPar() const;

  TDoublePoint FDefaultPSF;
  std::unique_ptr<TDeconvPar> FDecPar;
};

class TDeconvSettForm : public QDialog {
 public:
  // Width and height of one column.
  static constexpr int kColumnWidth = 230;
  static constexpr int kColumnHeight = 250;

  explicit TDeconvSettForm(QWidget* AOwner);
  // One column per entry of `Settings` (which must outlive the dialog); column i starts from the
  // width P[min(i, count - 1)]. Without any width the columns are shown disabled and the hint
  // says why: nothing could be deconvolved without a point-spread function.
  void SetUpForm(TDecParSettList& Settings, const std::vector<TDoublePoint>& PSFs);
  // Each entry takes what its column shows.
  void ReadSettings();
  // Runs the dialog; Apply writes the columns into the settings, Cancel leaves them.
  int ShowModal();
  // Replaces running the dialog (tests); it returns the dialog's result.
  static std::function<int(TDeconvSettForm&)> OnExec;

  int32_t FrameCount() const { return static_cast<int32_t>(FDSFrmList.size()); }
  TDeconvSettFrame* Frame(int32_t i) const { return FDSFrmList.at(static_cast<size_t>(i)); }
  QCheckBox* DoDeconvBox(int32_t i) const;
  TIntParamEdit* IterationsBox(int32_t i) const;
  QWidget* ColumnPanel(int32_t i) const { return FPnlList.at(static_cast<size_t>(i)); }

  QFrame* PnlDeconvSett = nullptr;
  QLabel* LblHint = nullptr;
  QPushButton* BtnCancel = nullptr;
  QPushButton* BtnApplyDeconv = nullptr;
  QCheckBox* ChbxApplyToAll = nullptr;

 private:
  void BtnApplyDeconvClick();
  void BtnCancelClick();
  void LayOut();

  TDecParSettList* FDecParSettList = nullptr;
  std::vector<QFrame*> FPnlList;
  std::vector<QFrame*> FBevels;
  std::vector<TDeconvSettFrame*> FDSFrmList;
  bool FNoPSF = false;
};

}  // namespace vsk
