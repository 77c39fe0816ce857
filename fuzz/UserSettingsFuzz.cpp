// The user-settings files of the folder "UserSettings": a file that reads as a setting is saved
// and reads back with the same name, type, identity, time, password, comment, icon and settings.

#include <QImage>

#include <bit>
#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "ui/measurement/UserSettings.h"

namespace vsk::fuzz {

namespace {

std::string DescribeSetting(TUserSetting& s) {
  std::ostringstream out;
  out << s.Name << "|" << s.MeasMode << "|" << s.MeasGUIName << "|" << GUIDToString(s.GUID()) << "|"
      << std::bit_cast<uint64_t>(s.CreationTime) << "|" << s.PasswordHash << "|" << s.Comment << "|icon "
      << s.Icon.width() << "x" << s.Icon.height();
  const QImage icon = s.Icon.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) out << " " << icon.pixel(x, y);
  out << "\n";
  if (pugi::xml_node settings = s.GetSettingsNode()) settings.print(out, " ");
  return out.str();
}

}  // namespace

int FuzzUserSettings(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("Setting.xml", data, size);
  AllocationBound bound(size);
  TUserSetting setting;
  if (!NoThrow("loading a user setting", [&] { return setting.LoadSettings(path); })) return 0;
  const std::string described = NoThrow("a user-setting getter", [&] { return DescribeSetting(setting); });
  const std::string copy = scratch.Path("Saved.xml");
  std::string error;
  Check(NoThrow("saving a user setting", [&] { return setting.SaveSettings(copy, &error); }),
        "a user setting that reads is saved: " + error);
  TUserSetting again;
  Check(again.LoadSettings(copy), "a saved user setting reads");
  CheckEqual(described, DescribeSetting(again), "a saved user setting reads back unchanged");
  return 0;
}

}  // namespace vsk::fuzz
