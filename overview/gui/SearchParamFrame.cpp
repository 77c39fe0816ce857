/*
 * Builds one search condition from a name, a relation and a value whose editor follows the name's
 * type. A change in the name box runs ChooseParamChange, which enables or disables the row and
 * hands the name's entry to ShowEntryByType. The entry is kept in CurEntry, and both ShownEditor
 * and GetValue switch on its type, so the value is read from the editor that is shown. The editors
 * overlap in one place, so the others have to be hidden.
 */
#include "overview/gui/SearchParamFrame.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

#include "data/TextFormats.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ParamEdit.h"
#include "overview/FolderEntries.h"
#include "overview/gui/RatingView.h"

namespace vsk {

namespace {

// The right gap is 9, measured at the initial width of 320.
constexpr int kTop = 6, kHeight = 23, kValueLeft = 220, kValueRightGap = 320 - 311;

}  // namespace

TSearchParamFrame::TSearchParamFrame(QWidget* AOwner) : QWidget(AOwner) {
  resize(320, 39);
  ChooseParam = new QComboBox(this);
  ChooseParam->setEditable(true);
  // Qt's default completer would extend typed text to a listed name, and the default insert policy
  // would add typed names to the list on Enter.
  ChooseParam->setCompleter(nullptr);
  ChooseParam->setInsertPolicy(QComboBox::NoInsert);
  ChooseParam->setGeometry(5, kTop, 161, kHeight);
  SetControlHint(ChooseParam, "Name of the parameter to search for|DATABROWSER_SearchParamName@@MAIN");
  ChooseRelation = new QComboBox(this);
  // GetRelation maps the item index to a relation, so the order of the signs matters.
  for (const char* sign : kRelationSigns) ChooseRelation->addItem(QString::fromUtf8(sign));
  ChooseRelation->setCurrentIndex(0);
  ChooseRelation->setEnabled(false);
  ChooseRelation->setGeometry(171, kTop, 42, kHeight);
  SetControlHint(ChooseRelation, "Relation of the parameter to the value|DATABROWSER_SearchRelation@@MAIN");
  ParamValue = new QLineEdit(this);
  ParamValue->setEnabled(false);
  SetControlHint(ParamValue, "Parameter is a unknown type or string value|DATABROWSER_SearchValue@@MAIN");
  DatePicker = new QDateTimeEdit(this);
  DatePicker->setGeometry(216, kTop, 92, kHeight);
  DatePicker->setDateTime(QDateTime::currentDateTime());
  SetControlHint(DatePicker, "Parameter is time or date|DATABROWSER_SearchValue@@MAIN");
  DatePicker->hide();
  IntValueEdit = new TIntParamEdit(this);
  SetControlHint(IntValueEdit, "Parameter is an integer value|DATABROWSER_SearchValue@@MAIN");
  FloatValueEdit = new TFloatParamEdit(this);
  FloatValueEdit->SetDigits(1);
  SetControlHint(FloatValueEdit, "Parameter is float value|DATABROWSER_SearchValue@@MAIN");
  BoolValueEdit = new QComboBox(this);
  BoolValueEdit->addItems({QStringLiteral("False"), QStringLiteral("True")});
  BoolValueEdit->setCurrentIndex(-1);
  SetControlHint(BoolValueEdit, "Parameter is bool value|DATABROWSER_SearchValue@@MAIN");
  RatingValueEdit = new TRatingView(this);
  SetControlHint(RatingValueEdit, "Parameter is rating value|DATABROWSER_SearchValue@@MAIN");
  for (QWidget* w :
       std::initializer_list<QWidget*>{IntValueEdit, FloatValueEdit, BoolValueEdit, RatingValueEdit})
    w->hide();
  connect(ChooseParam, &QComboBox::currentTextChanged, this, [this] { ChooseParamChange(); });
  // The box's signals are blocked in there, so ChooseParamChange doesn't run during construction;
  // the states set above are the starting ones.
  SetAvailParams();
  resizeEvent(nullptr);
}

// A width of 320 gives editors of 320 - 220 - 9 = 91; below 239 they stay at 10. DatePicker keeps
// its fixed place from the constructor. The event isn't used, which lets the constructor pass
// null.
void TSearchParamFrame::resizeEvent(QResizeEvent*) {
  // The value editors hold the place of the text edit, anchored left, top and right.
  const QRect r(kValueLeft, kTop, std::max(10, width() - kValueLeft - kValueRightGap), kHeight);
  for (QWidget* w : std::initializer_list<QWidget*>{ParamValue, IntValueEdit, FloatValueEdit, BoolValueEdit,
                                                    RatingValueEdit})
    w->setGeometry(r);
}

void TSearchParamFrame::SetAvailParams() {
  // Read before clear(), which empties the edit field as well.
  const QString text = ChooseParam->currentText();
  {
    // Clearing and refilling change the text several times; unblocked, each change would run
    // ChooseParamChange and could fire OnEnableChange.
    const QSignalBlocker block(ChooseParam);
    ChooseParam->clear();
    TNameList items;
    // Has to stay the first item: GetIsEnabled takes index 0 for "no name chosen".
    items.Add("---");
    for (const std::string& n : GlobalFirstNames()) items.Add(n);
    for (const std::string& n : RegisteredParamNames()) items.Add(n);
    for (const std::string& n : items.Names()) ChooseParam->addItem(QString::fromStdString(n));
    // Filling an empty box selects its first item, so the former text has to be put back, by index
    // if it is listed and as free text otherwise.
    const int i = ChooseParam->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0)
      ChooseParam->setCurrentIndex(i);
    else
      ChooseParam->setEditText(text);
  }
}

// Searches by text because currentIndex() stays on the last chosen item while the user types.
int32_t TSearchParamFrame::SelectedIndex() const {
  return ChooseParam->findText(ChooseParam->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// A typed name that isn't listed has index -1 and counts as enabled; "---" and an empty text
// don't.
bool TSearchParamFrame::GetIsEnabled() const {
  return SelectedIndex() != 0 && !ChooseParam->currentText().isEmpty();
}

std::string TSearchParamFrame::GetParamName() const {
  return GetIsEnabled() ? ChooseParam->currentText().toStdString() : std::string();
}

void TSearchParamFrame::ChooseParamChange() {
  const bool enabled = GetIsEnabled();
  // The relation box's own enabled flag serves as the remembered state, so the callback runs on a
  // switch and not on every keystroke.
  if (ChooseRelation->isEnabled() != enabled) {
    ChooseRelation->setEnabled(enabled);
    ParamValue->setEnabled(enabled);
    // Runs before the new type is looked up: GetValueType and GetValue called from the handler
    // still answer for the previous name.
    if (OnEnableChange) OnEnableChange(this);
  }
  ShowEntryByType(TypeByParamName(ChooseParam->currentText().toStdString()));
}

void TSearchParamFrame::ShowEntryByType(const TParamEntry& Entry) {
  for (QWidget* w : std::initializer_list<QWidget*>{ParamValue, IntValueEdit, FloatValueEdit, BoolValueEdit,
                                                    RatingValueEdit, DatePicker})
    w->hide();
  // Has to precede ShownEditor, which picks the widget from CurEntry.
  CurEntry = Entry;
  if (QWidget* w = ShownEditor()) w->show();
  switch (Entry.SType) {
    case spFloat:
      FloatValueEdit->SetUnitWidth(0);
      FloatValueEdit->SetParamUnit(QString::fromStdString(Entry.VUnit));
      break;
    case spInteger:
      IntValueEdit->SetUnitWidth(0);
      IntValueEdit->SetParamUnit(QString::fromStdString(Entry.VUnit));
      break;
    // Dates and times share one picker and differ here in the display format; GetValue then takes
    // only the date or only the time from it.
    case spDate:
      DatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
      break;
    case spTime:
      DatePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
      break;
    default:
      break;
  }
}

QWidget* TSearchParamFrame::ShownEditor() const {
  switch (CurEntry.SType) {
    case spRating:
      return RatingValueEdit;
    case spFloat:
      return FloatValueEdit;
    case spInteger:
      return IntValueEdit;
    case spBool:
      return BoolValueEdit;
    case spDate:
    case spTime:
      return DatePicker;
    case spUnknown:
    case spString:
      return ParamValue;
  }
  return ParamValue;
}

// Index 0 and an empty selection (-1) both give reEqual.
TRelation TSearchParamFrame::GetRelation() const {
  switch (ChooseRelation->currentIndex()) {
    case 1:
      return reGreaterThan;
    case 2:
      return reSmallerThan;
    case 3:
      return reContains;
    default:
      return reEqual;
  }
}

TVarValue TSearchParamFrame::GetValue() const {
  switch (CurEntry.SType) {
    case spRating:
      return int64_t(RatingValueEdit->Rating());
    case spFloat:
      // The editor's number is divided by the entry's VOOM: 5 with a VOOM of 1000 gives 0.005.
      return FloatValueEdit->Value() / double(CurEntry.VOOM);
    case spInteger:
      return double(IntValueEdit->Value());
    case spBool:
      return BoolValueEdit->currentIndex() != 0;
    case spDate:
      // Whole days since 1899-12-30, so 1900-01-01 gives 2.0; the picker's time of day is ignored.
      return TVarValue::DateTime(double(QDate(1899, 12, 30).daysTo(DatePicker->date())));
    case spTime: {
      const QTime t = DatePicker->time();
      // The time is placed on that same base day, so the picker's date has no influence.
      return TVarValue::DateTime(EncodeDateTime(1899, 12, 30, t.hour(), t.minute(), t.second(), 0));
    }
    case spUnknown:
    case spString:
      break;
  }
  return ParamValue->text().toStdString();
}

}  // namespace vsk
