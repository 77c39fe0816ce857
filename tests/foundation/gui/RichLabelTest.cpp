/*
 * Exercises a caption label inside a shown host widget: first taking over the place of another
 * widget, then sizing and painting. The placement test reads back parent, geometry, caption and
 * visibility; the painting test grabs the label as an image and counts its pixels, with a separate
 * text measurer as the reference for its size.
 */
#include "foundation/gui/RichLabel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>

#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

TEST(TRichLabel, PlastersOverAPlaceholderLabel) {
  auto host = test::ShownHost(200, 100);
  ASSERT_NE(host, nullptr);
  auto* placeholder = new QLabel("tau_D", host.get());
  placeholder->setGeometry(20, 30, 80, 24);
  placeholder->show();
  TRichLabel label;
  label.PlasterOver(placeholder);
  EXPECT_EQ(label.parentWidget(), host.get());
  EXPECT_EQ(label.geometry(), QRect(20, 30, 80, 24));
  EXPECT_EQ(label.Caption(), "tau_D");
  EXPECT_TRUE(placeholder->isHidden());
  EXPECT_TRUE(label.isVisible());
  label.setParent(nullptr);  // the label belongs to this test, not to the host

  auto* other = new QWidget(host.get());
  other->setGeometry(5, 5, 40, 10);
  TRichLabel kept;
  kept.SetCaption("k[2]");
  kept.PlasterOver(other);
  EXPECT_EQ(kept.Caption(), "k[2]");  // only a label hands over its text
  EXPECT_EQ(kept.geometry(), QRect(5, 5, 40, 10));
  kept.setParent(nullptr);

  TRichLabel alone;
  alone.PlasterOver(nullptr);
  EXPECT_EQ(alone.parentWidget(), nullptr);
}

TEST(TRichLabel, SizesToItsCaptionAndPaintsIt) {
  auto host = test::ShownHost(300, 100);
  ASSERT_NE(host, nullptr);
  auto* label = new TRichLabel(host.get());
  label->SetCaption("Delta_k");
  label->SetAlignment(taLeftJustify);
  label->SetSize();
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter p(&scratch);
  // Measured apart from the label but with its font, so the expected size follows whatever font
  // the platform supplies.
  TRichTextOut measure;
  measure.SetCaption("Delta_k");
  int32_t w = 0, h = 0;
  measure.GetSize(p, label->font(), w, h);
  EXPECT_EQ(label->size(), QSize(w, h));

  label->resize(120, 30);
  label->show();
  const QImage img = test::Grab(*label);
  test::SaveRender(img, "RichLabel");
  // Column 119 is the last of 120 and shows background, since the left-justified caption ends
  // before it.
  EXPECT_EQ(test::PixelAt(img, 119, 0), StyleColors().Panel);
  EXPECT_GT(test::CountPixelsIf(img, img.rect(), [](TColor c) { return c != StyleColors().Panel; }), 20);
  label->SetColor(0x000080);
  EXPECT_EQ(test::PixelAt(test::Grab(*label), 119, 0), 0x000080u);
  label->SetCaption("");
  // Without a caption nothing but background is painted: all 120 × 30 = 3600 pixels.
  EXPECT_EQ(test::CountPixels(test::Grab(*label), 0x000080), 120 * 30);
}

}  // namespace
}  // namespace vsk
