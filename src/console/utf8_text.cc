/*
 * Converts between UTF-8 bytes and code points, keeping no state. Decoding takes length and first
 * bits from the lead byte, adds six bits per continuation byte, then range-checks the result;
 * encoding picks the length from the code point and checks nothing.
 */
#include "console/utf8_text.h"

namespace {

struct LeadByte {
  int length;
  char32_t bits;
  // The smallest code point a sequence of this length may carry: below it the
  // form is overlong.
  char32_t smallest;
};

// C0, C1 and F5 to F7 get a length here too; the range check in decodeUtf8 rejects what they lead
// to.
LeadByte leadOf(unsigned char byte) {
  if (byte >= 0xC0 && byte <= 0xDF) {
    return {2, static_cast<char32_t>(byte & 0x1F), 0x80};
  }
  if (byte >= 0xE0 && byte <= 0xEF) {
    return {3, static_cast<char32_t>(byte & 0x0F), 0x800};
  }
  if (byte >= 0xF0 && byte <= 0xF7) {
    return {4, static_cast<char32_t>(byte & 0x07), 0x10000};
  }
  return {0, 0, 0};
}

}  // namespace

int decodeUtf8(const unsigned char* text, size_t length, char32_t* code) {
  if (length == 0) {
    return 0;
  }
  LeadByte lead = leadOf(text[0]);
  // Tested before the loop, which can then read text[i] without passing the end.
  if (lead.length == 0 || static_cast<size_t>(lead.length) > length) {
    return 0;
  }
  char32_t value = lead.bits;
  for (int i = 1; i < lead.length; ++i) {
    if ((text[i] & 0xC0) != 0x80) {
      return 0;
    }
    // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (text[i] & 0x3F);
  }
  if (value < lead.smallest || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code = value;
  return lead.length;
}

int encodeUtf8(char32_t code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}
