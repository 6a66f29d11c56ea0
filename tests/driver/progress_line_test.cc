// The paced progress line ends on exactly the screen that drawing every frame
// gives.

#include "driver/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "report/reporters.h"

namespace {

// A clock that barely moves, so that after the first few frames none is due.
int64_t frozenClock() {
  static int64_t now = 1'000'000'000;
  return now += 1000;
}

std::string screenText(const ScreenModel& screen) {
  std::string text;
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell& cell = screen.cell(column, row);
      text += cell.character == 0 ? ' ' : static_cast<char>(cell.character);
    }
    text += '\n';
  }
  return text + "cursor " + std::to_string(screen.cursorColumn()) + "," +
         std::to_string(screen.cursorRow());
}

struct Row {
  const char* name;
  std::vector<const char*> searches;
  std::vector<const char*> replaces;
  std::vector<std::vector<int32_t>> batches;
};

TEST(ProgressLineTest, PacedFramesEndOnTheScreenOfEveryFrame) {
  const std::string longReplace(70, 'L');
  const std::string growingReplace(53, 'w');
  std::vector<int32_t> manyQuiet(300, 0);
  std::vector<int32_t> mixed;
  for (int i = 0; i < 200; ++i) {
    mixed.push_back(i % 7 == 3 ? 1 : i % 11 == 5 ? 2 : 0);
  }
  const Row rows[] = {
      {"quiet frames only", {"a"}, {"b"}, {manyQuiet, manyQuiet, {0}}},
      {"line feeds and long lines among quiet ones",
       {"a", "b", "c"},
       {"x", "1\n2", longReplace.c_str()},
       {mixed, mixed, {0, 0, 1}}},
      {"a line that grows past the row as the count gains digits",
       {"abc"},
       {growingReplace.c_str()},
       {std::vector<int32_t>(12000, 0)}},
      {"a bell", {"a", "b"}, {"x", "\a"}, {{0, 1, 0, 0}, {1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int terminal = open("/dev/null", O_WRONLY);
    FILE* out = std::tmpfile();
    Console* paced =
        Console::openOnTerminal(terminal, out, {.clock = frozenClock});
    ASSERT_NE(paced, nullptr);
    Console everyFrame(paced->screen().rows(), out);
    int64_t count = 0;
    {
      ProgressLine line(*paced, row.searches.data(), row.replaces.data(),
                        static_cast<int32_t>(row.searches.size()));
      for (const auto& batch : row.batches) {
        ProgressLine::onBatch(&line, batch.data(),
                              static_cast<int32_t>(batch.size()));
        for (int32_t index : batch) {
          clearStatusLine(everyFrame);
          everyFrame.screenPrintf("(%" PRId64 ") Replaced: %s with: %s",
                                  ++count, row.searches[index],
                                  row.replaces[index]);
        }
      }
      EXPECT_EQ(line.replacements(), count);
    }
    clearStatusLine(*paced);
    clearStatusLine(everyFrame);
    EXPECT_EQ(screenText(paced->screen()), screenText(everyFrame.screen()));
    delete paced;
    close(terminal);
    std::fclose(out);
  }
}

}  // namespace
