#pragma once
// The detector-array settings file "DVGRX23Settings.xml" in the data folder: what belongs to one
// 23-element array and is kept between runs (lens table, motorized-lens calibration, pinhole
// camera, sensor, fine alignment, hot pixels). Every reader parses the file anew, so an edit
// takes effect at the next call; only the lens selection writes it, with the default content.
// Everything here logs on the source "GRX-23". GUI thread only.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vsk {

class TDetectionUnit;
class TGRX23ArrayAssembly;

inline constexpr char kGRX23SettingsFileName[] = "DVGRX23Settings.xml";

// The "GRX-23" log source, registered on first use; 0 without the device-control library.
uint64_t GRX23LogSource();
// The data folder followed by the file name.
std::string GRX23SettingsFileName();

// A root the readers accept: "DVGRX23Settings" whose Version begins with "1.".
bool IsGoodGRX23Root(pugi::xml_node Root);

// A node of the settings file with the document it lives in, kept alive while this is held.
struct TGRX23SettingNode {
  std::shared_ptr<pugi::xml_document> Document;
  pugi::xml_node Node;
  explicit operator bool() const { return static_cast<bool>(Node); }
};

// The first child of the root named NodeName that has every attribute AttrNames[j] with the
// value AttrValues[j] (AttrValues at least as long); null when none matches or the file cannot
// be used (logged).
TGRX23SettingNode GetGRX23SettingNode(const std::string& NodeName,
                                      std::span<const std::string> AttrNames = {},
                                      std::span<const std::string> AttrValues = {});

// The first array assembly in group and assembly order; null without one.
TGRX23ArrayAssembly* GetGRX23ArrayAssembly(TDetectionUnit* Unit);
// The focal length of the assembly's lens at its current position (-1 when unknown); true when
// it is above 0.
bool ISMLensFocalLength(TGRX23ArrayAssembly* Assembly, int32_t& FocalLength);

// What the recommendation of the lens in front of the array is looked up for.
struct TISMLensQuery {
  bool HasLens = false;  // the instrument has an array assembly with a lens
  std::string Scanner;   // "Piezo" or "Tovasel"
  std::string Objective;
  int32_t FocalLength = -1;
  std::vector<int32_t> Wavelengths;  // the active lasers' nominal wavelengths
};
// True when the lens table could be searched to the end; IsRecommended then tells whether the
// lens is recommended ("-1" entries for any lasers, a wavelength entry for exactly that one
// laser). A failure is logged at info level with the step that failed.
bool ISMLensIsRecommended(const TISMLensQuery& Query, bool& IsRecommended);

// Appends the default content under Root (lens table, the motorized lens's calibration when
// ForMotorizedLens, pinhole camera, sensor, fine alignment); returns the new "OptimalISMLens".
pugi::xml_node DefaultSettingsToXML(pugi::xml_node Root, bool ForMotorizedLens);

// The pinhole camera's pixel size as the file keeps it: written with a full stop, read with a
// full stop or, as older files wrote it in the user's number format, a decimal comma.
std::string FormatPixelResolution(double Value);
bool ParsePixelResolution(const std::string& Text, double& Value);
// The pixel size from the file; false when the file or the node is missing or unreadable.
bool GetGRX23PixelResolution(double& Value);

}  // namespace vsk
