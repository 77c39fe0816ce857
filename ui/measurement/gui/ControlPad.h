#pragma once
// What the measurement frames ask of the game pad's control window ("Control Pad"), which the
// application layer owns: its start and preview handlers, its z position, its settings and its
// small drawing. The application installs its window here; without one the frames go on
// without a pad. GUI thread only.

#include <QColor>
#include <QObject>
#include <QRect>

#include <functional>
#include <string>

#include "foundation/SettingsManager.h"

class QPainter;

namespace vsk {

class IControlPad {
 public:
  using THandler = std::function<void(QObject* Sender)>;
  virtual ~IControlPad() = default;
  virtual void SetOnStartImgMeas(THandler Handler) = 0;
  virtual void SetOnStartImgPrev(THandler Handler) = 0;
  virtual void SetOnStartLineMeas(THandler Handler) = 0;
  virtual void SetOnStartLinePrev(THandler Handler) = 0;
  virtual void SetOnStartPointMeas(THandler Handler) = 0;
  virtual void SetOnStartPointPrev(THandler Handler) = 0;
  virtual void SetOnZChanged(THandler Handler) = 0;
  virtual void ActivatePad() = 0;
  virtual void SetPadEnabled(bool Enabled) = 0;
  // µm, as the frames' z edit.
  virtual double ZPos() const = 0;
  virtual void SetZPos(double Value) = 0;
  virtual void InitConfig(TSettingsManager* Store, const std::string& Group, THandleList& Handles) = 0;
  virtual void StoreConfig() = 0;
  virtual void ReloadSettings() = 0;
  virtual void ResetAll() = 0;
  virtual void DrawToCanvas(QPainter& Canvas, const QRect& Rect, QColor Background) = 0;
  virtual void ShowWindow() = 0;
  virtual void DisableWindow() = 0;
};

// The installed pad (not owned), or null.
IControlPad* ControlPad();
void SetControlPad(IControlPad* Pad);

}  // namespace vsk
