#pragma once
// The interlock check window for service staff: node by node, which of the 19 safety nodes of
// the laser-safety bus master exist, report an event and report an error, live while the window
// is shown ("Overview"); and a converter between ticked nodes and the integer mask the bus
// master's fields use ("Calculate"). GUI thread only.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "libs/devicecontrol/include/DVDCApi.h"

class QLineEdit;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace vsk {

class TSecureBusMaster;

inline constexpr int32_t kILNodeCount = 19;
// The nodes assumed present without a node-exist mask: bits 0-11 and 16-18.
inline constexpr int32_t kDefaultNodeExistMask = 0x70FFF;
// The node of each bit.
extern const std::array<const char*, kILNodeCount> kILNodeNames;

struct TILMember {
  std::string FName;
  uint8_t FBit = 0;
  bool FExists = false;
};

class TInterlockCheckDlg : public QWidget {
 public:
  explicit TInterlockCheckDlg(QWidget* Parent = nullptr);
  ~TInterlockCheckDlg() override;

  // Where the window finds the bus master (the microscope control of the instrument object's
  // system); null when there is none.
  static void SetBusMasterLookup(std::function<TSecureBusMaster*()> Lookup);

  // The sum of 2^i over the ticked nodes.
  int32_t MaskToInt() const;
  const std::array<bool, kILNodeCount>& UseArr() const { return FUseArr; }
  const std::array<TILMember, kILNodeCount>& Members() const { return FILList; }
  QTabWidget* Pages() const { return FPages; }
  QTableWidget* Overview() const { return FGrid1; }
  QTableWidget* Calculate() const { return FGrid2; }
  QLineEdit* MaskEdit() const { return FEditMaskAsInt; }
  // A message of the device-control library (registered while the window is shown).
  void AutomationEvent(void* Sender, PDVDCMessage Msg);

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Register();
  void Unregister();
  void RefreshTicks();
  // The event and error marks of the Overview page from the bus master's current masks.
  void ShowNodeStates();
  void ApplyMaskText();
  void OnUseChanged(QTableWidgetItem* Item);

  QTabWidget* FPages;
  QTableWidget* FGrid1;
  QTableWidget* FGrid2;
  QLineEdit* FEditMaskAsInt;
  bool FFirstShow = true;
  bool FRegistered = false;
  bool FFilling = false;
  std::array<TILMember, kILNodeCount> FILList;
  std::array<bool, kILNodeCount> FUseArr{};
  std::string FRegisteredDevice;
};

}  // namespace vsk
