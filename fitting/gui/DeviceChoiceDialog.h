#pragma once
// The dialog in which the user picks the OpenCL device when the start-up cannot decide.

#include <QComboBox>
#include <QDialog>
#include <string>
#include <vector>

namespace vsk {

class TDeviceChoiceDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TDeviceChoiceDialog(const std::vector<std::string>& lines, QWidget* parent = nullptr);
  QComboBox* Choice() const { return FChoice; }
  size_t Selected() const;

 private:
  QComboBox* FChoice;
};

// Makes the OpenCL start-up ask through the dialog. Without a window system (offscreen) the
// first line is taken and logged.
void InstallDeviceChoiceDialog();

}  // namespace vsk
