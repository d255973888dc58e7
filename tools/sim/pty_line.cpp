/*
 * Makes a pseudo-terminal behave as a serial line and gives it a name other programs can open.
 * Open builds the pair, sets it raw and leaves both descriptors in the PtyLine until its
 * destructor closes them. The timing functions turn the terminal settings, read afresh at each
 * call, into microseconds per character, so a change of speed shows in the next answer. CreateLink
 * and RemoveLink work on the file system alone and use the device path to tell this reader's link
 * from another's.
 */
#include "pty_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qmsim {

namespace {

// Reads errno, so it has to run before another call that may change it.
std::string Failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Raw 8N1 at 9600 baud: what the line looks like until the console sets it up.
void MakeRaw(termios& t) {
  // With these off, bytes arrive unchanged: CR is not turned into LF, the XON and XOFF codes are
  // plain data, and the eighth bit, which marks an address byte, is kept.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // Echo would send the reader's own bytes back to it, and line mode would hold them until a line
  // end.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
}

}  // namespace

std::unique_ptr<PtyLine> PtyLine::Open(std::string& error) {
  // Owned from the start, so that on a failure the destructor closes whatever was opened so far;
  // -1 marks a descriptor that was not.
  std::unique_ptr<PtyLine> line(new PtyLine);
  auto fail = [&error](const char* what) {
    error = Failure(what);
    return nullptr;
  };
  line->master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (line->master_ < 0) return fail("posix_openpt");
  SetCloseOnExec(line->master_);
  // grantpt and unlockpt must both come before the slave is opened.
  if (grantpt(line->master_) != 0) return fail("grantpt");
  if (unlockpt(line->master_) != 0) return fail("unlockpt");
  const char* name = ptsname(line->master_);
  if (name == nullptr) return fail("ptsname");
  // Copied at once, since a later ptsname call may reuse the buffer.
  line->slavePath_ = name;
  line->slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (line->slave_ < 0) return fail("open of the pseudo-terminal");
  SetCloseOnExec(line->slave_);
  termios t{};
  if (tcgetattr(line->slave_, &t) == 0) {
    MakeRaw(t);
    tcsetattr(line->slave_, TCSANOW, &t);
  }
  // On Linux the master's attributes are the slave's; set them from this side too where a
  // system keeps them apart.
  if (tcgetattr(line->master_, &t) == 0) {
    MakeRaw(t);
    tcsetattr(line->master_, TCSANOW, &t);
  }
  const int flags = fcntl(line->master_, F_GETFL);
  fcntl(line->master_, F_SETFL, flags | O_NONBLOCK);
  return line;
}

PtyLine::~PtyLine() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

Micros PtyLine::CharacterTime() const {
  termios t{};
  if (tcgetattr(slave_, &t) != 0 && tcgetattr(master_, &t) != 0) {
    return qmsim::CharacterTime(termios{});
  }
  return qmsim::CharacterTime(t);
}

int BitsPerCharacter(const termios& t) {
  int data = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      data = 5;
      break;
    case CS6:
      data = 6;
      break;
    case CS7:
      data = 7;
      break;
    default:
      data = 8;
      break;
  }
  const int parity = (t.c_cflag & PARENB) != 0 ? 1 : 0;
  const int stop = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  // 8 data bits without parity and one stop bit give 1 + 8 + 0 + 1 = 10; 7 data bits with parity
  // and two stop bits give 11.
  return 1 + data + parity + stop;
}

long BaudRate(speed_t speed) {
  // Speed codes need not equal the baud rate, hence the table.
  static constexpr struct {
    speed_t code;
    long baud;
  } kRates[] = {{B50, 50},       {B75, 75},        {B110, 110},   {B134, 134},     {B150, 150},
                {B200, 200},     {B300, 300},      {B600, 600},   {B1200, 1200},   {B1800, 1800},
                {B2400, 2400},   {B4800, 4800},    {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
                {B57600, 57600}, {B115200, 115200}};
  for (const auto& r : kRates) {
    if (r.code == speed) return r.baud;
  }
  return 0;
}

Micros CharacterTime(const termios& t) {
  long baud = BaudRate(cfgetospeed(&t));
  if (baud == 0) baud = 9600;
  const Micros bits = BitsPerCharacter(t);
  // At 9600 baud, 10 bits take 1041.67 microseconds, which becomes 1042.
  return (bits * 1000000 + baud - 1) / baud;  // rounded up: never faster than the line
}

bool CreateLink(const std::string& link, const std::string& target, std::string& error) {
  struct stat st {};
  // lstat looks at the link itself, while the stat below follows it to the device.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = Printable(link) + " exists and is not a symbolic link";
      return false;
    }
    // The link of a reader that ended without removing it (killed, say) names a device that is
    // gone, or, when the pseudo-terminal's number came round again, this one: it is replaced.
    // A link to a device that is still there is another reader's, or another program's.
    struct stat named {};
    struct stat own {};
    // A dangling link makes the first stat fail and goes on to be replaced. Otherwise device and
    // inode numbers decide, so a link that reaches target by another path still counts as this
    // reader's.
    if (stat(link.c_str(), &named) == 0 &&
        (stat(target.c_str(), &own) != 0 || named.st_dev != own.st_dev ||
         named.st_ino != own.st_ino)) {
      error = Printable(link) + " names a device that is still there (another reader?)";
      return false;
    }
  }
  // The link is made under a temporary name and renamed over the old one, so the name is not
  // missing in between. A leftover under the temporary name would make symlink fail, so it is
  // removed first.
  const std::string temporary = link + ".new" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    error = Failure(("cannot create " + Printable(link)).c_str());
    return false;
  }
  if (rename(temporary.c_str(), link.c_str()) != 0) {
    // The message is built before unlink, which could change errno.
    error = Failure(("cannot create " + Printable(link)).c_str());
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n < 0) return;
  // readlink adds no terminating NUL, so the length bounds the text. A link that another reader
  // has since pointed at its own device stays.
  if (std::string(buffer, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

}  // namespace qmsim
