/*
 * Sets up a QFileDialog for saving, runs it modally and converts the first selected path to UTF-8.
 */
#include "foundation/gui/SaveFileDialog.h"

#include <QFileDialog>

namespace vsk {

std::string AskSaveFileName(QWidget* Parent, const QString& Title, const QStringList& NameFilters,
                            const QString& DefaultSuffix, const QString& Suggested) {
  QFileDialog dialog(Parent, Title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(NameFilters);
  // Added only to a name without a suffix: with "csv", "report" becomes "report.csv" while
  // "report.txt" stays.
  dialog.setDefaultSuffix(DefaultSuffix);
  if (!Suggested.isEmpty()) dialog.selectFile(Suggested);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace vsk
