#include "platform/core/screen_presenter.h"

namespace platform {

namespace {
ScreenPresenter* boundPresenter = nullptr;
}

void BindScreenPresenter(ScreenPresenter* presenter) { boundPresenter = presenter; }

void PresentScreen() {
  if (boundPresenter) boundPresenter->Present();
}

}  // namespace platform
