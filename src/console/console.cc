#include "console/console.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "console/name_filter.h"
#include "console/row_text.h"
#include "console/terminal_device.h"
#include "console/terminal_renderer.h"
#include "console/text_locale.h"

namespace {

// Long enough for any progress line of the pair file's strings; longer text
// goes to the heap.
constexpr size_t kFormatBufferSize = 4096;
// While the terminal is behind, a paced check offers it the rest at most this
// often.
constexpr int64_t kSendRetryInterval = 1000000;
// A message goes to standard output in pieces of this size.
constexpr size_t kMessagePieceSize = 512;

// Formatted text, in a buffer on the stack unless it does not fit there.
class FormattedText {
 public:
  FormattedText(const char* format, va_list args);
  ~FormattedText() { std::free(heap_); }
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  char buffer_[kFormatBufferSize];
  char* heap_ = nullptr;
  const char* data_ = buffer_;
  size_t size_ = 0;
};

FormattedText::FormattedText(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(buffer_, sizeof buffer_, format, args);
  if (length >= 0 && static_cast<size_t>(length) < sizeof buffer_) {
    size_ = static_cast<size_t>(length);
  } else if (length >= 0) {
    // malloc, as for the terminal's queue: it fails without ending the process.
    heap_ = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (heap_ != nullptr) {
      std::vsnprintf(heap_, static_cast<size_t>(length) + 1, format, again);
      data_ = heap_;
      size_ = static_cast<size_t>(length);
    } else {
      size_ = sizeof buffer_ - 1;  // without memory, what fits is shown
    }
  }
  va_end(again);
}

// NO_COLOR set and not empty asks for no colour sequences at all.
bool colorWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || noColor[0] == '\0';
}

// TERM unset, empty or "dumb" names a terminal that cannot move its cursor or
// show colours: nothing is drawn on it.
bool terminalWanted() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// How many of the first `length` bytes of `text` can go out now without
// splitting a UTF-8 sequence at the end: the rest waits for the next piece, so
// that the screen's record of standard output sees whole characters.
size_t wholeCharacters(const char* text, size_t length) {
  for (size_t back = 1; back <= 3 && back <= length; ++back) {
    unsigned char byte = static_cast<unsigned char>(text[length - back]);
    if ((byte & 0xC0) == 0xC0) {
      size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      return needed > back ? length - back : length;
    }
    if ((byte & 0xC0) != 0x80) {
      return length;
    }
  }
  return length;
}

}  // namespace

struct Console::State {
  State(int rows, FILE* output, Clock clock)
      : model(rows),
        out(output),
        namesShown(TerminalDevice::isTerminal(output)),
        pacer(clock) {}

  // Sets the screen up for the open device; false when there is no memory for
  // it, and nothing is drawn.
  bool startDrawing(bool useColor, int columns, int rows) {
    int terminalColumns = columns > 0 ? columns : device.columns();
    int terminalRows = rows > 0 ? rows : device.rows();
    int modelRows =
        terminalRows < kMaxScreenRows ? terminalRows : kMaxScreenRows;
    if (!device.allocateQueue(
            TerminalRenderer::capacityFor(modelRows, terminalRows))) {
      return false;
    }
    model.reset(modelRows);
    renderer.emplace(modelRows, terminalColumns, terminalRows, useColor,
                     device.newlineTranslation());
    color = useColor;
    stdoutShared = device.reaches(out);
    return true;
  }

  ScreenModel model;
  FILE* out;
  TerminalDevice device;
  // Present only while a terminal is there to draw on.
  std::optional<TerminalRenderer> renderer;
  TextLocale locale;
  bool color = false;
  bool stdoutShared = false;
  // Standard output is a terminal: names in messages are shown safely.
  bool namesShown;
  bool signalsRestore = false;
  bool deferred = false;
  bool frameDue = false;
  int64_t frameTime = 0;
  int64_t lastSendAttempt = 0;
  // While the process was in the background lately, frames are not due before
  // this time.
  int64_t backgroundUntil = 0;
  FramePacer pacer;
};

Console* Console::openProcessConsole(const struct stat* dataFile) {
  static Console* console = nullptr;
  if (console != nullptr) {
    return console;
  }
  // Static storage, never destroyed: the console restores the terminal from
  // atexit, when static objects may already be gone, and it needs no allocation
  // that could fail.
  alignas(State) static unsigned char stateStorage[sizeof(State)];
  alignas(Console) static unsigned char consoleStorage[sizeof(Console)];
  State* state = new (stateStorage)
      State(kDefaultScreenRows, stdout, monotonicNanoseconds);
  console = new (consoleStorage) Console(state);
  const bool opened = terminalWanted() && state->device.openControlling();
  if (opened && dataFile != nullptr &&
      state->device.isThisTerminal(*dataFile)) {
    // The run's data is the screen's content: nothing is drawn over it.
    state->device.closeUnused();
  } else if (opened && state->startDrawing(colorWanted(), 0, 0)) {
    state->locale.load();
    state->device.restoreOnSignals(state->color);
    state->signalsRestore = true;
    std::atexit([] {
      console->flush();
      console->state_->device.restore(
          console->state_->color, console->state_->renderer->blockCursorSent());
    });
  }
  return console;
}

Console* Console::openOnTerminal(int terminalFd, FILE* out,
                                 const TerminalOptions& options) {
  State* state =
      new (std::nothrow) State(kDefaultScreenRows, out, options.clock);
  if (state == nullptr) {
    return nullptr;
  }
  if (!state->device.attach(terminalFd) ||
      !state->startDrawing(options.color, options.columns, options.rows)) {
    delete state;
    return nullptr;
  }
  if (options.utf8) {
    state->locale.load("C.UTF-8");
  }
  Console* console = new (std::nothrow) Console(state);
  if (console == nullptr) {
    delete state;
  }
  return console;
}

Console::Console(int rows, FILE* out)
    : state_(new (std::nothrow) State(rows, out, monotonicNanoseconds)) {
  if (state_ == nullptr) {
    // The reporters print through a console, so this one reports for itself.
    std::fputs("\n\nERROR: unable to allocate memory for Screen in Console\n",
               out);
    std::exit(1);
  }
}

Console::Console(State* state) : state_(state) {}

Console::~Console() {
  if (state_->renderer) {
    flush();
    state_->device.restore(state_->color, state_->renderer->blockCursorSent());
  }
  delete state_;
}

void Console::update() {
  if (state_->renderer && !state_->deferred) {
    render(false);
  }
}

bool Console::render(bool wait) {
  State& s = *state_;
  if (!s.renderer) {
    return false;
  }
  if (s.device.takeContinued()) {
    // Stopped and continued: others have written to the terminal since.
    s.renderer->forgetTerminal(s.model);
  }
  if (s.device.gaveUp() || !s.device.inForeground()) {
    return false;
  }
  size_t needed = s.renderer->bytesBound(s.model);
  if (!s.device.sendPending() && s.device.queue().room() < needed && wait) {
    s.device.drain();
  }
  if (s.device.gaveUp() || s.device.queue().room() < needed) {
    // No room: the model keeps the frame, and a later render draws it.
    return false;
  }
  s.renderer->render(s.model, s.device.queue());
  if (wait) {
    s.device.drain();
  } else {
    s.device.sendPending();
  }
  if (s.signalsRestore) {
    s.device.noteBlockCursor(s.renderer->blockCursorSent());
  }
  return true;
}

void Console::setTextColor(int color) {
  state_->model.setTextColor(color);
  update();
}

void Console::setTextBackground(int color) {
  state_->model.setTextBackground(color);
  update();
}

void Console::screenPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormattedText text(format, args);
  va_end(args);
  state_->model.write(text.data(), text.size());
  update();
}

void Console::rowPrintf(const char* format, ...) {
  State& s = *state_;
  va_list args;
  va_start(args, format);
  FormattedText text(format, args);
  va_end(args);
  RowCell cells[kScreenColumns];
  int count =
      layOutRow(text.data(), text.size(),
                kScreenColumns - s.model.cursorColumn() + 1, s.locale, cells);
  for (int i = 0; i < count; ++i) {
    s.model.putInRow(cells[i].character, cells[i].unicode);
  }
  update();
}

void Console::moveCursor(int column, int row) {
  state_->model.moveCursor(column, row);
  update();
}

int Console::cursorRow() const {
  return state_->model.cursorRow();
}
int Console::cursorColumn() const {
  return state_->model.cursorColumn();
}

void Console::putCells(int left, int top, int right, int bottom,
                       const unsigned char* cells) {
  state_->model.putCells(left, top, right, bottom, cells);
  update();
}

void Console::clearScreen() {
  state_->model.clearScreen();
  update();
}

void Console::setCursorShape(int shape) {
  state_->model.setCursorShape(shape);
  update();
}

void Console::setOutput(FILE* out) {
  State& s = *state_;
  flush();
  std::fflush(s.out);
  s.out = out;
  s.namesShown = TerminalDevice::isTerminal(out);
  s.stdoutShared = s.renderer && s.device.reaches(out);
}

FILE* Console::output() const {
  return state_->out;
}

void Console::printOut(const char* format, ...) {
  State& s = *state_;
  va_list args;
  va_start(args, format);
  if (!s.renderer || !s.stdoutShared) {
    flush();
    std::vfprintf(s.out, format, args);
    va_end(args);
    return;
  }
  FormattedText text(format, args);
  va_end(args);
  // The terminal has everything before the text arrives, and the text before
  // anything after it: then the cursor is where the text left it.
  flush();
  writeOut(text.data(), text.size());
  std::fflush(s.out);
}

void Console::writeOut(const char* text, size_t length) {
  State& s = *state_;
  std::fwrite(text, 1, length, s.out);
  if (s.renderer && s.stdoutShared) {
    s.renderer->recordOutput(s.model, text, length);
  }
}

void Console::printMessage(const char* format, ...) {
  State& s = *state_;
  flush();
  // The message goes out through a piece on the stack: no allocation.
  char piece[kMessagePieceSize];
  size_t size = 0;
  auto put = [&](char byte) {
    piece[size++] = byte;
    if (size == sizeof piece) {
      size_t whole = wholeCharacters(piece, size);
      writeOut(piece, whole);
      std::memmove(piece, piece + whole, size - whole);
      size -= whole;
    }
  };
  va_list args;
  va_start(args, format);
  for (const char* at = format; *at != '\0'; ++at) {
    if (at[0] == '%' && at[1] == 's') {
      for (const char* name = va_arg(args, const char*); *name != '\0';
           ++name) {
        put(s.namesShown ? shownNameByte(*name) : *name);
      }
      ++at;
    } else if (at[0] == '%' && at[1] == '%') {
      put('%');
      ++at;
    } else {
      put(*at);
    }
  }
  va_end(args);
  writeOut(piece, size);
  if (s.renderer && s.stdoutShared) {
    std::fflush(s.out);
  }
}

void Console::flush() {
  render(true);
}

bool Console::drawsOnTerminal() const {
  return state_->renderer.has_value();
}

const ScreenModel& Console::screen() const {
  return state_->model;
}

void Console::setDeferred(bool deferred) {
  state_->deferred = deferred;
  state_->frameDue = false;
  frameCountdown_ = 1;
  update();
}

bool Console::checkFrameDue() {
  State& s = *state_;
  s.frameDue = false;
  everyFrame_ = false;
  if (!s.renderer || s.device.gaveUp()) {
    frameCountdown_ = INT_MAX;
    return false;
  }
  int64_t now = s.pacer.read();
  frameCountdown_ = s.pacer.stride();
  if (!s.device.queueEmpty() && now - s.lastSendAttempt >= kSendRetryInterval) {
    s.lastSendAttempt = now;
    s.device.sendPending();
  }
  if (now < s.backgroundUntil) {
    return false;
  }
  bool burst = s.pacer.inBurst(now);
  bool due = burst || (s.device.queueEmpty() && s.pacer.mayDraw(now));
  if (due && !s.device.inForeground()) {
    // A background job: asked again at the pace of frames, not on every call.
    s.backgroundUntil = now + FramePacer::kFrameInterval;
    return false;
  }
  if (burst) {
    // Every frame counts while few have been drawn: each is asked about.
    frameCountdown_ = 1;
    everyFrame_ = true;
  }
  s.frameDue = due;
  s.frameTime = now;
  return due;
}

void Console::presentNow() {
  render(false);
}

void Console::present() {
  State& s = *state_;
  if (!s.renderer || !s.deferred || !s.frameDue) {
    return;
  }
  s.frameDue = false;
  // A frame that finds no room counts as drawn too: a terminal that takes
  // nothing (output suspended, a stalled link) ends the burst, and the run
  // goes back to the pace of frames instead of asking at every replacement.
  render(false);
  s.pacer.frameDrawn(s.frameTime);
}
