#pragma once
// The small window in which the user ticks the value names that the data browser shows as
// extra columns, with a filter edit above the list. The caller's lists are used by reference:
// the selected list is up to date after every tick.

#include <QDialog>

#include <functional>

#include "overview/FolderEntries.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace vsk {

class TFieldSelectorWin : public QDialog {
 public:
  explicit TFieldSelectorWin(QWidget* AOwner = nullptr);

  // Lists "Type" and every name, ticked when selected, at the mouse, and runs modally.
  void ShowMe(const TNameList& AllNames, TNameList& SelectedNames);
  // The check list as `ShowMe` fills it, without showing the window (and the modal run).
  void Fill(const TNameList& AllNames, TNameList& SelectedNames);
  void EditChange();
  void SaveResult();

  QWidget* SearchPanel;
  QLineEdit* Edit;
  QListWidget* Selector;

  // Runs the modal window (tests replace it); null: exec().
  static std::function<void(TFieldSelectorWin&)> OnShowModal;

 private:
  void AddName(const std::string& Name);

  const TNameList* AllList = nullptr;
  TNameList* SelectedList = nullptr;
  bool FFilling = false;
};

}  // namespace vsk
