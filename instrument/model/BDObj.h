#pragma once
// TBDObj: the base of every element of the instrument's block diagram (the instrument object,
// containers, devices, fields and optical paths). An object is built from the XML element of
// the configuration that names its class, hooks itself into the tree under its parent, grows
// its ancestors to enclose it, paints itself and writes itself back as an element of the same
// form. Every object is owned by its parent; a root is owned by whoever created it.

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/TypeName.h"

#include "instrument/model/AutomationTypes.h"

class QPainter;

namespace vsk {

class TBDObj;

// The arguments of a block-diagram object's constructor. Only TBDObj's creation functions can
// make them, so that every object comes to life through the same steps: constructed with its
// base attributes, attached to its parent, then its class's own attributes read.
class TBDCreateArgs {
 public:
  TBDObj* Parent() const { return FParent; }
  pugi::xml_node Node() const { return FNode; }

 private:
  friend class TBDObj;
  TBDCreateArgs(TBDObj* parent, pugi::xml_node node) : FParent(parent), FNode(node) {}
  TBDObj* FParent;
  pugi::xml_node FNode;
};

// The class name as configuration elements name it: the C++ class name without its namespaces.
template <class T>
std::string ClassNameOf() {
  return ClassNameOf(typeid(T));
}

class TBDObj {
 public:
  // Builds an object of class T from its element and attaches it under `Parent`, which owns it.
  template <class T>
  static T* Create(TBDObj& Parent, pugi::xml_node Node);
  // Builds a root object (no parent), owned by the caller.
  template <class T>
  static std::unique_ptr<T> CreateRoot(pugi::xml_node Node);

  explicit TBDObj(const TBDCreateArgs& Args);
  virtual ~TBDObj();
  TBDObj(const TBDObj&) = delete;
  TBDObj& operator=(const TBDObj&) = delete;

  // "TDevice" for a TDevice: the name of the object's own class, not of a base.
  std::string ClassName() const { return ClassNameOf(typeid(*this)); }

  // Resizes every ancestor, bottom-up, to enclose its children with a margin of 8 pixels.
  virtual void UpdateParentBounds();
  // Registers the object with its parent; the parent's child list already holds it.
  virtual void AddToParent();
  // Destroys all children.
  virtual void ClearChilds();
  // Appends an element named after the class with "Name", "Label", "Left" and "Top".
  virtual pugi::xml_node CreateXMLNode(pugi::xml_node xn);
  virtual void SetHighlight(bool Value);
  virtual std::string GetName() const;
  virtual void LeftMouseDown(TPoint ClickPnt);
  virtual void LeftMouseUp();
  virtual void RightMouseDown(TPoint ClickPnt);
  virtual void RightMouseUp();
  virtual void MouseMove(int32_t X, int32_t Y, int32_t XOff, int32_t YOff);
  // Paints the frame (when shown) and, when asked, the children; (xOff, yOff) moves everything.
  virtual void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff);

  std::string Name() const { return GetName(); }
  const std::string& DispName() const { return FLabel; }
  const TRect& Bounds() const { return FBounds; }
  TColor BoundsColor() const { return FBoundsColor; }
  void SetBoundsColor(TColor Value) { FBoundsColor = Value; }
  TColor BoundsHlColor() const { return FBoundsHlColor; }
  void SetBoundsHlColor(TColor Value) { FBoundsHlColor = Value; }
  bool ShowBounds() const { return FShowBounds; }
  void SetShowBounds(bool Value) { FShowBounds = Value; }
  bool Highlight() const { return FIsHighlight; }
  TPoint LeftClickPnt() const { return FLeftClickPnt; }
  TPoint RightClickPnt() const { return FRightClickPnt; }
  // The block diagram stores the screen point of a right click in edit mode here.
  void SetRightClickPnt(TPoint Value) { FRightClickPnt = Value; }

  // The top-left corner relative to the parent, and relative to the root.
  TPoint GetLocRel() const { return {FBounds.Left, FBounds.Top}; }
  TPoint GetLocAbs() const;
  // Moves the object (a negative coordinate becomes 0) and resizes the ancestors.
  void SetLocRel(TPoint P);
  int32_t GetWidth() const { return FBounds.Width(); }
  int32_t GetHeight() const { return FBounds.Height(); }
  void SetWidth(int32_t W);
  void SetHeight(int32_t H);

  // The parent; null for a root.
  TBDObj* GetParent() const { return FParentLinkList.empty() ? nullptr : FParentLinkList.front(); }
  // The root of the tree; null for the root itself.
  TBDObj* GetTopParent() const { return FParentLinkList.empty() ? nullptr : FParentLinkList.back(); }
  // All ancestors, the parent first and the root last.
  const std::vector<TBDObj*>& ParentList() const { return FParentLinkList; }
  const std::vector<std::unique_ptr<TBDObj>>& ChildList() const { return FChildList; }
  int32_t ChildCount() const { return static_cast<int32_t>(FChildList.size()); }
  // Null when Idx is out of range.
  TBDObj* GetChildByIdx(int32_t Idx) const;

  // The bounds placed at the object's absolute position moved by (xOff, yOff): where it is drawn.
  TRect BoundsAt(int32_t xOff, int32_t yOff) const;

 protected:
  // Reads the class's own attributes once the object is attached; an override reads its base's
  // first.
  virtual void LoadAttributes(pugi::xml_node xn);

  std::string FName;
  std::string FLabel;
  TRect FBounds;
  TColor FBoundsColor = 0;
  TColor FBoundsHlColor = 0x357406;
  bool FShowBounds = true;
  TPoint FLeftClickPnt{-1, -1};
  TPoint FRightClickPnt{-1, -1};
  std::vector<TBDObj*> FParentLinkList;
  std::vector<std::unique_ptr<TBDObj>> FChildList;
  bool FIsHighlight = false;

 private:
  void Attach(pugi::xml_node xn);
};

// True when the object is of exactly class T (a derived class does not count).
template <class T>
bool IsExactly(const TBDObj* Obj) {
  return Obj != nullptr && typeid(*Obj) == typeid(T);
}

template <class T>
T* TBDObj::Create(TBDObj& Parent, pugi::xml_node Node) {
  static_assert(std::is_base_of_v<TBDObj, T>);
  auto object = std::make_unique<T>(TBDCreateArgs(&Parent, Node));
  T* created = object.get();
  Parent.FChildList.push_back(std::move(object));
  created->Attach(Node);
  return created;
}

template <class T>
std::unique_ptr<T> TBDObj::CreateRoot(pugi::xml_node Node) {
  static_assert(std::is_base_of_v<TBDObj, T>);
  auto object = std::make_unique<T>(TBDCreateArgs(nullptr, Node));
  object->Attach(Node);
  return object;
}

}  // namespace vsk
