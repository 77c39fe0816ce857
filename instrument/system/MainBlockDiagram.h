#pragma once
// The simplified block diagram of the instrument as the instrument tree knows it. The window
// layer installs its factory; the instrument object's ShowBlockDiagram makes the one diagram in
// the panel it is given, the system root re-initialises it after its own re-initialisation, and
// the fluorophores planned for the laser lines reach its labels. GUI thread.

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace vsk {

class TDVAI;

class TMainBlockDiagram {
 public:
  virtual ~TMainBlockDiagram() = default;
  // After the instrument tree was re-initialised.
  virtual void ReInit() = 0;
  // The fluorophores of a laser line (several names separated by line breaks).
  virtual void SetChromophore(int32_t WL, const std::string& CName, const std::string& CNameShort) = 0;
  virtual void DeleteChromophores() = 0;
  // The instrument object goes first: the diagram no longer reaches its tree.
  virtual void DetachInstrument() = 0;
};

// Makes the diagram of the instrument object in `Parent` (owned by it), or null.
using TMainBlockDiagramFactory = std::function<TMainBlockDiagram*(TDVAI& DVAI, QWidget* Parent)>;
// Null removes it; without one the instrument object has no such diagram.
void SetMainBlockDiagramFactory(TMainBlockDiagramFactory Factory);
const TMainBlockDiagramFactory& MainBlockDiagramFactory();

}  // namespace vsk
