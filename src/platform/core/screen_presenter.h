// Presenting the text screen grid to the operator. The host binds the terminal renderer;
// tests bind nothing, so presenting does nothing. The host's key source and clock present
// before they block, and its 1 ms pauses present when a presentation is due; loops that never
// block present through here.
#pragma once

#include <cstdint>

namespace platform {

class ScreenPresenter {
 public:
  virtual ~ScreenPresenter() = default;
  virtual void Present() = 0;
};

// While the grid keeps changing it is presented at most this often by the waits that present
// only when due; a change after a quiet spell is presented at once.
constexpr uint64_t kPresentEveryMs = 16;

void BindScreenPresenter(ScreenPresenter* presenter);
// Presents now, and notes what was presented and, when it was a change, when.
void PresentScreen();
// The grid (a cell, the cursor or a bell) changed since it was last presented.
bool ScreenChangedSincePresented();
// When the grid changed since it was last presented and that was at least kPresentEveryMs
// ago: presents. Costs a comparison when nothing changed.
void PresentScreenWhenDue();
// The clock's time of the last presentation of a change (0 before the first, or without a
// clock).
uint64_t LastPresentedMs();
// How long until PresentScreenWhenDue would present: 0 when it would now, kNothingToPresent
// when the grid has not changed since it was last presented.
constexpr uint64_t kNothingToPresent = UINT64_MAX;
uint64_t MsUntilPresentationDue();

}  // namespace platform
