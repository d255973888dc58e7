#include "platform/core/screen_presenter.h"

#include "platform/core/clock.h"
#include "platform/core/text_screen.h"

namespace platform {

namespace {
ScreenPresenter* boundPresenter = nullptr;

// What the operator has last been shown.
struct Presented {
  uint64_t version = 0;
  uint64_t bells = 0;
  uint64_t atMs = 0;
};
Presented presented;
}  // namespace

void BindScreenPresenter(ScreenPresenter* presenter) {
  boundPresenter = presenter;
  presented = Presented{};
}

// Only a presentation that shows a change counts for the pace of presenting: the key reads
// present whatever the grid holds, and that must not hold back the change that follows.
void PresentScreen() {
  const bool changed = ScreenChangedSincePresented();
  if (boundPresenter) boundPresenter->Present();
  presented.version = TextScreen.version;
  presented.bells = TextScreen.bells;
  if (changed && ClockBound()) presented.atMs = NowMs();
}

bool ScreenChangedSincePresented() {
  return TextScreen.version != presented.version || TextScreen.bells != presented.bells;
}

void PresentScreenWhenDue() {
  if (MsUntilPresentationDue() == 0) PresentScreen();
}

uint64_t MsUntilPresentationDue() {
  if (!ScreenChangedSincePresented()) return kNothingToPresent;
  if (!ClockBound()) return 0;
  const uint64_t since = NowMs() - presented.atMs;
  return since >= kPresentEveryMs ? 0 : kPresentEveryMs - since;
}

uint64_t LastPresentedMs() { return presented.atMs; }

}  // namespace platform
