#pragma once
// TDevice: a device box of the block diagram (laser head, filter wheel, shutter, detector, ...).
// Its children are its fields and its optical paths. The base class loads the device's icons,
// finds its fields, lays out and draws the field tag (the box beside the device that lists its
// main fields and their values), frames the device by the state of pending changes and writes
// the device back to XML; the device classes of the instrument derive from it.

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/model/BDObj.h"
#include "instrument/model/OpPath.h"
#include "libs/devicecontrol/include/DVDCApi.h"

namespace vsk {

class TField;
using TOpPathList = std::vector<TOpPath*>;

// The side of the device on which its field tag is shown.
enum TTagAlign : uint8_t { taTop, taBottom, taLeft, taRight };

class TDevice : public TBDObj {
 public:
  explicit TDevice(const TBDCreateArgs& Args);
  ~TDevice() override;

  void AddToParent() override;
  void Draw(QPainter& ACanvas, bool IncludeChilds, int32_t xOff, int32_t yOff) override;

  // Stretches the first icon into the device's place; device classes that show their state
  // choose among their icons.
  virtual void DrawIcon(QPainter& ACanvas, int32_t xOff, int32_t yOff);
  // Hooks of the device classes; the base versions do nothing. Before and after one of the
  // device's fields takes a new value (after: a value from the device).
  virtual void BeforeFieldChange(TField* Fld, const TVariant& Val, uint64_t TransactionHandle);
  virtual void AfterFieldChange(TField* Fld);
  // Asked right after BeforeFieldChange: false keeps the field's value and sends nothing (a
  // device class refuses a change whose precondition it could not establish). The base accepts.
  virtual bool AcceptFieldChange(TField* Fld, const TVariant& Val);
  // Takes the visibility of each incoming laser path from the path it continues, then lets
  // every device downstream of a system path do the same.
  virtual void UpdateOpPaths();
  // After the device was initialised again.
  virtual void Finalize();
  // After the whole configuration was read.
  virtual void Check();
  // Writes the device's element (with its paths and fields) and answers it, so that device
  // classes can add to it.
  virtual pugi::xml_node PutToXML(pugi::xml_node xn);
  // The user clicked the field tag.
  virtual void ShowFieldDialog();

  void AddOpPath(TOpPath* OpPath) { FOpPathList.push_back(OpPath); }
  const TOpPathList& OpPathList() const { return FOpPathList; }
  int32_t OpPathCount() const { return static_cast<int32_t>(FOpPathList.size()); }
  TOpPath* GetOpPathByIdx(int32_t Idx) const;

  // The Idx-th child that is a field, counting fields only; null when out of range.
  TField* GetFieldByIdx(int32_t Idx) const;
  int32_t FieldCount() const;
  // The Idx-th field of field type ftMain; null when out of range.
  TField* GetMainField(int32_t Idx) const;
  int32_t MainFieldCount() const;
  // The list of position names of an integer position field: the first string array field
  // whose array index names `AFld`; null when there is none (or AFld is null).
  TField* GetArrayField(const TField* AFld) const;

  // Loads the icon `Image`, or the numbered series Image0.png ... when both numbers are valid;
  // missing and unreadable files are skipped. An empty `Image` changes nothing.
  void LoadImages(const std::string& Image, int32_t FirstImgIdx, int32_t LastImgIdx);
  // Writes "Width", "Height", "TagAlign", "Image", "FirstImgIdx" and "LastImgIdx" (each only
  // where it differs from its default, "Image" always) into the element.
  void SetXMLAttributes(pugi::xml_node xn) const;

  // Adds one line of the size of `Value` to the field tag and places the tag on its side.
  void SetFieldTagBounds(const TRect& Value);
  // Empties the field tag before its lines are added anew.
  void ClearFieldTagSize();
  const TRect& FieldTagBounds() const { return FFieldTagBounds; }
  TTagAlign FieldTagAlign() const { return FFieldTagAlign; }
  bool ShowFieldTag() const { return FShowFieldTag; }
  void SetShowFieldTag(bool Value) { FShowFieldTag = Value; }
  bool IsFldTagSelected() const { return FIsFldTagSelected; }
  void SetIsFldTagSelected(bool Value) { FIsFldTagSelected = Value; }
  // The fields of field type ftMain, in field order.
  std::vector<TField*> MainFields() const;
  // The state of pending changes of the main fields: 0 none, 1 changed on the icon (yellow),
  // 2 written and not yet confirmed (red).
  int32_t ChangeState() const;

  // The painting of every open block diagram that shows the device.
  void DoPaint();

  const std::string& IconName() const { return FIconName; }
  const std::vector<QImage>& IconList() const { return FIconList; }
  int32_t FirstImgIdx() const { return FFirstImgIdx; }
  int32_t LastImgIdx() const { return FLastImgIdx; }
  bool HasError() const { return FHasError; }
  const std::string& ErrorString() const { return FErrorString; }
  TDeviceStatus Status() const { return FStatus; }
  void SetStatus(TDeviceStatus Value) { FStatus = Value; }
  bool IsFake() const { return FIsFake; }

 protected:
  void LoadAttributes(pugi::xml_node xn) override;
  // Step two of UpdateOpPaths, for overrides too: UpdateOpPaths of every device that a system
  // path leads to. A device already on the way is not entered again, so even paths that form
  // a cycle end.
  void UpdateDownstreamOpPaths();
  // A laser path coming from another device takes the visibility of the laser path of the same
  // index that leads here; other paths stay as they are.
  void TakeLaserPathShow(TOpPath* Path);
  void DrawFieldTag(QPainter& ACanvas, const std::vector<TField*>& MainFields, int32_t State, int32_t xOff,
                    int32_t yOff);

  std::vector<QImage> FIconList;
  int32_t FFirstImgIdx = -1;
  int32_t FLastImgIdx = -1;
  std::string FIconName;
  TOpPathList FOpPathList;
  bool FShowFieldTag = false;
  bool FIsFldTagSelected = false;
  TRect FFieldTagBounds;
  TTagAlign FFieldTagAlign = taBottom;
  bool FHasError = false;
  std::string FErrorString;
  TDeviceStatus FStatus = dsOk;
  bool FIsFake = false;

 private:
  bool FUpdatingDownstream = false;
};

}  // namespace vsk
