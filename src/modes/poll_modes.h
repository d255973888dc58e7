// The two poll modes of the multidrop line: one address, or every address of a range.
#pragma once

void PollCurrentAddress();
void PollAllAddresses();
