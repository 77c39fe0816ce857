// The settings XML: whatever a settings file holds, the registered settings take a value of
// their type, every getter answers, and the values are saved and read back unchanged.

#include <bit>
#include <sstream>

#include "foundation/SettingsManager.h"
#include "fuzz/FuzzSupport.h"

namespace vsk::fuzz {

namespace {

// One setting of each kind, as the program registers them.
struct Registered {
  TSettingsManager Store;
  uint64_t Offset, Power, Name, Shown, Levels;
  TIntArraySetting* LevelArray;

  explicit Registered(const std::string& path) : Store(path) {
    Offset = Store.RegisterInteger("TCSPC", "ExtSyncOffset", 5);
    Power = Store.RegisterFloat("Laser", "Power", 1.5);
    Name = Store.RegisterString("GUI", "Name", "none");
    Shown = Store.RegisterBool("GUI", "Shown", false);
    auto levels = std::make_unique<TIntArraySetting>(-100);
    LevelArray = levels.get();
    std::unique_ptr<TSettingsClass> object = std::move(levels);
    Levels = Store.RegisterSettingsObject("TCSPC", "TriggerLevel", object);
    Check(Levels != kNoSetting, "a settings object is registered");
  }

  std::string Describe() {
    std::ostringstream out;
    // Bit for bit, but a zero is written as "0" whatever its sign (adding +0 makes -0 +0).
    out << Store.GetInteger(Offset, -1) << " " << std::bit_cast<uint64_t>(Store.GetFloat(Power, -1) + 0.0) << " \""
        << Store.GetString(Name, "?") << "\" " << Store.GetBool(Shown, false) << " levels";
    for (int32_t i = 0; i < LevelArray->GetNumValues(); ++i) out << " " << LevelArray->GetValues(i);
    return out.str();
  }

  // Every getter on every setting, of the right type and of the wrong one.
  void ReadEveryValue() {
    for (uint64_t handle : {Offset, Power, Name, Shown, Levels}) {
      bool b;
      double d;
      int64_t i;
      std::string s;
      (void)Store.TryGetBool(handle, b);
      (void)Store.TryGetFloat(handle, d);
      (void)Store.TryGetInteger(handle, i);
      (void)Store.TryGetString(handle, s);
      (void)Store.GetBoolDefault(handle, false);
      (void)Store.GetFloatDefault(handle, 0);
      (void)Store.GetIntegerDefault(handle, 0);
      (void)Store.GetStringDefault(handle, "");
    }
  }
};

}  // namespace

int FuzzSettings(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("DefaultSettings.xml", data, size);
  AllocationBound bound(size);
  std::string values;
  {
    Registered first(path);
    values = NoThrow("a settings getter", [&] { return first.Describe(); });
    NoThrow("a settings getter", [&] { first.ReadEveryValue(); });
    Check(NoThrow("saving settings", [&] { return first.Store.SaveSettings(); }),
          "settings are saved: " + first.Store.LastError());
  }
  Registered again(path);
  CheckEqual(values, NoThrow("a settings getter", [&] { return again.Describe(); }),
             "saved settings read back unchanged");
  return 0;
}

}  // namespace vsk::fuzz
