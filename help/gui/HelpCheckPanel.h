#pragma once
// The check panel of a topic browser frame: the findings of the completeness check of a window
// or of a project scan, grouped by window, with the picture of the selected control, and the
// report of the critical ones for the clipboard.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

#include "help/HelpCheck.h"

namespace vsk {

// A control shows hints when its property "showHint" says so, else when it has a tool tip.
bool ShowsHints(const QWidget* control);

class THelpCheckPanel : public QWidget {
  Q_OBJECT

 public:
  THelpCheckPanel(QWidget* parent, THelpCheckItems& items);
  // The width it first takes; the frame's splitter changes it.
  static constexpr int kStartWidth = 150;
  QSize sizeHint() const override;

  // Lists the findings: a header row "Window: " + name before each window's first item.
  void ListCheckedContexts();
  void ListCheckResultsClick();
  // "Scan whole project": the project file chosen, scanned, and the findings listed.
  void Button8Click();
  // The project file chosen in the open dialog (empty: cancelled); tests answer it.
  std::function<std::string()> OnChooseProject;
  // The finding of a row; none for a header row.
  const THelpCheckItem* ItemOfRow(int row) const;

  QPushButton* Button8;
  QPushButton* Button9;
  QListWidget* ListCheckResults;
  QLabel* CheckResultLbl;
  QLabel* CheckFilenameLbl;
  QWidget* CheckControlPB;

 private:
  THelpCheckItems& FItems;
};

}  // namespace vsk
