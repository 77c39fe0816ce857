#pragma once
// The export formats that plots and image viewers offer: each exporting control describes them
// as export items (caption, extension, format and the handler its owning window plugs in) and
// shows them through IExportingControl. Exporting controls join a process-wide list while they
// live, for the diagnostic listing of every export handler. GUI thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

enum TExportFormat : uint8_t {
  efASCII,
  efBitmap,
  efOMETiff,
  efWJF,
  efHDF5,
  efSVG,
  efPNG,
  efVadavavev,
  efMetaData
};

// A handler of the owning window; the sender is the exporting control.
using TExportEvent = std::function<void(QObject* sender)>;

struct TExportItem {
  std::string Ident;      // the format's caption in the file dialog
  TExportEvent OnExport;  // empty while the window offers no handler
  std::string Extension;  // without the dot
  TExportFormat ExportFormat = efASCII;
  bool Disused = false;  // the format is switched off for this control
};

// One row of a control's static format table.
struct TExportItemTemplate {
  const char* Ident;
  const char* Extension;
  TExportFormat ExportFormat;
};

// The items of one control, owned by it.
using TExports = std::vector<TExportItem>;

class IExportingControl {
 public:
  virtual ~IExportingControl() = default;
  // The control, passed as the sender of the handlers.
  virtual QObject* ExportControl() = 0;
  virtual int32_t ExportCount() = 0;
  // Null for an index out of range.
  virtual TExportItem* ExportDefinition(int32_t index) = 0;
  // Names the control in listings.
  virtual std::string ExportControlIdent() = 0;
};

// One item per template row, without handler and not disused.
void InitExports(std::span<const TExportItemTemplate> templates, TExports& exports);
void FreeExports(TExports& exports);

// The item whose extension (no dot) equals `ext` regardless of case; the last of several; null
// when none does.
TExportItem* ExportItemByExtension(std::string_view ext, IExportingControl& control);

// The file dialog's filter: "Ident|*.ext" for each item with a handler, in item order, joined by
// "|"; empty when no item has a handler.
std::string ExportFilter(IExportingControl& control);
// The default extension of the dialog: the first item's, handler or not.
std::string ExportDefaultExtension(IExportingControl& control);
// Calls the handler of every item whose "." + extension equals the file's extension exactly
// (case-sensitive), in item order, with the control as sender; the number of handlers called.
int32_t DispatchExport(IExportingControl& control, std::string_view fileName);

// The list of exporting controls: made at start-up and freed at shutdown of the drawing
// resources. Registering is ignored while the list does not exist, and a control registers at
// most once.
void CreateExportingControls();
void FreeExportingControls();
void RegisterExportingControl(IExportingControl* control);
void UnregisterExportingControl(IExportingControl* control);
// The registered controls in registration order.
std::vector<IExportingControl*> ExportingControls();

}  // namespace vsk
