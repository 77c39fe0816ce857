// The instrument's own files in the data folder: the calibration file "DVCalibration.xml", and
// the catalogues "LaserHeadList.xml" and the filter list. Whatever they hold, every curve and
// entry answers its getters; calibrations saved once save and load back unchanged.

#include <algorithm>
#include <bit>
#include <set>
#include <sstream>

#include "fuzz/FuzzSupport.h"
#include "instrument/devices/CalibCurve.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/FilterList.h"

namespace vsk::fuzz {

namespace {

// The calibration types the document holds, in their order.
std::vector<std::string> CalibrationTypes() {
  std::vector<std::string> types;
  for (pugi::xml_node c : CalibrationRoot().children("Calibration")) {
    const std::string type = c.attribute("Type").value();
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  return types;
}

// Every curve of every type as the file keeps it (values at its precision), with what the
// lists answer between and beyond them.
std::string DescribeCalibrations(bool xy) {
  std::ostringstream out;
  for (const std::string& type : CalibrationTypes()) {
    TCalibCurveList list(type);
    list.LoadCalib(-1, -1, xy);
    out << type << ":";
    for (int32_t wl : list.GetAllWavelength()) out << " " << wl;
    out << "\n";
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TCalibCurve& c = *list.Items(i);
      out << "  " << c.Wavelength() << "/" << c.InputChanIdx() << " error " << c.HasError() << " from "
          << FormatCalibFloat(c.XMin()) << " by " << FormatCalibFloat(c.XDelta()) << " x";
      for (float v : c.XData()) out << " " << FormatCalibFloat(v);
      out << " y";
      for (float v : c.YData()) out << " " << FormatCalibFloat(v);
      out << " at 0: " << FormatCalibFloat(c.YValue(0)) << " " << FormatCalibFloat(c.XValue(0)) << "\n";
    }
    for (int32_t wl : {-2, -1, 488, 640}) {
      out << "  wl " << wl << ": " << FormatCalibFloat(list.GetYValue(0.5f, wl, -1)) << " "
          << FormatCalibFloat(list.GetXValue(0.5f, wl, -1)) << " " << list.HasError(wl, -1) << "\n";
    }
  }
  return out.str();
}

// Loads every type, writes it back into the document and the document to its file.
void SaveCalibrations(bool xy) {
  for (const std::string& type : CalibrationTypes()) {
    TCalibCurveList list(type);
    list.LoadCalib(-1, -1, xy);
    list.SaveCalib();
  }
  SaveCalibrationFile();
}

}  // namespace

int FuzzCalibration(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  AllocationBound bound(size);
  for (bool xy : {false, true}) {
    scratch.Write(kCalibrationFileName, data, size);
    NoThrow("loading calibrations", [&] { InitCalibrationFile(scratch.Folder()); });
    if (DVCalibrationFile() == nullptr) break;
    NoThrow("describing calibrations", [&] { return DescribeCalibrations(xy); });
    // The first save brings the values to the file's precision; from then on nothing changes.
    NoThrow("saving calibrations", [&] { SaveCalibrations(xy); });
    InitCalibrationFile(scratch.Folder());
    const std::string saved = NoThrow("describing calibrations", [&] { return DescribeCalibrations(xy); });
    NoThrow("saving calibrations", [&] { SaveCalibrations(xy); });
    InitCalibrationFile(scratch.Folder());
    Check(DVCalibrationFile() != nullptr, "a saved calibration file loads");
    CheckEqual(saved, NoThrow("describing calibrations", [&] { return DescribeCalibrations(xy); }),
               "saved calibrations save and load back unchanged");
  }
  FreeCalibrationFile();
  return 0;
}

int FuzzLaserHeadList(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write(kLaserHeadListFileName, data, size);
  AllocationBound bound(size);
  TLaserHeadList list;
  NoThrow("loading laser heads", [&] { list.LoadFromFile(path); });
  for (int32_t i = -1; i <= list.LaserHeadCount(); ++i) {
    const TLaserHeadEntry* head = list.LaserHead(i);
    Check((head != nullptr) == (i >= 0 && i < list.LaserHeadCount()), "a laser head exists only in range");
    if (head == nullptr) continue;
    Check(!head->Name.empty(), "a laser head has a name");
    const TLaserHeadEntry* named = list.GetLaserHeadByName(head->Name);
    Check(named != nullptr && named->Name == head->Name, "a laser head is found by its name");
  }
  return 0;
}

int FuzzFilterList(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string path = scratch.Write("FilterList.xml", data, size);
  AllocationBound bound(size);
  TFilterList list;
  NoThrow("loading filters", [&] { list.LoadFromFile(path); });
  NoThrow("a filter getter", [&] {
    for (const auto& filter : list.AllFilters()) {
      for (float wl : {0.0f, 405e-9f, 488e-9f, 640e-9f, 1e-3f, -1.0f}) {
        for (TPolarization pol : {pNone, pSplit, pVert, pParal}) {
          (void)filter->IsWLReflected(wl, pol);
          for (const auto& param : filter->Params) (void)param->IsWLFiltered(wl, pol);
        }
      }
      const TBaseFilter* named = list.GetFilterByName(filter->FilterName, filter->FilterType);
      Check(named != nullptr && named->FilterName == filter->FilterName, "a filter is found by its name");
    }
  });
  return 0;
}

}  // namespace vsk::fuzz
