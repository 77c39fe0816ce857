/*
 * Builds a modal form from option lines, runs it and copies the inputs back. The lines are parsed
 * before results is touched, so a bad line leaves the caller's entries as they were. The vectors
 * lines, inputs and results share one index from the parsing to the reading after OK. The form
 * lives on the stack and owns its widgets, so inputs is valid only within this function.
 */
#include "foundation/gui/OptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Logging.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {

bool ExecuteOptionsDialog(const QString& title, const QStringList& options, TOptionsResults& results,
                          QWidget* popupParent) {
  std::vector<TOptionLine> lines;
  for (const QString& option : options) {
    std::string error;
    const std::optional<TOptionLine> line = ParseOptionLine(option.toStdString(), &error);
    if (!line) {
      LogError(GUILogSource(), "ExecuteOptionsDialog: " + error);
      return false;
    }
    lines.push_back(*line);
  }
  // Resizing keeps the values held at the remaining indexes and drops surplus entries.
  results.resize(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    results[i].Caption = lines[i].Caption;
    results[i].OptionType = lines[i].Type;
  }

  QDialog form(popupParent ? popupParent : QApplication::activeWindow());
  form.setWindowTitle(title);
  auto* panel = new QWidget(&form);
  panel->setObjectName(QStringLiteral("ButtonPanel"));
  auto* ok = new QPushButton(QStringLiteral("OK"), panel);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel);
  ok->setGeometry(5, 5, 75, 25);
  ok->setDefault(true);
  cancel->setGeometry(ok->width() + 10, 5, 75, 25);
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
  panel->resize(200, 35);

  std::vector<QWidget*> inputs;
  int right = 200, bottom = 20;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TOptionLine& line = lines[i];
    // Rows are 50 pixels apart: the third starts at 2 * 50 + 20 = 120.
    const int top = static_cast<int>(i) * 50 + 20;
    QWidget* input = nullptr;
    if (line.Type == otBool) {
      auto* box = new QCheckBox(&form);
      box->setChecked(line.Checked);
      box->setGeometry(200, top, box->sizeHint().width(), 20);
      input = box;
    } else if (line.Type == otInt) {
      auto* edit = new TIntParamEdit(&form);
      edit->SetValue(line.IntValue);
      edit->move(200, top);
      input = edit;
    } else {
      auto* edit = new TFloatParamEdit(&form);
      // The editor stores what it shows, 3 decimals here, so 0.12345 comes back as 0.123 after OK
      // even when untouched.
      edit->SetValue(line.FloatValue);
      edit->move(200, top);
      input = edit;
    }
    input->setObjectName(QStringLiteral("Option%1").arg(i));
    auto* label = new QLabel(QString::fromStdString(line.Caption), &form);
    label->adjustSize();
    label->move(20, top);
    inputs.push_back(input);
    for (const QWidget* w : {static_cast<const QWidget*>(input), static_cast<const QWidget*>(label)}) {
      // Leaves a margin of 20 beyond the widest row: a number box 150 wide at x 200 gives 200 +
      // 150 + 20 = 370.
      right = std::max(right, w->x() + w->width() + 20);
      bottom = std::max(bottom, w->y() + w->height() + 20);
    }
  }
  form.setFixedSize(right, bottom + panel->height());
  SetAlign(panel, alBottom);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    form.move(screen->geometry().center() - QPoint(form.width() / 2, form.height() / 2));

  if (form.exec() != QDialog::Accepted) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Value reads the stored number, which typing updates at once, so an edit counts even if the
    // editor never lost the focus. The static casts rely on the type chosen for the same index
    // above.
    if (auto* box = qobject_cast<QCheckBox*>(inputs[i]))
      results[i].Value = box->isChecked();
    else if (lines[i].Type == otInt)
      results[i].Value = static_cast<qlonglong>(std::nearbyint(static_cast<TParamEdit*>(inputs[i])->Value()));
    else
      results[i].Value = static_cast<TParamEdit*>(inputs[i])->Value();
  }
  return true;
}

}  // namespace vsk
