/*
 * Lets the user pick one of the offered OpenCL device lines and returns its index.
 * InstallDeviceChoiceDialog registers a function that builds the dialog when a choice is needed,
 * runs it modally and reads Selected afterwards.
 */
#include "fitting/gui/DeviceChoiceDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "fitting/opencl/OpenCLDevice.h"

namespace vsk {

TDeviceChoiceDialog::TDeviceChoiceDialog(const std::vector<std::string>& lines, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Choose calculation device");
  resize(600, 150);
  auto* column = new QVBoxLayout(this);
  column->setSizeConstraint(QLayout::SetFixedSize);  // sized to its content, no resizing
  column->addWidget(new QLabel("Choose OpenCL device to use:", this));
  FChoice = new QComboBox(this);
  FChoice->setEditable(false);
  for (const std::string& line : lines) FChoice->addItem(QString::fromStdString(line));
  FChoice->setCurrentIndex(0);
  FChoice->setMinimumWidth(560);
  column->addWidget(FChoice);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK", this);
  ok->setFixedWidth(100);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  column->addLayout(buttons);
}

size_t TDeviceChoiceDialog::Selected() const {
  // An empty combo box reports -1, which becomes 0 here instead of a huge unsigned number.
  return static_cast<size_t>(std::max(0, FChoice->currentIndex()));
}

void InstallDeviceChoiceDialog() {
  SetOpenCLDeviceChooser([](const std::vector<std::string>& lines) -> size_t {
    // Nobody could answer a dialog on this platform, and exec would wait for ever. The list must
    // hold at least one line, because front() is undefined on an empty vector.
    if (QGuiApplication::platformName() == "offscreen") {
      GPULog(gsInfo, "Choose calculation device: " + lines.front());
      return 0;
    }
    TDeviceChoiceDialog dialog(lines);
    dialog.exec();  // the selected line counts however the dialog was closed
    return dialog.Selected();
  });
}

}  // namespace vsk
