// How a mode takes the serial port and gives it back: the interrupt vectors saved, the receive
// ring reset and the port opened with the settings of InterfaceSettings; closed and the vectors
// put back afterwards; and the one message for a port that cannot be opened.
#pragma once

// SaveComVectors, ResetRxRing and OpenPort with the port settings of InterfaceSettings.
bool OpenSettingsPort();
// ClosePort and RestoreComVectors.
void CloseSettingsPort();
// "Comm port failure - hit any key" at (column, row), then WaitKey.
void ReportPortFailure(int column, int row);
