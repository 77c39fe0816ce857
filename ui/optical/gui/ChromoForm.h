#pragma once
// The dye chooser "Fluorophores": the small modal window in which the user ticks the dyes of a
// measurement. It owns the dye library, loaded from "ChromophoreList.xml" of the data folder when
// the window is made, lists the dyes the installed lasers can excite, limits how many may be
// ticked and which kinds are allowed, and opens the library editor, saving and reloading the
// library after a change. Measurement frames fill the selection, call Execute with their limit
// and mode, and read the selection back. One window for the whole run; GUI thread only.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/optical/Chromophores.h"
#include "ui/optical/gui/ChromoEditWin.h"
#include "ui/optical/gui/DyeInstrument.h"

namespace vsk {

enum TChromophoreSelectionMode : uint8_t {
  csmDefault,   // any available dye
  csmFRETPair,  // only FRET pairs
  csmISM,       // only dyes with a laser line the detector array can use
  csmFree,      // any available dye, and an empty selection may be confirmed
};

// The order of the confirmed selection, compared as the selection always was: -2 when L is a
// FRET pair, otherwise L's emission less R's excitation in whole nm. That is no ordering of
// plain dyes, so the selection is sorted by insertion, which any comparison leaves well defined.
int32_t WLSorter(const TChromophoreEntry& L, const TChromophoreEntry& R);
void SortSelection(std::vector<PChromophoreEntry>& List);

class TChromoForm : public QDialog {
  Q_OBJECT
 public:
  // Loads the library from LibraryPath, by default "ChromophoreList.xml" in the data folder.
  explicit TChromoForm(TDyeInstrument Instrument, std::string LibraryPath = {}, QWidget* Parent = nullptr);

  // Shows the window modally at the mouse; true when it was closed with OK.
  bool Execute(int32_t MaxNumber, TChromophoreSelectionMode Mode);
  // Ticks the named dye (name or short name) and appends it to the selection; false, nothing
  // changed, when the library lacks it or it is not listed.
  bool SelectChromophoreByName(std::string_view Name);
  // The first dye whose name or short name is Name (case-sensitive), or null.
  PChromophoreEntry ChromophoreByName(std::string_view Name) const;
  // Empties the selection and unticks every item.
  void ClearSelection();
  void LoadChromophores(const std::string& Path);
  bool SaveChromophores(const std::string& Path) const;

  void UpdateListView();
  void CheckSelected();
  void CheckVisibility();

  const std::string& LibraryPath() const { return FLibraryPath; }
  TChromophoreLibrary& Library() { return FLibrary; }
  std::vector<PChromophoreEntry>& ChromoList() { return FLibrary.ChromoList; }
  TChromoEditWin& Editor() { return *FEditor; }
  // The dye of a list item; null for a row outside the list.
  PChromophoreEntry EntryAt(int32_t Row) const;
  // Left edge of the drawn part of the items, right of their check box.
  int32_t LeftSpace = 0;

  // The selection, read by the callers; it shares the dyes with the library.
  std::vector<PChromophoreEntry> SelectedList;

  QLabel* Label1;
  QListWidget* ChromoSources;
  QCheckBox* ChooseShowAll;
  QPushButton* OKButton;
  QPushButton* EditList;
  QPushButton* CancelButton;

  void OKButtonClick();
  void EditListClick();
  void ShowAllClick();

 private:
  // The texts of the ticked items, and ticking the items of such texts.
  std::vector<QString> TickedTexts() const;
  void TickTexts(const std::vector<QString>& Texts);
  // After a reload: the selection's dyes found again by name in the new library (dyes no
  // longer there leave the selection).
  void RebindSelection();

  TDyeInstrument FInstrument;
  std::string FLibraryPath;
  TChromophoreLibrary FLibrary;
  std::vector<PChromophoreEntry> FItems;  // the dye of each list row
  TChromoEditWin* FEditor;
  TChromophoreSelectionMode FMode = csmDefault;
  int32_t FMaxSelected = 0;
  bool First = true;
};

}  // namespace vsk
