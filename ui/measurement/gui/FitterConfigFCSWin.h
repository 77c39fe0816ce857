#pragma once
// The fitter window of the FCS types, "Fitter Configurations": which fit models the online fit
// computes (a tree of diffusion and triplet models with check boxes) and the effective detection
// volumes of the three curves. One window per FCS frame. GUI thread only.

#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FCSFit.h"
#include "ui/measurement/gui/ConfigGUIBase.h"

namespace vsk {

// The tree node of an offered model (its Node).
inline QTreeWidgetItem* NodeItem(const TFCSFitConfig& Config) {
  return static_cast<QTreeWidgetItem*>(const_cast<void*>(Config.Node));
}

// The model list of a tree's image indices: 101..199 species, 201..299 species and triplets,
// 300 conformational, 400 protonation; group nodes none.
bool FCSFitConfigOfIndex(int32_t ImageIndex, TFCSFitConfig& Config);
// The numbers of a selection text: fields split at ";", leading blanks skipped, empty,
// non-decimal and negative fields dropped.
std::vector<int32_t> ParseFCSFitModels(const std::string& Text);
// The hint of a node of that image index; empty for none.
QString FCSFitModelHint(int32_t ImageIndex);

class TFitterConfigFCSWin : public TFitterConfigBaseWin {
 public:
  static constexpr int kImageIndexRole = Qt::UserRole + 1;
  static constexpr const char* kDefaultModels = "101;102;211;212";

  explicit TFitterConfigFCSWin(QWidget* Parent = nullptr);
  ~TFitterConfigFCSWin() override;

  void InitConfig(const std::string& Group, THandleList& List) override;
  void ResetAll() override;
  void ReloadSettings() override;
  void StoreConfig() override;

  std::string GetFCSFitModels() const;
  void SetFCSFitModels(const std::string& Text);
  std::vector<bool> GetFCSFitModelsGPU() const;
  std::vector<bool> SelectedFCSModesGPU() const { return GetFCSFitModelsGPU(); }
  // The checked models in list order; the window owns them.
  const std::vector<TFCSFitConfig*>& GetSelFCSFitModels();
  const std::vector<TFCSFitConfig*>& SelectedFCSModels() { return GetSelFCSFitModels(); }
  const std::vector<std::unique_ptr<TFCSFitConfig>>& AllModels() const { return AllFCSFitModels; }
  float VEffAA() const;
  float VEffBB() const;
  float VEffAB() const;
  void SetVEffAA(float Value);
  void SetVEffBB(float Value);
  void SetVEffAB(float Value);
  // The node of an image index; null when there is none.
  QTreeWidgetItem* NodeOf(int32_t ImageIndex) const;
  static int32_t ImageIndexOf(const TFCSFitConfig& Config);

  QWidget* Panel1 = nullptr;
  QTreeWidget* FitModelConfig = nullptr;
  TDragFloatEditFrame* VEffAAEdit = nullptr;
  TDragFloatEditFrame* VEffBBEdit = nullptr;
  TDragFloatEditFrame* VEffABEdit = nullptr;
  uint64_t SettVeffAA = kNoSetting, SettVeffBB = kNoSetting, SettVeffAB = kNoSetting, SettFCSFitModels = kNoSetting;

  void SetSettingsStore(TSettingsManager* Store) { FStore = Store; }
  TSettingsManager* SettingsStore() const;

 protected:
  // The volumes' panel gets the height its groups take.
  void showEvent(QShowEvent* event) override;

 private:
  // A user's click on a box: a group node's state goes to its models, a model's to its group
  // (checked, unchecked or partial); a partial group clicked becomes unchecked.
  void FitModelConfigCheckStateChanged(QTreeWidgetItem* Item);
  void SetCheck(QTreeWidgetItem* Item, Qt::CheckState State);

  std::vector<std::unique_ptr<TFCSFitConfig>> AllFCSFitModels;
  std::vector<TFCSFitConfig*> FSelFCSFitModels;
  TSettingsManager* FStore = nullptr;
  bool FUpdating = false;
};

}  // namespace vsk
