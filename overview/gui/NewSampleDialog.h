#pragma once
// The dialog "New Sample": asks for the base folder and the base name of a new overview
// workspace, shows the folder that will be made, and on OK hands both to the workspace manager.
// The names and the naming rule are the manager's; the dialog keeps no copy of them.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vsk {

// What the dialog reads of the workspace manager and what it calls on OK.
struct TNewSampleSource {
  std::string DefaultFolder;
  std::string BaseFolder;  // the base folder chosen last
  std::string BaseName;    // the base name chosen last
  // The folder a new workspace of these arguments gets now.
  std::function<std::string(const std::string& BaseFolder, const std::string& BaseName)> NextFolder;
  std::function<void(const std::string& BaseFolder, const std::string& BaseName)> NewWorkspace;
};

class TNewSampleDialog : public QDialog {
 public:
  explicit TNewSampleDialog(QWidget* Parent = nullptr);

  // Shows the dialog modally; true when OK started the new workspace.
  bool Execute(TNewSampleSource Source);

  void FormShow();
  void UpdateFullPathName();
  void SelectBasePathClick();
  // The base folder OK passes: the edit without trailing slashes, or the default folder.
  std::string EffectiveBasePath() const;

  // The folder dialog; tests answer it. Empty: the standard dialog asks.
  static std::function<std::optional<std::string>(const std::string& StartFolder)> OnSelectDirDialog;

  QLineEdit* BasePathEdit;
  QPushButton* SelectBasePath;
  QLineEdit* BaseWSEdit;
  QLabel* FullPathLabel;
  QPushButton* OkButton;
  QPushButton* Button2;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormClose();

  TNewSampleSource FSource;
};

}  // namespace vsk
