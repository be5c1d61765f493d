/*
 * Tests the pure rules behind the file list: Qt filter text built from description|pattern
 * strings, whether a path may be added, the reasons a file cannot be read, and which row is
 * selected or which commands are enabled. Each test calls free functions with literal inputs and
 * compares the results. Only the add checks and the unreadable-file reasons touch the disk, and
 * they use a temporary folder with files written for the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/FileListRules.h"
#include "support/TempFolder.h"

namespace quenza {
namespace {

TEST(app_FileListRules, QtFilterFromDescriptionPatternPairs) {
  // Fields alternate between description and pattern, split at '|'. Each ';'-separated pattern
  // gets its other-case twin right after it, and empty patterns are dropped, so "*.MP4;*.mkv;"
  // becomes "*.MP4 *.mp4 *.mkv *.MKV". "*.*" has no twin, and the pairs are joined with ";;".
  EXPECT_EQ(QtFileFilterText("AVI files (*.avi)|*.avi|Both|*.MP4;*.mkv;|All files (*.*)|*.*"),
            "AVI files (*.avi *.AVI);;Both (*.MP4 *.mp4 *.mkv *.MKV);;All files (*.*)");
  // A pattern list that holds only separators, followed by a description with no pattern, leaves
  // nothing, so the whole text is empty.
  EXPECT_EQ(QtFileFilterText("Nothing|;;|Odd"), "");
  const auto filters = QtFileFilters(kAddFileFilter);
  // The shipped add filter splits into 36 entries. The count changes whenever a type is added to
  // or removed from the list.
  ASSERT_EQ(filters.size(), 36u);
  // rfind at position 0 is a prefix test: the first entry is the combined "all supported" filter.
  EXPECT_EQ(filters[0].rfind("All Supported Video Formats (*.AVI *.avi *.AVM *.avm ", 0), 0u);
  EXPECT_NE(filters[0].find("*.SWF *.swf)"), std::string::npos);
  // The pattern given twice is offered once.
  const std::size_t ogg = filters[1].find("*.OGG ");
  ASSERT_NE(ogg, std::string::npos);
  // Searching again from just past the first hit proves the OGG pattern does not occur a second
  // time.
  EXPECT_EQ(filters[1].find("*.OGG ", ogg + 1), std::string::npos);
  EXPECT_EQ(filters[4], "MPEG files (*.mpg *.MPG *.mpeg *.MPEG)");
  // The catch-all entry stays last and keeps its single "*.*".
  EXPECT_EQ(filters.back(), "All files (*.*)");
}

TEST(app_FileListRules, AddChecks) {
  test::TTempFolder temp("quenza-rules");
  const std::string file = temp.File("a.mp4");
  test::WriteText(file, "x");
  EXPECT_EQ(CheckAddPath(file, {}), TAddCheck::Add);
  // A duplicate is found anywhere in the list, not only at its first position.
  EXPECT_EQ(CheckAddPath(file, {temp.File("b.mp4"), file}), TAddCheck::Duplicate);
  EXPECT_EQ(CheckAddPath(file, {temp.File("A.mp4")}), TAddCheck::Add);  // letter case counts
  // A folder is reported as such rather than added or treated as missing.
  EXPECT_EQ(CheckAddPath(temp.Path(), {}), TAddCheck::Folder);
  EXPECT_EQ(CheckAddPath(temp.File("none.mp4"), {}), TAddCheck::Missing);
}

// Files Add cannot read are named with a reason each, in one warning.
TEST(app_FileListRules, ReasonsForFilesAddCannotRead) {
  test::TTempFolder temp("quenza-rules");
  test::WriteText(temp.File("clip.mp4"), "x");
  test::WriteText(temp.File("empty.mp4"), "");
  // The link itself exists but its target does not, so the reason must be the same as for a
  // missing file.
  std::filesystem::create_symlink(temp.File("nowhere.mp4"), temp.File("dangling.mp4"));
  struct TCase {
    std::string Path;
    std::optional<std::string> Reason;
  };
  const TCase cases[] = {
      {temp.File("clip.mp4"), std::nullopt},
      {temp.File("empty.mp4"), "the file is empty"},
      {temp.File("missing.mp4"), "the file does not exist"},
      {temp.File("dangling.mp4"), "the file does not exist"},
      {"/dev/null", "not a regular file"},
  };
  // A readable, non-empty file has no reason (nullopt). /dev/null exists but is a device, so it
  // gets the "not a regular file" reason.
  for (const TCase& c : cases) EXPECT_EQ(UnreadableReason(c.Path), c.Reason) << c.Path;

  // The "path: " prefix of the detail is stripped, and the rest goes in parentheses. With an empty
  // detail, the parentheses are left out too.
  EXPECT_EQ(NotMediaReason("/v/a.mp4", "/v/a.mp4: Invalid data found when processing input"),
            "not a video or audio file that can be read, or cut short (Invalid data found when processing input)");
  EXPECT_EQ(NotMediaReason("/v/a.mp4", ""), "not a video or audio file that can be read, or cut short");
  // All reasons go into one message: a heading line, then one line per file, with no trailing
  // newline.
  EXPECT_EQ(UnreadableFilesMessage({"/v/a.mp4: the file is empty", "/v/b.mp4: the file does not exist"}),
            "These files cannot be read and are left out:\n/v/a.mp4: the file is empty\n"
            "/v/b.mp4: the file does not exist");
}

TEST(app_FileListRules, SelectionAndEnabling) {
  struct Remove {
    int removed, countAfter, selected;
  };
  // Removing the last of three rows (index 2, two left) selects the new last row 1. Removing row 1
  // keeps index 1. Removing row 0 keeps index 0. When nothing is left, the result is -1.
  for (const Remove& c : {Remove{2, 2, 1}, Remove{1, 2, 1}, Remove{0, 2, 0}, Remove{0, 0, -1}})
    EXPECT_EQ(SelectionAfterRemove(c.removed, c.countAfter), c.selected) << c.removed << " " << c.countAfter;
  // A list command needs both rows and a selection, so a full list with -1 selected stays
  // disabled.
  EXPECT_FALSE(ListCommandEnabled(0, -1));
  EXPECT_FALSE(ListCommandEnabled(3, -1));
  EXPECT_TRUE(ListCommandEnabled(3, 2));
  struct PrevNext {
    int selected, rows;
    bool prev, next;
  };
  // With no selection (-1), Next is on whenever there is more than one row. A single row or an
  // empty list enables neither button.
  for (const PrevNext& c : {PrevNext{-1, 3, false, true}, PrevNext{0, 3, false, true}, PrevNext{1, 3, true, true},
                            PrevNext{2, 3, true, false}, PrevNext{-1, 0, false, false}, PrevNext{0, 1, false, false}}) {
    const TPrevNext r = PrevNextEnabled(c.selected, c.rows);
    EXPECT_EQ(r.Previous, c.prev) << c.selected << "/" << c.rows;
    EXPECT_EQ(r.Next, c.next) << c.selected << "/" << c.rows;
  }
}

TEST(app_FileListRules, PreviousAndNextRows) {
  struct Case {
    int selected, rows, previous, next;
  };
  // No selection behaves like row 0: previous is -1 and next is 1. With one row or none, both
  // neighbours are -1.
  for (const Case& c : {Case{-1, 3, -1, 1}, Case{0, 3, -1, 1}, Case{1, 3, 0, 2}, Case{2, 3, 1, -1},
                        Case{-1, 0, -1, -1}, Case{0, 1, -1, -1}, Case{-1, 1, -1, -1}}) {
    EXPECT_EQ(PreviousRow(c.selected), c.previous) << c.selected << "/" << c.rows;
    EXPECT_EQ(NextRow(c.selected, c.rows), c.next) << c.selected << "/" << c.rows;
  }
}

}  // namespace
}  // namespace quenza
