// Linked into the test programs that also run under a locale with a decimal comma
// (quenza_add_locale_variant in tests/CMakeLists.txt). GoogleTest's main leaves the
// process in the "C" locale whatever the environment says; with QUENZA_TEST_LOCALE set,
// the program takes its locale from the environment as a desktop program does (Qt's
// application object calls setlocale(LC_ALL, "") too) and fails at once when that is
// not the locale named, or when it writes numbers with a point (then the variant would
// show nothing).

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

class TLocaleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* wanted = std::getenv("QUENZA_TEST_LOCALE");
    if (!wanted || !*wanted) return;
    const char* got = std::setlocale(LC_ALL, "");
    ASSERT_NE(got, nullptr) << "locale " << wanted << " is not installed (scripts/setup generates it)";
    ASSERT_EQ(std::string(got), wanted) << "LC_ALL of the test environment is not " << wanted;
    ASSERT_STRNE(std::localeconv()->decimal_point, ".") << wanted << " writes numbers with a point";
  }
};

[[maybe_unused]] ::testing::Environment* const g_localeEnvironment =
    ::testing::AddGlobalTestEnvironment(new TLocaleEnvironment);

}  // namespace
