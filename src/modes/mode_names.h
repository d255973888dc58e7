// The modes' names as the main menu lists them; a mode that opens the port publishes its name
// for the capture of the line.
#pragma once

inline constexpr const char* kContinuousTestModeName = "Continuous Test Mode";
inline constexpr const char* kPollCurrentAddressName = "Poll Mode - Current Address";
inline constexpr const char* kPollAllAddressesName = "Poll Mode - All Addresses";
inline constexpr const char* kTerminalModeName = "Terminal Mode";
inline constexpr const char* kCommandTestModeName = "Command Test Mode";
inline constexpr const char* kHardwareTestName = "Hardware Test";
