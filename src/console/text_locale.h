// The character set the terminal is taken to speak: that of LC_CTYPE in the
// environment, as setlocale(LC_CTYPE, "") would choose it. The program's own
// locale is never changed, so that nothing else it prints depends on the
// environment.

#ifndef CONSOLE_TEXT_LOCALE_H_
#define CONSOLE_TEXT_LOCALE_H_

#include <locale.h>

class TextLocale {
 public:
  // Not UTF-8: every byte of the progress line is a glyph of its own.
  TextLocale() = default;
  ~TextLocale();
  TextLocale(const TextLocale&) = delete;
  TextLocale& operator=(const TextLocale&) = delete;

  // Takes the locale that LC_ALL, LC_CTYPE and LANG name, or, given `name`,
  // that locale ("C.UTF-8" in tests). One that does not exist, or cannot be
  // loaded, leaves this one as it was.
  void load(const char* name = "");

  // True when the locale's character set (nl_langinfo(CODESET)) is UTF-8.
  bool utf8() const { return utf8_; }
  // True when `code` is a printable character one column wide (wcwidth 1) in
  // the locale; always false when it is not UTF-8.
  bool oneColumn(char32_t code) const;

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  bool utf8_ = false;
};

#endif  // CONSOLE_TEXT_LOCALE_H_
