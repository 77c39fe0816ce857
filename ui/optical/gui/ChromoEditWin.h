#pragma once
// The dye library editor "Fluorophore List Editor": add, remove and reorder dyes; set their
// names, type and hidden flag, excitation and emission wavelengths and lifetimes (donor and
// acceptor of a FRET pair), the lasers that may excite each parameter set with their priorities,
// and per laser the ordered emission filters. It edits the chooser's library list in place;
// lasers, priorities and filters are changed on working copies of the shown dye's parameter
// sets, which "Save" copies into the dye and "Revert" discards. Dyes and filters are reordered
// by dragging them within their list.

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/gui/ParamEdit.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/gui/DyeInstrument.h"

class QCheckBox;

namespace vsk {

// Moves an item of a list widget by pressing it and letting go over another item of the same
// list (below the last item counts as the last). A press and release without moving is a click.
class TListItemMover : public QObject {
  Q_OBJECT
 public:
  using TMove = std::function<void(int32_t From, int32_t To)>;
  using TClick = std::function<void(int32_t Row)>;
  TListItemMover(QListWidget* List, TMove OnMove, TClick OnClick = {});

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QListWidget* FList;
  QObject* FViewport;
  TMove FOnMove;
  TClick FOnClick;
  int32_t FFrom = -1;
  QPoint FPressPos;
  bool FDragging = false;
};

// The suggested laser repetition rate for a lifetime in ns: the highest 80 MHz / d (d a whole
// number) whose period is at least twelve lifetimes, as "20.0 MHz". Empty for a lifetime that is
// not above 0, for which no period follows.
QString SuggestedRepRateText(double LifeTimeNs);

class TChromoEditWin : public QDialog {
  Q_OBJECT
 public:
  explicit TChromoEditWin(QWidget* Parent = nullptr);
  void SetInstrument(TDyeInstrument Instrument) { FInstrument = std::move(Instrument); }

  // Edits the list modally; true when the library was changed. A dye added and never saved is
  // removed again when the window closes.
  bool Execute(std::vector<PChromophoreEntry>& ChromoList);

  void UpdateListView();
  // Shows the dye in the setting panel; null hides the panel.
  void SetCurrentEntry(const PChromophoreEntry& Entry);
  const PChromophoreEntry& CurrentEntry() const { return FCurrentEntry; }
  bool IsChanged() const { return FIsChanged; }

  void AddChromoClick();
  void RemoveChromoClick();
  void SaveClick();
  void RevertClick();
  // Set 0 is the dye (the donor), set 1 the acceptor.
  void AddLaserClick(int32_t Set);
  void RemoveLaserClick(int32_t Set);
  void AddFilterClick(int32_t Set);
  void RemoveFilterClick(int32_t Set);
  void MoveDye(int32_t From, int32_t To);
  void MoveFilter(int32_t Set, int32_t From, int32_t To);
  void UpdateSuggestion();

  // The controls of one parameter set.
  struct TParamControls {
    QGroupBox* Box = nullptr;
    QLabel* ExcLabel = nullptr;
    QLabel* EmLabel = nullptr;
    QLabel* LTLabel = nullptr;
    TFloatParamEdit* Excitation = nullptr;
    TFloatParamEdit* Emission = nullptr;
    TFloatParamEdit* LifeTime = nullptr;
    QListWidget* LaserList = nullptr;
    QPushButton* AddLaser = nullptr;
    QPushButton* RemoveLaser = nullptr;
    QWidget* LaserPanel = nullptr;
    QLabel* EmissionFilterLabel = nullptr;
    QSpinBox* LaserPrio = nullptr;
    QListWidget* FilterList = nullptr;
    QPushButton* AddFilter = nullptr;
    QPushButton* RemoveFilter = nullptr;
  };
  const TParamControls& Param(int32_t Set) const { return FSets[Set == 0 ? 0 : 1].Controls; }
  // The working copy of a set, and the index of its selected laser entry (-1 for none).
  const TChromophoreParameter& WorkingCopy(int32_t Set) const { return FSets[Set == 0 ? 0 : 1].Save; }
  int32_t CurrentLaser(int32_t Set) const { return FSets[Set == 0 ? 0 : 1].CurrentLaser; }

  QListWidget* CListBox;
  QPushButton* AddChromo;
  QPushButton* RemoveButton;
  QWidget* SettingPanel;
  QLineEdit* ChromophoreName;
  QLineEdit* ShortName;
  QComboBox* ChooseType;
  QCheckBox* HideEntry;
  QPushButton* SaveButton;
  QPushButton* RevertButton;
  QLineEdit* SuggRepRate;
  QGroupBox* AcceptorPanel;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TParamSet {
    TParamControls Controls;
    TChromophoreParameter Save;
    int32_t CurrentLaser = -1;
  };
  TParamSet& Set(int32_t Set) { return FSets[Set == 0 ? 0 : 1]; }
  void BuildParamControls(int32_t Set, QGroupBox* Box, const char* const Labels[4]);
  void ApplyTypeRule();
  void UpdateLaser(int32_t Set);
  void LaserSelected(int32_t Set);
  void FillFilterList(int32_t Set);
  // Takes name, short name, type and hidden flag from the controls.
  void ApplyNames(TChromophoreEntry& Dye) const;
  // Parameter set `Set` of the dye from the working copy and the edits.
  void ApplyParam(TChromophoreEntry& Dye, int32_t Set) const;
  int32_t IndexOf(const PChromophoreEntry& Entry) const;

  TDyeInstrument FInstrument;
  std::vector<TInstalledLaser> LaserList;
  PChromophoreEntry FCurrentEntry;
  std::vector<PChromophoreEntry>* FChromophoreList = nullptr;
  PChromophoreEntry NotSavedCE;
  TParamSet FSets[2];
  bool FIsChanged = false;
};

}  // namespace vsk
