#pragma once
// The plain client panel of the program's group boxes and parameter frames: its background is
// the style's panel colour or, without Background, a tone 10 % lighter.

#include <QWidget>

#include "foundation/ColorHelper.h"

namespace vsk {

class TClientPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TClientPanel(QWidget* parent = nullptr);

  bool Background() const { return FBackground; }
  void SetBackground(bool value);
  // The colour the panel is filled with.
  TColor Color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool FBackground = false;
};

}  // namespace vsk
