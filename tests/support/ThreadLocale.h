#pragma once
// The calling thread uses a named locale while the object lives (uselocale); the
// process's locale and the other threads keep theirs.

#include <locale.h>

namespace quenza::test {

// A locale that writes numbers with a decimal comma (scripts/setup generates it).
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";

class TThreadLocale {
 public:
  explicit TThreadLocale(const char* name, int mask = LC_ALL_MASK, locale_t base = nullptr)
      : own_(newlocale(mask, name, base)) {
    if (own_) previous_ = uselocale(own_);
  }
  ~TThreadLocale() {
    if (!own_) return;
    uselocale(previous_);
    freelocale(own_);
  }
  TThreadLocale(const TThreadLocale&) = delete;
  TThreadLocale& operator=(const TThreadLocale&) = delete;
  // False when the locale is not installed.
  bool Ok() const { return own_ != nullptr; }

 private:
  locale_t own_;
  locale_t previous_ = nullptr;
};

}  // namespace quenza::test
