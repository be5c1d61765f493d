#pragma once
// Numbers as data text: read and written with a decimal point whatever the process
// locale is (LC_NUMERIC set by a host program, by Qt from the environment, ...).
// Settings, catalogue values, engine options, JSON and report lines go through here;
// the C library's strtod, atof, sscanf("%f"), printf("%f") and std::stod would read
// "29.97" as 29 and write "0,5" under a locale with a decimal comma.

#include <locale.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenza {

// The whole text as a decimal integer with an optional sign ("+" or "-"); nothing for
// an empty text, any other character (blanks too) or a value out of range.
std::optional<int> IntFromText(std::string_view text);
std::optional<int64_t> Int64FromText(std::string_view text);

// The whole text as a real number: optional sign, digits with an optional point and
// exponent ("29.97", "-1.5e3", ".5"), "inf", "nan", or hexadecimal after "0x". Nothing
// for an empty text, any other character (a comma too) or a value out of range.
std::optional<double> DoubleFromText(std::string_view text);

// The number at the start of a text as atof reads it, with a point: blanks skipped,
// whatever follows the number ignored, 0 when the text starts with no number.
double LeadingDoubleFromText(std::string_view text);

// The shortest text that reads back as the same value ("29.97", "0.1", "1e+100");
// "inf", "-inf" and "nan" for the values that are not finite.
std::string DoubleToText(double value);

// The value rounded to a number of decimals, as "%.*f" writes it with a point
// ("0.000", "12.5" with one decimal, "3" with none).
std::string FixedToText(double value, int decimals);

// vsnprintf with the "C" locale: "%f", "%g" and "%e" write a point. Same results and
// return value as vsnprintf.
int FormatCV(char* buffer, std::size_t size, const char* format, va_list args);
// printf-style formatting into a string with the "C" locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCV(const char* format, va_list args);

// While it lives, the calling thread reads and writes numbers as the "C" locale does
// (LC_NUMERIC "C"); its other categories (LC_CTYPE, the charset of file names, above
// all) stay as they were. For code that hands number text to the libraries, which
// parse and print reals with the C library (av_opt_set, av_parse_video_rate, filter
// graph descriptions, encoder parameters such as x264's). Does nothing when the
// thread already uses a decimal point. Scopes nest; each ends on the thread that
// began it. Not for per-frame paths: a change costs a locale copy.
class TCNumericScope {
 public:
  TCNumericScope();
  ~TCNumericScope();
  TCNumericScope(const TCNumericScope&) = delete;
  TCNumericScope& operator=(const TCNumericScope&) = delete;

 private:
  locale_t previous_ = nullptr;  // the thread's locale before, when changed
  locale_t own_ = nullptr;       // the locale this scope made; null: nothing changed
};

}  // namespace quenza
