#pragma once
// The deconvolution settings dialog of the image viewer's views: one frame per named setting
// (deconvolution on or off, iterations, regularisation) with the point-spread function it was
// made for. A small modal dialog until the analysis windows' full dialog takes its place.

#include <QDialog>

#include <functional>
#include <vector>

#include "analysis/DecParSett.h"
#include "ui/image/ImageLayer.h"

class QCheckBox;
class QSpinBox;

namespace vsk {

class TDeconvSettForm : public QDialog {
 public:
  explicit TDeconvSettForm(QWidget* AOwner);
  // One frame per entry of `Settings` (which must outlive the dialog), with the widths `PSFs`.
  void SetUpForm(TDecParSettList& Settings, const std::vector<TDoublePoint>& PSFs);
  // Runs the dialog; on OK the settings take what the frames show.
  int ShowModal();
  // Replaces running the dialog (tests); it returns the dialog's result.
  static std::function<int(TDeconvSettForm&)> OnExec;
  int32_t FrameCount() const { return static_cast<int32_t>(FFrames.size()); }
  QCheckBox* DoDeconvBox(int32_t i) const { return FFrames.at(static_cast<size_t>(i)).DoDeconv; }
  QSpinBox* IterationsBox(int32_t i) const { return FFrames.at(static_cast<size_t>(i)).Iterations; }

 private:
  struct TFrame {
    TDecParSett* Setting = nullptr;
    QCheckBox* DoDeconv = nullptr;
    QSpinBox* Iterations = nullptr;
    QCheckBox* Regularisation = nullptr;
  };
  std::vector<TFrame> FFrames;
  QWidget* FBody = nullptr;
};

}  // namespace vsk
