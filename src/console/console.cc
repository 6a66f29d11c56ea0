#include "console/console.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <new>
#include <optional>

#include "console/terminal_device.h"
#include "console/terminal_renderer.h"

namespace {

// Long enough for any progress line of short strings; longer text goes to the
// heap.
constexpr size_t kFormatBufferSize = 4096;
// While the terminal is behind, a paced check offers it the rest at most this
// often.
constexpr int64_t kSendRetryInterval = 1000000;

// Formatted text, in a buffer on the stack unless it does not fit there.
class FormattedText {
 public:
  FormattedText(const char* format, va_list args);
  ~FormattedText() { delete[] heap_; }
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
    heap_ = new (std::nothrow) char[static_cast<size_t>(length) + 1];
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

}  // namespace

struct Console::State {
  State(int rows, FILE* output, Clock clock)
      : model(rows), out(output), pacer(clock) {}

  // Sets the screen up for the open device.
  void startDrawing(bool useColor) {
    int rows = device.rows() < kMaxScreenRows ? device.rows() : kMaxScreenRows;
    model = ScreenModel(rows);
    renderer.emplace(rows, device.columns(), device.rows(), useColor,
                     device.newlineTranslation());
    color = useColor;
    stdoutShared = device.reaches(out);
  }

  ScreenModel model;
  FILE* out;
  TerminalDevice device;
  // Present only while a terminal is there to draw on.
  std::optional<TerminalRenderer> renderer;
  bool color = false;
  bool stdoutShared = false;
  bool signalsRestore = false;
  bool deferred = false;
  bool frameDue = false;
  int64_t frameTime = 0;
  int64_t lastSendAttempt = 0;
  FramePacer pacer;
};

Console* Console::openProcessConsole() {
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
  if (state->device.openControlling()) {
    state->startDrawing(colorWanted());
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

Console* Console::openOnTerminal(int terminalFd, FILE* out, bool color,
                                 Clock clock) {
  State* state = new (std::nothrow) State(kDefaultScreenRows, out, clock);
  if (state == nullptr) {
    return nullptr;
  }
  if (!state->device.attach(terminalFd)) {
    delete state;
    return nullptr;
  }
  state->startDrawing(color);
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
    render();
  }
}

void Console::render() {
  State& s = *state_;
  // While the terminal has not taken the last bytes, nothing more is queued:
  // the next render draws the difference from what it was sent, whatever came
  // in between.
  if (!s.device.sendPending()) {
    return;
  }
  s.renderer->render(s.model, s.device.queue());
  s.device.sendPending();
  if (s.signalsRestore) {
    s.device.noteBlockCursor(s.renderer->blockCursorSent());
  }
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
  std::fwrite(text.data(), 1, text.size(), s.out);
  std::fflush(s.out);
  s.renderer->recordOutput(s.model, text.data(), text.size());
}

void Console::flush() {
  State& s = *state_;
  if (!s.renderer) {
    return;
  }
  s.device.drain();
  s.renderer->render(s.model, s.device.queue());
  s.device.drain();
  if (s.signalsRestore) {
    s.device.noteBlockCursor(s.renderer->blockCursorSent());
  }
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
  if (!s.renderer) {
    frameCountdown_ = INT_MAX;
    return false;
  }
  int64_t now = s.pacer.read();
  frameCountdown_ = s.pacer.stride();
  if (!s.device.queueEmpty() && now - s.lastSendAttempt >= kSendRetryInterval) {
    s.lastSendAttempt = now;
    s.device.sendPending();
  }
  s.frameDue = s.device.queueEmpty() && s.pacer.mayDraw(now);
  s.frameTime = now;
  return s.frameDue;
}

void Console::present() {
  State& s = *state_;
  if (!s.renderer || !s.deferred || !s.frameDue) {
    return;
  }
  s.frameDue = false;
  s.pacer.frameDrawn(s.frameTime);
  render();
}
