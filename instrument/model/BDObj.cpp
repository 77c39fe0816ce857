/*
 * Implements the common base of the block-diagram objects: a tree in which parents hold their
 * children and each object's bounds are relative to its parent. The constructor reads name, label
 * and geometry, and Attach then lets the parent grow and loads further attributes. Every change of
 * an object's bounds runs up the tree through UpdateParentBounds, while drawing runs down through
 * the child lists.
 */
#include "instrument/model/BDObj.h"

#include <QPainter>

#include <algorithm>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "foundation/XMLHelper.h"
#include "instrument/model/BDPainting.h"
#include "platform/TypeName.h"

namespace vsk {

TBDObj::TBDObj(const TBDCreateArgs& Args) {
  const pugi::xml_node xn = Args.Node();
  FName = GetStringAttribute(xn, "Name", "");
  FLabel = GetStringAttribute(xn, "Label", "");
  // A negative position becomes 0, whereas width and height are taken as given and default to 48.
  const auto left = static_cast<int32_t>(std::max<int64_t>(GetIntAttribute(xn, "Left", 0), 0));
  const auto top = static_cast<int32_t>(std::max<int64_t>(GetIntAttribute(xn, "Top", 0), 0));
  const auto width = static_cast<int32_t>(GetIntAttribute(xn, "Width", 48));
  const auto height = static_cast<int32_t>(GetIntAttribute(xn, "Height", 48));
  FBounds = {left, top, ClampToInt32(int64_t{left} + width), ClampToInt32(int64_t{top} + height)};
  if (TBDObj* parent = Args.Parent()) {
    // Lists the ancestors from the nearest to the root: an object in B, which lies in A, gets B,
    // A. The list is copied once here, so it stays right only as long as the object and its
    // ancestors keep their places in the tree.
    FParentLinkList.reserve(parent->FParentLinkList.size() + 1);
    FParentLinkList.push_back(parent);
    FParentLinkList.insert(FParentLinkList.end(), parent->FParentLinkList.begin(),
                           parent->FParentLinkList.end());
  }
}

TBDObj::~TBDObj() = default;

void TBDObj::Attach(pugi::xml_node xn) {
  // The parent's bounds are updated before LoadAttributes, so an override of it already sees them.
  AddToParent();
  LoadAttributes(xn);
}

void TBDObj::LoadAttributes(pugi::xml_node) {}

void TBDObj::AddToParent() {
  if (GetParent() != nullptr) UpdateParentBounds();
}

void TBDObj::UpdateParentBounds() {
  TBDObj* parent = GetParent();
  if (parent == nullptr) return;
  // Starting at 0 means that edges left of or above the parent's origin never count.
  int32_t right = 0;
  int32_t bottom = 0;
  for (const auto& child : parent->FChildList) {
    right = std::max(right, child->FBounds.Right);
    bottom = std::max(bottom, child->FBounds.Bottom);
  }
  // A parent at Left 10 with children ending at 48 and 100 gets Right = 10 + 100 + 8 = 118. This
  // replaces the parent's former size, whether larger or smaller.
  parent->FBounds.Right = ClampToInt32(int64_t{parent->FBounds.Left} + right + 8);
  parent->FBounds.Bottom = ClampToInt32(int64_t{parent->FBounds.Top} + bottom + 8);
  // The parent's new size may change its own parent's, so the update climbs until it reaches the
  // root.
  parent->UpdateParentBounds();
}

void TBDObj::ClearChilds() {
  // The list is empty before the children go, so that nothing reaches a half-destroyed sibling.
  const auto children = std::move(FChildList);
  // The children themselves are destroyed on return, together with the local list.
  FChildList.clear();
}

pugi::xml_node TBDObj::CreateXMLNode(pugi::xml_node xn) {
  // Size is not written here, only name, label and position; the new node is returned so that the
  // caller can add to it.
  pugi::xml_node node = xn.append_child(ClassName().c_str());
  SetAttribute(node, "Name", GetName());
  SetAttribute(node, "Label", FLabel);
  const TPoint loc = GetLocRel();
  SetAttribute(node, "Left", std::to_string(loc.X));
  SetAttribute(node, "Top", std::to_string(loc.Y));
  return node;
}

void TBDObj::SetHighlight(bool) {}

std::string TBDObj::GetName() const {
  return FName;
}

void TBDObj::LeftMouseDown(TPoint ClickPnt) {
  FLeftClickPnt = ClickPnt;
}

void TBDObj::LeftMouseUp() {
  // The point (-1, -1) stands for no click, since it is no valid position inside an object.
  FLeftClickPnt = {-1, -1};
}

void TBDObj::RightMouseDown(TPoint ClickPnt) {
  FRightClickPnt = ClickPnt;
}

void TBDObj::RightMouseUp() {
  FRightClickPnt = {-1, -1};
}

void TBDObj::MouseMove(int32_t, int32_t, int32_t, int32_t) {}

void TBDObj::Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) {
  if (FShowBounds) {
    // An object without a parent is framed at its own bounds, and the offsets are not applied to
    // it.
    const TRect rect = GetParent() != nullptr ? BoundsAt(xOff, yOff) : FBounds;
    FrameRect(ACanvas, rect, FIsHighlight ? FBoundsHlColor : FBoundsColor, FIsHighlight ? 2 : 1);
  }
  // Children come after their parent's frame and in list order, so later ones are painted over
  // earlier ones. The offsets are handed on unchanged because each child works out its absolute
  // position itself.
  if (IncludeChilds)
    for (const auto& child : FChildList) child->Draw(ACanvas, true, xOff, yOff);
}

TPoint TBDObj::GetLocAbs() const {
  // Summed in 64 bits and clamped once at the end. Left 5 in a parent at 20 under a root at 100
  // gives 125.
  int64_t x = FBounds.Left;
  int64_t y = FBounds.Top;
  for (const TBDObj* ancestor : FParentLinkList) {
    x += ancestor->FBounds.Left;
    y += ancestor->FBounds.Top;
  }
  return {ClampToInt32(x), ClampToInt32(y)};
}

void TBDObj::SetLocRel(TPoint P) {
  // Moves the object without changing its size; negative coordinates become 0.
  FBounds = FBounds.PlacedAt(std::max(P.X, 0), std::max(P.Y, 0));
  UpdateParentBounds();
}

void TBDObj::SetWidth(int32_t W) {
  // The width is kept as a right edge: Left 10 and W 48 give Right 58. On an object with children
  // it lasts only until a child's bounds change, which computes the edge anew.
  FBounds.Right = ClampToInt32(int64_t{FBounds.Left} + W);
  UpdateParentBounds();
}

void TBDObj::SetHeight(int32_t H) {
  FBounds.Bottom = ClampToInt32(int64_t{FBounds.Top} + H);
  UpdateParentBounds();
}

TRect TBDObj::BoundsAt(int32_t xOff, int32_t yOff) const {
  const TPoint abs = GetLocAbs();
  return FBounds.PlacedAt(int64_t{abs.X} + xOff, int64_t{abs.Y} + yOff);
}

TBDObj* TBDObj::GetChildByIdx(int32_t Idx) const {
  // An index outside the list yields null, so callers have to check the result.
  if (Idx < 0 || Idx >= ChildCount()) return nullptr;
  return FChildList[static_cast<size_t>(Idx)].get();
}

}  // namespace vsk
