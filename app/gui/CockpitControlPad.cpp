/*
 * Adapts the cockpit window to the control-pad interface that the measurement frames use. Calls
 * are passed straight on to the cockpit as long as it exists, and the adapter keeps no state
 * beyond a guarded pointer to it. A single adapter is owned here, while the interface's global
 * registration holds only a plain pointer, so installing and replacing must keep these two in
 * step.
 */
#include "app/gui/CockpitControlPad.h"

#include <QPointer>

#include <memory>
#include <utility>

#include "app/gui/Cockpit.h"
#include "foundation/ColorHelper.h"
#include "ui/measurement/gui/ControlPad.h"

namespace vsk {

namespace {

class TCockpitControlPad final : public IControlPad {
 public:
  explicit TCockpitControlPad(TCockpit* Cockpit) : FCockpit(Cockpit) {}

  // The handler is moved on into the cockpit, which keeps it; when the cockpit is gone, it is
  // simply dropped.
  void SetOnStartImgMeas(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnStartImgMeas(std::move(Handler)); }); }
  void SetOnStartImgPrev(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnStartImgPrev(std::move(Handler)); }); }
  void SetOnStartLineMeas(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnStartLineMeas(std::move(Handler)); }); }
  void SetOnStartLinePrev(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnStartLinePrev(std::move(Handler)); }); }
  void SetOnStartPointMeas(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnStartPointMeas(std::move(Handler)); }); }
  void SetOnStartPointPrev(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnStartPointPrev(std::move(Handler)); }); }
  void SetOnZChanged(THandler Handler) override { Do([&](TCockpit& c) { c.SetOnZChanged(std::move(Handler)); }); }
  void ActivatePad() override { Do([](TCockpit& c) { c.ActivatePad(); }); }
  void SetPadEnabled(bool Enabled) override { Do([&](TCockpit& c) { c.SetPadEnabled(Enabled); }); }
  // Needs a result even without a cockpit, so it tests the pointer itself and gives 0.0 then.
  double ZPos() const override { return FCockpit ? FCockpit->ZPos() : 0.0; }
  void SetZPos(double Value) override { Do([&](TCockpit& c) { c.SetZPos(Value); }); }
  void InitConfig(TSettingsManager* Store, const std::string& Group, THandleList& Handles) override {
    Do([&](TCockpit& c) { c.InitConfig(Store, Group, Handles); });
  }
  void StoreConfig() override { Do([](TCockpit& c) { c.StoreConfig(); }); }
  void ReloadSettings() override { Do([](TCockpit& c) { c.ReloadSettings(); }); }
  void ResetAll() override { Do([](TCockpit& c) { c.ResetAll(); }); }
  void DrawToCanvas(QPainter& Canvas, const QRect& Rect, QColor Background) override {
    Do([&](TCockpit& c) {
      // The components are 0 to 255, so the casts lose nothing; the alpha value is not passed on.
      c.DrawToCanvas(Canvas, Rect,
                     RGBToColor(static_cast<uint8_t>(Background.red()), static_cast<uint8_t>(Background.green()),
                                static_cast<uint8_t>(Background.blue())));
    });
  }
  // Shown and enabled as a window, in front.
  void ShowWindow() override {
    Do([](TCockpit& c) {
      // Undoes DisableWindow, which leaves the window visible but without input.
      c.setEnabled(true);
      c.show();
      c.raise();
      c.activateWindow();
    });
  }
  void DisableWindow() override { Do([](TCockpit& c) { c.setEnabled(false); }); }

 private:
  // The cockpit goes with the program's window; calls after that do nothing.
  template <typename F>
  void Do(F&& f) {
    // Runs the call at once, which is why the lambdas may capture their arguments by reference.
    if (FCockpit) f(*FCockpit);
  }

  QPointer<TCockpit> FCockpit;
};

// Owns the adapter from the first use until the program ends or another one is installed.
std::unique_ptr<TCockpitControlPad>& Installed() {
  static std::unique_ptr<TCockpitControlPad> pad;
  return pad;
}

}  // namespace

void InstallCockpitControlPad(TCockpit* Cockpit) {
  // The registration is cleared before the old adapter is destroyed, so it does not point to a
  // deleted object in between. With a null cockpit the last line registers null again. Handlers
  // already set live in the cockpit and survive a change of adapter.
  SetControlPad(nullptr);
  Installed().reset(Cockpit ? new TCockpitControlPad(Cockpit) : nullptr);
  SetControlPad(Installed().get());
}

}  // namespace vsk
