#pragma once
// A panel filled in its colour inside a 2-pixel border, with an optional caption: the frame of
// the parameter edit boxes and the cover of read-only number editors. Colour clStyleWindow
// stands for the style's window (edit) colour, clStyleButtonFace for its button face; a border
// colour of clStyleWindow means the fill colour.

#include <QString>
#include <QWidget>

#include "foundation/ColorHelper.h"
#include "foundation/draw/RichText.h"

namespace vsk {

inline constexpr TColor clStyleWindow = 0xFFFFFFFF;      // -1
inline constexpr TColor clStyleButtonFace = 0xFFFFFFFE;  // -2
inline constexpr TColor clFuchsia = 0xFF00FF;

// The colour a style colour stands for; other colours as they are.
TColor ResolveStyleColor(TColor color);

class TColorPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TColorPanel(QWidget* parent = nullptr);

  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TColor BorderColor() const { return FBorderColor; }
  void SetBorderColor(TColor color);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment alignment);

 signals:
  void OnDblClick(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TColor FColor = clStyleButtonFace;
  TColor FBorderColor = clStyleWindow;
  QString FCaption;
  TAlignment FAlignment = taCenter;
};

}  // namespace vsk
