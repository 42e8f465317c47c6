#pragma once

/// While one stands, text conversions of this thread (a library's names
/// turned into "the locale's characters") produce UTF-8, whatever the
/// user's locale: archive names must come out as the unpackers write them.
class Utf8TextScope {
 public:
  Utf8TextScope();
  ~Utf8TextScope();
  Utf8TextScope(const Utf8TextScope&) = delete;
  Utf8TextScope& operator=(const Utf8TextScope&) = delete;

 private:
  void* utf8_ = nullptr;
  void* before_ = nullptr;
};
