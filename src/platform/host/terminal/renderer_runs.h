// The runs of cells of the renderer's presentations, for every part of it that writes cells:
// a run written glyph by glyph (the bottom-right corner as the terminal allows), and the runs of
// the cells of a row that are due (from `first` up to `width`), those closer than kJoinedGap
// written as one.
#pragma once

#include <cstddef>

#include "platform/host/terminal/terminal_renderer.h"

namespace host {

// Runs of changed cells closer than this are written as one, the cells between them again:
// that costs less than addressing the cursor anew.
constexpr int kJoinedGap = 4;

template <class GlyphAt>
void TerminalRenderer::WriteRun(int row, int first, int last, const GlyphAt& glyphAt) {
  MoveTo(row, first);
  for (int column = first; column <= last; ++column) {
    if (row == rows_ - 1 && column == columns_ - 1 && corner_ != Corner::Write && column > 0)
      PutCorner(glyphAt(column), glyphAt(column - 1));
    else
      PutGlyph(glyphAt(column));
  }
}

template <class Due, class GlyphAt>
void TerminalRenderer::WriteDue(int row, int first, int width, const Due& due,
                                const GlyphAt& glyphAt) {
  // Each cell is looked at once; the runs are then found on what it gave.
  dueCells_.resize(static_cast<std::size_t>(width));
  for (int x = first; x < width; ++x) dueCells_[static_cast<std::size_t>(x)] = due(x);
  auto isDue = [&](int x) { return dueCells_[static_cast<std::size_t>(x)] != 0; };
  int x = first;
  while (x < width) {
    if (!isDue(x)) {
      ++x;
      continue;
    }
    // A run from here to the last cell due that follows within the gap.
    int last = x;
    for (int next = x + 1; next < width && next - last <= kJoinedGap; ++next)
      if (isDue(next)) last = next;
    WriteRun(row, x, last, glyphAt);
    x = last + 1;
  }
}

}  // namespace host
