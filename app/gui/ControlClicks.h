#pragma once
// Clicks the controls of the program's windows one after another, as a user would, from the list
// in the environment variable VESKARON_TEST_CLICKS: the tests that run the whole program open its
// windows through it. GUI thread only.
//
// Steps are separated by ";". A step names a control by its text (without "&"), object name or
// tool tip: a shown, enabled button is clicked, else an enabled menu entry (one of a shown menu
// first), else a shown label of that text (a link); "<window title> > <control>" looks in that
// window only. "key:<keys>" types the keys (as QKeySequence writes them: "F1", "Esc", "Ctrl+S",
// "S, E, C", a printable key with its character) into the focused control of the window in
// front, "<window title> > key:<keys>" into that window's. "open:<text>" double-clicks the item
// of that text in a shown list or tree, "check:<text>" toggles its check box with the space bar,
// "context:<text>" right-clicks it for its context menu (whose entries the next steps click),
// "lights:warning" clicks the warning icon below the status lights once the instrument reported
// warnings, "device:<label>" the field tag of that device in a shown block diagram (its settings
// open), "launcher:<caption>" clicks the main window's launcher item, "tab:<n>" its n-th page
// tab, "icon:<tag>" the icon of that tag in the header of its page, "laser:<n>" the details
// button of the n-th laser of a shown laser list, "entry:<name>" (or "<window title> >
// entry:<name>") double-clicks the entry of that name in a shown overview list (a stored result:
// its analysis window opens), "choose:<item>" (or "<window title> > choose:<item>") moves a shown
// choice that has that item to it with the arrow keys, "running:<step>" does the step once the
// active measurement frame's run is live (its start done). A step that starts with "?" may not
// come (a question asked only sometimes): it is passed over once the step after it can be done.
// The steps start once the boot is over; a step waits until its control is there, and runs from
// whatever event loop is running (a modal dialog's too), so a step can click into a window that
// an earlier step opened. Each click is logged as "Clicked: <step>". A message box that a
// remaining step names by its window is the steps' to answer: the program's unattended answer
// waits for them.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace vsk {

class TControlClicks : public QObject {
 public:
  TControlClicks(QObject* Parent, QStringList Steps, std::function<void(const std::string&)> Log);
  // The clicks of VESKARON_TEST_CLICKS, started; null when it is not set.
  static TControlClicks* FromEnvironment(QObject* Parent, std::function<void(const std::string&)> Log);
  ~TControlClicks() override;
  // The clicks started from the environment while they run; null otherwise.
  static TControlClicks* Running();
  // Whether a remaining step (optional or not) clicks into the window of that title.
  bool HasStepIn(const QString& WindowTitle) const;

 private:
  void Poll();
  bool Click(const QString& Step);

  QStringList FSteps;
  std::function<void(const std::string&)> FLog;
  QTimer FTimer;
  bool FBooted = false;
  bool FPending = false;  // a click is on its way
  // A click that closed the modal window in front: that window's event loop runs on until the
  // click's event is done, and its caller goes on only after it has ended. The next step waits
  // for that (or for another modal window, which the caller opened).
  QPointer<QWidget> FClosedModal;
  int FClosedModalLevel = 0;
};

}  // namespace vsk
