#include "driver/run.h"

#include <gtest/gtest.h>

namespace {

TEST(RunTest, QuietCodeIsComparedAsAWholeString) {
  struct Row {
    const char* argument;
    bool quiet;
  };
  const Row rows[] = {
      {"-24031", true}, {"-2403", false},   {"-240311", false}, {"", false},
      {"24031", false}, {"-24031 ", false}, {"/24031", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    EXPECT_EQ(isQuietCode(row.argument), row.quiet);
  }
}

}  // namespace
