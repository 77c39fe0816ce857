#pragma once
// The size a parameter pop-up gives itself for its page: the page's text lines in the pop-up
// font, the formula picture of its SVG and its left indent, wrapped at 500 pixels.

#include <cstdint>
#include <functional>
#include <string_view>

namespace vsk {

struct TPopupPicture {
  int32_t Width = 0;
  int32_t Height = 0;
};
// From the "viewBox" of the first "<svg" element's tag; what cannot be read stays 0.
TPopupPicture PopupPictureSize(std::string_view markup);
// The number between "padding-left:" and the next "px", rounded; 10 without one.
int32_t PopupIndent(std::string_view markup);

struct TPopupContentSize {
  int32_t Width = 0;
  int32_t Height = 0;
};
// `plainText` with its lines separated by CR LF; `textWidth` measures a text in the pop-up
// font, whose line height is `lineHeight`.
TPopupContentSize PopupContentSize(std::string_view plainText, std::string_view markup,
                                   const std::function<int32_t(std::string_view)>& textWidth,
                                   int32_t lineHeight);

}  // namespace vsk
