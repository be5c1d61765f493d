// The saved file list: every field of every row comes back, names as their bytes; the
// model shows a saved list as a start must; damaged files are set aside; the file is
// replaced whole; only the temporaries the list names are removed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/FileListModel.h"
#include "app/QueueFile.h"
#include "support/JsonCheck.h"
#include "support/QueueSamples.h"
#include "support/TempFolder.h"

namespace quenza {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::SampleQueue;
using test::SampleQueueRow;
using test::TTempFolder;
using test::WriteText;

auto Fields(const TWmRec& w) {
  return std::tie(w.Text, w.Font, w.TextLeft, w.TextTop, w.TextWidth, w.TextHeight, w.TextOpacity, w.BackColor,
                  w.HasBackground, w.ImageFile, w.ImageLeft, w.ImageTop, w.ImageWidth, w.ImageHeight, w.ImageOpacity,
                  w.Kind, w.StartSec, w.EndSec);
}

auto Fields(const TlvFilesRecord& e) {
  return std::tie(e.SourceFile, e.DestFile, e.TrimStart, e.TrimLength, e.ZoomMode, e.CropTop, e.CropLeft, e.CropBottom,
                  e.CropRight, e.CropUpPreview, e.CropLeftPreview, e.CropDownPreview, e.CropRightPreview, e.Brightness,
                  e.Contrast, e.Saturation, e.Exposure, e.ProcessAddedText, e.ProcessAddedImage);
}

void ExpectSameRow(const TQueueRow& got, const TQueueRow& want, const std::string& where) {
  EXPECT_TRUE(Fields(got.Entry) == Fields(want.Entry)) << where;
  ASSERT_EQ(got.Entry.Watermarks.size(), want.Entry.Watermarks.size()) << where;
  for (std::size_t i = 0; i < want.Entry.Watermarks.size(); ++i)
    EXPECT_TRUE(Fields(*got.Entry.Watermarks[i]) == Fields(*want.Entry.Watermarks[i])) << where << " mark " << i;
  EXPECT_EQ(std::tie(got.Duration, got.TrimmedLength, got.Checked, got.State, got.Reason, got.Partial),
            std::tie(want.Duration, want.TrimmedLength, want.Checked, want.State, want.Reason, want.Partial))
      << where;
}

TEST(app_QueueFile, EveryFieldOfEveryRowComesBack) {
  const std::vector<TQueueRow> rows = SampleQueue(8, 1);  // every state, both check states
  const QByteArray json = QueueToJson(rows);
  // Joined from rows written one by one, it is what Qt writes for the whole document.
  EXPECT_EQ(QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact), json);
  EXPECT_EQ(QueueToJson({}), "{\"rows\":[],\"version\":1}");
  EXPECT_TRUE(test::IsUtf8(json.toStdString()));
  EXPECT_TRUE(test::IsJson(json.toStdString()));
  const QJsonObject top = QJsonDocument::fromJson(json).object();
  EXPECT_EQ(top.value("version").toInt(), 1);
  // The name of bytes 0xFF 0xFE is readable and exact.
  const QJsonObject first = top.value("rows").toArray()[0].toObject();
  EXPECT_TRUE(first.value("source_file").toString().contains(QChar(0xFFFD)));
  EXPECT_TRUE(first.contains("source_file_base64"));
  EXPECT_FALSE(first.contains("dest_file_base64"));

  const TQueueParse back = QueueFromJson(json);
  ASSERT_EQ(back.Error, "");
  ASSERT_EQ(back.Rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ExpectSameRow(back.Rows[i], rows[i], "row " + std::to_string(i));
  EXPECT_EQ(QueueFromJson(QueueToJson({})).Rows.size(), 0u);
}

// A start shows the saved rows as they were, with done rows at "100%" and unchecked.
TEST(app_QueueFile, TheModelShowsASavedListAsItWas) {
  std::vector<TQueueRow> rows = SampleQueue(4, 2);  // states waiting, done, failed, stopped
  for (TQueueRow& r : rows) r.Checked = true;
  rows[0].TrimmedLength = "7";
  TFileListModel model;
  AddQueueRows(model, rows);
  ASSERT_EQ(model.Count(), 4);
  const std::vector<bool> checked = {true, false, true, true};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(model.IsChecked(i), checked[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(model.State(i), rows[static_cast<std::size_t>(i)].State) << i;
    EXPECT_EQ(model.index(i, TFileListModel::colProgress).data().toString(), i == 1 ? "100%" : "") << i;
  }
  EXPECT_EQ(model.index(0, TFileListModel::colTrimmedLength).data().toString(), "7");
  EXPECT_EQ(model.index(0, TFileListModel::colLength).data().toString(), "126");
  EXPECT_EQ(model.Reason(2), "Invalid data found when processing input");
  EXPECT_EQ(model.CheckedRows(), (std::vector<int>{0, 2, 3}));

  // And what the model holds is what is saved.
  std::vector<TQueueRow> again = QueueRowsOf(model);
  ASSERT_EQ(again.size(), 4u);
  rows[1].Checked = false;
  for (std::size_t i = 0; i < 4; ++i) ExpectSameRow(again[i], rows[i], "row " + std::to_string(i));
}

TEST(app_QueueFile, MissingFieldsTakeTheirDefaults) {
  const TQueueParse p = QueueFromJson(R"({"version": 1, "rows": [{"source_file": "/v/a.mp4"},
      {"source_file": "/v/b.mp4", "duration": 5000000, "trimmed_length": ""}]})");
  ASSERT_EQ(p.Error, "");
  ASSERT_EQ(p.Rows.size(), 2u);
  EXPECT_EQ(p.Rows[1].TrimmedLength, "5");  // the length, as a new row shows it
  const TQueueRow& r = p.Rows[0];
  EXPECT_EQ(r.Entry.SourceFile, "/v/a.mp4");
  EXPECT_EQ(r.Entry.Brightness, kNeutralBrightness);
  EXPECT_EQ(r.Entry.Saturation, kNeutralSaturation);
  EXPECT_TRUE(r.Checked);
  EXPECT_EQ(r.State, TRowState::Waiting);
  EXPECT_EQ(r.TrimmedLength, "0");
}

// Anything that is not a list this program wrote makes the whole file unreadable.
TEST(app_QueueFile, DamagedOrForeignDocumentsAreRefused) {
  const char* const cases[] = {
      "",
      "{\"version\": 1, \"rows\": [",
      "[1, 2]",
      "{\"rows\": []}",
      "{\"version\": 2, \"rows\": []}",
      "{\"version\": \"1\", \"rows\": []}",
      "{\"version\": 1.5, \"rows\": []}",
      "{\"version\": 1}",
      "{\"version\": 1, \"rows\": {}}",
      "{\"version\": 1, \"rows\": [7]}",
      "{\"version\": 1, \"rows\": [{\"dest_file\": \"/o/a.avi\"}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": 5}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"source_file_base64\": \"***\"}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"crop_top\": \"2\"}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"crop_top\": 2.5}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"crop_top\": 2147483648}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"checked\": 1}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"state\": \"finished\"}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"trimmed_length\": \"twelve\"}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"watermarks\": [{\"font\": {\"color\": -1}}]}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\", \"watermarks\": [3]}]}",
      "{\"version\": 1, \"rows\": [{\"source_file\": \"/a\"}, {\"source_file\": \"/b\", \"duration\": null}]}",
  };
  for (const char* c : cases) {
    const TQueueParse p = QueueFromJson(c);
    EXPECT_NE(p.Error, "") << c;
    EXPECT_TRUE(p.Rows.empty()) << c;
  }
  EXPECT_NE(QueueFromJson("{\"version\": 2, \"rows\": []}").Error.find("version 2"), std::string::npos);
}

TEST(app_QueueFile, TheFileIsReplacedWholeOrNotAtAll) {
  TTempFolder temp;
  const std::string path = temp.File("state/quenza/queue.json");
  ASSERT_EQ(WriteFileAtomically(path, "first"), std::nullopt);  // the folders are made
  ASSERT_EQ(WriteFileAtomically(path, "second"), std::nullopt);
  EXPECT_EQ(ReadText(path), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A folder that cannot be made: the reason, nothing written.
  WriteText(temp.File("plain"), "x");
  const auto error = WriteFileAtomically(temp.File("plain/queue.json"), "third");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("plain"), std::string::npos) << *error;
  // A target that cannot be replaced (a folder): the old one stays, no temporary left.
  fs::create_directories(temp.File("state/quenza/busy.json/inside"));
  EXPECT_TRUE(WriteFileAtomically(temp.File("state/quenza/busy.json"), "fourth"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(temp.File("state/quenza"))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy.json", "queue.json"}));
}

TEST(app_QueueFile, AStartReadsTheListOrSetsADamagedOneAside) {
  TTempFolder temp;
  const std::string path = temp.File("queue.json");
  // None yet.
  TQueueLoad none = LoadQueueFile(path, 0);
  EXPECT_TRUE(none.Rows.empty());
  EXPECT_EQ(none.Log, "");

  // A good one, with temporaries an interrupted write left beside it.
  const std::vector<TQueueRow> rows = SampleQueue(3, 4);
  ASSERT_EQ(WriteFileAtomically(path, QueueToJson(rows)), std::nullopt);
  WriteText(temp.File(".queue.json.AbC123"), "{\"version\": 1, \"ro");
  WriteText(temp.File("other.json"), "mine");
  const TQueueLoad good = LoadQueueFile(path, 0);
  EXPECT_EQ(good.Log, "");
  ASSERT_EQ(good.Rows.size(), 3u);
  ExpectSameRow(good.Rows[2], rows[2], "row 2");
  EXPECT_FALSE(fs::exists(temp.File(".queue.json.AbC123")));
  EXPECT_EQ(ReadText(temp.File("other.json")), "mine");

  // Damaged, then another version at the same second: each set aside under its own name.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t when = 1'767'225'600 + 3723;  // 2026-01-01 01:02:03 UTC
  for (const char* text : {"{\"version\": 1, \"rows\": [", "{\"version\": 9, \"rows\": []}"}) {
    WriteText(path, text);
    const TQueueLoad bad = LoadQueueFile(path, when);
    EXPECT_TRUE(bad.Rows.empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(bad.Log.find("set aside as " + path + ".damaged-20260101-010203"), std::string::npos) << bad.Log;
  }
  EXPECT_EQ(ReadText(path + ".damaged-20260101-010203"), "{\"version\": 1, \"rows\": [");
  EXPECT_EQ(ReadText(path + ".damaged-20260101-010203-2"), "{\"version\": 9, \"rows\": []}");
}

// Only the temporary outputs the list names go, and only when they are what a run
// writes: a regular file ending in ".part" that no row converts from.
TEST(app_QueueFile, OnlyTheTemporariesTheListNamesAreRemoved) {
  TTempFolder temp;
  const auto file = [&](const std::string& name) {
    WriteText(temp.File(name), name);
    return temp.File(name);
  };
  const std::string part = file("a_(new).avi.part");
  const std::string finished = file("b_(new).avi");
  const std::string other = file("c_(new).avi.part");  // not named by the list
  const std::string target = file("d.avi");
  const std::string source = file("e.mp4.part");
  fs::create_symlink(target, temp.File("link.part"));
  fs::create_directory(temp.File("folder.part"));

  std::vector<TQueueRow> rows(7);
  rows[0].Partial = part;
  rows[1].Partial = finished;
  rows[2].Partial = temp.File("link.part");
  rows[3].Partial = temp.File("folder.part");
  rows[4].Partial = source;
  rows[4].Entry.SourceFile = source;
  rows[5].Partial = temp.File("gone.avi.part");
  EXPECT_EQ(RemovePartialOutputs(rows), (std::vector<std::string>{part}));
  for (const TQueueRow& r : rows) EXPECT_EQ(r.Partial, "");
  EXPECT_FALSE(fs::exists(part));
  for (const std::string& kept : {finished, other, target, source})
    EXPECT_EQ(ReadText(kept), fs::path(kept).filename().string());
  EXPECT_TRUE(fs::is_symlink(temp.File("link.part")));
  EXPECT_TRUE(fs::is_directory(temp.File("folder.part")));
}

TEST(app_QueueFile, TheListLivesInTheStateFolder) {
  struct TCase {
    const char* State;
    const char* Home;
    const char* Folder;
  };
  for (const TCase& c : {TCase{"/s", "/h", "/s/quenza"}, TCase{"relative", "/h", "/h/.local/state/quenza"},
                         TCase{nullptr, "/h", "/h/.local/state/quenza"}, TCase{nullptr, nullptr, ""}}) {
    c.State ? setenv("XDG_STATE_HOME", c.State, 1) : unsetenv("XDG_STATE_HOME");
    c.Home ? setenv("HOME", c.Home, 1) : unsetenv("HOME");
    EXPECT_EQ(QueueFolder(), c.Folder);
    EXPECT_EQ(QueueFilePath(), *c.Folder ? std::string(c.Folder) + "/queue.json" : "");
  }
}

}  // namespace
}  // namespace quenza
