#pragma once
// The park window of the piezo scanner, "Park Piezo Scanner": its "Park" button parks a PI piezo
// scanner until the user confirms the message box, with the park timer stopped meanwhile.
// Clicking the piezo scanner in the block diagram shows it. One window for the program,
// PIParkWin(), made by InstallParkWindow. GUI thread only.

#include <QWidget>

namespace vsk {

class TConfigPanel;
class TDragButtonFrame;

class TPIParkWin : public QWidget {
  Q_OBJECT
 public:
  explicit TPIParkWin(QWidget* Parent = nullptr);

  // Shows the window and brings it to the front.
  void MakeVisible();
  // The button: parks the scanner by hand.
  void ParkScannerEvent();

  TConfigPanel* ConfigPanel() const { return FConfigPanel; }
  TDragButtonFrame* ParkScannerButton() const { return FParkScannerButton; }

 private:
  TConfigPanel* FConfigPanel;
  TDragButtonFrame* FParkScannerButton;
};

// Makes the window (once), lets the piezo scanner's click show it and the park message appear as
// a warning box; RemoveParkWindow undoes it and frees the window.
TPIParkWin* InstallParkWindow(QWidget* MainWindow);
void RemoveParkWindow();
TPIParkWin* PIParkWin();

}  // namespace vsk
