/*
 * Checks text against the JSON grammar by recursive descent: IsJson builds a checker over the
 * text, skips blanks, parses exactly one value and succeeds only if the shared position pos_ then
 * reaches the end. Value picks Object, Array, String, a literal word or Number by the first
 * character, and each advances pos_ and returns false at the first mismatch. Nesting is capped at
 * 64 levels, which bounds the recursion. IsUtf8 is a separate byte-level check for strict UTF-8.
 */
#pragma once
// A strict check that a text is one JSON value (RFC 8259 grammar), for the programs'
// one-object-per-line output: a number written as "0,000" fails it.

#include <cctype>
#include <cstddef>
#include <string_view>

namespace quenza::test {

class TJsonChecker {
 public:
  // True when the whole text (blanks around it allowed) is one JSON value.
  static bool IsJson(std::string_view text) {
    TJsonChecker c(text);
    c.Blanks();
    if (!c.Value(0)) return false;
    c.Blanks();
    // Rejects trailing text such as "1 2".
    return c.pos_ == c.text_.size();
  }

 private:
  explicit TJsonChecker(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  bool Word(std::string_view w) {
    // substr clamps at the end, so a word cut short by the end of the text fails.
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  void Blanks() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
  }
  bool Digits() {
    const std::size_t start = pos_;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
    return pos_ > start;
  }

  bool Value(int depth) {
    // Deeper than 64 levels fails instead of recursing further.
    if (depth > 64) return false;
    switch (Peek()) {
      case '{': return Object(depth);
      case '[': return Array(depth);
      case '"': return String();
      case 't': return Word("true");
      case 'f': return Word("false");
      case 'n': return Word("null");
      // Anything else goes to Number, which fails on the end of text or an unknown character.
      default: return Number();
    }
  }
  bool Object(int depth) {
    // Cannot fail: Value chose Object because of this character.
    Take('{');
    Blanks();
    if (Take('}')) return true;
    for (;;) {
      Blanks();
      if (!String()) return false;
      Blanks();
      if (!Take(':')) return false;
      Blanks();
      if (!Value(depth + 1)) return false;
      Blanks();
      if (Take('}')) return true;
      // A trailing comma as in {"a":1,} loops back and fails in String on the brace.
      if (!Take(',')) return false;
    }
  }
  bool Array(int depth) {
    Take('[');
    Blanks();
    if (Take(']')) return true;
    for (;;) {
      Blanks();
      if (!Value(depth + 1)) return false;
      Blanks();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }
  bool String() {
    if (!Take('"')) return false;
    while (!AtEnd()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      // Raw control characters are not allowed inside strings.
      if (c < 0x20) return false;
      if (c != '\\') continue;
      const char e = Peek();
      // Moves past the escape character even at the end; e is then '\0' and is rejected below.
      ++pos_;
      if (e == 'u') {
        for (int i = 0; i < 4; ++i, ++pos_)
          if (!std::isxdigit(static_cast<unsigned char>(Peek()))) return false;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
        return false;
      }
    }
    return false;
  }
  bool Number() {
    Take('-');
    // A leading 0 takes no more digits, so "0,000" reads 0 and the comma fails the caller, at the
    // top level or inside an array.
    if (!Take('0') && !(std::isdigit(static_cast<unsigned char>(Peek())) && Digits())) return false;
    // A fraction needs digits: "1." fails.
    if (Take('.') && !Digits()) return false;
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

inline bool IsJson(std::string_view text) { return TJsonChecker::IsJson(text); }

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsUtf8(std::string_view text) {
  // Checks one sequence per step: ASCII bytes alone, otherwise a lead byte giving the count of
  // continuation bytes and the smallest code point that length may encode.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int more = 0;
    unsigned long code = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The continuation bytes must fit before the end of the text.
    if (i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 is the surrogate 0xD800; F4
    // 90 80 80 is 0x110000, above the limit.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

}  // namespace quenza::test
