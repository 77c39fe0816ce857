#include "ui/optical/gui/LaserEditSelect.h"

#include "foundation/widgets/gui/LaserEdit.h"

#include <QWidget>

#include <cmath>

#include "foundation/gui/Align.h"
#include "foundation/widgets/gui/LaserEdit.h"
#include "instrument/devices/DeviceClassSupport.h"
#include "instrument/devices/InstrumentUnits.h"
#include "instrument/startup/BeamPath.h"
#include "instrument/system/AutomationProc.h"
#include "instrument/system/DVAI.h"
#include "instrument/system/LaserPowerDialogs.h"
#include "instrument/system/System.h"

namespace vsk {

TLaserEditSelect::TLaserEditSelect() = default;

TLaserEditSelect::~TLaserEditSelect() {
  if (TLaserEdit* editor = FLaserEdit) {
    // The editor shows the program's laser list, which outlives this selection.
    editor->SetOnLaserChange(nullptr);
    editor->SetOnPowerClick(nullptr);
    delete editor;
  }
}

void TLaserEditSelect::Init(TSystem* Sys, QWidget* Pnl, QWidget* Pnl_Chromo,
                            TChromophoreLabelList& ChromLblList) {
  if (FSelection.IsReady() || Sys == nullptr || Pnl == nullptr) return;
  // The rate the oscillator runs at is one it produces: asking the library for it (which writes
  // the module's test frequency) is left to rates the user asks for.
  auto* editor = new TLaserEdit(
      nullptr,
      [this](float Freq) {
        if (FLaserEdit != nullptr && std::lround(Freq) == FLaserEdit->List().FRepRateInHz) return Freq;
        return GetNearestFreq(Freq);
      },
      true);
  TLasers& lines = editor->List();
  if (!FSelection.Init(Sys, lines)) {
    delete editor;
    return;
  }
  FLaserEdit = editor;
  editor->setParent(Pnl);
  SetAlign(editor, alClient);
  editor->SetDisableEvents(true);
  const int32_t total = FSelection.LineCount();
  const double mainAtt = lines.MainAttenuatorPos();
  const bool mainShutter = lines.MainShutterOpen();
  editor->SetNumLasers(total);
  editor->SetFirstExternalIndex(FSelection.InternalCount());
  lines.SafeSetMainAttenuatorPos(mainAtt);
  lines.SetMainShutterField(mainShutter);
  for (int32_t i = 0; i < total; ++i) editor->SetIsSelected(i, true);
  editor->SetOnLaserChange(
      [this](TLasers& Lasers, int32_t Index) { FSelection.LaserChangeEvent(Lasers, Index); });
  editor->SetOnPowerClick([this](TLasers*) { LaserPowerClick(); });
  editor->SetDisableEvents(false);
  editor->show();
  if (Pnl_Chromo == nullptr) return;
  // The editor lays its lines out when it draws.
  editor->resize(Pnl->size());
  (void)editor->grab();
  for (int32_t i = 0; i < total; ++i) {
    auto entry = std::make_unique<TChromophoreLabel>();
    auto* label = new QLabel(Pnl_Chromo);
    label->setObjectName(QStringLiteral("ChromophoreLabel%1").arg(i));
    label->setWordWrap(true);
    label->setText(QString());
    const QRect rect = editor->LabelRect(i);
    const int centreY = Pnl->y() + editor->y() + rect.top() + rect.height() / 2 - Pnl_Chromo->y();
    const int height = label->fontMetrics().height();
    label->setGeometry(10, centreY - height / 2, Pnl_Chromo->width() - 10, height);
    label->show();
    entry->Lbl = label;
    entry->WL = RoundEven(lines[i].Wavelength());
    entry->LaserIdx = i;
    ChromLblList.push_back(std::move(entry));
  }
}

void TLaserEditSelect::LaserPowerClick() {
  TSystem* sys = FSelection.System();
  if (!FSelection.IsReady() || sys == nullptr) return;
  TAutomationProc* measurement = sys->PowerMeasurement();
  if (auto* dialog = dynamic_cast<TLaserPowerDialog*>(measurement);
      dialog != nullptr && measurement->IsReady())
    dialog->ShowLaserPowerDlg(FSelection.LaserPowerList());

  if (sys->GetCustomLaserCount() <= 0) return;
  TAutomationProc* auxMeasurement = sys->PowerMeasurementAUX();
  auto* aux = dynamic_cast<TCustomLaserPowerDialog*>(auxMeasurement);
  if (aux == nullptr || !auxMeasurement->IsReady()) return;
  std::vector<TCustomLaser*> lasers;
  for (int32_t i = 0; i < sys->GetCustomLaserCount(); ++i)
    if (TCustomLaserContainer* container = sys->GetCustomLaserByIdx(i))
      if (TCustomLaser* laser = container->GetCustomLaser()) lasers.push_back(laser);
  std::vector<double> powers;
  aux->ShowLaserPowerDlg(lasers, powers);
  TLasers* lines = FSelection.Lines();
  if (lines == nullptr) return;
  // The editor holds only the usable external lasers: a laser finds its line by its link, so one
  // without a line (no auxiliary channel, say) cannot shift the others' powers or run past the end.
  for (size_t j = 0; j < lasers.size() && j < powers.size(); ++j) {
    if (!(powers[j] >= 0)) continue;
    for (int32_t line = FSelection.InternalCount(); line < lines->NumLasers(); ++line)
      if ((*lines)[line].ObjectLink() == lasers[j]) {
        (*lines)[line].SetPower(powers[j]);
        break;
      }
  }
}

}  // namespace vsk
