/*
 * Decodes code-page bytes to UTF-8 through iconv. Each call opens a fresh conversion descriptor,
 * which the Converter closes when it goes out of scope.
 */
#include <iconv.h>

#include <utility>

#include "platform/code_page.h"

namespace {

// One conversion descriptor, closed on every way out.
class Converter {
 public:
  explicit Converter(const std::string& codePage) : cd_(iconv_open("UTF-8", codePage.c_str())) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

bool IsKnownCodePage(const std::string& codePage) {
  return !codePage.empty() && Converter(codePage).valid();
}

bool DecodeCodePage(const std::string& codePage, const std::string& bytes, std::string* utf8) {
  Converter converter(codePage);
  if (!converter.valid()) return false;
  // iconv takes a non-const input pointer, so the bytes are copied.
  std::string in = bytes;
  // Four bytes of UTF-8 per input byte is the most any code page needs.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(converter.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  // The call with null input flushes any pending shift state into the output, which stateful
  // encodings need in order to finish.
  if (iconv(converter.get(), nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  // `outLeft` is the part iconv did not fill, so this trims the output to the bytes written.
  out.resize(out.size() - outLeft);
  *utf8 = std::move(out);
  return true;
}
