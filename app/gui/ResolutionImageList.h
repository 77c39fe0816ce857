#pragma once
// Icons of the main window's navigation pre-rendered in several sizes; a drawing asks for the
// size nearest to the one it needs. Built once and never changed afterwards.

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

namespace vsk {

class TResolutionImageList {
 public:
  TResolutionImageList() = default;
  // From image strips, one per resolution, each a row or a column of equal square images in
  // the same order. The first strip decides the orientation and the number of images; what
  // does not fill a whole square at the strip's end is ignored.
  static TResolutionImageList FromStrips(std::span<const QImage> strips);
  // From image lists, one per resolution, holding the same images in the same order.
  static TResolutionImageList FromImageLists(std::span<const std::vector<QImage>> lists);

  int32_t Count() const { return FCount; }
  int32_t Depth() const { return FDepth; }
  // The variant of the image whose width is nearest to `resolution` pixels (ties to the
  // smaller index); a null image for an index outside the list.
  const QImage& GetImage(int32_t imageIndex, int32_t resolution) const;

 private:
  std::vector<std::vector<QImage>> FItems;  // [image][variant]
  int32_t FCount = 0;
  int32_t FDepth = 0;
};

}  // namespace vsk
