/*
 * Cuts strips into square images, or takes ready image lists, and files them by image and then by
 * resolution. Both builders take the number of images from the first source, and GetImage then
 * picks the variant nearest in width.
 */
#include "app/gui/ResolutionImageList.h"

#include <QPainter>

#include <cstdlib>

namespace vsk {

TResolutionImageList TResolutionImageList::FromStrips(std::span<const QImage> strips) {
  TResolutionImageList list;
  if (strips.empty() || strips[0].isNull()) return list;
  // A 128x16 strip is a row of 8 images and a 16x128 strip a column of 8. A strip as wide as it is
  // high counts as a row of one.
  const bool column = strips[0].width() < strips[0].height();
  list.FCount = column ? strips[0].height() / strips[0].width() : strips[0].width() / strips[0].height();
  list.FDepth = static_cast<int32_t>(strips.size());
  list.FItems.assign(static_cast<size_t>(list.FCount), std::vector<QImage>(strips.size()));
  for (size_t j = 0; j < strips.size(); ++j) {
    const QImage& strip = strips[j];
    const int side = column ? strip.width() : strip.height();
    if (side <= 0) continue;
    for (int32_t i = 0; i < list.FCount; ++i) {
      QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
      square.fill(Qt::transparent);
      QPainter painter(&square);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      // The strip is shifted back by i squares, so that square i lands at the origin and the rest
      // is clipped away.
      painter.drawImage(column ? 0 : -i * side, column ? -i * side : 0, strip);
      painter.end();
      list.FItems[static_cast<size_t>(i)][j] = std::move(square);
    }
  }
  return list;
}

TResolutionImageList TResolutionImageList::FromImageLists(std::span<const std::vector<QImage>> lists) {
  TResolutionImageList list;
  if (lists.empty()) return list;
  list.FCount = static_cast<int32_t>(lists[0].size());
  list.FDepth = static_cast<int32_t>(lists.size());
  list.FItems.assign(static_cast<size_t>(list.FCount), std::vector<QImage>(lists.size()));
  for (size_t j = 0; j < lists.size(); ++j)
    for (int32_t i = 0; i < list.FCount && static_cast<size_t>(i) < lists[j].size(); ++i)
      list.FItems[static_cast<size_t>(i)][j] =
          lists[j][static_cast<size_t>(i)].convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return list;
}

const QImage& TResolutionImageList::GetImage(int32_t imageIndex, int32_t resolution) const {
  // Static, because the function returns a reference that must outlive the call.
  static const QImage none;
  if (imageIndex < 0 || imageIndex >= FCount || FDepth == 0) return none;
  const std::vector<QImage>& variants = FItems[static_cast<size_t>(imageIndex)];
  size_t best = 0;
  int bestDiff = std::abs(variants[0].width() - resolution);
  for (size_t j = 1; j < variants.size(); ++j) {
    const int diff = std::abs(variants[j].width() - resolution);
    // The strict comparison keeps the earlier variant on a tie: for 20 pixels, widths 16 and 24
    // both differ by 4 and 16 stays.
    if (diff < bestDiff) {
      best = j;
      bestDiff = diff;
    }
  }
  return variants[best];
}

}  // namespace vsk
