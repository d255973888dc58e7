// The two poll modes of the multidrop line: one address, or every address of a range.
#pragma once

#include <cstdint>

#include "settings/interface_settings.h"
#include "settings/short_string.h"

struct TPollCounters {
  uint32_t pollsSent;
  uint32_t timeouts;
  uint32_t dataPackets;
  uint32_t emptyPackets;
};

struct TPollRangeBounds {
  uint8_t low;
  uint8_t high;
};

// Indexed by pollRange, 1 to 10 (entry 0 is unused).
extern const TPollRangeBounds PollRangeBounds[kPollRangeCount + 1];

extern TPollCounters PollCounters;
// The bytes of one reply, its ETX included; bytes past the 255th are dropped.
extern ShortString replyBuffer;
// Row of the last line written in the output area (columns 2 to 79, rows 9 to 23).
extern uint8_t outputRow;
// The counters, the reply, the output row and the address range as at program start.
void ResetPollModeState();

void PollCurrentAddress();
void PollAllAddresses();

// The poll cycle both poll modes share, and the unattended runs with them (without the key look
// that follows it in the modes): the next address (all addresses only), the poll frame, the
// reply up to its ETX or its time-out, the ACK and the counters, the output line, and the pause
// of pollingDelay x machineSpeed.
enum class PollMode : uint8_t { kCurrentAddress, kAllAddresses };
// The counters at 0 and the output area empty; the address polled is `address`.
void BeginPollingAddress(uint8_t address);
// The same for every address from `low` to `high` in turn, `low` first.
void BeginPollingRange(uint8_t low, uint8_t high);
void PollCycle(PollMode mode);

// The counter line at column 2, row 7.
void ShowPollCounters();
// Moves to the next line of the output area, scrolling it once it is full.
void NextOutputLine();
// F1 hold: waits for F1 again, ignoring every other key.
void HoldDisplay();
