#pragma once
// Regions of interest: parts of a plane (the pixels of an image, the cells of a parameter
// histogram) that plots and images test point by point and results store. Coordinates carry no
// unit; each owner uses its own plane.
//
// Kinds: an interval on one axis (TROIRange), a rectangle and an ellipse given by their bounding
// box, a closed polygon (TROILoop, in data/ROILoop.h), a boolean mask (TROIMap) and a composite of
// the others (TComplexROI). Every element writes itself to XML and reads itself back.
//
// Threads: `IsInROI` changes nothing and may be called from any number of threads at once while
// no thread changes the element; every other operation belongs to one thread at a time.

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

// The regions' diagnostic lines, all of debug severity. The log registration connects both
// members at start-up, before any worker thread tests a region: `Write` to the "GUI" source and
// `IsEnabled` to its debug-level test. A line's text is built only while `IsEnabled` says yes.
struct TROILogHook {
  std::function<bool()> IsEnabled;
  std::function<void(const std::string& text)> Write;
};
extern TROILogHook OnROILog;

// Raised when a composite is made part of a composite.
class EROIError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The ROI drawing tools of the plots and the image viewer (the histogram plot's menu has no
// entry for rsmMagic, the image viewer's wand).
enum TROISelectionMode : uint8_t {
  rsmNone,
  rsmRange,
  rsmRectangle,
  rsmEllipse,
  rsmLoop,
  rsmContour,
  rsmMagic
};

// The drawing mode of the histogram plot's region tools.
enum TROIDrawMode : uint8_t { rdmNormal, rdmPhasor2Img };

class TROIElement {
 public:
  // Not inverted, white, no name.
  TROIElement() = default;
  virtual ~TROIElement() = default;
  TROIElement(const TROIElement&) = delete;
  TROIElement& operator=(const TROIElement&) = delete;

  // The element selects the outside of its shape instead of the inside.
  bool IsInverted() const { return FIsInverted; }
  void SetIsInverted(bool value) { FIsInverted = value; }
  // Red in the low byte; system colours are negative.
  int32_t Color() const { return FColor; }
  virtual void SetColor(int32_t value) { FColor = value; }
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }

  // The kind's tag, as the class-level `ClassTag` of each kind gives it.
  virtual std::string_view Tag() const = 0;
  // A new element of this very kind, as its constructor without arguments makes it.
  virtual std::unique_ptr<TROIElement> NewOfSameKind() const = 0;

  // True when the point belongs to the region, inversion included.
  virtual bool IsInROI(double x, double y) const = 0;
  // Copies flag, colour and name, and the kind's own fields when `source` is of the same kind.
  virtual void Assign(const TROIElement& source);
  // Smooths what the element holds (masks); nothing for the other kinds.
  virtual void Cleanup() {}

  // Appends a node "ROIElement" to `baseNode` and writes the element into it.
  void SaveToXML(pugi::xml_node baseNode) const;
  // Reads an element node of this kind ("Type" equal to the tag; any other node is ignored).
  // Attributes that are missing or unreadable leave their fields as they are.
  void LoadFromXML(pugi::xml_node node);

 protected:
  virtual void DoSaveToXML(pugi::xml_node node) const = 0;
  virtual void DoLoadFromXML(pugi::xml_node node) = 0;

 private:
  bool FIsInverted = false;
  int32_t FColor = 0xFFFFFF;
  std::string FName;
};

// Declares the class-level tag and the creator of a kind.
#define VSK_ROI_KIND(Class, TagText)                            \
 public:                                                        \
  static constexpr std::string_view ClassTag() {                \
    return TagText;                                             \
  }                                                             \
  std::string_view Tag() const override {                       \
    return ClassTag();                                          \
  }                                                             \
  std::unique_ptr<TROIElement> NewOfSameKind() const override { \
    return std::make_unique<Class>();                           \
  }

// An interval on the x axis, or on the y axis when `IsVertical`; a NaN bound leaves its side open.
class TROIRange : public TROIElement {
  VSK_ROI_KIND(TROIRange, "TROIRange")

 public:
  double XMin() const { return FXMin; }
  void SetXMin(double value) { FXMin = value; }
  double XMax() const { return FXMax; }
  void SetXMax(double value) { FXMax = value; }
  bool IsVertical() const { return FIsVertical; }
  void SetIsVertical(bool value) { FIsVertical = value; }

  // Both bounds inclusive. Callers that test against one axis only pass NaN for the other.
  bool IsInROI(double x, double y) const override;
  void Assign(const TROIElement& source) override;

 protected:
  void DoSaveToXML(pugi::xml_node node) const override;
  void DoLoadFromXML(pugi::xml_node node) override;

 private:
  double FXMin = 0;
  double FXMax = 0;
  bool FIsVertical = false;
};

// The kinds that a rubber band, their bounding box, describes.
class TROIRubber : public TROIElement {
 public:
  double XMin() const { return FXMin; }
  void SetXMin(double value) { FXMin = value; }
  double YMin() const { return FYMin; }
  void SetYMin(double value) { FYMin = value; }
  double XMax() const { return FXMax; }
  void SetXMax(double value) { FXMax = value; }
  double YMax() const { return FYMax; }
  void SetYMax(double value) { FYMax = value; }

  void Assign(const TROIElement& source) override;

 protected:
  void DoSaveToXML(pugi::xml_node node) const override;
  void DoLoadFromXML(pugi::xml_node node) override;

  double FXMin = 0;
  double FYMin = 0;
  double FXMax = 0;
  double FYMax = 0;
};

// Edges included; any NaN lies outside.
class TROIRectangle : public TROIRubber {
  VSK_ROI_KIND(TROIRectangle, "TROIRectangle")

 public:
  bool IsInROI(double x, double y) const override;
};

// The ellipse inscribed in the box; its boundary lies outside.
class TROIEllipse : public TROIRubber {
  VSK_ROI_KIND(TROIEllipse, "TROIEllipse")

 public:
  bool IsInROI(double x, double y) const override;
};

// A boolean mask over whole pixels; a point tests the cell it rounds to.
class TROIMap : public TROIElement {
  VSK_ROI_KIND(TROIMap, "TROIMap")

 public:
  // The mask of a boolean matrix indexed [x][y].
  using TBoolMap = std::vector<std::vector<bool>>;

  TROIMap() = default;
  // A mask of that size (negative counts as 0), every cell false.
  TROIMap(int32_t width, int32_t height);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Cell(int32_t x, int32_t y) const;
  void SetCell(int32_t x, int32_t y, bool value);  // outside the mask: nothing
  TBoolMap BoolMap() const;
  // Takes the width of `value` and the length of its first column and copies every cell; a
  // column shorter than the first leaves the rest of its cells false.
  void SetBoolMap(const TBoolMap& value);

  bool IsInROI(double x, double y) const override;
  void Assign(const TROIElement& source) override;
  // Flips, pass after pass until nothing changes, each cell with at most three equal and more
  // unequal neighbours: isolated specks and notches vanish.
  void Cleanup() override;

 protected:
  void DoSaveToXML(pugi::xml_node node) const override;
  void DoLoadFromXML(pugi::xml_node node) override;

 private:
  void Resize(int32_t width, int32_t height);  // all cells false
  size_t CellIndex(int32_t x, int32_t y) const { return static_cast<size_t>(x) * FHeight + y; }

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint8_t> FCells;  // column by column: cell (x, y) at x * height + y
};

class TComplexROI;
class TROILoop;

// A list of elements that owns them; an entry may be empty (null), as stored lists hold where
// an entry was not recognised.
class TROIElementList {
 public:
  TROIElementList() = default;
  TROIElementList(const TROIElementList&) = delete;
  TROIElementList& operator=(const TROIElementList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Null for an empty entry and for an index outside the list.
  TROIElement* Items(int32_t index) const;
  // Appends the element (or an empty entry); a list of a composite refuses a composite with
  // EROIError, the element then being destroyed. Returns the element.
  TROIElement* Add(std::unique_ptr<TROIElement> element);
  // Inserts before `index` (limited to 0 … Count); the same checks as Add.
  TROIElement* Insert(int32_t index, std::unique_ptr<TROIElement> element);
  // Replaces the entry, destroying the old one; the same checks as Add. An index outside the
  // list raises std::out_of_range.
  TROIElement* SetItems(int32_t index, std::unique_ptr<TROIElement> element);
  // Takes the entry out of the list without destroying it; null outside the list.
  std::unique_ptr<TROIElement> ExtractAt(int32_t index);
  void Delete(int32_t index);  // outside the list: nothing
  void Clear();

  // Replaces the entries by deep copies of the source's, empty entries staying empty.
  void Assign(const TROIElementList& source);
  void Cleanup();

  // One node "ROIElement" per entry under `baseNode`; an empty entry has only "Type" = "empty".
  void SaveToXML(pugi::xml_node baseNode) const;
  // Appends one entry per child element of `node`, in order, without clearing the list first.
  void LoadFromXML(pugi::xml_node node);

 private:
  friend class TComplexROI;
  std::vector<std::unique_ptr<TROIElement>> FItems;
  TComplexROI* FComposite = nullptr;  // the composite whose parts these are
};

// A region combined from parts, in list order: a part that is not inverted adds its area, an
// inverted part cuts its area out of what the parts before it selected. The first part's
// inversion decides what the composite starts from: nothing, or everything.
class TComplexROI : public TROIElement {
  VSK_ROI_KIND(TComplexROI, "TComplexROI")

 public:
  TComplexROI();

  TROIElementList& ROIs() { return *FROIs; }
  const TROIElementList& ROIs() const { return *FROIs; }
  // Takes the list over: the old parts are destroyed, the new ones recoloured to the composite's
  // colour. A list holding a composite is refused with EROIError and nothing changes.
  void SetROIs(std::unique_ptr<TROIElementList> list);

  TROILoop* NewLoop();
  // A range on the x axis, or on the y axis when `isXRange` is false.
  TROIRange* NewRange(bool isXRange);

  void SetColor(int32_t value) override;  // recolours every part
  bool IsInROI(double x, double y) const override;
  void Assign(const TROIElement& source) override;
  void Cleanup() override;

 protected:
  void DoSaveToXML(pugi::xml_node node) const override;
  void DoLoadFromXML(pugi::xml_node node) override;

 private:
  friend class TROIElementList;
  // Checked and recoloured before a part joins; raises for a composite.
  void AcceptPart(TROIElement* part) const;

  std::unique_ptr<TROIElementList> FROIs;
};

// A new element of the kind a stored node names, read from it; null for a node that is no
// "ROIElement" or whose "Type" names no kind (also "empty").
std::unique_ptr<TROIElement> Node2ROI(pugi::xml_node node);

}  // namespace vsk
