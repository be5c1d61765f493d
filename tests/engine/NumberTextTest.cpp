/*
 * Checks the locale-independent number conversions: reading ints, 64-bit ints and doubles only
 * when the whole text is a number written with a point, atof-style reads of a leading number,
 * fixed and shortest writing, printf-style formatting, and a scope that switches only the numeric
 * category to the point. Each conversion case runs once under the "C" locale and once under a
 * thread locale whose radix is a comma. Any reliance on the thread's locale therefore fails in the
 * second pass. The reference output for writing is made by snprintf under "C" before the
 * comparisons start.
 */
#include <gtest/gtest.h>

#include <langinfo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/NumberText.h"
#include "support/ThreadLocale.h"

namespace quenza {
namespace {

using test::kCommaLocale;
using test::TThreadLocale;

// Reads the radix character of the calling thread's current locale, so the tests can see which
// numeric convention is in force.
std::string Radix() { return nl_langinfo(RADIXCHAR); }

// Each case runs in the "C" locale and in one with a decimal comma.
template <typename F>
void InBothLocales(F check) {
  for (const char* name : {"C", kCommaLocale}) {
    SCOPED_TRACE(name);
    // Scoped to one loop iteration, so each check runs under exactly one of the two locales.
    TThreadLocale locale(name);
    // An ASSERT inside this void helper returns from the helper only, so the remaining locale is
    // skipped.
    ASSERT_TRUE(locale.Ok()) << name << " is not installed (scripts/setup generates it)";
    check();
  }
}

TEST(NumberText, ReadsWholeNumbersWithAPoint) {
  InBothLocales([] {
    EXPECT_EQ(IntFromText("42"), 42);
    EXPECT_EQ(IntFromText("+7"), 7);
    EXPECT_EQ(IntFromText("-7"), -7);
    EXPECT_EQ(Int64FromText("99999999999"), 99999999999LL);
    // Refused texts: empty, sign only, two signs, surrounding spaces, a fraction in either
    // notation, one past the int range (2147483648) and hex. The whole text must be a decimal
    // integer in range.
    for (const char* bad : {"", "+", "+-1", " 1", "1 ", "1.5", "1,5", "2147483648", "0x10"})
      EXPECT_EQ(IntFromText(bad), std::nullopt) << bad;

    const struct {
      const char* text;
      double value;
    } good[] = {{"29.97", 29.97}, {"-1.5e3", -1500}, {".5", 0.5}, {"5.", 5}, {"+2.5", 2.5},
                {"0x1p3", 8}, {"-0x10", -16}, {"1E-2", 0.01}, {"0", 0}};
    for (const auto& c : good) EXPECT_EQ(DoubleFromText(c.text), c.value) << c.text;
    EXPECT_EQ(DoubleFromText("-inf"), -std::numeric_limits<double>::infinity());
    // NaN never compares equal, so it is tested with isnan. value_or(0) turns a refused text into
    // 0, which fails the check.
    EXPECT_TRUE(std::isnan(DoubleFromText("nan").value_or(0)));
    // 1e999 overflows a double and is refused rather than clamped, while "-inf" above is accepted.
    // "0x" and "1.5x" show that trailing characters are not ignored.
    for (const char* bad : {"", "2,5", "1.5 ", " 1.5", "abc", "1e999", "+-1", "--1", "0x", "1.5x"})
      EXPECT_EQ(DoubleFromText(bad), std::nullopt) << bad;

    // As atof reads them: the number at the start, 0 without one.
    EXPECT_EQ(LeadingDoubleFromText(" 2.5:7"), 2.5);
    EXPECT_EQ(LeadingDoubleFromText("-1.25e2x"), -125);
    // The comma ends the number even under the comma locale, so "2,5" reads as 2.
    EXPECT_EQ(LeadingDoubleFromText("2,5"), 2);
    EXPECT_EQ(LeadingDoubleFromText("x1"), 0);
    EXPECT_EQ(LeadingDoubleFromText(""), 0);
  });
}

TEST(NumberText, WritesNumbersWithAPoint) {
  // The "C" library's own output in the "C" locale is the reference.
  const double values[] = {0, 0.0005, 0.25, -0.25, 1.5, 2.675, 29.97, 1234.5678, -98765.4321, 1e15, 123456789.987};
  // Filled in the same order in which the check loop below walks values and decimals, so
  // reference[i++] lines up: 11 values times 7 precisions give 77 strings.
  std::vector<std::string> reference;
  {
    TThreadLocale c("C");
    for (double v : values)
      for (int decimals = 0; decimals <= 6; ++decimals) {
        char buffer[64];
        // Every precision from 0 to 6 is compared, so the rounding of values such as 2.675 must
        // match the C library's exactly.
        std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
        reference.emplace_back(buffer);
      }
  }
  InBothLocales([&] {
    size_t i = 0;
    for (double v : values)
      for (int decimals = 0; decimals <= 6; ++decimals)
        EXPECT_EQ(FixedToText(v, decimals), reference[i++]) << v << " with " << decimals;
    EXPECT_EQ(DoubleToText(29.97), "29.97");
    EXPECT_EQ(DoubleToText(0.1), "0.1");
    EXPECT_EQ(DoubleToText(-2.5), "-2.5");
    // Round trip with 1/3, whose digits never end: the written text must read back to the
    // identical double.
    EXPECT_EQ(DoubleFromText(DoubleToText(1.0 / 3.0)), 1.0 / 3.0);
    // %5.1f of 2.25 is expected as "  2.2", the exact binary tie rounded to even. The comma inside
    // the %s argument passes through unchanged.
    EXPECT_EQ(FormatC("%.2f|%g|%e|%5.1f|%s|%d", 1.5, 0.25, 1000.0, 2.25, "a,b", 7),
              "1.50|0.25|1.000000e+03|  2.2|a,b|7");
    // Output of more than 700 characters must come back whole.
    const std::string longText(700, 'x');
    EXPECT_EQ(FormatC("%s %.1f", longText.c_str(), 0.5), longText + " 0.5");
  });
}

TEST(NumberText, NumericScopeGivesThePointAndKeepsTheCharset) {
  // Numbers with a comma, file names in ISO-8859-1.
  const locale_t comma = newlocale(LC_ALL_MASK, kCommaLocale, nullptr);
  ASSERT_NE(comma, nullptr) << kCommaLocale << " is not installed (scripts/setup generates it)";
  // Only LC_CTYPE comes from en_US.ISO-8859-1, on top of the comma locale, so the radix is a comma
  // and the codeset is ISO-8859-1, as the asserts below confirm.
  TThreadLocale mixed("en_US.ISO-8859-1", LC_CTYPE_MASK, comma);
  ASSERT_TRUE(mixed.Ok()) << "en_US.ISO-8859-1 is not installed (scripts/setup generates it)";
  ASSERT_EQ(Radix(), ",");
  const std::string charset = nl_langinfo(CODESET);
  ASSERT_EQ(charset, "ISO-8859-1");
  {
    const TCNumericScope numeric;
    EXPECT_EQ(Radix(), ".");
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 0.5);
    EXPECT_STREQ(buffer, "0.5");
    EXPECT_EQ(std::string(nl_langinfo(CODESET)), charset);
    {
      // The point is already in force here, and leaving this inner scope must not undo the outer
      // one, as the check after this block confirms.
      const TCNumericScope inner;  // nothing to change
      EXPECT_EQ(Radix(), ".");
    }
    EXPECT_EQ(Radix(), ".");
  }
  EXPECT_EQ(Radix(), ",") << "the thread's own locale is back";
  // strtod follows the thread's locale, so the comma reads as a radix again.
  EXPECT_EQ(std::strtod("1,5", nullptr), 1.5);
  EXPECT_EQ(std::string(nl_langinfo(CODESET)), charset);
}

}  // namespace
}  // namespace quenza
