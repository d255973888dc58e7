/*
 * Looks up the line settings selected by the global InterfaceSettings, or gives nothing when an
 * index does not fit its table.
 */
#include "app/settings_line.h"

#include "settings/interface_settings.h"

namespace app {

std::optional<capture::LineSettings> LineOfSettings() {
  const TInterfaceSettings& s = InterfaceSettings;
  // Indexes count from 1, so 0 is refused too, before any table is read.
  if (s.baudIndex < 1 || s.baudIndex > kBaudRateCount || s.parityIndex < 1 ||
      s.parityIndex > kParityCount || s.dataBitsIndex < 1 || s.dataBitsIndex > kDataBitsCount ||
      s.stopBitsIndex < 1 || s.stopBitsIndex > kStopBitsCount)
    return std::nullopt;
  return capture::LineSettings{
      BaudRates[s.baudIndex], static_cast<uint8_t>(DataBitsValues[s.dataBitsIndex]),
      ParityLetters[s.parityIndex], static_cast<uint8_t>(StopBitsValues[s.stopBitsIndex])};
}

}  // namespace app
