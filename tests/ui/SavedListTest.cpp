// The main window's list survives its closing: the next window shows the rows as they
// were (done rows at "100%" and unchecked, so Start converts only what is left), shows
// a file that has gone and leaves it out at Start, sets a damaged list aside, and
// removes the temporary outputs the list names.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "app/QueueFile.h"
#include "support/TempFolder.h"

namespace quenza::test {
namespace {

class ui_SavedList : public ui_MainWindow {
 protected:
  std::string QueuePath() const { return Profile.Temp().File("state/quenza/queue.json"); }
  // The rows in the saved list; nothing while it cannot be read.
  std::optional<std::vector<TQueueRow>> Saved() const {
    const TQueueParse p = QueueFromJson(QByteArray::fromStdString(ReadText(QueuePath())));
    return p.Error.empty() ? std::optional(p.Rows) : std::nullopt;
  }
  // Closes the window through the exit question and opens the next one.
  void Restart() {
    CloseWithoutQuestion();
    Open();
  }
};

TEST_F(ui_SavedList, TheNextWindowShowsTheListAsItWas) {
  const auto clips = Copies(SmallClip(1.0), 3);
  AddThroughButton(clips);
  // What an editing dialog hands back on OK.
  TlvFilesRecord edited = *Window->Files().CopyEntry(2);
  edited.CropTop = 8;
  edited.CropBottom = 4;
  edited.Brightness = 300;
  edited.TrimStart = 200'000;
  TWmRec& mark = edited.AddWatermark();
  mark.Text = "Holiday";
  mark.Font.Color = 0x0000FF;
  mark.EndSec = 5;
  ASSERT_TRUE(Window->Files().SetEntry(2, edited));
  ClickRow(1, true);
  ClickRow(2, true);
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));  // the first row only
  ASSERT_EQ(Cell(0, 4), "100%");
  ClickRow(2, true);
  const QString trimmed = Cell(2, 2);

  Restart();
  ASSERT_EQ(Rows(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Cell(i, 0), clips[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(CheckState(0), Qt::Unchecked);  // done
  EXPECT_EQ(Window->Files().State(0), TRowState::Done);
  EXPECT_EQ(CheckState(1), Qt::Unchecked);
  EXPECT_EQ(CheckState(2), Qt::Checked);
  EXPECT_EQ(Cell(1, 4), "");
  EXPECT_EQ(Cell(2, 1), "1");
  EXPECT_EQ(Cell(2, 2), trimmed);
  const TlvFilesRecord* back = Window->Files().Entry(2);
  EXPECT_EQ(back->CropTop, 8);
  EXPECT_EQ(back->CropBottom, 4);
  EXPECT_EQ(back->Brightness, 300);
  EXPECT_EQ(back->TrimStart, 200'000);
  ASSERT_EQ(back->Watermarks.size(), 1u);
  EXPECT_EQ(back->Watermarks[0]->Text, "Holiday");
  EXPECT_EQ(back->Watermarks[0]->Font.Color, 0x0000FFu);
  EXPECT_EQ(back->Watermarks[0]->EndSec, 5);
  Shoot(*Window, "main-window-restored");

  // Start converts what is left.
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{2}));
  EXPECT_EQ(Cell(2, 4), "100%");
  EXPECT_TRUE(Messages.Shown().empty());
}

TEST_F(ui_SavedList, AFileThatHasGoneIsShownAndLeftOutAtStart) {
  const auto clips = Copies(SmallClip(1.0), 2);
  AddThroughButton(clips);
  CloseWithoutQuestion();
  std::filesystem::remove(clips[0].toStdString());
  Open();
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, 0), clips[0]);
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{1}));
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_EQ(Messages.Shown()[0].rfind(
                "Warning: These files cannot be converted and are left out:\n" + clips[0].toStdString() + ": ", 0),
            0u)
      << Messages.Shown()[0];
  EXPECT_EQ(Cell(1, 4), "100%");
}

// Never a crash at start: the window starts empty, the file is kept aside for a look,
// the log says so in one line, and the list is saved anew from then on.
TEST_F(ui_SavedList, ADamagedOrForeignListIsSetAside) {
  const auto clip = Copies(SmallClip(1.0), 1);
  for (const std::string& text :
       {std::string("{\"version\": 1, \"rows\": [{\"source_fi"), std::string(),
        std::string("{\"version\": 2, \"rows\": []}"), std::string("\xff\xfe\x00garbage", 10)}) {
    CloseWithoutQuestion();
    std::filesystem::create_directories(Profile.Temp().File("state/quenza"));
    for (const auto& e : std::filesystem::directory_iterator(Profile.Temp().File("state/quenza")))
      std::filesystem::remove(e.path());
    WriteText(QueuePath(), text);
    Open();
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(std::filesystem::exists(QueuePath()));
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(Profile.Temp().File("state/quenza")))
      aside.push_back(e.path().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind(QueuePath() + ".damaged-", 0), 0u) << aside[0];
    EXPECT_EQ(ReadText(aside[0]), text);
    const QStringList log = Window->LogText().split('\n');
    EXPECT_EQ(log.filter("cannot be read").size(), 1) << Window->LogText().toStdString();
    EXPECT_TRUE(Messages.Shown().empty());
  }
  AddThroughButton(clip);
  EXPECT_TRUE(PumpUntil([&] { return Saved() && Saved()->size() == 1; }, 10000));
}

// After a crash, the temporary outputs the list names are removed, and nothing else in
// the output folder.
TEST_F(ui_SavedList, TheTemporariesTheListNamesAreRemovedAtStart) {
  const auto clips = Copies(SmallClip(1.0), 2);
  const std::string out = OutputFolder();
  CloseWithoutQuestion();
  std::filesystem::create_directories(out);
  const std::string partial = out + "/clip1_(new).avi.part";
  for (const std::string& name : {partial, out + "/clip2_(new).avi.part", out + "/clip0_(new).avi"})
    WriteText(name, "half");
  std::vector<TQueueRow> rows(2);
  rows[0].Entry.SourceFile = clips[0].toStdString();
  rows[0].Partial = partial;
  rows[1].Entry.SourceFile = clips[1].toStdString();
  rows[1].Partial = out + "/clip0_(new).avi";
  ASSERT_EQ(WriteFileAtomically(QueuePath(), QueueToJson(rows)), std::nullopt);
  Open();
  ASSERT_EQ(Rows(), 2);
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(ReadText(out + "/clip2_(new).avi.part"), "half");
  EXPECT_EQ(ReadText(out + "/clip0_(new).avi"), "half");
  EXPECT_TRUE(Window->LogText().contains(QString::fromStdString("Removed unfinished " + partial)));
  // The list no longer names them.
  EXPECT_TRUE(PumpUntil([&] { return Saved() && Saved()->size() == 2 && Saved()->at(0).Partial.empty(); }, 10000));
}

}  // namespace
}  // namespace quenza::test
