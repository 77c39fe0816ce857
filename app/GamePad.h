#pragma once
// The game-pad input of the program ("Control Pad"): a source is polled every 50 ms by the main
// window; positions, button changes (clicks on release) and hat changes go to every registered
// handler together with the context on top of the context stack, by which handlers know whether
// the pad is theirs.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vsk {

// One read of the pad: raw axis positions (signed, rest at the pad's own centre), the button
// mask (bit i = button i) and the hat in hundredths of degrees clockwise from north (-1 centred).
struct TJoyReading {
  int32_t Axes[5] = {0, 0, 0, 0, 0};  // X, Y, Z, R, U
  uint32_t Buttons = 0;
  int32_t Pov = -1;
};

class IGamePadSource {
 public:
  virtual ~IGamePadSource() = default;
  // Opens the first pad; false when there is none.
  virtual bool Open() = 0;
  // False when the read failed (the pad was unplugged): nothing of it reaches the handlers.
  virtual bool Read(TJoyReading& reading) = 0;
};

// The first game controller of SDL2's game-controller API, read as the Windows joystick of such a
// pad: the left stick is X and Y, the left trigger less the right one Z, the right stick's up/down
// R and its left/right U; buttons A, B, X, Y, LB, RB, Back, Start, left and right stick are bits 0
// to 9 (the guide button is not read); the direction pad is the hat.
std::unique_ptr<IGamePadSource> CreateSDLGamePad();

using TJoyPositions = std::function<void(double x, double y, double z, double r, double u, int32_t context)>;
using TJoyButtonUpDownClick = std::function<void(uint32_t buttons, int32_t context)>;
using TJoyPOVXY = std::function<void(int32_t increment, int32_t context)>;

class TGamePadDispatcher {
 public:
  // Reads the rest position once; `HasGamePad` says whether that read succeeded.
  explicit TGamePadDispatcher(std::unique_ptr<IGamePadSource> source);

  void SetJoyPositionEvent(TJoyPositions e) { FJoyPositionEvents.push_back(std::move(e)); }
  void SetJoyButtonUpEvent(TJoyButtonUpDownClick e) { FJoyButtonUpEvents.push_back(std::move(e)); }
  void SetJoyButtonDownEvent(TJoyButtonUpDownClick e) { FJoyButtonDownEvents.push_back(std::move(e)); }
  void SetJoyButtonClickEvent(TJoyButtonUpDownClick e) { FJoyButtonClickEvents.push_back(std::move(e)); }
  void SetJoyPOVXChange(TJoyPOVXY e) { FJoyPOVXEvents.push_back(std::move(e)); }
  void SetJoyPOVYChange(TJoyPOVXY e) { FJoyPOVYEvents.push_back(std::move(e)); }

  void SetJoyContext(int32_t context) { FJoyContext.push_back(context); }
  void RemoveLastJoyContext() {
    if (!FJoyContext.empty()) FJoyContext.pop_back();
  }
  int32_t GetJoyContext() const { return FJoyContext.empty() ? 0 : FJoyContext.back(); }
  bool HasGamePad() const { return FHasGamePad; }

  // One poll (the main window's 50 ms timer).
  void Tick();

  // The hat's increments for a hat value (hundredths of degrees).
  static void PovIncrements(int32_t pov, int32_t& x, int32_t& y);

 private:
  std::unique_ptr<IGamePadSource> FSource;
  std::vector<TJoyPositions> FJoyPositionEvents;
  std::vector<TJoyButtonUpDownClick> FJoyButtonUpEvents, FJoyButtonDownEvents, FJoyButtonClickEvents;
  std::vector<TJoyPOVXY> FJoyPOVXEvents, FJoyPOVYEvents;
  std::vector<int32_t> FJoyContext;
  TJoyReading FCenterPos;
  bool FHasGamePad = false;
  uint32_t FOldButtons = 0;
  int32_t FOldXIncrement = 0, FOldYIncrement = 0;
};

}  // namespace vsk
