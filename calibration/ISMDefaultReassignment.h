#pragma once
// The reassignment vectors of the detector array per optical configuration (objective, ISM
// lens, polarisation, scanner): one factory and one user set each, kept in
// "DefaultRAVectors.xml" in the data folder, in nanometres in the sample plane. The file is read
// once; a missing file is never created. GUI thread only, no lock.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "data/ISMTypes.h"

namespace vsk {

inline constexpr const char* kDefaultRAVectorsFile = "DefaultRAVectors.xml";

class TISMDefaultReassignment {
 public:
  // On the data folder's file.
  TISMDefaultReassignment();
  // On another file (the fuzz target's).
  explicit TISMDefaultReassignment(std::string fileName);

  // (Re)reads the file; any failure leaves the store not loaded, silently.
  void LoadCalib();
  bool GetIsLoaded() const { return static_cast<bool>(FCalibNode); }
  bool IsLoaded() const { return GetIsLoaded(); }

  // The first "Property" whose four keys equal the texts exactly; null when none.
  pugi::xml_node DataNode(const std::string& objective, const std::string& lens,
                          const std::string& polarisation, const std::string& scanner) const;
  // "Piezo" for the piezo scanner's identities 1, 6 and 7, "Tovasel" for every other.
  static std::string ScanIdentToStr(int32_t ident);

  // The user set when there is one, else the first factory set. Only the pixels with a stored
  // entry are overwritten; true as soon as a set exists.
  bool GetReassignment(const std::string& objective, const std::string& lens, const std::string& polarisation,
                       int32_t scannerIdent, TReassignmentVector& vectors) const;
  // The first set of the asked kind.
  bool GetReassignment(const std::string& objective, const std::string& lens, const std::string& polarisation,
                       int32_t scannerIdent, bool factory, TReassignmentVector& vectors) const;
  // In memory only; creates the configuration and the set when missing.
  bool SetReassignment(const std::string& objective, const std::string& lens, const std::string& polarisation,
                       int32_t scannerIdent, const TReassignmentVector& vectors, bool factory);
  // In memory only; the configuration element stays.
  bool RemoveUserReassignment(const std::string& objective, const std::string& lens,
                              const std::string& polarisation, int32_t scannerIdent);
  // Writes the held document (BOM, two blanks per level) through a temporary renamed into place;
  // nothing without a document. False with the reason in `error` when the write failed.
  bool SaveDefaultRAVectors(std::string* error = nullptr);

  // The data folder's "DefaultRAVectors.xml".
  static std::string DefaultFileName();
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  std::unique_ptr<pugi::xml_document> FISMRAFile;
  pugi::xml_node FCalibNode;
};

// The shared store, created on first use and kept for the run.
TISMDefaultReassignment& ISMDefaultReassignment();
// Drops the shared store, so that the next use reads the file again (tests, data-folder changes).
void ResetISMDefaultReassignment();

// Stores the vectors as the user set and, when that succeeded, saves the file at once.
bool SetISMReassignmentVector(const std::string& objective, const std::string& lens,
                              const std::string& polarisation, int32_t scannerIdent,
                              const TReassignmentVector& vectors);
// The user set (userSet true) or the factory set.
bool GetISMReassignmentVector(const std::string& objective, const std::string& lens,
                              const std::string& polarisation, int32_t scannerIdent, bool userSet,
                              TReassignmentVector& vectors);

}  // namespace vsk
