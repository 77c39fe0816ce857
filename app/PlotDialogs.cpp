/*
 * Connects the plot layer's two hooks to Qt dialogs: one asks for the export options, the other
 * shows a message. Removal sets both hooks to null.
 */
#include "app/PlotDialogs.h"

#include <QMessageBox>
#include <QStringList>

#include "foundation/gui/OptionsDialog.h"
#include "ui/plot/BaseMonoPlot.h"

namespace vsk {

void InstallPlotDialogs() {
  plotbox::OnExportOptionsDialog = [](const std::string& caption, const std::vector<std::string>& definitions,
                                      std::map<std::string, bool>& answers) {
    QStringList lines;
    for (const std::string& d : definitions) lines << QString::fromStdString(d);
    TOptionsResults results;
    // On a false result answers stays untouched, so the caller keeps the values it came with.
    if (!ExecuteOptionsDialog(QString::fromStdString(caption), lines, results)) return false;
    for (const TOptionsResult& r : results) answers[r.Caption] = r.Value.toBool();
    return true;
  };
  plotbox::OnShowMessage = [](const std::string& text) {
    QMessageBox::warning(nullptr, "Veskaron", QString::fromStdString(text));
  };
}

void RemovePlotDialogs() {
  plotbox::OnExportOptionsDialog = nullptr;
  plotbox::OnShowMessage = nullptr;
}

}  // namespace vsk
