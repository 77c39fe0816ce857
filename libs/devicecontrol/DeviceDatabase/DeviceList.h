#pragma once
// The device list: the library's one owning model of the instrument's devices, read from and
// written to the XML device database. The position of a device is its index for the host.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dvdc {

class TDeviceEntry;
class TFieldEntry;

enum TLoadMode : uint8_t { lmCreate, lmAdd };

class TDeviceList {
 public:
  TDeviceList();
  ~TDeviceList();
  TDeviceList(const TDeviceList&) = delete;
  TDeviceList& operator=(const TDeviceList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Null outside 0 ... Count() - 1.
  TDeviceEntry* Items(int32_t index) const;
  // The first listed device of that name.
  TDeviceEntry* GetDeviceByName(std::string_view name) const;
  // `name`, or when a device has it, the first free one of name_1, name_2 ...
  std::string FreeName(const std::string& name) const;
  TFieldEntry* GetFieldByName(std::string_view device, std::string_view field) const;
  void Add(std::unique_ptr<TDeviceEntry> device);
  void Clear();

  // True when the file was read (Messages then holds the warnings, on one line); false with the
  // reason in Messages when it could not be used.
  bool LoadFromXML(const std::string& fileName, std::string& messages, TLoadMode mode);
  // Writes the listed devices as a database file, replacing the file only when all succeeded.
  bool SaveToXML(const std::string& fileName);

 private:
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };

  std::vector<std::unique_ptr<TDeviceEntry>> FItems;
  // Names are looked up through an index: a database of many devices loads in linear time.
  std::unordered_map<std::string, TDeviceEntry*, TNameHash, std::equal_to<>> FByName;
  // Per name, the suffix below which FreeName found every name taken; listed names stay taken.
  mutable std::unordered_map<std::string, int, TNameHash, std::equal_to<>> FFreeSuffixFrom;
};

}  // namespace dvdc
