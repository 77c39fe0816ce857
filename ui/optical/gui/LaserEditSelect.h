#pragma once
// The laser selection of the simplified block diagram: the laser editor bound to the lasers of
// the instrument tree (TLaserSelection), filling the lasers' panel, and one fluorophore label
// beside each laser line. GUI thread.

#include <QLabel>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/widgets/gui/LaserEdit.h"
#include "ui/optical/LaserSelection.h"

class QWidget;

namespace vsk {

class TSystem;

// The fluorophore label of one laser line.
struct TChromophoreLabel {
  QPointer<QLabel> Lbl;  // owned by its panel
  int32_t WL = 0;        // the line's wavelength in nm, rounded
  int32_t LaserIdx = 0;  // the line's index in the laser editor
};
using TChromophoreLabelList = std::vector<std::unique_ptr<TChromophoreLabel>>;

class TLaserEditSelect {
 public:
  TLaserEditSelect();
  ~TLaserEditSelect();
  TLaserEditSelect(const TLaserEditSelect&) = delete;
  TLaserEditSelect& operator=(const TLaserEditSelect&) = delete;

  // The editor in `Pnl` and a label per line in `Pnl_Chromo`, appended to `ChromLblList`;
  // nothing (no editor) when the instrument lacks what the selection needs.
  void Init(TSystem* Sys, QWidget* Pnl, QWidget* Pnl_Chromo, TChromophoreLabelList& ChromLblList);
  bool IsReady() const { return FSelection.IsReady(); }
  TLaserEdit* LaserEdit() const { return FLaserEdit; }
  TLaserSelection& Selection() { return FSelection; }
  bool SetLaserEdit(const TDVDCMessage& AMsg) { return FSelection.SetLaserEdit(AMsg); }
  void CalcPower() { FSelection.CalcPower(); }
  // The "Measure Power" button: the instrument's laser power measurement in its dialog fills the
  // selection's power table, then the external lasers' measurement sets their lines' powers.
  void LaserPowerClick();

 private:
  TLaserSelection FSelection;
  QPointer<TLaserEdit> FLaserEdit;
};

}  // namespace vsk
