#include "platform/utf8_text.h"

#include <locale.h>

Utf8TextScope::Utf8TextScope() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  // Without it the thread keeps its locale, and names that cannot be told
  // apart show up as unreadable in the comparison that follows.
  if (utf8 == nullptr) return;
  utf8_ = utf8;
  before_ = uselocale(utf8);
}

Utf8TextScope::~Utf8TextScope() {
  if (utf8_ == nullptr) return;
  uselocale(static_cast<locale_t>(before_));
  freelocale(static_cast<locale_t>(utf8_));
}
