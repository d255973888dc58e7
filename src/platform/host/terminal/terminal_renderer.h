// The terminal renderer: presents the text screen grid on a terminal described by its terminfo
// entry, writing the changed cells itself. It only translates: each cell's code page 437 byte
// to its glyph (UTF-8 where the locale's character set is UTF-8; else ASCII, with the lines and
// corners drawn by the terminal's alternate character set), the PC attribute to the terminal's
// colours and attributes (bold and reverse only under NO_COLOR), the cursor shape to the
// terminal's cursor, new bells to the terminal's bell. Keys are not read here; the key source
// reads the terminal itself.
//
// Each presentation is one write: the runs of changed cells of each row (the cursor addressed
// once per run, the attributes changed only where they differ), or the whole screen after the
// layout changed (taken, taken back after a stop, resized). No write waits for the terminal
// (terminal_output.h): what it does not take waits for it in the host's waits (OutputWatch),
// and a presentation asked for meanwhile is held back until it has taken all, then shows the
// grid as it is by then.
//
// A terminal smaller than the screen is asked once, when the renderer takes it, to grow (the
// xterm window-size request, CSI 8 ; rows ; columns t), and is given its old size back with the
// terminal. A terminal taller than the screen shows the status line on row 26, and one of 27
// rows or more the latest port failure or warning on row 27.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/host/process/host_wait.h"
#include "platform/host/terminal/status_line.h"
#include "platform/host/terminal/terminal_output.h"
#include "platform/host/terminal/terminfo_entry.h"

namespace host {

// Why a terminal was not taken.
enum class TerminalRefusal : uint8_t {
  kNone,
  kNoEntry,             // no description of the type in any of the terminfo directories
  kNoCursorAddressing,  // its description has no (or an empty) cup, or is hard-copy or generic
};

// How the renderer may draw, chosen before it takes the terminal.
struct TerminalStyle {
  bool utf8 = true;     // the character set of the locale is UTF-8
  bool colours = true;  // false (NO_COLOR): bold and reverse only, as on a monochrome terminal
};

class TerminalRenderer : public platform::ScreenPresenter, public OutputWatch {
 public:
  TerminalRenderer() = default;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;
  ~TerminalRenderer() override;

  // Takes the terminal behind `out` (raw, no echo, no translation); `in` is the same terminal,
  // read by the key source. `term` names its type; nullptr takes $TERM. Its terminfo entry is
  // read once and kept (Entry: the key source reads its key strings from it). False
  // when the terminal cannot be set up (Refusal says why): an unknown type, or one that cannot
  // address the cursor (TERM=dumb, an empty cup, a hard-copy or generic type), which is refused
  // before anything is written to it or its modes are touched. A terminal smaller than the
  // screen is asked to grow (SizeRequest).
  bool Open(FILE* out, FILE* in, const char* term = nullptr);
  // Why the last Open returned false.
  TerminalRefusal Refusal() const { return refusal_; }

  // Takes effect at the next Open.
  void UseStyle(const TerminalStyle& style) { style_ = style; }

  // The status line shown on row 26 of a terminal with more than 25 rows, its notice on row 27
  // (nullptr: none).
  void ShowStatusLine(const StatusLine* line) { statusLine_ = line; }
  bool IsOpen() const { return open_; }
  // The terminal's description, read when it was taken (empty while it is not).
  const TerminfoEntry& Entry() const { return entry_; }

  // Shows the grid when it changed since the last present (one write to the terminal), or the
  // size notice while the terminal is smaller than the screen; rings the bell once for every
  // new one.
  void Present() override;

  // The terminal's size may have changed: the next present looks at it.
  void RequestResize() { resizePending_ = true; }

  // Gives the terminal back for a stop, as Close does, but stays open: Resume takes it again.
  void Suspend();

  // The terminal was someone else's for a while (the process was stopped and continued): it is
  // taken back in the console's modes and the next present draws the whole screen afresh.
  void Resume();

  // Gives the terminal back: its modes, its own colours and a visible cursor, its old size if it
  // was asked to grow, with the screen left cleared.
  void Close();

  // The bytes that give the terminal's screen, colours, cursor and old size back and clear the
  // screen, for a restore from a signal handler (with the modes, which the handler sets).
  std::string ResetBytes() const;

  bool ShowsNotice() const { return tooSmall_; }

  // OutputWatch: the descriptor the renderer writes (the signal handlers' restore writes there
  // too), whether a presentation waits for the terminal to take more, and taking it.
  int OutputFd() const override { return out_.Fd(); }
  bool OutputPending() const override { return out_.Pending(); }
  void OutputWritable() override;

 private:
  // How a cell looks on this terminal: its attributes and its colours (-1: none are set, on a
  // terminal without colours).
  struct Look {
    bool bold = false;
    bool reverse = false;
    short foreground = -1;
    short background = -1;
    bool operator==(const Look&) const = default;
  };
  struct Glyph {
    char32_t ch;
    Look look;
    bool lineDrawing = false;  // ch is a character of the alternate character set
  };
  // What a cell byte is written as on this terminal.
  struct CellGlyph {
    char32_t ch;
    bool lineDrawing;
  };
  // Which character set the terminal is in: its own, the alternate one, or not known (the
  // attributes were reset, which resets the character set on some terminals).
  enum class Charset : uint8_t { kNormal, kLines, kUnknown };
  // What writing the bottom-right cell takes on this terminal, so that it never scrolls.
  enum class Corner { Write, MarginOff, Insert, Leave };

  // The capabilities the renderer writes, without their padding; the parameterised ones are
  // the templates.
  struct Capabilities {
    std::string cup, row, column, csr, setForeground, setBackground, parmInsert;
    std::string sgr0, bold, reverse, originalPair, cursorNormal, cursorHidden, enterCa, exitCa;
    std::string clear, home, bellCode, marginOff, marginOn, insertOn, insertOff, insertOne,
        keypadOff;
    std::string metaOn, scrollForward;
    std::string linesOn, linesOff, linesEnable, lineCharacters;  // smacs, rmacs, enacs, acsc
    bool swappedColours = false;  // setf/setb, whose colour numbers swap red and blue
    bool ansiMoves = false;       // cup, hpa and vpa in their usual CSI forms
    bool backColourErase = false;
    bool autoMargins = false;
  };

  void ReadCapabilities();
  void SetUpColours();
  void SetUpGlyphs();
  void ApplyResize();
  void TakeTerminal();
  void ClearScreen();
  void DrawNotice();
  void DrawGrid();
  // Scrolls rows that moved up together on the terminal; `changed` marks the rows that differ
  // from what it shows. Whether it scrolled.
  // `scrolled`: the grid's own scroll since the last presentation (rows top..bottom up by
  // lines), looked at alone when it is known.
  bool ScrollMovedRows(const bool (&changed)[platform::kScreenRows], int changedRows,
                       const platform::ScreenChanges& scrolled);
  bool StatusLineDue();
  void DrawStatusLine();
  void PlaceCursor();
  void AskToGrow();
  std::string GiveBackBytes() const;

  template <class GlyphAt>
  void WriteRun(int row, int first, int last, const GlyphAt& glyphAt);
  // The runs of the cells of a row that are due, each written with WriteRun.
  template <class Due, class GlyphAt>
  void WriteDue(int row, int first, int width, const Due& due, const GlyphAt& glyphAt);
  void PutGlyph(const Glyph& glyph);
  // Switches to the glyph's character set, and writes it when it is one of the alternate set
  // (true); a glyph of the terminal's own set is left to PutGlyph.
  [[gnu::noinline]] bool PutLineDrawing(const Glyph& glyph);
  void UseCharset(Charset charset);
  void PutCorner(const Glyph& corner, const Glyph& left);
  void MoveTo(int row, int column);
  void SetLook(const Look& look);
  // The code that sets one of the sixteen colours as foreground (plane 0) or background (1),
  // formatted from its template when first asked for: a screen uses a few of them.
  const std::string& ColourCode(int plane, int colour);
  void WriteOut();

  TerminfoEntry entry_;
  TerminalRefusal refusal_ = TerminalRefusal::kNone;
  TerminalStyle style_;
  bool open_ = false;
  int fd_ = -1;
  TerminalOutput out_;
  bool presentHeld_ = false;  // a presentation waits for the terminal to take what it has
  bool haveModes_ = false;
  termios savedModes_{};
  termios ownModes_{};
  bool suspended_ = false;
  bool sizeGivenBack_ = false;
  Capabilities caps_;
  std::string colourCodes_[2][16];
  bool colourFormatted_[2][16] = {};
  Corner corner_ = Corner::Write;
  int rows_ = 0;
  int columns_ = 0;
  bool tooSmall_ = false;
  bool resizePending_ = false;
  bool layoutDirty_ = true;
  bool takePending_ = true;
  uint64_t shownVersion_ = 0;
  uint64_t shownBells_ = 0;
  const StatusLine* statusLine_ = nullptr;
  uint64_t shownStatusVersion_ = 0;
  std::string shownStatus_[2];     // the texts of rows 26 and 27 (empty where there is none)
  std::u32string drawnStatus_[2];  // what the rows show
  std::string sizeBack_;  // the request that gives the terminal its old size, once one was sent
  int cursorVisibility_ = -1;

  // What the terminal is in now: the look of what is written next (when known) and where the
  // cursor stands (-1: not known, after a write into the last column or a reset).
  bool lookKnown_ = false;
  bool coloursKnown_ = false;
  Look look_;
  int cursorRow_ = -1;
  int cursorColumn_ = -1;

  Look looks_[256] = {};
  CellGlyph cellGlyphs_[256] = {};
  bool usesLineDrawing_ = false;
  Charset charset_ = Charset::kNormal;
  Look blankLook_;  // of the status line, the notice and the terminal beyond the screen
  std::string output_;
  std::vector<char> dueCells_;  // of the row being written: which cells are written
  platform::ScreenCell shown_[platform::kScreenRows][platform::kScreenColumns] = {};
  // Rows whose cells on the terminal are not known (scrolled in): written whole next.
  bool rowUnknown_[platform::kScreenRows] = {};
};

// The notice shown while the terminal is smaller than the screen.
std::string SizeNotice(int width, int height);

// The xterm window-size request that makes a terminal of `width` x `height` large enough for the
// screen, growing it only where it is too small: max(width, 80) x max(height, 25). Empty when it
// is large enough already (or its size is not known).
std::string SizeRequest(int width, int height);

}  // namespace host
