#pragma once
// A virtual game controller of SDL2 for the tests of the game-pad input: attached and opened on
// creation, detached with SDL's game-controller system shut down again on destruction.

#include <SDL.h>

#include <string>

namespace vsk::test {

class TVirtualSDLPad {
 public:
  TVirtualSDLPad() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      FError = SDL_GetError();
      return;
    }
    FInit = true;
    FDevice = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
    if (FDevice < 0) {
      FError = SDL_GetError();
      return;
    }
    FMapped = SDL_IsGameController(FDevice);
    if (FMapped) FStick = SDL_JoystickOpen(FDevice);
    if (FMapped && !FStick) FError = SDL_GetError();
  }
  ~TVirtualSDLPad() {
    Unplug();
    if (FInit) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
  TVirtualSDLPad(const TVirtualSDLPad&) = delete;
  TVirtualSDLPad& operator=(const TVirtualSDLPad&) = delete;

  // Why the pad could not be made; empty when it was (or when SDL has no mapping for it).
  const std::string& Error() const { return FError; }
  // Whether this SDL treats the virtual pad as a game controller.
  bool Mapped() const { return FMapped; }
  SDL_Joystick* Stick() const { return FStick; }

  void SetButton(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(FStick, b, down ? 1 : 0);
  }
  void SetAxis(SDL_GameControllerAxis a, int16_t value) { SDL_JoystickSetVirtualAxis(FStick, a, value); }
  void Unplug() {
    if (FStick) SDL_JoystickClose(FStick);
    FStick = nullptr;
    if (FDevice >= 0) SDL_JoystickDetachVirtual(FDevice);
    FDevice = -1;
  }

 private:
  std::string FError;
  bool FInit = false;
  bool FMapped = false;
  int FDevice = -1;
  SDL_Joystick* FStick = nullptr;
};

}  // namespace vsk::test
