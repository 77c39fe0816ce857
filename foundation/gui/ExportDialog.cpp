/*
 * Asks for a file name and hands it to a control's export handlers, and separately writes a text
 * inventory of the registered controls' export items. The dialog half turns the control's filter
 * string into Qt name filters and dispatches only after the user confirms. The inventory half
 * walks the registry and, for each control, its chain of parents, then writes one line per item;
 * the helpers in the unnamed namespace serve that half alone.
 */
#include "foundation/gui/ExportDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

namespace vsk {

namespace {

// The class name as the listings show it, without namespaces.
std::string ShortClassName(const QObject* o) {
  const std::string name = o->metaObject()->className();
  const size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

// Climbs from the control's parent and puts each step in front, so the outermost comes first:
// "Form = TMain|box(QGroupBox)|Plot(#2)". The control itself appears by its ident and registry
// index; a null ExportControl leaves just that last part.
std::string ControlPath(IExportingControl& control, size_t index) {
  std::string path;
  QObject* self = control.ExportControl();
  for (QObject* o = self ? self->parent() : nullptr; o; o = o->parent()) {
    if (o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
      path = "Form = " + ShortClassName(o) + "|" + path;
      break;
    }
    path = o->objectName().toStdString() + "(" + ShortClassName(o) + ")|" + path;
  }
  return path + control.ExportControlIdent() + "(#" + std::to_string(index) + ")";
}

// The search resumes behind the inserted text, so `to` may contain `from`; `from` must not be
// empty.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

}  // namespace

bool ExportViaTExportItems(IExportingControl& control, std::string& fileName, QWidget* parent) {
  const std::string filter = ExportFilter(control);
  if (filter.empty()) return false;
  // "Caption|*.ext|Caption|*.ext" in the dialog's form "Caption (*.ext)".
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList nameFilters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) nameFilters << parts[i] + " (" + parts[i + 1] + ")";
  QFileDialog dialog(parent ? parent : QApplication::activeWindow());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(nameFilters);
  dialog.setDefaultSuffix(QString::fromStdString(ExportDefaultExtension(control)));
  if (!fileName.empty()) dialog.selectFile(QString::fromStdString(fileName));
  // A cancelled dialog leaves `fileName` as the caller passed it.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().front().toStdString();
  DispatchExport(control, fileName);
  return true;
}

std::string ListExportHandlers() {
  std::string out;
  const std::vector<IExportingControl*> controls = ExportingControls();
  for (size_t c = 0; c < controls.size(); ++c) {
    IExportingControl& control = *controls[c];
    const std::string path = ControlPath(control, c);
    for (int32_t i = 0; i < control.ExportCount(); ++i) {
      const TExportItem* item = control.ExportDefinition(i);
      if (!item) continue;
      std::string line;
      // A handler outranks Disused: an item with both is listed as implemented.
      if (item->OnExport)
        line = "DONE|" + Replaced(path, "|", " => ") + " => " + item->Ident + " (implemented)";
      else if (item->Disused)
        line = "DONE|" + Replaced(path, "|", " => ") + " => " + item->Ident + " (disabled)";
      else
        line = "TODO|" + path + "|" + item->Ident;
      if (!out.empty()) out += "\r\n";
      out += line;
    }
  }
  return out;
}

}  // namespace vsk
