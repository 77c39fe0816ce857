#pragma once
// The spiral order of the find-sample scan's tiles: from the tile under the stage outward, so
// that the images nearest to where the user looks arrive first. Works on cell offsets only.

#include <cstdint>
#include <vector>

#include <QPoint>

namespace vsk {

class TTornadoScan {
 public:
  // Sizes of 0 or less become 1; the centre is the middle cell.
  TTornadoScan(int32_t AMaxX, int32_t AMaxY);

  void Clear();
  // Marks the centre (when it lies in the grid) and restarts the spiral; answers (0, 0).
  QPoint StartTornado();
  // The offset from the centre of the next cell in spiral order, marked visited; (0, 0) once
  // every cell was handed out.
  QPoint GetNextPoint();
  bool GetIsSelected(int32_t X, int32_t Y) const;
  bool IsSomethingStillEmpty() const { return FEmpty > 0; }

  int32_t MaxX() const { return FMaxX; }
  int32_t MaxY() const { return FMaxY; }
  // The centre cell; the caller may move it before StartTornado.
  int32_t FOffsetX = 0;
  int32_t FOffsetY = 0;

 private:
  bool Inside(int32_t X, int32_t Y) const { return X >= 0 && X < FMaxX && Y >= 0 && Y < FMaxY; }
  void Mark(int32_t X, int32_t Y);
  // Once the spiral has passed the grid's farthest cell it can reach no cell any more: what it
  // skipped on the way out follows by distance from the centre.
  QPoint NextLeftOver();

  int32_t FMaxX = 1;
  int32_t FMaxY = 1;
  double FAngle = 0;
  // Column-major visited flags, [column * FMaxY + row].
  std::vector<uint8_t> FData;
  int32_t FEmpty = 0;
  // The angle past which the spiral's radius exceeds the farthest cell.
  double FEndAngle = 0;
  bool FLeftOverSorted = false;
  std::vector<QPoint> FLeftOver;
  size_t FLeftOverNext = 0;
};

}  // namespace vsk
