/*
 * Converts numbers to and from text with a decimal point, whatever the locale. Whole-text parsing
 * and shortest or fixed writing use std::from_chars and std::to_chars, which ignore the locale.
 * atof-style leading parsing and printf formatting instead run under the "C" locale object from
 * CLocale. When that object could not be made, they fall back to TCNumericScope, which for its
 * lifetime switches the calling thread to a copy of its locale with LC_NUMERIC set to "C".
 */
#include "engine/NumberText.h"

#include <langinfo.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quenza {

namespace {

// The "C" locale as an object, made once; null only when memory ran out.
locale_t CLocale() {
  // Function-local static: made on the first call, shared by every thread and never freed.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

bool ThreadUsesPoint() {
  const char* radix = nl_langinfo(RADIXCHAR);
  // Only a radix of exactly "." counts, so any other locale makes the scope switch.
  return radix && radix[0] == '.' && radix[1] == '\0';
}

template <typename T>
std::optional<T> WholeInteger(std::string_view text) {
  // from_chars takes a leading '-' but not a '+', so a '+' is stripped here; "+-5" is refused
  // instead of being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> IntFromText(std::string_view text) { return WholeInteger<int>(text); }

std::optional<int64_t> Int64FromText(std::string_view text) { return WholeInteger<int64_t>(text); }

std::optional<double> DoubleFromText(std::string_view text) {
  bool negative = false;
  // The sign is taken off here because from_chars refuses '+' and its hex format takes no "0x";
  // the negation is applied at the end, so "-0x10" gives -16.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A second sign, as in "--1" or "+-2", is refused.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::chars_format format = std::chars_format::general;
  // size > 2 leaves at least one digit after the prefix; "0x1p4" goes on as "1p4" in hex format
  // and reads 16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    format = std::chars_format::hex;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, format);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return negative ? -value : value;
}

double LeadingDoubleFromText(std::string_view text) {
  const std::string copy(text);  // strtod_l needs the terminating NUL
  // strtod_l reads with the C locale object without touching the thread's locale; the scope switch
  // is only the fallback.
  if (const locale_t c = CLocale()) return strtod_l(copy.c_str(), nullptr, c);
  const TCNumericScope numeric;
  return std::strtod(copy.c_str(), nullptr);
}

std::string DoubleToText(double value) {
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // A failed conversion yields an empty string.
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

std::string FixedToText(double value, int decimals) {
  // Negative decimal counts are written as zero decimals.
  if (decimals < 0) decimals = 0;
  // The largest double has 309 digits before the point.
  std::string text(static_cast<std::size_t>(decimals) + 330, '\0');
  const auto [ptr, ec] =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return std::string();
  text.resize(static_cast<std::size_t>(ptr - text.data()));
  return text;
}

int FormatCV(char* buffer, std::size_t size, const char* format, va_list args) {
  const locale_t c = CLocale();
  if (!c) {
    const TCNumericScope numeric;
    return std::vsnprintf(buffer, size, format, args);
  }
  // uselocale changes only this thread, and the previous locale is back before the count is
  // returned.
  const locale_t previous = uselocale(c);
  const int n = std::vsnprintf(buffer, size, format, args);
  uselocale(previous);
  return n;
}

std::string FormatCV(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // A va_list can be walked only once, so each pass formats from its own copy and args stays
  // intact for the second pass.
  va_copy(copy, args);
  const int n = FormatCV(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // n excludes the NUL, so n < 512 fits small; for n = 600 a 601-byte string is formatted, then
  // cut to 600.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  va_copy(copy, args);
  FormatCV(out.data(), out.size(), format, copy);
  va_end(copy);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string FormatC(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatCV(format, args);
  va_end(args);
  return out;
}

TCNumericScope::TCNumericScope() {
  if (ThreadUsesPoint()) return;
  // newlocale consumes its base, so the thread's current locale is duplicated first and never
  // modified.
  locale_t copy = duplocale(uselocale(static_cast<locale_t>(nullptr)));
  if (!copy) return;
  const locale_t numeric = newlocale(LC_NUMERIC_MASK, "C", copy);  // takes copy over
  if (!numeric) {
    freelocale(copy);
    return;
  }
  // previous_ is set only together with own_, so the destructor undoes only a switch this scope
  // made.
  previous_ = uselocale(numeric);
  own_ = numeric;
}

TCNumericScope::~TCNumericScope() {
  if (!own_) return;
  // The thread leaves the locale before it is freed.
  uselocale(previous_);
  freelocale(own_);
}

}  // namespace quenza
