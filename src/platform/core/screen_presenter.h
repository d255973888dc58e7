// Presenting the text screen grid to the operator. The host binds the terminal renderer;
// tests bind nothing, so presenting does nothing. The host's key source and clock present
// before they block; loops that never block present through here.
#pragma once

namespace platform {

class ScreenPresenter {
 public:
  virtual ~ScreenPresenter() = default;
  virtual void Present() = 0;
};

void BindScreenPresenter(ScreenPresenter* presenter);
void PresentScreen();

}  // namespace platform
