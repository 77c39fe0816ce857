#pragma once
// The navigation history of one data browser window: visited folders, oldest first, with the
// current position; going somewhere new from the middle drops what lay ahead.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsk {

class THistoryList {
 public:
  void AddToList(const std::string& Folder) {
    ++FHistPos;
    HistList.resize(size_t(FHistPos));
    HistList.push_back(Folder);
    DoOnPosChange();
  }
  // The previous folder, or empty at the first entry (nothing changes then).
  std::string GoPrevious() {
    if (FHistPos <= 0) return {};
    FHistPos = std::min(FHistPos - 1, int32_t(HistList.size()) - 1);
    DoOnPosChange();
    return HistList[size_t(FHistPos)];
  }
  std::string GoNext() {
    if (!HasNext()) return {};
    ++FHistPos;
    DoOnPosChange();
    return HistList[size_t(FHistPos)];
  }
  bool HasPrevious() const { return FHistPos > 0; }
  bool HasNext() const { return FHistPos < int32_t(HistList.size()) - 1; }
  int32_t HistPos() const { return FHistPos; }

  std::vector<std::string> HistList;
  std::function<void()> OnPosChange;

 private:
  void DoOnPosChange() {
    if (OnPosChange) OnPosChange();
  }
  int32_t FHistPos = -1;
};

}  // namespace vsk
