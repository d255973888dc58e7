// The terminal renderer: presents the text screen grid on a terminal through ncursesw. It only
// translates: each cell's code page 437 byte to its glyph, the PC attribute to a colour pair,
// the cursor shape to the terminal's cursor, new bells to the terminal's bell. Keys are not
// read through ncurses; the key source reads the terminal itself.
//
// A terminal smaller than the screen is asked once, when the renderer takes it, to grow (the
// xterm window-size request, CSI 8 ; rows ; columns t), and is given its old size back with the
// terminal. A terminal taller than the screen shows the status line on row 26.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/host/status_line.h"

struct screen;  // ncurses' SCREEN

namespace host {

class TerminalRenderer : public platform::ScreenPresenter {
 public:
  TerminalRenderer() = default;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;
  ~TerminalRenderer() override;

  // Takes the terminal behind `out` and `in` (raw, no echo, no translation). `term` names its
  // type; nullptr takes $TERM. False when the terminal cannot be set up: an unknown type, or one
  // that cannot address the cursor (TERM=dumb, a hard-copy or generic type), which is refused
  // before anything is written to it or its modes are touched. A terminal smaller than the
  // screen is asked to grow (SizeRequest).
  bool Open(FILE* out, FILE* in, const char* term = nullptr);

  // The status line shown on row 26 of a terminal with more than 25 rows (nullptr: none).
  void ShowStatusLine(const StatusLine* line) { statusLine_ = line; }
  bool IsOpen() const { return screen_ != nullptr; }

  // Shows the grid when it changed since the last present (one terminal update), or the size
  // notice while the terminal is smaller than the screen; rings the bell once for every new one.
  void Present() override;

  // The terminal's size may have changed: the next present looks at it.
  void RequestResize() { resizePending_ = true; }

  // The terminal was someone else's for a while (the process was stopped and continued): it is
  // taken back in the console's modes and the next present draws the whole screen afresh.
  void Resume();

  // Gives the terminal back: its modes, its own colours and a visible cursor, its old size if it
  // was asked to grow, with the screen left cleared.
  void Close();

  // The bytes that give the terminal's screen, colours, cursor and old size back and clear the
  // screen, for a restore that cannot go through ncurses (a signal handler).
  std::string ResetBytes() const;

  bool ShowsNotice() const { return tooSmall_; }

 private:
  struct CellLook {
    unsigned attrs;  // ncurses attributes
    short pair;
  };

  void SetUpColours();
  void ApplyResize();
  void DrawNotice();
  void DrawGrid();
  bool StatusLineDue();
  void DrawStatusLine();
  void PlaceCursor();
  void WriteCapability(const char* name) const;
  void AskToGrow();

  screen* screen_ = nullptr;
  FILE* out_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
  bool tooSmall_ = false;
  bool resizePending_ = false;
  bool layoutDirty_ = true;
  uint64_t shownVersion_ = 0;
  uint64_t shownBells_ = 0;
  const StatusLine* statusLine_ = nullptr;
  uint64_t shownStatusVersion_ = 0;
  std::string shownStatus_;
  std::string sizeBack_;  // the request that gives the terminal its old size, once one was sent
  int cursorVisibility_ = -1;
  CellLook looks_[256] = {};
  platform::ScreenCell shown_[platform::kScreenRows][platform::kScreenColumns] = {};
};

// The notice shown while the terminal is smaller than the screen.
std::string SizeNotice(int width, int height);

// The xterm window-size request that makes a terminal of `width` x `height` large enough for the
// screen, growing it only where it is too small: max(width, 80) x max(height, 25). Empty when it
// is large enough already (or its size is not known).
std::string SizeRequest(int width, int height);

}  // namespace host
