// What the preferences dialog reads, offers with Default and writes on OK, in a
// settings file of the test's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/Preferences.h"
#include "support/RecordingMessages.h"
#include "support/TempFolder.h"

namespace quenza {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TTempFolder;
using test::WriteText;

// Lines of the file whose key is `key` whatever its letter case.
std::vector<std::string> KeyLines(const std::string& text, std::string key) {
  // The key is lowered once here and each line is lowered below, so the comparison ignores case on
  // both sides.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may have no newline; it is still read, and start then moves past the end,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // This is a prefix test, and the appended '=' stops a key from matching a longer key that
    // starts with it.
    if (lower.rfind(key + "=", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(app_Preferences, KeysOfEitherSpellingAreOneKey) {
  TTempFolder temp;
  const std::string ini = temp.File("settings.ini");
  // As the main window and older versions write them.
  WriteText(ini, "[Settings]\nSnapOutPutDir=/srv/snaps\nPriority=3\nsnapJpg=0\nJpgCmp=55\n");
  TSettingsStore store(ini);
  const TPreferences read = ReadPreferences(store, store.SnapOutPutDir());
  EXPECT_EQ(read.SnapFolder, "/srv/snaps");
  EXPECT_EQ(read.Priority, 3);
  EXPECT_FALSE(read.Jpg);
  EXPECT_TRUE(read.Bmp) << "a missing key gives its default";
  EXPECT_EQ(read.Quality, 55);

  TPreferences changed = read;
  changed.SnapFolder = "/srv/other";
  changed.Priority = 0;
  changed.Jpg = true;
  changed.SmallSize = false;
  changed.Quality = 20;
  // The write must keep each spelling already in the file and leave exactly one line per key,
  // whatever its case. snapSmallSize was absent, so it gets the dialog's spelling.
  ASSERT_TRUE(WritePreferences(store, changed));
  const std::string text = ReadText(ini);
  EXPECT_EQ(KeyLines(text, "snapoutputdir"), std::vector<std::string>{"SnapOutPutDir=/srv/other"});
  EXPECT_EQ(KeyLines(text, "priority"), std::vector<std::string>{"Priority=0"});
  EXPECT_EQ(KeyLines(text, "jpgcmp"), std::vector<std::string>{"JpgCmp=20"});
  EXPECT_EQ(KeyLines(text, "snapsmallsize"), std::vector<std::string>{"snapSmallSize=0"});
  EXPECT_EQ(store.SnapOutPutDir(), "/srv/other");
  // Reading back gives the whole changed struct, so every field survives the round trip.
  EXPECT_EQ(ReadPreferences(store, store.SnapOutPutDir()), changed);

  // A new file takes the dialog's own spelling, which the snapshot command reads.
  const std::string fresh = temp.File("fresh.ini");
  TSettingsStore freshStore(fresh);
  ASSERT_TRUE(WritePreferences(freshStore, changed));
  EXPECT_EQ(KeyLines(ReadText(fresh), "snapoutputdir"), std::vector<std::string>{"snapOutPutDir=/srv/other"});
  EXPECT_EQ(KeyLines(ReadText(fresh), "priority"), std::vector<std::string>{"priority=0"});
  EXPECT_EQ(freshStore.SnapOutPutDir(), "/srv/other");
  EXPECT_EQ(freshStore.Priority(), 0);
}

TEST(app_Preferences, OkWritesEveryKeyButANonPositiveQualityAndNamesAFolder) {
  TTempFolder temp;
  const std::string ini = temp.File("settings.ini");
  // This file has a lower-case section name and a stored quality of 45.
  WriteText(ini, "[settings]\njpgCmp=45\n");
  TSettingsStore store(ini);
  TPreferences p = DefaultPreferences("");
  // A quality of 0 is not positive, so the write leaves the stored 45 in place. A priority of -1
  // is still written.
  p.Quality = 0;
  p.Priority = -1;  // no item selected
  ASSERT_TRUE(WritePreferences(store, p));
  EXPECT_EQ(store.JpgCmp(), 45);
  EXPECT_EQ(store.Priority(), -1);
  // The empty folder from DefaultPreferences("") is not stored as empty; the store then names
  // kDefaultVideoFolder.
  EXPECT_EQ(store.SnapOutPutDir(), kDefaultVideoFolder);
  EXPECT_TRUE(store.SnapBmp());
  EXPECT_FALSE(store.SnapJpg());
  EXPECT_TRUE(store.SnapFullSize());
  EXPECT_FALSE(store.SnapSmallSize());

  // A file that cannot be saved is reported and nothing of it is half written.
  TSettingsStore blocked(temp.File("plain-file/settings.ini"));
  // The store was made first, and the settings file's parent is then created as a regular file, so
  // no settings file can be created inside it.
  WriteText(temp.File("plain-file"), "");
  EXPECT_FALSE(WritePreferences(blocked, p));
}

TEST(app_Preferences, DefaultOffersBmpFullSizeQuality20AndNormal) {
  const TPreferences d = DefaultPreferences("/home/ann/videoconverter");
  EXPECT_EQ(d.SnapFolder, "/home/ann/videoconverter");
  EXPECT_TRUE(d.Bmp);
  EXPECT_FALSE(d.Jpg);
  EXPECT_TRUE(d.FullSize);
  EXPECT_FALSE(d.SmallSize);
  EXPECT_EQ(d.Quality, 20);
  // Priority is an index into kPriorityItems.
  EXPECT_EQ(kPriorityItems[d.Priority], std::string("Normal"));
}

TEST(app_Preferences, DefaultFolderIsOneThatCanBeWritten) {
  TTempFolder temp;
  TSettingsStore store(temp.File("settings.ini"));
  test::TRecordingMessages messages;
  const std::string missing = temp.File("no-such-folder");
  // A folder that does not exist falls back to the user folder; the next line shows that an
  // existing one is kept.
  EXPECT_EQ(TFolderRules(store, messages, missing, temp.File("user")).UsableDefault(), temp.File("user"));
  EXPECT_EQ(TFolderRules(store, messages, temp.Path(), temp.File("user")).UsableDefault(), temp.Path());
  EXPECT_FALSE(fs::exists(temp.File("settings.ini"))) << "nothing is written";
  EXPECT_TRUE(messages.Messages.empty());
}

// PairBoxAfterClick gives the clicked box's new state. The box refuses to go off only when the
// other box of the pair is already off.
TEST(app_Preferences, PairsCannotBothBeOff) {
  const struct {
    bool clickedTo, other, result;
  } cases[] = {
      {false, false, true},  // the second box of a pair cannot go off
      {false, true, false},
      {true, false, true},
      {true, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(PairBoxAfterClick(c.clickedTo, c.other), c.result);
}

TEST(app_Preferences, QualityHintHasEightLinesTheFourthEmpty) {
  const std::string hint = kQualityHint;
  std::vector<std::string> lines;
  size_t start = 0;
  // The text is split at every newline, and the part after the last newline is added after the
  // loop. A hint ending in a newline would therefore count an empty ninth line.
  for (size_t end; (end = hint.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(hint.substr(start, end - start));
  lines.push_back(hint.substr(start));
  ASSERT_EQ(lines.size(), 8u);
  // The expected lines keep their exact leading and trailing spaces.
  EXPECT_EQ(lines[0], "Use Compression Quality to set the compression quality of the ");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], " The higher the Compression Quality value (up to a maximum of 100), ");
  EXPECT_EQ(lines[7], " the smaller the resulting file size, but at the expense of picture quality.");
}

}  // namespace
}  // namespace quenza
