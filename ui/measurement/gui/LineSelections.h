#pragma once
// The overview's line selections as the customized mode's line runs use them.

#include <cstdint>

namespace vsk {

// The line selections of the overview, where the panel keeps them; the frame's line runs take
// the selected one.
class ILineSelections {
 public:
  virtual ~ILineSelections() = default;
  virtual int32_t NumLineSelections() const = 0;
  // The selected selection (-1: none), and whether it is a line.
  virtual int32_t SelectedLineIndex() const = 0;
  virtual void SetSelectedLineIndex(int32_t Index) = 0;
  virtual bool SelectedIsLine() const = 0;
  virtual void ClearLineSelections() = 0;
};

}  // namespace vsk
