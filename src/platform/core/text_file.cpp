#include "platform/core/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

int ReadByte(int fd, char& c, bool& atEnd) {
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return 0;
    if (n == 0) {
      atEnd = true;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

bool OpenTextFileForReading(TextFile& file, const char* name) {
  file = TextFile{};
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  file.fd = fd;
  std::snprintf(file.name, sizeof file.name, "%s", name);
  return true;
}

int ReadTextLine(TextFile& file, char* buffer, size_t maxLength, size_t& length) {
  length = 0;
  bool atEnd = false;
  for (;;) {
    char c = 0;
    if (int error = ReadByte(file.fd, c, atEnd)) return error;
    if (atEnd || c == '\n') break;
    if (length < maxLength) buffer[length++] = c;
  }
  if (length > 0 && buffer[length - 1] == '\r') --length;
  return 0;
}

int CreateTextFile(TextFile& file, const char* name) {
  file = TextFile{};
  std::snprintf(file.name, sizeof file.name, "%s", name);
  std::snprintf(file.tempName, sizeof file.tempName, "%s.new", name);
  int fd = ::open(file.tempName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  file.fd = fd;
  file.writing = true;
  return 0;
}

int WriteTextLine(TextFile& file, std::string_view line) {
  if (int error = WriteAll(file.fd, line.data(), line.size())) return error;
  return WriteAll(file.fd, "\r\n", 2);
}

int CloseTextFile(TextFile& file) {
  if (file.fd < 0) return EBADF;
  int error = 0;
  if (file.writing && ::fsync(file.fd) != 0) error = errno;
  if (::close(file.fd) != 0 && error == 0) error = errno;
  file.fd = -1;
  if (file.writing) {
    if (error == 0 && ::rename(file.tempName, file.name) != 0) error = errno;
    if (error != 0) ::unlink(file.tempName);
  }
  return error;
}

void DiscardTextFile(TextFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  if (file.writing) ::unlink(file.tempName);
  file.writing = false;
}

}  // namespace platform
