/*
 * Keeps a locale object of its own for LC_CTYPE, caches whether its codeset is UTF-8, and lends it
 * to the calling thread for each width lookup.
 */
#include "console/text_locale.h"

#include <langinfo.h>
#include <wchar.h>

#include <cstring>

TextLocale::~TextLocale() {
  if (locale_ != static_cast<locale_t>(0)) {
    freelocale(locale_);
  }
}

void TextLocale::load(const char* name) {
  locale_t loaded = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (loaded == static_cast<locale_t>(0)) {
    return;
  }
  // The old locale is freed only once its replacement exists, so a failed load leaves locale_ and
  // utf8_ still matching.
  if (locale_ != static_cast<locale_t>(0)) {
    freelocale(locale_);
  }
  locale_ = loaded;
  const char* codeset = nl_langinfo_l(CODESET, locale_);
  utf8_ = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                 std::strcmp(codeset, "utf8") == 0);
}

bool TextLocale::oneColumn(char32_t code) const {
  if (!utf8_) {
    return false;
  }
  // wcwidth reads the calling thread's locale: this one, for the one call.
  locale_t previous = uselocale(locale_);
  int width = wcwidth(static_cast<wchar_t>(code));
  uselocale(previous);
  return width == 1;
}
