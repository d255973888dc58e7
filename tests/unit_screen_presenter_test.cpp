// When the waits present the grid: only after a change, at once after a quiet spell, and at
// most every kPresentEveryMs while the grid keeps changing; on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/clock.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/test/virtual_clock.h"

namespace {

class RecordingPresenter : public platform::ScreenPresenter {
 public:
  void Present() override { atMs.push_back(platform::NowMs()); }
  std::vector<uint64_t> atMs;
};

class PresentWhenDue : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::BindClock(&clock);
    platform::BindScreenPresenter(&presenter);
    platform::InitTextScreen();
  }
  void TearDown() override {
    platform::BindScreenPresenter(nullptr);
    platform::BindClock(nullptr);
  }
  platform::VirtualClock clock;
  RecordingPresenter presenter;
};

TEST_F(PresentWhenDue, NothingChangedPresentsNothing) {
  platform::PresentScreen();
  clock.AdvanceTo(1000);
  platform::PresentScreenWhenDue();
  EXPECT_EQ(presenter.atMs, (std::vector<uint64_t>{0}));
  EXPECT_FALSE(platform::ScreenChangedSincePresented());
}

TEST_F(PresentWhenDue, AChangeAfterAQuietSpellAtOnceThenEvery16Ms) {
  platform::PresentScreen();
  clock.AdvanceTo(500);
  platform::WriteAt(1, 1, "a");
  platform::PresentScreenWhenDue();  // the last presentation is old: at once
  // The grid changes every millisecond from here on; the waits look every millisecond.
  for (uint64_t t = 501; t <= 560; ++t) {
    clock.AdvanceTo(t);
    platform::WriteAt(1, 1, "b");
    platform::PresentScreenWhenDue();
  }
  EXPECT_EQ(presenter.atMs, (std::vector<uint64_t>{0, 500, 516, 532, 548}));
  EXPECT_EQ(platform::LastPresentedMs(), 548u);
}

// A key read presents the grid whether or not it changed. Such a presentation shows nothing
// new, so the change that follows it (the echo of the key typed) is still shown at once.
TEST_F(PresentWhenDue, APresentationOfNothingNewDoesNotHoldBackTheNextChange) {
  platform::PresentScreen();
  clock.AdvanceTo(1000);
  platform::PresentScreen();
  platform::WriteAt(1, 1, "a");
  EXPECT_EQ(platform::MsUntilPresentationDue(), 0u);
  platform::PresentScreenWhenDue();
  EXPECT_EQ(presenter.atMs.back(), 1000u);
  EXPECT_EQ(platform::LastPresentedMs(), 1000u);
  EXPECT_FALSE(platform::ScreenChangedSincePresented());
}

TEST_F(PresentWhenDue, ABellIsAChange) {
  platform::PresentScreen();
  clock.AdvanceTo(100);
  platform::RingBell();
  platform::PresentScreenWhenDue();
  EXPECT_EQ(presenter.atMs.size(), 2u);
}

}  // namespace
