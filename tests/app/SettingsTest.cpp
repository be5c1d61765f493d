/*
 * Exercises the settings layer with gtest: the path helpers, the global object's setters, small
 * string helpers, folder probing, the INI-backed settings store, the folder rules and the
 * exception reporter. The SettingsTest fixture gives each test a fresh temporary root and points
 * HOME and XDG_CONFIG_HOME inside it, so DefaultSettingsFile and every store touch only that tree.
 * TearDown restores both variables and deletes the tree. Tests build TSettingsStore or TIniFile
 * over IniPath, write raw text with WriteAll, and check typed reads against it or inspect the
 * saved text with ReadAll and CountOf. TFolderRules tests pass a TRecordingMessages so that each
 * warning shown can be checked.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/GlobalUnit.h"
#include "engine/FFmpegException.h"
#include "support/RecordingMessages.h"

namespace quenza {
namespace {

namespace fs = std::filesystem;

using test::TRecordedMessage;
using test::TRecordingMessages;

// Sets an environment variable for the lifetime of the object.
class TEnvOverride {
 public:
  // The current value is saved before anything changes so the destructor can put it back; a
  // nullopt value unsets the variable, while an empty string sets it to empty, and the XDG loop
  // below tests these as two separate cases.
  TEnvOverride(const char* name, const std::optional<std::string>& value) : Name_(name) {
    if (const char* old = std::getenv(name)) Old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  // Puts back the value saved at construction, or unsets the variable if it was unset then.
  ~TEnvOverride() {
    if (Old_) setenv(Name_.c_str(), Old_->c_str(), 1);
    else unsetenv(Name_.c_str());
  }
  // Copying is disabled because two copies would each restore the variable when destroyed.
  TEnvOverride(const TEnvOverride&) = delete;
  TEnvOverride& operator=(const TEnvOverride&) = delete;

 private:
  std::string Name_;
  // Empty when the variable was unset at construction.
  std::optional<std::string> Old_;
};

// Returns the whole file byte for byte; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Truncates any existing file and writes without newline translation; nothing is reported if the
// file cannot be opened, so tests that need the file check it separately.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Each search restarts one past the previous hit, so overlapping matches count: "aa" is found
  // twice in "aaa".
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer.
    std::string pattern = (fs::temp_directory_path() / "quenza-settings-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // An ASSERT in SetUp stops the test when no temporary folder could be made.
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    Root = buf.data();
    Home = Root + "/home";
    Config = Root + "/config";
    // Only Home is created; Config is left absent so that tests can check the first write creates
    // the settings folder.
    fs::create_directories(Home);
    // Both variables are overridden before DefaultSettingsFile is called, so IniPath points into
    // the temporary tree.
    HomeEnv.emplace("HOME", Home);
    XdgEnv.emplace("XDG_CONFIG_HOME", Config);
    IniPath = DefaultSettingsFile();
  }
  void TearDown() override {
    // The environment is restored first, in reverse order of setup.
    XdgEnv.reset();
    HomeEnv.reset();
    std::error_code ec;
    // Owner rights are added back to the root and every folder below it because one test makes a
    // folder read-only, which would stop remove_all; the error_code overloads keep teardown from
    // throwing.
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(Root, ec))
      if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all,
                                              fs::perm_options::add, ec);
    fs::remove_all(Root, ec);
  }

  std::string Root, Home, Config, IniPath;
  // Optional so that SetUp can create the overrides after the temporary paths are known and
  // TearDown can end them early.
  std::optional<TEnvOverride> HomeEnv, XdgEnv;
};

// Paths and the global object

TEST_F(SettingsTest, SettingsFileLivesUnderTheConfigFolder) {
  // The settings file sits in a quenza folder directly under XDG_CONFIG_HOME.
  EXPECT_EQ(IniPath, Config + "/quenza/quenzarevovizozozozirizi.ini");
  EXPECT_EQ(GetSpecialFolder(TSpecialFolder::CommonAppData), Config + "/quenza/");
  EXPECT_STREQ(kDefaultVideoFolder, "/videoconverter");
  EXPECT_EQ(GetSpecialFolder(TSpecialFolder::UserProfile), Home + "/");
  EXPECT_EQ(UserVideoFolder(), Home + "/videoconverter");
  // An unset, empty or relative XDG_CONFIG_HOME is not used, and the path falls back to
  // HOME/.config.
  for (std::optional<std::string> xdg : {std::optional<std::string>(),
                                         std::optional<std::string>(""),
                                         std::optional<std::string>("relative/dir")}) {
    // The override lasts one iteration, so each case is undone before the next.
    TEnvOverride env("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(DefaultSettingsFile(), Home + "/.config/quenza/quenzarevovizozozozirizi.ini")
        << "XDG_CONFIG_HOME=" << xdg.value_or("(unset)");
  }
}

TEST_F(SettingsTest, CatalogueBesideTheSettingsFileWinsOverTheInstalledOne) {
  std::string installed = GetSpecialFolder(TSpecialFolder::InstalledData);
  // The installed data folder must be non-empty and end in a slash, since file names are appended
  // to it directly.
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(installed.back(), '/');
  // Without a copy beside the settings: the installed catalogue, or for a program run
  // from its build tree the one in the source tree; either way a file that exists.
  const std::string shipped = DefaultFormatFile();
  EXPECT_TRUE(shipped == installed + "quenzaxboxformat.ini" ||
              shipped == std::string(QUENZA_SOURCE_DATA_DIR) + "/quenzaxboxformat.ini")
      << shipped;
  EXPECT_TRUE(fs::is_regular_file(shipped)) << shipped;
  // Once a copy exists in the settings folder, DefaultFormatFile returns that copy instead.
  fs::create_directories(Config + "/quenza");
  WriteAll(Config + "/quenza/quenzaxboxformat.ini", "[x]\n");
  EXPECT_EQ(DefaultFormatFile(), Config + "/quenza/quenzaxboxformat.ini");
}

// Each setter keeps the old value when given the longest value it refuses and stores the shortest
// value it accepts: the text setters refuse only empty strings, and the two path setters refuse
// anything of three characters or fewer.
TEST_F(SettingsTest, GlobalObjectSettersIgnoreTooShortValues) {
  TGlobalObject g;
  g.InitDefaults();
  EXPECT_EQ(g.AppName(), "Quenza Revo Vizoz Ozozirizi");
  EXPECT_EQ(g.Version(), " ver 1.80 ");
  EXPECT_EQ(g.SettingsFile(), IniPath);
  EXPECT_FALSE(g.WebsiteURL().empty());
  EXPECT_FALSE(g.HelpURL().empty());

  struct Case {
    const char* name;
    std::function<void(const std::string&)> set;
    std::function<std::string()> get;
    // The refused value is tried first, so the unchanged check compares against the value set by
    // InitDefaults.
    std::string ignored;   // longest value the setter refuses
    std::string accepted;  // shortest value it takes
  };
  const std::vector<Case> cases = {
      {"HelpURL", [&](auto& v) { g.SetHelpURL(v); }, [&] { return g.HelpURL(); }, "", "h"},
      {"AppName", [&](auto& v) { g.SetAppName(v); }, [&] { return g.AppName(); }, "", "a"},
      {"Version", [&](auto& v) { g.SetVersion(v); }, [&] { return g.Version(); }, "", "v"},
      {"Website", [&](auto& v) { g.SetWebsite(v); }, [&] { return g.WebsiteURL(); }, "", "w"},
      {"SettingsFile", [&](auto& v) { g.SetSettingsFile(v); },
       [&] { return g.SettingsFile(); }, "/ab", "/abc"},
      {"FormatFile", [&](auto& v) { g.SetFormatFile(v); }, [&] { return g.FormatFile(); },
       "/ab", "/abc"},
  };
  for (const auto& c : cases) {
    std::string before = c.get();
    c.set(c.ignored);
    EXPECT_EQ(c.get(), before) << c.name;
    c.set(c.accepted);
    EXPECT_EQ(c.get(), c.accepted) << c.name;
  }
}

// RightStr returns the last n characters, or the whole string when n is at least its length.
TEST(GlobalHelpers, RightStr) {
  struct Case {
    std::string text;
    // The count is 16-bit, so at most 65535 characters can be asked for.
    std::uint16_t n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"abc", 5, "abc"}, {"abc", 3, "abc"}, {"abc", 2, "bc"},
      {"abc", 0, ""},    {"", 4, ""},       {std::string(70000, 'x') + "yz", 2, "yz"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RightStr(c.text, c.n), c.expected) << c.text.substr(0, 10) << " n=" << c.n;
  EXPECT_EQ(RightStr(std::string(70000, 'x'), 65535).size(), 65535u);
}

// From the cases: the first part, a point, then the second, third and fourth parts run together,
// with each absent part written as 0, all wrapped in spaces; "0.1.0" gives 0, then 1, 0 and a
// missing fourth part, so " 0.100 ".
TEST(GlobalHelpers, FileVersionFormatting) {
  struct Case {
    const char* version;
    const char* expected;
  };
  const Case cases[] = {
      {"4.8.0.16", " 4.8016 "}, {"0.1.0", " 0.100 "}, {"1.2", " 1.200 "},
      {"12.34.5.6", " 12.3456 "}, {"", " 0.000 "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFileVersion(c.version), c.expected) << c.version;
  // GetFileVersionString applies the same formatting to the build's QUENZA_VERSION_TEXT.
  EXPECT_EQ(GetFileVersionString(), FormatFileVersion(QUENZA_VERSION_TEXT));
}

TEST(GlobalHelpers, LoginUserNameIsKnownAndBounded) {
  std::string name = GetLoginUserName();
  EXPECT_FALSE(name.empty());
  // The name must be non-empty and at most 253 characters.
  EXPECT_LE(name.size(), 253u);
}

TEST_F(SettingsTest, CanWriteToFolder) {
  std::string writable = Root + "/writable";
  std::string file = Root + "/plain.txt";
  fs::create_directories(writable);
  WriteAll(file, "x");
  EXPECT_TRUE(CanWriteToFolder(writable));
  // A trailing slash on the folder is accepted.
  EXPECT_TRUE(CanWriteToFolder(writable + "/"));
  // The check writes a probe file and must leave the folder as it found it.
  EXPECT_TRUE(fs::is_empty(writable)) << "the probe file must be removed";

  for (const std::string& refused :
       {std::string(), Root + "/missing", Root + "/missing/deeper", file, std::string("/proc")})
    EXPECT_FALSE(CanWriteToFolder(refused)) << refused;

  if (geteuid() != 0) {  // permission bits do not bind root
    std::string readOnly = Root + "/readonly";
    fs::create_directories(readOnly);
    // Owner read and execute without write leave the folder listable but not writable; TearDown
    // adds the write bit back so it can be removed.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(CanWriteToFolder(readOnly));
  }
}

// The settings store

TEST_F(SettingsTest, EveryKeyHasItsDefaultWithoutAFile) {
  // All defaults are read while no settings file exists.
  TSettingsStore s(IniPath);
  EXPECT_EQ(s.OutPutDir(), "/videoconverter");
  EXPECT_EQ(s.SnapOutPutDir(), "/videoconverter");
  EXPECT_EQ(s.FormatName(), "Microsoft Xbox AVI Video (*.avi)");
  EXPECT_EQ(s.FormatCode(), 1);
  EXPECT_EQ(s.Volume(), 64);
  EXPECT_EQ(s.StoredVolume(), 64);
  EXPECT_FALSE(s.Mute());
  EXPECT_EQ(s.Priority(), 1);
  EXPECT_TRUE(s.SnapFullSize());
  EXPECT_TRUE(s.SnapSmallSize());
  EXPECT_TRUE(s.SnapBmp());
  EXPECT_TRUE(s.SnapJpg());
  EXPECT_EQ(s.JpgCmp(), 30);
  // Categories 0 to 2 all default to collapsed.
  for (int category : {0, 1, 2}) EXPECT_TRUE(s.CategoryCollapsed(category)) << category;
  EXPECT_FALSE(fs::exists(IniPath)) << "reading must not create the file";

  // A file holding other keys still yields the defaults for the missing ones.
  fs::create_directories(fs::path(IniPath).parent_path());
  // The store reads the file on every call, so this file written after construction is seen by the
  // same object.
  WriteAll(IniPath, "[settings]\nother=5\n");
  EXPECT_EQ(s.JpgCmp(), 30);
  EXPECT_EQ(s.FormatCode(), 1);
}

// Each setter returns true once written; a second store over the same path then reads back
// everything the first one saved.
TEST_F(SettingsTest, WritersAndReadersRoundTrip) {
  TSettingsStore s(IniPath);
  ASSERT_TRUE(s.SetOutPutDir("/data/out dir"));
  EXPECT_TRUE(fs::exists(IniPath)) << "the first write creates the file and its folder";
  ASSERT_TRUE(s.SetSnapOutPutDir("/data/snaps"));
  ASSERT_TRUE(s.SetFormatName("Some Profile (*.avi)"));
  ASSERT_TRUE(s.SetFormatCode(57));
  ASSERT_TRUE(s.SetVolume(100));
  ASSERT_TRUE(s.SetMute(true));
  ASSERT_TRUE(s.SetPriority(3));
  ASSERT_TRUE(s.SetSnapFullSize(false));
  ASSERT_TRUE(s.SetSnapSmallSize(false));
  ASSERT_TRUE(s.SetSnapBmp(false));
  ASSERT_TRUE(s.SetSnapJpg(false));
  ASSERT_TRUE(s.SetJpgCmp(85));
  ASSERT_TRUE(s.SetCategoryCollapsed(1, false));
  ASSERT_TRUE(s.SetCategoryCollapsed(2, true));

  TSettingsStore other(IniPath);
  EXPECT_EQ(other.OutPutDir(), "/data/out dir");
  EXPECT_EQ(other.SnapOutPutDir(), "/data/snaps");
  EXPECT_EQ(other.FormatName(), "Some Profile (*.avi)");
  EXPECT_EQ(other.FormatCode(), 57);
  EXPECT_EQ(other.Volume(), 100);
  EXPECT_TRUE(other.Mute());
  EXPECT_EQ(other.Priority(), 3);
  EXPECT_FALSE(other.SnapFullSize());
  EXPECT_FALSE(other.SnapSmallSize());
  EXPECT_FALSE(other.SnapBmp());
  EXPECT_FALSE(other.SnapJpg());
  EXPECT_EQ(other.JpgCmp(), 85);
  EXPECT_TRUE(other.CategoryCollapsed(0));
  EXPECT_FALSE(other.CategoryCollapsed(1));
  EXPECT_TRUE(other.CategoryCollapsed(2));

  const std::string text = ReadAll(IniPath);
  // The saved text shows key spellings and sections: values under [settings], category flags under
  // [lstformat] keyed by index; each line appears exactly once, so repeated writes update entries
  // in place.
  for (const char* line : {"[settings]\n", "OutPutDir=/data/out dir\n", "FormatCode=57\n",
                           "mute=1\n", "snapBmp=0\n", "jpgCmp=85\n", "[lstformat]\n", "1=0\n",
                           "2=1\n"})
    EXPECT_EQ(CountOf(text, line), 1u) << line << "in:\n" << text;
}

// Without a stored name the profile shown is the one the stored (or default) code
// names, as Add and Start use it; a stored name is shown as it is.
TEST_F(SettingsTest, FormatNameFollowsTheCodeUntilANameIsStored) {
  TSettingsStore s(IniPath);
  fs::create_directories(fs::path(IniPath).parent_path());
  struct Case {
    const char* File;
    const char* Name;
  };
  // Code 57 names no profile, so the shown name is empty; a code that does not parse falls back to
  // the default code's profile; section and key match without case; a stored empty name is shown
  // as empty rather than derived from the code.
  const Case cases[] = {
      {"", "Microsoft Xbox AVI Video (*.avi)"},
      {"[settings]\nFormatCode=206\n", "AC-3 Audio Codec (*.ac3)"},
      {"[settings]\nFormatCode=303\n", "MKV AV1 Video (*.mkv)"},
      {"[settings]\nFormatCode=57\n", ""},
      {"[settings]\nFormatCode=abc\n", "Microsoft Xbox AVI Video (*.avi)"},
      {"[settings]\nFormatName=Apple iPod Video MPEG-4 Movie (*.mp4)\n", "Apple iPod Video MPEG-4 Movie (*.mp4)"},
      {"[Settings]\nformatname=MPEG-1 Video (*.mpg)\nFormatCode=2\n", "MPEG-1 Video (*.mpg)"},
      {"[settings]\nFormatName=\nFormatCode=2\n", ""},
  };
  // One store is reused and each case overwrites the file, so no value is carried over between
  // cases.
  for (const Case& c : cases) {
    WriteAll(IniPath, c.File);
    EXPECT_EQ(s.FormatName(), c.Name) << c.File;
  }
}

// Volume shows 64 for any stored value outside 0 to 128, while StoredVolume returns the value as
// written.
TEST_F(SettingsTest, VolumeOutsideItsRangeIsShownAs64AndKeptInTheFile) {
  TSettingsStore s(IniPath);
  struct Case {
    int stored;
    int shown;
  };
  // The bounds are inclusive: 0 and 128 are shown as stored, and -1 and 129 are not.
  const Case cases[] = {{200, 64}, {129, 64}, {-1, 64}, {128, 128}, {0, 0}, {64, 64}};
  for (const auto& c : cases) {
    ASSERT_TRUE(s.SetVolume(c.stored));
    EXPECT_EQ(s.Volume(), c.shown) << c.stored;
    EXPECT_EQ(s.StoredVolume(), c.stored);
  }
}

TEST_F(SettingsTest, NumbersThatDoNotParseGiveTheDefault) {
  TIniFile ini(IniPath);
  struct Case {
    const char* text;
    int expected;
  };
  // A value counts only when the whole text is a signed integer that fits; empty text, trailing
  // characters or a number too large give the default 30.
  const Case cases[] = {{"42", 42}, {"-7", -7}, {"+3", 3}, {"", 30},
                        {"abc", 30}, {"12x", 30}, {"99999999999", 30}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ini.WriteString("settings", "jpgCmp", c.text));
    // A fresh store per case reads straight from the file just written.
    EXPECT_EQ(TSettingsStore(IniPath).JpgCmp(), c.expected) << '"' << c.text << '"';
  }
  // Booleans are integers: any non-zero value is true.
  ASSERT_TRUE(ini.WriteString("lstformat", "0", "2"));
  // "2" reads as true despite the false default, showing that any non-zero integer counts.
  EXPECT_TRUE(ini.ReadBool("lstformat", "0", false));
  ASSERT_TRUE(ini.WriteString("lstformat", "0", "0"));
  EXPECT_FALSE(ini.ReadBool("lstformat", "0", true));
}

// Lookups ignore the case of section and key, and a write through another spelling updates the
// existing entry, which keeps the spelling it was created with.
TEST_F(SettingsTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  struct Case {
    const char* writerSection;
    const char* writerKey;
    const char* readerSection;
    const char* readerKey;
  };
  const Case cases[] = {
      {"settings", "snapOutPutDir", "settings", "SnapOutPutDir"},
      {"settings", "Priority", "settings", "priority"},
      {"formatInfo1", "paraZoom", "FORMATINFO1", "parazoom"},
      {"LstFormat", "0", "lstformat", "0"},
  };
  for (const auto& c : cases) {
    // Each case starts with no file so the counts below see only that case's entry.
    fs::remove(IniPath);
    TIniFile ini(IniPath);
    ASSERT_TRUE(ini.WriteString(c.writerSection, c.writerKey, "11"));
    EXPECT_EQ(ini.ReadString(c.readerSection, c.readerKey, "none"), "11") << c.readerKey;
    ASSERT_TRUE(ini.WriteString(c.readerSection, c.readerKey, "22"));
    EXPECT_EQ(ini.ReadString(c.writerSection, c.writerKey, "none"), "22") << c.writerKey;

    const std::string text = ReadAll(IniPath);
    EXPECT_EQ(CountOf(text, std::string("[") + c.writerSection + "]\n"), 1u) << text;
    EXPECT_EQ(CountOf(text, std::string(c.writerKey) + "=22\n"), 1u) << text;
    // A single '=' in the whole file shows the second write did not add a second entry.
    EXPECT_EQ(CountOf(text, "="), 1u) << "one entry only:\n" << text;
  }

  // The typed store finds a key another window spelled differently.
  fs::remove(IniPath);
  // A write through a differently spelled section and key is still found by the typed getter.
  TIniFile(IniPath).WriteString("Settings", "snapOutPutDir", "/from/preferences");
  EXPECT_EQ(TSettingsStore(IniPath).SnapOutPutDir(), "/from/preferences");
}

TEST_F(SettingsTest, EveryReadSeesTheFileAsItIsNow) {
  TSettingsStore s(IniPath);
  ASSERT_TRUE(s.SetJpgCmp(40));
  ASSERT_TRUE(s.SetFormatName("First"));
  EXPECT_EQ(s.JpgCmp(), 40);

  // This outside rewrite drops FormatName, so the next read of it gives the default.
  WriteAll(IniPath, "[settings]\njpgCmp=77\n");
  EXPECT_EQ(s.JpgCmp(), 77);
  EXPECT_EQ(s.FormatName(), "Microsoft Xbox AVI Video (*.avi)")
      << "a key removed by someone else falls back to its default";

  // A write keeps what someone else added meanwhile.
  WriteAll(IniPath, "[settings]\njpgCmp=77\n[formatInfo3]\nparaX=9\n");
  // The setter works on the file as it now stands, so the section added meanwhile survives the
  // save.
  ASSERT_TRUE(s.SetPriority(2));
  TIniFile ini(IniPath);
  EXPECT_EQ(ini.ReadInteger("formatInfo3", "paraX", 0), 9);
  EXPECT_EQ(s.JpgCmp(), 77);
  EXPECT_EQ(s.Priority(), 2);

  fs::remove(IniPath);
  // With the file gone, reads return defaults again.
  EXPECT_EQ(s.JpgCmp(), 30);
}

TEST_F(SettingsTest, WriteFailsWhenTheFolderCannotBeMade) {
  std::string file = Root + "/plain.txt";
  WriteAll(file, "x");
  // The settings path lies under a regular file, so its folder cannot be made; the setter returns
  // false and the read keeps the default.
  TSettingsStore s(file + "/settings.ini");
  EXPECT_FALSE(s.SetJpgCmp(10));
  EXPECT_EQ(s.JpgCmp(), 30);
}

// Folder rules

TEST_F(SettingsTest, FirstStartReplacesAnUnwritableFolderSilently) {
  // CheckStored replaces a stored folder that cannot be written with HOME/videoconverter and saves
  // that replacement, without showing any message.
  TSettingsStore s(IniPath);
  TRecordingMessages messages;
  TFolderRules rules(s, messages);
  const std::string fallback = Home + "/videoconverter";

  if (!CanWriteToFolder(kDefaultVideoFolder)) {  // the usual case: no /videoconverter
    EXPECT_EQ(rules.CheckStored(TFolderKey::Output), fallback);
    EXPECT_EQ(rules.CheckStored(TFolderKey::Snapshot), fallback);
    EXPECT_EQ(s.OutPutDir(), fallback);
    EXPECT_EQ(s.SnapOutPutDir(), fallback);
  } else {  // a machine where the default exists and can be written keeps it
    EXPECT_EQ(rules.CheckStored(TFolderKey::Output), kDefaultVideoFolder);
    EXPECT_FALSE(fs::exists(IniPath));
  }

  fs::remove(IniPath);
  for (TFolderKey key : {TFolderKey::Output, TFolderKey::Snapshot}) {
    // FolderKeyName gives the [settings] key used for each kind of folder.
    TIniFile(IniPath).WriteString("settings", FolderKeyName(key), Root + "/gone/away");
    EXPECT_EQ(rules.CheckStored(key), fallback);
    EXPECT_EQ(TIniFile(IniPath).ReadString("settings", FolderKeyName(key), ""), fallback);
  }
  // The fallback is only stored here, not created on disk.
  EXPECT_FALSE(fs::exists(fallback)) << "the folder is not created at this point";

  std::string writable = Root + "/good";
  fs::create_directories(writable);
  ASSERT_TRUE(s.SetOutPutDir(writable));
  EXPECT_EQ(rules.CheckStored(TFolderKey::Output), writable);
  EXPECT_EQ(s.OutPutDir(), writable);
  // No message was recorded across any of these checks.
  EXPECT_TRUE(messages.Messages.empty());
}

// Paths of three characters or fewer are refused with exactly one warning each, and nothing is
// written.
TEST_F(SettingsTest, BrowseRefusesShortPaths) {
  TSettingsStore s(IniPath);
  TRecordingMessages messages;
  TFolderRules rules(s, messages);
  for (const std::string path : {"", "/", "/ab"}) {
    messages.Messages.clear();
    EXPECT_FALSE(rules.Browse(TFolderKey::Output, path).has_value()) << path;
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Title, "Warning");
    EXPECT_EQ(messages.Messages[0].Text, "The path " + path + " is not a valid directory.");
  }
  EXPECT_FALSE(fs::exists(IniPath)) << "nothing changes";
}

// A writable folder is stored as chosen; an unwritable one is replaced by the fallback, which is
// stored and reported with one warning naming the login user.
TEST_F(SettingsTest, BrowseStoresAWritableFolderAndFallsBackOtherwise) {
  TSettingsStore s(IniPath);
  TRecordingMessages messages;
  TFolderRules rules(s, messages);
  const std::string fallback = Home + "/videoconverter";

  std::string writable = Root + "/chosen";
  fs::create_directories(writable);
  for (TFolderKey key : {TFolderKey::Output, TFolderKey::Snapshot}) {
    EXPECT_EQ(rules.Browse(key, writable), writable);
    EXPECT_EQ(TIniFile(IniPath).ReadString("settings", FolderKeyName(key), ""), writable);
  }
  EXPECT_TRUE(messages.Messages.empty());

  const std::string refused = Root + "/not/there";
  for (TFolderKey key : {TFolderKey::Output, TFolderKey::Snapshot}) {
    messages.Messages.clear();
    EXPECT_EQ(rules.Browse(key, refused), fallback);
    EXPECT_EQ(TIniFile(IniPath).ReadString("settings", FolderKeyName(key), ""), fallback);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Title, "Warning");
    // The text is compared exactly, including its odd spacing around the user name.
    EXPECT_EQ(messages.Messages[0].Text,
              "You login as " + GetLoginUserName() +
                  " .You don't have permission to write to directory:" + refused);
  }
}

TEST_F(SettingsTest, FolderIsCreatedOnUse) {
  TSettingsStore s(IniPath);
  TRecordingMessages messages;
  const std::string def = Root + "/default";
  // The third argument sets the default folder used when a chosen folder cannot be made.
  TFolderRules rules(s, messages, def);

  std::string existing = Root + "/exists";
  fs::create_directories(existing);
  // An existing folder is returned unchanged.
  EXPECT_EQ(rules.PrepareForUse(TFolderKey::Output, existing), existing);

  std::string nested = Root + "/a/b/c";
  ASSERT_TRUE(s.SetSnapOutPutDir(nested));
  // PrepareStoredForUse reads the stored folder, creates it with any missing parents, and leaves
  // the stored value as it was.
  EXPECT_EQ(rules.PrepareStoredForUse(TFolderKey::Snapshot), nested);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(s.SnapOutPutDir(), nested);
  EXPECT_TRUE(messages.Messages.empty());
  // The default folder is made only when falling back.
  EXPECT_FALSE(fs::exists(def));
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedFallsBackToTheDefault) {
  TSettingsStore s(IniPath);
  TRecordingMessages messages;
  const std::string def = Root + "/default";
  TFolderRules rules(s, messages, def);
  std::string file = Root + "/plain.txt";
  WriteAll(file, "x");

  // Neither a path below a regular file nor the regular file itself can become a folder.
  const std::string bad[] = {file + "/sub", file};
  for (TFolderKey key : {TFolderKey::Output, TFolderKey::Snapshot}) {
    for (const std::string& folder : bad) {
      messages.Messages.clear();
      // The default is deleted before each case to show that the fallback creates it again.
      fs::remove_all(def);
      EXPECT_EQ(rules.PrepareForUse(key, folder), def);
      EXPECT_TRUE(fs::is_directory(def));
      // The default replaces the stored value for that key.
      EXPECT_EQ(TIniFile(IniPath).ReadString("settings", FolderKeyName(key), ""), def);
      ASSERT_EQ(messages.Messages.size(), 1u);
      EXPECT_EQ(messages.Messages[0].Title, "Warning");
      EXPECT_EQ(messages.Messages[0].Text, "Cannot create output directory:" + folder +
                                               ".It will create default directory " + def +
                                               "!");
    }
  }

}

// Exception reporter

TEST(ExceptionReport, MessageEndsWithAPointWhenItsLastCharacterIsAboveIt) {
  // Per the cases, a point is added only when the last character's code is above '.': letters,
  // digits, '?' and '/' get one, while '!', ')', '-' and '.' do not; an empty message stays empty.
  struct Case {
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},         {"Failed", "Failed."}, {"Failed.", "Failed."}, {"Why?", "Why?."},
      {"Stop!", "Stop!"}, {"(x)", "(x)"},      {"code 7", "code 7."},  {"a-", "a-"},
      {"a/", "a/."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FinishExceptionMessage(c.message), c.expected) << c.message;
}

TEST(ExceptionReport, EngineErrorsWarnOthersAreErrors) {
  // FFmpegException gives a warning icon; the message gets the same point rule.
  TExceptionReport r =
      MakeExceptionReport(std::make_exception_ptr(FFmpegException("Codec not found")), "T");
  EXPECT_EQ(r.Icon, TExceptionReport::TIcon::Warning);
  EXPECT_EQ(r.Title, "T");
  EXPECT_EQ(r.Text, "Codec not found.");

  // Other standard exceptions give an error icon.
  r = MakeExceptionReport(std::make_exception_ptr(std::runtime_error("Disk full")), "App");
  EXPECT_EQ(r.Icon, TExceptionReport::TIcon::Error);
  EXPECT_EQ(r.Title, "App");
  EXPECT_EQ(r.Text, "Disk full.");

  // A thrown value that is not an exception still gives an error with non-empty text.
  r = MakeExceptionReport(std::make_exception_ptr(42), "App");
  EXPECT_EQ(r.Icon, TExceptionReport::TIcon::Error);
  EXPECT_FALSE(r.Text.empty());
}

}  // namespace
}  // namespace quenza
