/*
 * Reads an SDL game controller and turns its polled state into events for registered handlers. The
 * dispatcher owns a source, opens it and takes one reading as the rest position; after that each
 * tick takes a fresh reading, reports the axes relative to that rest position, and reports buttons
 * and hat by comparing them with the values kept from the previous tick. When opening or the first
 * reading fails, ticks do nothing.
 */
#include "app/GamePad.h"

#include <SDL.h>

#include <algorithm>
#include <iterator>

namespace vsk {
namespace {

class TSDLGamePad : public IGamePadSource {
 public:
  // The pad is closed before the subsystem that it belongs to is shut down. FInit keeps the
  // shutdown paired with a successful start, since SDL counts the starts of a subsystem.
  ~TSDLGamePad() override {
    if (FPad) SDL_GameControllerClose(FPad);
    if (FInit) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  bool Open() override {
    // No window of SDL's is needed; its joystick threads run without one.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    FInit = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!FInit) return false;
    // Joysticks that SDL has no controller mapping for are skipped, and a controller that fails to
    // open leaves FPad null, so the search goes on to the next one.
    for (int i = 0; i < SDL_NumJoysticks() && !FPad; ++i)
      if (SDL_IsGameController(i)) FPad = SDL_GameControllerOpen(i);
    return FPad != nullptr;
  }
  bool Read(TJoyReading& r) override {
    if (!FPad) return false;
    // Refreshes SDL's stored controller state; the getters below only return that state, and no
    // SDL event loop runs here to update it.
    SDL_GameControllerUpdate();
    if (!SDL_GameControllerGetAttached(FPad)) return false;
    // The joystick layout the handlers' bits and axes are made for (see the header).
    auto axis = [this](SDL_GameControllerAxis a) {
      return static_cast<int32_t>(SDL_GameControllerGetAxis(FPad, a));
    };
    r.Axes[0] = axis(SDL_CONTROLLER_AXIS_LEFTX);
    r.Axes[1] = axis(SDL_CONTROLLER_AXIS_LEFTY);
    // Each trigger runs from 0 to 32767, so the difference covers -32767 to 32767 and pulling both
    // equally gives 0.
    r.Axes[2] = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) - axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    r.Axes[3] = axis(SDL_CONTROLLER_AXIS_RIGHTY);
    r.Axes[4] = axis(SDL_CONTROLLER_AXIS_RIGHTX);
    static const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_A,
                                                       SDL_CONTROLLER_BUTTON_B,
                                                       SDL_CONTROLLER_BUTTON_X,
                                                       SDL_CONTROLLER_BUTTON_Y,
                                                       SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                                                       SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
                                                       SDL_CONTROLLER_BUTTON_BACK,
                                                       SDL_CONTROLLER_BUTTON_START,
                                                       SDL_CONTROLLER_BUTTON_LEFTSTICK,
                                                       SDL_CONTROLLER_BUTTON_RIGHTSTICK};
    r.Buttons = 0;
    // The position in the table is the bit number, so reordering the entries changes the masks
    // that handlers receive: START at index 7 gives 0x80.
    for (size_t b = 0; b < std::size(buttons); ++b)
      if (SDL_GameControllerGetButton(FPad, buttons[b])) r.Buttons |= 1u << b;
    const bool up = SDL_GameControllerGetButton(FPad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(FPad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool left = SDL_GameControllerGetButton(FPad, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = SDL_GameControllerGetButton(FPad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    // Opposite directions held together cancel out.
    const int dx = (right ? 1 : 0) - (left ? 1 : 0), dy = (up ? 1 : 0) - (down ? 1 : 0);
    // Indexed by dx + 1, then dy + 1. Right and up give degrees[2][2] = 4500, left alone gives
    // degrees[0][1] = 27000, and the middle entry is the centred hat.
    static const int32_t degrees[3][3] = {{22500, 27000, 31500}, {18000, -1, 0}, {13500, 9000, 4500}};
    r.Pov = degrees[dx + 1][dy + 1];
    return true;
  }

 private:
  bool FInit = false;
  SDL_GameController* FPad = nullptr;
};

}  // namespace

std::unique_ptr<IGamePadSource> CreateSDLGamePad() {
  return std::make_unique<TSDLGamePad>();
}

TGamePadDispatcher::TGamePadDispatcher(std::unique_ptr<IGamePadSource> source) : FSource(std::move(source)) {
  // The && chain stops at the first failure, so a null source is never opened and an unopened one
  // is never read.
  FHasGamePad = FSource && FSource->Open() && FSource->Read(FCenterPos);
}

void TGamePadDispatcher::PovIncrements(int32_t pov, int32_t& x, int32_t& y) {
  x = y = 0;
  // Needed before the division: -1 / 100 is 0 in integer arithmetic, which would turn a centred
  // hat into north.
  if (pov < 0) return;
  // Whole degrees select the case: 13500 becomes 135, giving x = 1, y = -1. An angle that matches
  // no case, such as 3000, leaves both at 0.
  switch (pov / 100) {
    case 0: x = 0, y = 1; break;
    case 45: x = 1, y = 1; break;
    case 90: x = 1, y = 0; break;
    case 135: x = 1, y = -1; break;
    case 180: x = 0, y = -1; break;
    case 225: x = -1, y = -1; break;
    case 270: x = -1, y = 0; break;
    case 315: x = -1, y = 1; break;
    default: break;
  }
}

void TGamePadDispatcher::Tick() {
  if (!FHasGamePad) return;
  TJoyReading r;
  if (!FSource->Read(r)) return;  // a failed read reaches no handler
  double v[5];
  for (int a = 0; a < 5; ++a)
    v[a] = std::clamp((static_cast<double>(r.Axes[a]) - FCenterPos.Axes[a]) / 32767.0, -1.0, 1.0);
  // Positions go out on every successful tick, changed or not. The context is looked up anew for
  // each handler, so a handler that pushes or pops one affects those called after it.
  for (const TJoyPositions& e : FJoyPositionEvents) e(v[0], v[1], v[2], v[3], v[4], GetJoyContext());

  // Edges against the last tick: old 0b0011 and new 0b0110 give released 0b0001 and pressed
  // 0b0100. One call carries all the bits that changed.
  const uint32_t released = FOldButtons & ~r.Buttons;
  const uint32_t pressed = r.Buttons & ~FOldButtons;
  // Stored before the handlers run, so a tick started from inside a button handler does not report
  // the same edges again.
  FOldButtons = r.Buttons;
  if (released != 0)
    for (const auto& e : FJoyButtonUpEvents) e(released, GetJoyContext());
  if (pressed != 0)
    for (const auto& e : FJoyButtonDownEvents) e(pressed, GetJoyContext());
  // Clicks carry the same mask as the up events, but come after both the up and the down handlers
  // of this tick.
  if (released != 0)
    for (const auto& e : FJoyButtonClickEvents) e(released, GetJoyContext());

  int32_t x = 0, y = 0;
  PovIncrements(r.Pov, x, y);
  // Each axis is reported only when its own increment changes: going from north to north-east
  // calls the X handlers with 1 and leaves the Y handlers alone. Returning to centre reports 0.
  if (x != FOldXIncrement)
    for (const auto& e : FJoyPOVXEvents) e(x, GetJoyContext());
  if (y != FOldYIncrement)
    for (const auto& e : FJoyPOVYEvents) e(y, GetJoyContext());
  FOldXIncrement = x;
  FOldYIncrement = y;
}

}  // namespace vsk
