#pragma once
// The window "Define Grid": fills a rectangle of an overview panel's map with a serpentine grid
// of measurement points, or loads and saves the panel's points as CSV files. Modeless; bound to
// one panel from OpenGridWin until it is closed.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vsk {

class TFloatParamEdit;
class TIntParamEdit;
class TOverviewPanel;

class TGridWin : public QWidget {
 public:
  explicit TGridWin(QWidget* Parent = nullptr);

  // Binds the window to the panel: limits from the map's range, start and size from its view.
  void OpenGridWin(TOverviewPanel* AOverView);
  TOverviewPanel* OverView() const { return FOverView; }

  // Sender: a button reports the result in a box, anything else (an edit, the window) only in
  // the status line.
  void GetFromViewButtonClick(QObject* Sender);
  void GetMaxButtonClick(QObject* Sender);
  void ValueChange();
  void ApplyValue(QObject* Sender);
  void AutoCreateClick();
  void CreateGridButtonClick(QObject* Sender);
  void LoadCSVButtonClick();
  void SaveCSVButtonClick();

  // The file dialogs; tests answer them. Empty: the standard dialogs ask.
  static std::function<std::optional<std::string>()> OnOpenCSVDialog;
  static std::function<std::optional<std::string>()> OnSaveCSVDialog;

  TFloatParamEdit *XStartEdit, *XWidthEdit, *XStepSizeEdit, *YStartEdit, *YHeightEdit, *YStepSizeEdit;
  TIntParamEdit *XPointsEdit, *YPointsEdit;
  QPushButton *GetFromViewButton, *GetMaxButton, *CreateGridButton, *LoadCSVButton, *SaveCSVButton;
  QCheckBox* AutoCreate;
  QLabel* StatusText;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FillFromRect(float Left, float Top, float Width, float Height, double Margin, QObject* Sender);
  bool IsButton(QObject* Sender) const;

  QPointer<TOverviewPanel> FOverView;
};

}  // namespace vsk
