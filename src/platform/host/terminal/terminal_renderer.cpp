#include "platform/host/terminal/terminal_renderer.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal/terminfo_parameters.h"

namespace host {

using platform::TextScreen;

namespace {

// At the end, and before a stop, what is left of a presentation and the closing sequences are
// given this long to be taken by a terminal that is slow to read; one that is not read at all
// does not get them.
constexpr int kClosingWaitMs = 500;

// The modes the console keeps the terminal in: raw bytes both ways, no echo, no translation of
// carriage returns or newlines, no flow control, and nothing flushed at an interrupt.
termios ConsoleModes(termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  modes.c_lflag |= NOFLSH;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// The size before the first look at the window: LINES and COLUMNS, else the entry's own.
void SizeFromEnvironment(const TerminfoEntry& entry, int& height, int& width) {
  auto value = [](const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : fallback;
  };
  const int lines = entry.Number(TermNumber::kLines);
  const int columns = entry.Number(TermNumber::kColumns);
  height = value("LINES", lines > 0 ? lines : 24);
  width = value("COLUMNS", columns > 0 ? columns : 80);
}

}  // namespace

TerminalRenderer::~TerminalRenderer() { Close(); }

bool TerminalRenderer::Open(FILE* out, [[maybe_unused]] FILE* in, const char* term) {
  Close();
  const int fd = fileno(out);
  refusal_ = TerminalRefusal::kNone;
  if (!entry_.Load(term ? term : std::getenv("TERM"))) {
    refusal_ = TerminalRefusal::kNoEntry;
    return false;
  }
  // It must address the cursor (an empty cup addresses nothing); nothing has been written and
  // no mode touched yet.
  const char* cup = entry_.String(TermString::kCursorAddress);
  if (cup == nullptr || WithoutPadding(cup).empty() || entry_.Flag(TermFlag::kHardCopy) ||
      entry_.Flag(TermFlag::kGenericType)) {
    entry_.Clear();
    refusal_ = TerminalRefusal::kNoCursorAddressing;
    return false;
  }
  open_ = true;
  fd_ = fd;
  ReadCapabilities();
  SetUpColours();
  SetUpGlyphs();
  std::fflush(out);  // what the stream holds goes before the renderer's own writes
  out_.Open(fd_);
  presentHeld_ = false;
  haveModes_ = tcgetattr(fd_, &savedModes_) == 0;
  if (haveModes_) {
    ownModes_ = ConsoleModes(savedModes_);
    tcsetattr(fd_, TCSANOW, &ownModes_);
  }
  SizeFromEnvironment(entry_, rows_, columns_);
  suspended_ = false;
  sizeGivenBack_ = false;
  resizePending_ = true;
  layoutDirty_ = true;
  takePending_ = true;
  tooSmall_ = false;
  cursorVisibility_ = -1;
  lookKnown_ = coloursKnown_ = false;
  cursorRow_ = cursorColumn_ = -1;
  shownBells_ = TextScreen.bells;
  for (std::string& text : shownStatus_) text.clear();
  charset_ = Charset::kNormal;
  // Written with the first presentation: eight-bit input from the keyboard's meta key (where it
  // has one), and the request to grow.
  output_ = caps_.metaOn;
  AskToGrow();
  return true;
}

std::string TerminalRenderer::GiveBackBytes() const {
  // The terminal's own character set first, as an end may come in the middle of a line; its
  // colours only where colours were used.
  std::string bytes = usesLineDrawing_ ? caps_.linesOff : std::string();
  const std::string noColours;
  for (const std::string* part :
       {&caps_.exitCa, &caps_.sgr0, style_.colours ? &caps_.originalPair : &noColours,
        &caps_.cursorNormal, &caps_.keypadOff, &sizeBack_, &caps_.clear})
    bytes += *part;
  return bytes;
}

void TerminalRenderer::Suspend() {
  if (!open_ || suspended_) return;
  output_ += GiveBackBytes();
  out_.Write(output_);
  output_.clear();
  out_.Finish(kClosingWaitMs);
  presentHeld_ = false;
  if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  sizeGivenBack_ = !sizeBack_.empty();
  suspended_ = true;
}

void TerminalRenderer::Resume() {
  if (!open_) return;
  if (haveModes_) tcsetattr(fd_, TCSANOW, &ownModes_);
  if (suspended_) {
    suspended_ = false;
    if (sizeGivenBack_) {  // it was given its old size back with the terminal: asked again
      sizeGivenBack_ = false;
      AskToGrow();  // written with the next presentation
    }
  }
  resizePending_ = true;
  layoutDirty_ = true;
  takePending_ = true;
}

void TerminalRenderer::Present() {
  if (!open_ || suspended_) return;
  // The terminal has not taken the last presentation yet: this one waits until it has
  // (OutputWritable), and then shows the grid as it is by then.
  if (out_.Pending()) {
    if (!out_.WriteKept()) layoutDirty_ = true;
    if (out_.Pending()) {
      presentHeld_ = true;
      return;
    }
  }
  presentHeld_ = false;
  if (resizePending_) ApplyResize();
  const bool statusDue = StatusLineDue();
  const bool changed = layoutDirty_ || TextScreen.version != shownVersion_ || statusDue;
  if (changed) {
    if (takePending_) TakeTerminal();
    if (layoutDirty_) ClearScreen();
    if (tooSmall_) {
      if (layoutDirty_) DrawNotice();
    } else {
      DrawGrid();
      if (statusDue) DrawStatusLine();
    }
    PlaceCursor();
    UseCharset(Charset::kNormal);
    layoutDirty_ = false;
    shownVersion_ = TextScreen.version;
  }
  for (; shownBells_ < TextScreen.bells; ++shownBells_) output_ += caps_.bellCode;
  WriteOut();
}

void TerminalRenderer::OutputWritable() {
  if (!out_.WriteKept()) layoutDirty_ = true;
  if (!out_.Pending() && presentHeld_) Present();
}

void TerminalRenderer::TakeTerminal() {
  takePending_ = false;
  // The alternate screen, the whole screen to scroll in, no attributes, no insert mode, and
  // the wrap at the margin that the bottom-right cell is written for.
  output_ += caps_.enterCa;
  if (!caps_.csr.empty()) output_ += WithoutPadding(FormatParameters(caps_.csr, {0, rows_ - 1}));
  output_ += caps_.sgr0;
  output_ += caps_.insertOff;
  if (caps_.autoMargins) output_ += caps_.marginOn;
  // The alternate character set made ready where the terminal needs that; which set it is in is
  // not known until one is chosen.
  if (usesLineDrawing_) output_ += caps_.linesEnable;
  charset_ = usesLineDrawing_ ? Charset::kUnknown : Charset::kNormal;
  look_ = Look{};
  lookKnown_ = !caps_.sgr0.empty();
  coloursKnown_ = false;
  cursorRow_ = cursorColumn_ = -1;
  cursorVisibility_ = -1;
}

void TerminalRenderer::PlaceCursor() {
  const bool visible = !tooSmall_ && TextScreen.cursorShape == platform::CursorShape::Underline;
  const int wanted = visible ? 1 : 0;
  if (wanted != cursorVisibility_) {
    output_ += visible ? caps_.cursorNormal : caps_.cursorHidden;
    cursorVisibility_ = wanted;
  }
  if (visible)
    MoveTo(TextScreen.cursorY - 1, TextScreen.cursorX - 1);
  else
    MoveTo(0, 0);
}

void TerminalRenderer::WriteOut() {
  // A terminal that failed (it is gone: the key source sees the hang-up) shows what is not
  // known, and the next presentation draws the whole screen.
  if (!out_.Write(output_)) layoutDirty_ = true;
  output_.clear();
}

void TerminalRenderer::Close() {
  if (!open_) return;
  if (!suspended_) {
    // The screen the operator gets back: the terminal's own colours, its cursor, cleared, when
    // the terminal takes them; its modes in any case, at once.
    output_ += GiveBackBytes();
    out_.Write(output_);
    out_.Finish(kClosingWaitMs);
    if (haveModes_) tcsetattr(fd_, TCSANOW, &savedModes_);
  }
  out_.Close();
  presentHeld_ = false;
  entry_.Clear();
  open_ = false;
  fd_ = -1;
  suspended_ = false;
  sizeBack_.clear();
  output_ = std::string();
}

std::string TerminalRenderer::ResetBytes() const {
  if (!open_) return "";
  return GiveBackBytes();
}

}  // namespace host
