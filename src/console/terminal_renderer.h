// The renderer between the screen model and the terminal: it keeps what the
// terminal shows and builds the bytes that bring it to the model, with no I/O
// of its own. The console queues those bytes on the terminal device; nothing
// else in the program knows escape sequences.

#ifndef CONSOLE_TERMINAL_RENDERER_H_
#define CONSOLE_TERMINAL_RENDERER_H_

#include <cstddef>
#include <cstdint>

#include "console/byte_buffer.h"
#include "console/screen_model.h"

// Where the program starts, the cursor's row on the terminal is unknown. The
// renderer takes the cursor to be in column 1 of the model's last row and moves
// the terminal's cursor only relatively (CR, cursor up/down/left/right, IND for
// a line feed), so that everything drawn keeps its place relative to the
// starting row; after a cleared screen the two agree outright.
class TerminalRenderer {
 public:
  // A renderer for a model of `modelRows` rows on a terminal `columns` wide and
  // `rows` high. Without `color` it sends no colour sequence at all.
  // `newlineTranslation` tells whether the terminal turns a line feed written
  // to it into CR LF (as it normally does).
  TerminalRenderer(int modelRows, int columns, int rows, bool color,
                   bool newlineTranslation = true);

  // The most bytes a render can append for a model of `modelRows` rows on a
  // terminal of `terminalRows`, whatever the model holds: the room the
  // terminal's queue needs.
  static size_t capacityFor(int modelRows, int terminalRows);
  // The most bytes the next render of `model` can append, from what has
  // changed in it.
  size_t bytesBound(const ScreenModel& model) const;

  // Appends to `out` the bytes that take the terminal from what it shows to
  // what `model` holds, and marks the model clean; `out` needs bytesBound
  // bytes of room. Leaves the terminal's colours at the model's current
  // attribute (so that standard output written next shows in it) and its
  // cursor at the model's cursor.
  void render(ScreenModel& model, ByteBuffer& out);

  // The terminal has been written behind the renderer's back (while the
  // program was stopped, say) and its modes reset: nothing it shows is known
  // any more, and its cursor is taken to stand on the model's cursor row. The
  // next render draws that row afresh.
  void forgetTerminal(ScreenModel& model);

  // Standard output wrote `text` to this terminal right after a render: moves
  // the model's cursor as the terminal moved its own and records the cells the
  // text drew as shown, in the current attribute. Lines move and scroll as the
  // terminal does it (newline translation, wrapping at the terminal's own
  // width), not as the PC screen would.
  void recordOutput(ScreenModel& model, const char* text, size_t length);

  // True once the block cursor shape has been sent (the terminal's default
  // shape then has to be restored).
  bool blockCursorSent() const { return blockShown_; }

 private:
  // Bounds for bytesBound: the render's fixed parts, a clear, one cursor move
  // (CR, rows and columns), and a row of cells, each of them a move, a colour
  // and a character.
  static constexpr size_t kFixedBytes = 128;
  static constexpr size_t kClearBytes = 32;
  static constexpr size_t kMoveBytes = 16;
  static constexpr size_t kRowBytes = kScreenColumns * (kMoveBytes + 20);

  void renderClear(const ScreenModel& model, ByteBuffer& out);
  void renderScrolls(const ScreenModel& model, ByteBuffer& out);
  // Draws the cells that differ from what the terminal shows; true when it
  // drew any.
  bool renderCells(const ScreenModel& model, ByteBuffer& out);
  void moveTo(ByteBuffer& out, int row, int column);
  void setColors(ByteBuffer& out, const Cell& cell);
  void setCursorShape(ByteBuffer& out, int shape);
  void lineDownForOutput(ScreenModel& model, int& row);

  int columns_;
  int terminalRows_;
  bool color_;
  bool newlineTranslation_;
  // What the terminal shows, in the model's rows.
  ScreenModel shown_;
  // The terminal's cursor, in the model's rows. Its column is unknown at start
  // and after the terminal may have wrapped on its own; the next move then
  // begins with a CR.
  int row_;
  int column_ = 1;
  bool columnKnown_ = false;
  // Standard output left the terminal's cursor past its last column: the
  // terminal wraps on the next character it draws.
  bool pendingWrap_ = false;
  // The model's cursor when the terminal was last brought to it.
  int syncedColumn_ = 1;
  int syncedRow_;
  // The terminal's colours; unknown until the first colour sequence.
  bool colorsKnown_ = false;
  Cell colors_ = {0, 0x07, kDefaultForeground | kDefaultBackground};
  bool visible_ = true;
  bool blockShown_ = false;
  // How far the terminal has followed the model's clears, scrolls and bells.
  uint64_t clears_ = 0;
  uint64_t scrolls_ = 0;
  uint64_t bells_ = 0;
};

#endif  // CONSOLE_TERMINAL_RENDERER_H_
