#pragma once
// The borderless pop-up editors of the live images: one number (TValueEditForm), one number with
// an automatic flag (TValueEditCheckForm) and a track bar of 0 to 255 (TTrackEditForm). Enter or
// losing the activation applies the value, Escape closes; closing frees the form.

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QCheckBox;
class QSlider;

namespace vsk {

class TImageLive;

class TValueEditForm : public QWidget {
  Q_OBJECT
 public:
  explicit TValueEditForm(QWidget* Owner, int WidthAt96Dpi = 150);

  QString Title() const;
  void SetTitle(const QString& Value);
  double Value() const { return FValue; }
  // Clamped into the limits and shown with Digits decimals.
  void SetValue(double v);
  double MinValue() const { return FMinValue; }
  void SetMinValue(double v);
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double v);
  int Digits() const { return FDigits; }
  void SetDigits(int v);
  QLineEdit* Edit() const { return FEdit; }
  // What the form edits (TValueEntry or TValueScaleEntry).
  int Entry = 0;

  std::function<void(TValueEditForm* Sender)> OnValueApplied;

 protected:
  virtual void ProcessEditChange() {}
  bool eventFilter(QObject* o, QEvent* e) override;
  bool event(QEvent* e) override;
  void Apply();

  QLabel* FTitle;
  QLineEdit* FEdit;
  double FValue = 0, FMinValue = 0, FMaxValue = 100;
  int FDigits = 3;
  bool FBlockEditChange = false;
  bool FDone = false;
};

class TValueEditCheckForm : public TValueEditForm {
  Q_OBJECT
 public:
  explicit TValueEditCheckForm(QWidget* Owner);
  bool IsAuto() const;
  void SetIsAuto(bool Value);
  QCheckBox* AutoBox() const { return FAuto; }

 protected:
  void ProcessEditChange() override;

 private:
  QCheckBox* FAuto;
};

class TTrackEditForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTrackEditForm(QWidget* Owner);
  void SetTitle(const QString& Value);
  int Value() const;
  void SetValue(int Value);
  QSlider* TrackBar() const { return FTrackbar; }
  std::function<void(TTrackEditForm* Sender)> OnChange;

 protected:
  bool event(QEvent* e) override;

 private:
  QLabel* FTitle;
  QSlider* FTrackbar;
};

// Makes the live images open these editors on their paint boxes.
void InstallLiveViewEditors();
// The editor opened last and still shown (tests), null when none.
TValueEditForm* CurrentLiveValueEditor();

}  // namespace vsk
