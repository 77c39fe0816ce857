#pragma once
// One condition row of the data browser's search bar: the value name, the relation and the one
// editor that fits the name's type (text, integer, float with its unit, True/False, stars, date
// or time).

#include <QWidget>

#include <cstdint>
#include <functional>

#include "data/VarValue.h"
#include "overview/SearchParams.h"

class QComboBox;
class QDateTimeEdit;
class QLineEdit;

namespace vsk {

class TFloatParamEdit;
class TIntParamEdit;
class TRatingView;

class TSearchParamFrame : public QWidget {
 public:
  explicit TSearchParamFrame(QWidget* AOwner = nullptr);

  // Rebuilds the name box: "---", the names listed first, then every other registered name;
  // the typed text stays.
  void SetAvailParams();
  void ChooseParamChange();
  void ShowEntryByType(const TParamEntry& Entry);

  bool IsEnabled() const { return GetIsEnabled(); }
  bool GetIsEnabled() const;
  std::string GetParamName() const;
  std::string ParameterName() const { return GetParamName(); }
  TRelation GetRelation() const;
  TRelation Relation() const { return GetRelation(); }
  TSearchParamType GetValueType() const { return CurEntry.SType; }
  TSearchParamType ValueType() const { return GetValueType(); }
  TVarValue GetValue() const;
  TVarValue Value() const { return GetValue(); }
  int32_t Idx() const { return FIdx; }
  void SetIdx(int32_t Value) { FIdx = Value; }
  const TParamEntry& CurrentEntry() const { return CurEntry; }

  std::function<void(TSearchParamFrame*)> OnEnableChange;

  QComboBox* ChooseParam;
  QComboBox* ChooseRelation;
  QLineEdit* ParamValue;
  QDateTimeEdit* DatePicker;
  TIntParamEdit* IntValueEdit;
  TFloatParamEdit* FloatValueEdit;
  QComboBox* BoolValueEdit;
  TRatingView* RatingValueEdit;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  // The box's item that is exactly its text; -1 for a typed name.
  int32_t SelectedIndex() const;
  QWidget* ShownEditor() const;

  int32_t FIdx = 0;
  TParamEntry CurEntry;
};

}  // namespace vsk
