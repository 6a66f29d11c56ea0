/*
 * Checks the byte filter that makes a file name fit to print on a terminal. Sample names are run
 * through it byte by byte, then the rule behind it is checked for every byte value.
 */
#include "console/name_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string shown(const std::string& name) {
  std::string text;
  for (char byte : name) {
    text += shownNameByte(byte);
  }
  return text;
}

TEST(NameFilterTest, BytesATerminalActsOnShowAsQuestionMarks) {
  struct Row {
    const char* name;
    std::string fileName;
    std::string expected;
  };
  // The filter sees one byte at a time, so only the ESC of a sequence is replaced and the rest
  // stays as text. Bytes from 0x80 up pass, since UTF-8 characters are made of them.
  const Row rows[] = {
      {"a plain name", "in.txt", "in.txt"},
      {"a title sequence", "x\x1b]2;owned\a", "x?]2;owned?"},
      {"a colour sequence", "\x1b[31mred", "?[31mred"},
      {"line ends and a tab", "a\r\nb\tc", "a??b?c"},
      {"backspace and DEL", "ab\b\x7f", "ab??"},
      {"the first and last control bytes", std::string("\x01\x1f", 2), "??"},
      {"space and tilde stay", " ~", " ~"},
      {"UTF-8 stays", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"high bytes stay", "\x80\x9b\xff", "\x80\x9b\xff"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(shown(row.fileName), row.expected);
  }
}

TEST(NameFilterTest, ExactlyTheC0ControlsAndDelAct) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    EXPECT_EQ(actsOnTerminal(static_cast<unsigned char>(byte)),
              byte < 0x20 || byte == 0x7F);
  }
}

}  // namespace
