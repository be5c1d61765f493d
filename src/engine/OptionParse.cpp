/*
 * Converts option text to typed values and splits option lists into name/value pairs. Numeric
 * conversions trim blanks, read through the locale-independent NumberText functions and throw
 * FFmpegException on failure. Times go to av_parse_time. ParseOptionList first turns every
 * line-break form and the "<CRLF>" token into LF, then splits each line at its first '='.
 */
#include "engine/OptionParse.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <climits>
#include <cstdlib>

extern "C" {
#include <libavutil/parseutils.h>
}

#include "engine/FFmpegException.h"
#include "engine/NumberText.h"

namespace quenza {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string StrFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = FormatCV(fmt, ap);
  va_end(ap);
  return out;
}

bool OptionBool(const std::string& value) { return value != "0"; }

namespace {
[[noreturn]] void NotAnInteger(const std::string& value) {
  throw FFmpegException("'" + value + "' is not a valid integer value");
}
}  // namespace

int64_t OptionInt64(const std::string& value) {
  const std::optional<int64_t> v = Int64FromText(Trim(value));
  // The message quotes the value as given, blanks included.
  if (!v) NotAnInteger(value);
  return *v;
}

int OptionInt(const std::string& value) {
  int64_t v = OptionInt64(value);
  // The range is checked on the 64-bit value, so "3000000000" fails instead of wrapping.
  if (v < INT_MIN || v > INT_MAX) NotAnInteger(value);
  return static_cast<int>(v);
}

double OptionFloat(const std::string& value) {
  const std::optional<double> v = DoubleFromText(Trim(value));
  if (!v) throw FFmpegException("'" + value + "' is not a valid floating point value");
  return *v;
}

int64_t OptionTime(const std::string& optionName, const std::string& value, bool isDuration) {
  int64_t us = 0;
  // INT64_MIN is refused along with parse errors.
  if (av_parse_time(&us, value.c_str(), isDuration ? 1 : 0) < 0 || us == INT64_MIN)
    throw FFmpegException("Invalid " + std::string(isDuration ? "duration" : "date") +
                          " specification for " + optionName + ": " + value);
  return us;
}

bool ParseCInteger(const std::string& text, size_t& pos, long& out) {
  const char* start = text.c_str() + pos;
  char* end = nullptr;
  errno = 0;
  // Base 0 picks the base from the prefix and skips leading blanks; "0x1f,2" from pos 0 gives 31
  // and moves pos to 4.
  long v = std::strtol(start, &end, 0);
  if (end == start) return false;
  out = v;
  pos += static_cast<size_t>(end - start);
  return true;
}

std::string NormaliseLineBreaks(const std::string& text) {
  std::string r;
  r.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      r += '\n';
      // A CR directly followed by LF is one break: "a\r\nb" gives "a\nb", while "a\r\rb" keeps two
      // breaks.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      r += c;
    }
  }
  return r;
}

std::vector<std::pair<std::string, std::string>> ParseOptionList(const std::string& text) {
  std::string t = NormaliseLineBreaks(Trim(text));
  static const std::string kToken = "<CRLF>";
  // The next search starts after the inserted newline.
  for (size_t p = t.find(kToken); p != std::string::npos; p = t.find(kToken, p + 1))
    t.replace(p, kToken.size(), "\n");
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  // `<=` lets the text after a final break count as a line of its own; the blank check then skips
  // it.
  while (start <= t.size()) {
    size_t nl = t.find('\n', start);
    std::string line = t.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!Trim(line).empty()) {
      size_t eq = line.find('=');
      std::string name = eq == std::string::npos ? line : line.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      // Only the name is trimmed and lower-cased; the value keeps its blanks and case, and a line
      // without '=' gets an empty value.
      out.emplace_back(LowerCase(Trim(name)), value);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace quenza
