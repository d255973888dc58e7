/*
 * Takes a serial tty for this program's exclusive use and later releases it with its modes
 * restored. OpenExclusive judges the path by its device number, opens it, checks the descriptor
 * again, and then takes the lock, the exclusive mark and a copy of the modes, in that order. That
 * copy stays in the caller's FoundModes until one of the two give-back functions uses it up. Paths
 * from the command line and the devices to keep off are held in file-wide variables, so they have
 * to be set before the opens they should affect.
 */
#include "platform/host/serial/tty_device.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host/process/own_terminal.h"
#include "platform/host/serial/device_holders.h"
#include "platform/host/serial/system_console.h"
#include "platform/host/serial/tty_class.h"

namespace host {

namespace {

// The multiplexer that makes a new pseudo-terminal on every open (/dev/ptmx, /dev/pts/ptmx).
bool IsPtyMultiplexer(dev_t device) { return device == makedev(5, 2); }

PortFailure Refusal(int kind, std::string cause) { return PortFailure{kind, std::move(cause), {}}; }

std::vector<OutputDevice> keptOff;

// The refusal of a device that is not to be opened at all, or nothing.
std::optional<PortFailure> RefusedUnopened(dev_t device) {
  // The multiplexer needs its own test because sysfs puts it in the tty class, which would let it
  // pass as a tty.
  if (IsPtyMultiplexer(device) || ClassifyCharDevice(device) == TtyClass::kNotTty)
    return Refusal(ENOTTY, "not a tty");
  if (IsSystemConsole(device)) return Refusal(EPERM, "it is the system console");
  if (IsOwnTerminal(device)) return Refusal(EPERM, "it is the console's own terminal");
  for (const OutputDevice& output : keptOff)
    if (output.device == device) return Refusal(EEXIST, "it is the " + output.what);
  return std::nullopt;
}

// Another program has the device: which one, where /proc tells and it is wanted.
PortFailure Busy(const std::string& path, const struct stat& named, bool nameHolder) {
  if (!nameHolder) return Refusal(EBUSY, "in use by another process");
  char resolved[PATH_MAX];
  // The holder is looked for under the name with links followed; if that cannot be had, under the
  // path as given.
  const std::string device = realpath(path.c_str(), resolved) ? resolved : path;
  const auto holder = DeviceHolder("/", device, named.st_dev, named.st_ino);
  if (!holder) return Refusal(EBUSY, "in use by another process");
  std::string cause = "in use by process " + std::to_string(*holder);
  const std::string name = ProcessName("/", *holder);
  if (!name.empty()) cause += " (" + name + ")";
  return Refusal(EBUSY, cause);
}

bool InGroup(gid_t group) {
  // The effective group is asked for separately because getgroups need not include it. If
  // getgroups fails, its -1 skips the loop and the answer is no.
  if (getegid() == group) return true;
  gid_t groups[NGROUPS_MAX];
  const int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

// Permission denied, with the way in where the device's group may use it and we are not in it.
PortFailure Denied(const struct stat& named) {
  PortFailure failure = SystemFailure(EACCES);
  // The hint is given only where joining the group would help: mode 0660 grants it both reading
  // and writing, 0640 does not.
  if ((named.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || InGroup(named.st_gid))
    return failure;
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  // A group without an entry returns 0 with `found` null, so both have to be checked.
  if (getgrgid_r(named.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
    return failure;
  const std::string name = found->gr_name;
  failure.hint = "device group " + name + ": add yourself to group " + name;
  return failure;
}

void PutModesBack(int fd, FoundModes& found) {
  // The exchange lets one caller only see true, so the modes are put back once even if a signal
  // handler cuts in.
  if (found.saved.exchange(false)) tcsetattr(fd, TCSANOW, &found.modes);
}

// The paths of COM1 and COM2 from the command line.
std::string namedOnCommandLine[2];

}  // namespace

void NameComDevice(int com, std::string_view path) {
  namedOnCommandLine[com == 2 ? 1 : 0] = std::string(path);
}

std::string ComDevicePath(int com) {
  const std::string& given = namedOnCommandLine[com == 2 ? 1 : 0];
  if (!given.empty()) return given;
  const char* named = std::getenv(com == 2 ? "QUILLMAR_COM2" : "QUILLMAR_COM1");
  // A variable set to nothing still counts as set: the empty path goes back to the caller, and
  // OpenExclusive answers it with ENOENT.
  if (named) return named;
  return com == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

void KeepPortsOffOutputs(std::vector<OutputDevice> outputs) { keptOff = std::move(outputs); }

int OpenExclusive(const std::string& path, FoundModes& found, PortFailure& failure,
                  bool nameHolder) {
  struct stat named {};
  if (path.empty()) {
    failure = SystemFailure(ENOENT);
    return -1;
  }
  if (stat(path.c_str(), &named) != 0) {
    failure = SystemFailure(errno);
    return -1;
  }
  if (!S_ISCHR(named.st_mode)) {
    failure = Refusal(ENOTTY, "not a tty");
    return -1;
  }
  if (auto refused = RefusedUnopened(named.st_rdev)) {
    failure = std::move(*refused);
    return -1;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the tty from becoming
  // our controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, since the calls made to describe the failure may change errno.
    const int error = errno;
    failure = error == EACCES  ? Denied(named)
              : error == EBUSY ? Busy(path, named, nameHolder)
                               : SystemFailure(error);
    return -1;
  }
  auto refuse = [&](PortFailure why) {
    close(fd);
    failure = std::move(why);
    return -1;
  };
  struct stat opened {};
  // The path may have come to name another device between stat and open, so the descriptor's own
  // number is compared.
  if (fstat(fd, &opened) != 0 || opened.st_rdev != named.st_rdev || !isatty(fd))
    return refuse(Refusal(ENOTTY, "not a tty"));
  if (tcgetsid(fd) >= 0)  // it is the controlling terminal after all
    return refuse(Refusal(EPERM, "it is the console's own terminal"));
  // Root may open a tty that another program holds exclusively: it is busy all the same.
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
    return refuse(Busy(path, named, nameHolder));
  // flock stops only programs that take the same lock; TIOCEXCL then makes further opens fail with
  // EBUSY, except for privileged ones.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(Busy(path, named, nameHolder));
  if (ioctl(fd, TIOCEXCL) != 0) return refuse(SystemFailure(errno));
  // If the modes cannot be read, the open still succeeds, and nothing is put back later.
  found.saved = tcgetattr(fd, &found.modes) == 0;
  failure = PortFailure{};
  return fd;
}

bool NamesPtySlaveDirectly(const std::string& path) {
  struct stat given {};
  // lstat does not follow a link, so a link to a slave fails the S_ISCHR test and gives false.
  return lstat(path.c_str(), &given) == 0 && S_ISCHR(given.st_mode) &&
         ClassifyCharDevice(given.st_rdev) == TtyClass::kPtySlave;
}

void GiveBack(int fd, FoundModes& found) {
  // The modes go back while the tty is still ours, so that the next program to take it does not
  // have them changed underneath it.
  PutModesBack(fd, found);
  ioctl(fd, TIOCNXCL);
  flock(fd, LOCK_UN);
  close(fd);
}

void GiveBackFromSignal(int fd, FoundModes& found) {
  PutModesBack(fd, found);
  // The mark belongs to the tty, not the descriptor, and would outlast the close while another
  // descriptor has the tty open.
  ioctl(fd, TIOCNXCL);
  close(fd);
}

}  // namespace host
