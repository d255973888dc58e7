// The reader's end of the line: a pseudo-terminal whose slave device the console opens as its
// COM port, and the symbolic link that can name that device.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "event_log.h"

namespace qmsim {

class PtyLine {
 public:
  // Opens a pseudo-terminal pair with the master non-blocking and raw. One descriptor of the
  // slave stays open for the whole run, so the line does not hang up while the console closes
  // and reopens the device; it is never locked or made exclusive here, since the console takes
  // the device for exclusive use itself.
  static std::unique_ptr<PtyLine> Open(std::string& error);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  int Master() const { return master_; }
  const std::string& DevicePath() const { return slavePath_; }
  // Time one character takes on the line as the console last set it up.
  Micros CharacterTime() const;

 private:
  PtyLine() = default;
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Bits on the wire per character: one start bit, the data bits, a parity bit when parity is on,
// one or two stop bits.
int BitsPerCharacter(const termios& t);
// Baud rate of a speed code (B9600 gives 9600); 0 for B0 or an unknown code.
long BaudRate(speed_t speed);
// Character time at the output speed of t; at an unknown speed, 9600 baud is assumed.
Micros CharacterTime(const termios& t);

// Makes link a symbolic link to target. An earlier symbolic link of that name is replaced when it
// names a device that is gone (its reader ended: starting again is a replug) or target itself;
// a link to a device still there, or anything but a symbolic link, is refused.
bool CreateLink(const std::string& link, const std::string& target, std::string& error);
// Removes link if it still points to target.
void RemoveLink(const std::string& link, const std::string& target);

}  // namespace qmsim
