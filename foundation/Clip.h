#pragma once
// Cuts from a rectangle the part another one covers at one of its ends, separately per axis:
// the image viewer keeps a dragged area clear of what it already drew.

#include <QRect>

#include <algorithm>

namespace vsk {

class TClip {
 public:
  explicit TClip(QRect& s) : FS(s) {}

  // Edges are those of the Windows rectangle: right and bottom lie just outside.
  void Clip(const QRect& r) {
    int sl = FS.left(), st = FS.top(), sr = sl + FS.width(), sb = st + FS.height();
    const int rl = r.left(), rt = r.top(), rr = rl + r.width(), rb = rt + r.height();
    if (st >= rt && rb < sb) st = std::max(st, rb);
    if (st < rt && rb >= sb) sb = std::min(sb, rt);
    if (sl >= rl && rr < sr) sl = std::max(sl, rr);
    if (sl < rl && rr >= sr) sr = std::min(sr, rl);
    FS.setCoords(sl, st, sr - 1, sb - 1);
  }

 private:
  QRect& FS;
};

}  // namespace vsk
