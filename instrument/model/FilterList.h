#pragma once
// The catalogue of every optical filter the instrument may hold (emission filters, dichroic
// mirrors, beam splitters, objectives) with the parameters that decide which wavelengths each
// acts on, read once from "FilterList.xml" in the data folder. The motorised filter devices of
// the device-control library name the filter in each position through a string array field;
// the catalogue turns such a device into its list of entries in position order and answers
// whether a wavelength is reflected or blocked by a filter. GUI thread only.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/draw/SymbolDrawing.h"  // TPolarization
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

inline constexpr char kFilterListFileName[] = "FilterList.xml";

enum TFilterType : uint8_t { ftUnknown, ftFilter, ftDichroic, ftBeamsplitter, ftObjective };
enum TObjectiveMedium : uint8_t { omUnknown, omAir, omWater, omOil, omSilicone };

// One parameter of a filter. Wavelengths are metres in single precision.
class TFilterParam {
 public:
  virtual ~TFilterParam() = default;
  virtual void LoadFromXML(pugi::xml_node Node);
  virtual bool IsWLFiltered(float WL, TPolarization WantedPol) const;
};

// A band: acts within half its width around its centre (the edges included).
class TWLBand : public TFilterParam {
 public:
  void LoadFromXML(pugi::xml_node Node) override;
  bool IsWLFiltered(float WL, TPolarization WantedPol) const override;
  float CenterWL = 0;
  float Width = 0;
};

class TEdgeParam : public TFilterParam {
 public:
  void LoadFromXML(pugi::xml_node Node) override;
  float EdgeWL = 0;
};

// Acts on the edge and below.
class TLongPass : public TEdgeParam {
 public:
  bool IsWLFiltered(float WL, TPolarization WantedPol) const override;
};

// Acts on the edge and above.
class TShortPass : public TEdgeParam {
 public:
  bool IsWLFiltered(float WL, TPolarization WantedPol) const override;
};

class TODParam : public TFilterParam {
 public:
  void LoadFromXML(pugi::xml_node Node) override;
  bool IsWLFiltered(float WL, TPolarization WantedPol) const override;
  float ODValue = 0;
};

class TReflectorParam : public TFilterParam {
 public:
  void LoadFromXML(pugi::xml_node Node) override;
  bool IsWLFiltered(float WL, TPolarization WantedPol) const override;
  float Reflected = 0;  // fractions
  float Transmitted = 0;
};

class TPolarizationParam : public TFilterParam {
 public:
  bool IsWLFiltered(float WL, TPolarization WantedPol) const override;
};

class TObjectiveParam : public TFilterParam {
 public:
  void LoadFromXML(pugi::xml_node Node) override;
  float NA = 0;
  float Magnification = 0;
  TObjectiveMedium Medium = omUnknown;
};

// One catalogue entry.
class TBaseFilter {
 public:
  virtual ~TBaseFilter() = default;
  // Reads the name and the "param" children; a parameter of an unknown type is skipped.
  void LoadFromXML(pugi::xml_node Node);
  // True at the first parameter that acts on WL (metres); false without parameters.
  virtual bool IsWLReflected(float WL, TPolarization WantedPol) const;

  std::vector<std::unique_ptr<TFilterParam>> Params;
  std::string FilterName;
  TFilterType FilterType = ftUnknown;
};

// The filters mounted in one filter device, in position order; an entry is null for a position
// whose name the catalogue lacks. The entries belong to the catalogue.
class TDeviceFilterList {
 public:
  void Assign(const TDeviceFilterList& Src) { *this = Src; }

  std::string DeviceName;
  std::string FieldName;
  PFieldDescriptor FieldDesc = nullptr;  // the position-name field, owned by the library
  std::vector<TBaseFilter*> FilterList;
};

class TFilterList {
 public:
  // An empty catalogue; LoadFromFile fills it.
  TFilterList() = default;
  // The catalogue of the data folder (a path ending with '/').
  explicit TFilterList(const std::string& DataFolder);

  // Appends the entries of a catalogue file; a missing file and a file that does not parse are
  // logged on the "GUI" source.
  void LoadFromFile(const std::string& FileName);
  // The first entry of exactly that name and, unless FilterType is ftUnknown, that type; null
  // (and an information line in the log) when there is none.
  TBaseFilter* GetFilterByName(std::string_view Name, TFilterType FilterType) const;
  // Fills List with the filters mounted in the library's device ADeviceName, by the position
  // names of its string array field indexed by AFieldName. Built once per device and field and
  // kept for the run. False, List unchanged, when the device or the field cannot be found.
  bool DeviceFilterList(const std::string& ADeviceName, const std::string& AFieldName,
                        TDeviceFilterList& List);
  bool DeviceFilterList(const std::string& ADeviceName, TDeviceFilterList& List) {
    return DeviceFilterList(ADeviceName, "Position", List);
  }
  bool IsFilterAvailAtDevice(const std::string& ADeviceName, const std::string& AFieldName,
                             std::string_view FilterName);

  const std::vector<std::unique_ptr<TBaseFilter>>& AllFilters() const { return FAllFilter; }
  int32_t NumDevices() const { return FNumDevices; }

 private:
  int32_t FNumDevices = 0;
  std::vector<PDeviceDescriptor> FDevices;  // null where a descriptor could not be read
  std::vector<std::unique_ptr<TBaseFilter>> FAllFilter;
  std::vector<std::unique_ptr<TDeviceFilterList>> FDeviceFilterLists;
};

// "filter", "dichroic", "beamsplitter", "objective" (exactly); anything else is ftUnknown.
TFilterType StringToFilterType(std::string_view Text);
// By what the device's name contains (any case): "objective", else "dichroic", else
// "beamsplitter", else "filter".
TFilterType DeviceNameToFilterType(std::string_view DeviceName);

// The program's catalogue: created at start-up from the data folder, freed at program end.
void CreateFilterList(const std::string& DataFolder);
void FreeFilterList();
// Null before CreateFilterList and after FreeFilterList.
TFilterList* FilterList();

}  // namespace vsk
