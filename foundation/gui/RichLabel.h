#pragma once
// A borderless label that draws its caption in the subscript mark-up (Greek names, "_" and
// bracketed subscripts), for the analysis windows' quantity names.

#include <QWidget>

#include <memory>
#include <string>

#include "foundation/draw/RichText.h"

namespace vsk {

class TRichLabel : public QWidget {
  Q_OBJECT
 public:
  explicit TRichLabel(QWidget* parent = nullptr);
  ~TRichLabel() override;

  const std::string& Caption() const;
  // Stores and parses the mark-up and repaints.
  void SetCaption(const std::string& caption);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment a);
  // The fill colour; the style's panel colour at creation.
  TColor Color() const { return FColor; }
  void SetColor(TColor c);
  const TRichTextOut& RichTextOut() const { return *FRichTextOut; }

  // Takes the place of a placeholder control: its parent and bounds, and a QLabel's text; then
  // hides it. Nothing for a null control.
  void PlasterOver(QWidget* control);
  // Width and height become the measured size of the caption.
  void SetSize();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TRichTextOut> FRichTextOut;
  TAlignment FAlignment = taCenter;
  TColor FColor;
};

}  // namespace vsk
