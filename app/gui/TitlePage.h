#pragma once
// The application launcher: a navigation page that shows, under the common header, columns of
// item buttons, each column with a heading and each button with an icon and a caption. Normally
// all columns stand side by side; in the maximised layout (toggled by the sizer bar in front of
// the last column) the last column takes the right three quarters as a grid of large buttons and
// the others are stacked on the left. The last column's last visible button reads "More..."
// while it has more items than places.

#include <QImage>

#include <QFont>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/gui/NavigationPageControl.h"

namespace vsk {

class TTitlePage;

struct TColumnItem {
  std::string Caption;
  int32_t ImageIndex = -1;         // -1 when Bitmap is given
  int32_t Tag = 0;                 // the tag of the button's click rectangle
  const QImage* Bitmap = nullptr;  // the item's own picture (not owned)
  std::string Hint;
};

class TColumn {
 public:
  explicit TColumn(TTitlePage* Page) : FNavigationPage(Page) {}
  void AddItem(const std::string& ACaption, int32_t AImageIndex, int32_t ATag, const QImage* ABitmap,
               const std::string& AHint);
  // Keeps only the first item.
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  const TColumnItem& Item(int32_t Index) const { return FItems[static_cast<size_t>(Index)]; }
  void SetCaption(const std::string& Value) { FCaption = Value; }
  const std::string& Caption() const { return FCaption; }

 private:
  std::string FCaption;
  std::vector<TColumnItem> FItems;
  TTitlePage* FNavigationPage;
};

class TTitlePage : public TNavigationPage {
 public:
  explicit TTitlePage(TNavigationPageControl* Control);

  void SetNumColumns(int32_t Value);
  int32_t GetNumColumns() const { return static_cast<int32_t>(FColumns.size()); }
  // Null for an index out of range.
  TColumn* GetColumns(int32_t Index) const;
  void SetLastMaximized(bool Value) { FLastMaximized = Value; }
  bool LastMaximized() const { return FLastMaximized; }
  void SetOnMoreClick(std::function<void(TTitlePage*)> Event) { FOnMoreClick = std::move(Event); }
  void MoreClick();

  void DrawItems() override;

 private:
  void DrawButton(QPainter& canvas, const class TTitlePageLayout& layout, int32_t k, int32_t r);
  QImage GetButtonIcon(const TColumnItem& item, int32_t side);
  // The icon smoothly scaled to the rectangle's size, kept while icon and size stay the same.
  const QImage& ScaledIcon(const QImage& icon, QSize size);
  const QFont& CaptionFont(int32_t height);

  std::vector<std::unique_ptr<TColumn>> FColumns;
  bool FLastMaximized = false;
  std::function<void(TTitlePage*)> FOnMoreClick;
  QImage FResultMap;
  std::map<std::tuple<qint64, int, int>, QImage> FScaled;
  std::map<int32_t, QFont> FFonts;
};

}  // namespace vsk
