/*
 * Keeps the settings of the plot export in the registry, under a path built from the program name
 * and the axis labels. Loading fills only the values it finds, so that ApplyTo changes just those
 * parts of a font, while saving writes the complete state. Both sides use the same value names and
 * must be changed together.
 */
#include "ui/plot/plotbox/PlotExportSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/registry/Registry.h"

namespace vsk::scriptplot {

namespace {

// "%" is escaped as well, so that different texts stay different: "/" gives "%2F", but a literal
// "%2F" gives "%252F".
void AppendEscaped(std::string& Key, const std::string& Text) {
  for (char c : Text) {
    if (c == '%')
      Key += "%25";
    else if (c == '/')
      Key += "%2F";
    else if (c == '\\')
      Key += "%5C";
    else
      Key += c;
  }
}

// The order of the axes is part of the key: with another order, settings already saved would no
// longer be found.
void AppendBox(std::string& Key, const TBox& Box) {
  for (TAxisPosition p : {apTop, apLeft, apBottom, apRight}) {
    AppendEscaped(Key, Box.Axis(p).Title());
    AppendEscaped(Key, Box.Axis(p).AxUnit());
  }
}

// Reads values in order; the first one of the wrong kind ends the reading.
class TReader {
 public:
  // Keeps a reference only, so the key must outlive the reader.
  explicit TReader(const RegistryKey& Key) : FKey(Key) {}
  bool Failed() const { return !Error.empty(); }

  void Integer(const char* Name, std::optional<int32_t>& Into) {
    // A missing value is no error and leaves Into as it was. After the first error every further
    // call returns here, so the message names the first faulty value.
    if (Failed() || !FKey.ValueExists(Name)) return;
    if (auto v = FKey.ReadInteger(Name))
      Into = *v;
    else
      Error = std::string("The setting \"") + Name + "\" is not a number.";
  }
  // Stored as a number, where anything but 0 means true. The detour over v leaves Into untouched
  // when the value is missing or faulty.
  void Boolean(const char* Name, std::optional<bool>& Into) {
    std::optional<int32_t> v;
    Integer(Name, v);
    if (v) Into = *v != 0;
  }
  void String(const char* Name, std::optional<std::string>& Into) {
    if (Failed() || !FKey.ValueExists(Name)) return;
    if (auto v = FKey.ReadString(Name))
      Into = *v;
    else
      Error = std::string("The setting \"") + Name + "\" is not a text.";
  }
  void Font(const std::string& p, TFontSettings& f) {
    String((p + "Name").c_str(), f.Name);
    Integer((p + "Size").c_str(), f.Size);
    Boolean((p + "Bold").c_str(), f.Bold);
    Boolean((p + "Italic").c_str(), f.Italic);
    Boolean((p + "Underline").c_str(), f.Underline);
    Boolean((p + "StrikeOut").c_str(), f.StrikeOut);
  }

  std::string Error;

 private:
  const RegistryKey& FKey;
};

void WriteFont(RegistryKey& Key, const std::string& p, const QFont& f) {
  Key.WriteString(p + "Name", f.family().toStdString());
  // QFont gives -1 as point size when the size was set in pixels; 8 is written then.
  Key.WriteInteger(p + "Size", f.pointSize() > 0 ? f.pointSize() : 8);
  Key.WriteInteger(p + "Bold", f.bold() ? 1 : 0);
  Key.WriteInteger(p + "Italic", f.italic() ? 1 : 0);
  Key.WriteInteger(p + "Underline", f.underline() ? 1 : 0);
  Key.WriteInteger(p + "StrikeOut", f.strikeOut() ? 1 : 0);
}

}  // namespace

std::string PlotExportKeyPath(std::string_view ExeName, const TBox& MainBox, const TBoxes& Boxes) {
  std::string k;
  AppendBox(k, MainBox);
  // Hidden areas count as well, so showing or hiding one does not change the key.
  for (int32_t i = 0; i < Boxes.Count(); ++i)
    if (const TBox* b = Boxes.GetItem(i)) AppendBox(k, *b);
  std::string path = "\\Software\\Dravelund\\PlotExport\\";
  AppendEscaped(path, std::string(ExeName));
  // Without a single title or unit the path ends at the program name, and all such plots of the
  // program share that key.
  if (!k.empty()) path += "\\" + k;
  return path;
}

std::string RunningExeName() {
  // Qt knows the file path only while an application object exists; without one the name is empty.
  const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  return QFileInfo(path).fileName().toStdString();
}

void TFontSettings::ApplyTo(QFont& Font) const {
  if (Name) Font.setFamily(QString::fromStdString(*Name));
  // QFont accepts only point sizes above zero; any other stored size leaves the font's own.
  if (Size && *Size > 0) Font.setPointSize(*Size);
  if (Bold) Font.setBold(*Bold);
  if (Italic) Font.setItalic(*Italic);
  if (Underline) Font.setUnderline(*Underline);
  if (StrikeOut) Font.setStrikeOut(*StrikeOut);
}

TPlotExportLoad LoadPlotExportSettings(const std::string& KeyPath) {
  TPlotExportLoad load;
  const auto key = RegistryKey::OpenRead(rrCurrentUser, KeyPath);
  if (!key) return load;
  // The order of the calls decides what survives an error: a text stored under "Height" keeps the
  // legend values and Width, but no font is read.
  TReader r(*key);
  TPlotExportSettings& v = load.Values;
  r.Boolean("ShowLegend", v.ShowLegend);
  r.Integer("LegX", v.LegX);
  r.Integer("LegY", v.LegY);
  r.Integer("Width", v.Width);
  r.Integer("Height", v.Height);
  r.Font("TitleFont", v.TitleFont);
  r.Font("TicFont", v.TicFont);
  r.Font("LegendFont", v.LegendFont);
  load.Error = r.Error;
  return load;
}

bool SavePlotExportSettings(const std::string& KeyPath, const TPlotExportState& State) {
  const auto key = RegistryKey::OpenWrite(rrCurrentUser, KeyPath);
  if (!key) return false;
  key->WriteInteger("ShowLegend", State.ShowLegend ? 1 : 0);
  key->WriteInteger("LegX", State.LegX);
  key->WriteInteger("LegY", State.LegY);
  key->WriteInteger("Width", State.Width);
  key->WriteInteger("Height", State.Height);
  WriteFont(*key, "TitleFont", State.TitleFont);
  WriteFont(*key, "TicFont", State.TicFont);
  WriteFont(*key, "LegendFont", State.LegendFont);
  return key->Flush();
}

}  // namespace vsk::scriptplot
