// The file list model: rows and their columns, check boxes, and entries edited as copies.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/FileListModel.h"

namespace quenza {
namespace {

// Only the source, the destination and the zoom mode are set; every other field keeps its default.
TlvFilesRecord Entry(const std::string& source, const std::string& dest) {
  TlvFilesRecord e;
  e.SourceFile = source;
  e.DestFile = dest;
  e.ZoomMode = "lbox";
  return e;
}

QString Cell(const TFileListModel& m, int row, int column) { return m.index(row, column).data().toString(); }

TEST(app_FileListModel, ColumnsComeWithTheFirstRowAndGoWithTheLast) {
  TFileListModel model;
  // In Fatal mode the tester stops the test at the first inconsistency it finds in the model's
  // indexes or signals.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.columnCount(), 0);
  // Add returns the new row's index. The length column shows the given length divided by a million
  // with the fraction cut off, so 125,900,000 gives 125.
  EXPECT_EQ(model.Add(Entry("/v/clip.avi", "/out/clip_(new)_ipod.mp4"), 125'900'000), 0);
  EXPECT_EQ(model.Add(Entry("/v/talk.mkv", "/out/talk_(new)_ipod.mp4"), 59'000'000), 1);
  ASSERT_EQ(model.columnCount(), 5);
  const char* titles[] = {"Source", "Length", "Trimmed Length", "Destination File", "Progress"};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
  EXPECT_EQ(Cell(model, 0, 0), "/v/clip.avi");
  EXPECT_EQ(Cell(model, 0, 1), "125");
  // Before any trim, the trimmed length equals the length.
  EXPECT_EQ(Cell(model, 0, 2), "125");
  // The destination column shows only the file name, not its folder.
  EXPECT_EQ(Cell(model, 0, 3), "clip_(new)_ipod.mp4");
  EXPECT_EQ(Cell(model, 0, 4), "");
  // A new row starts checked, and only the first column carries a check box.
  EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(model.index(0, 1).data(Qt::CheckStateRole).isValid());

  QSignalSpy removed(&model, &QAbstractItemModel::columnsRemoved);
  ASSERT_TRUE(model.Remove(0));
  EXPECT_EQ(model.columnCount(), 5);
  EXPECT_EQ(Cell(model, 0, 0), "/v/talk.mkv");
  // Only one row is left, so row 1 is outside the list and Remove refuses it.
  EXPECT_FALSE(model.Remove(1));
  ASSERT_TRUE(model.Remove(0));
  EXPECT_EQ(model.columnCount(), 0);
  // Columns are removed once, when the last row goes.
  EXPECT_EQ(removed.count(), 1);

  model.Add(Entry("/v/a.avi", "/out/a.mp4"), 1'000'000);
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
}

TEST(app_FileListModel, CheckBoxesAndTheColumnsARunWrites) {
  TFileListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) model.Add(Entry(name, "/out/x.mp4"), 10'000'000);
  QSignalSpy changed(&model, &TFileListModel::EntryChanged);
  // As the view's check box does it.
  ASSERT_TRUE(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  // A check state written to any column other than the first is refused.
  EXPECT_FALSE(model.setData(model.index(1, 2), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model.CheckedRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(changed.count(), 1);
  model.SetChecked(1, false);  // no change, no signal
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(model.flags(model.index(0, 3)) & Qt::ItemIsUserCheckable);

  QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
  model.SetProgress(2, 37);
  model.SetProgress(2, 37);  // the same text again changes nothing
  model.SetTrimmedLength(0, 10);
  model.SetProgress(7, 50);  // outside the list
  // There are two dataChanged signals, for the first progress and for the trimmed length; the
  // repeat and the row outside the list emit nothing.
  EXPECT_EQ(data.count(), 2);
  EXPECT_EQ(Cell(model, 2, 4), "37%");
  EXPECT_EQ(Cell(model, 0, 2), "10");
  EXPECT_EQ(Cell(model, 0, 1), "10");
}

// Each file's result and its temporary output, which the saved list keeps.
TEST(app_FileListModel, ResultsAndTemporaryOutputsOfRows) {
  TFileListModel model;
  for (const char* name : {"/v/a.avi", "/v/b.avi"}) model.Add(Entry(name, "/out/x.mp4"), 10'000'000);
  EXPECT_EQ(model.State(0), TRowState::Waiting);
  QSignalSpy changed(&model, &TFileListModel::EntryChanged);
  model.SetState(1, TRowState::Failed, "Invalid data found when processing input");
  model.SetState(0, TRowState::Done);
  model.SetPartial(0, "/out/a_(new).avi.part");
  model.SetPartial(0, "/out/a_(new).avi.part");  // the same again changes nothing
  model.SetState(5, TRowState::Stopped);         // outside the list
  model.SetPartial(-1, "/x");
  // There are three signals: the two new states and the first partial path. The repeat and both
  // rows outside the list emit nothing.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(model.State(1), TRowState::Failed);
  EXPECT_EQ(model.Reason(1), "Invalid data found when processing input");
  EXPECT_EQ(model.State(0), TRowState::Done);
  EXPECT_EQ(model.Reason(0), "");
  EXPECT_EQ(model.Partial(0), "/out/a_(new).avi.part");
  EXPECT_EQ(model.Partial(1), "");
  // A row outside the list reads as Waiting.
  EXPECT_EQ(model.State(9), TRowState::Waiting);
  model.SetTrimmedLength(1, 4);
  EXPECT_EQ(model.TrimmedLength(1), "4");
  EXPECT_EQ(model.TrimmedLength(0), "10");
  ASSERT_TRUE(model.Remove(0));
  EXPECT_EQ(model.State(0), TRowState::Failed);  // the state goes with its row
}

TEST(app_FileListModel, ADialogEditsACopyAndOnlyOkWritesIt) {
  TFileListModel model;
  TlvFilesRecord first = Entry("/v/a.avi", "/out/a.mp4");
  // The watermark is added before the entry is stored, so the stored row owns one item.
  first.AddWatermark().Text = "Hello";
  model.Add(std::move(first), 3'000'000);
  const TlvFilesRecord* stored = model.Entry(0);
  const TWmRec* item = stored->Watermarks.front().get();

  // CopyEntry returns a separate copy with its own watermark items, so edits to it leave the
  // stored entry untouched until SetEntry.
  std::optional<TlvFilesRecord> copy = model.CopyEntry(0);
  ASSERT_TRUE(copy);
  copy->CropTop = 16;
  copy->Watermarks.front()->Text = "Changed";
  copy->AddWatermark().Text = "Second";
  // Cancel: the copy goes away and the row keeps what it had.
  EXPECT_EQ(stored->CropTop, 0);
  EXPECT_EQ(stored->Watermarks.size(), 1u);
  EXPECT_EQ(stored->Watermarks.front()->Text, "Hello");

  QSignalSpy changed(&model, &TFileListModel::EntryChanged);
  // SetEntry writes the copy's values into the stored entry in place and emits EntryChanged once.
  ASSERT_TRUE(model.SetEntry(0, *copy));
  EXPECT_EQ(changed.count(), 1);
  // The row's entry keeps its place (the conversion's frame hook holds on to it).
  EXPECT_EQ(model.Entry(0), stored);
  EXPECT_EQ(stored->CropTop, 16);
  ASSERT_EQ(stored->Watermarks.size(), 2u);
  EXPECT_EQ(stored->Watermarks[0]->Text, "Changed");
  // The stored watermarks are new items, shared neither with the copy nor with the item the row
  // had before.
  EXPECT_NE(stored->Watermarks[0].get(), copy->Watermarks[0].get());
  EXPECT_NE(stored->Watermarks[0].get(), item);
  // Row 1 and row -1 do not exist, so writing and copying them fail.
  EXPECT_FALSE(model.SetEntry(1, *copy));
  EXPECT_FALSE(model.CopyEntry(-1));
}

TEST(app_FileListModel, EachRowKeepsItsStateAndReason) {
  TFileListModel model;
  for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) model.Add(Entry(name, "/out/x.mp4"), 10'000'000);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(model.State(row), TRowState::Waiting);

  QSignalSpy changed(&model, &TFileListModel::EntryChanged);
  model.SetState(0, TRowState::Done);
  model.SetState(1, TRowState::Failed, "Invalid data found when processing input");
  model.SetState(2, TRowState::Stopped);
  ASSERT_EQ(changed.count(), 3);
  // The signal's first argument is the row that changed.
  EXPECT_EQ(changed[1][0].toInt(), 1);
  EXPECT_EQ(model.Reason(1), "Invalid data found when processing input");
  EXPECT_EQ(model.Reason(0), "");
  // The "Progress" cell tells it when pointed at.
  auto tip = [&](int row) { return model.index(row, TFileListModel::colProgress).data(Qt::ToolTipRole).toString(); };
  // Each state has its own tooltip text, and a failure adds its reason after Failed:.
  EXPECT_EQ(tip(0), "Converted");
  EXPECT_EQ(tip(1), "Failed: Invalid data found when processing input");
  EXPECT_EQ(tip(2), "Stopped before its end");

  // The state goes with its row; a new state replaces the reason.
  ASSERT_TRUE(model.Remove(0));
  EXPECT_EQ(model.State(0), TRowState::Failed);
  EXPECT_EQ(model.State(1), TRowState::Stopped);
  // Going back to Waiting clears both the reason and the tooltip.
  model.SetState(0, TRowState::Waiting);
  EXPECT_EQ(model.Reason(0), "");
  EXPECT_EQ(tip(0), "");
  // After the removal two rows remain, so the new row gets index 2 and starts as Waiting.
  EXPECT_EQ(model.Add(Entry("/v/d.avi", "/out/d.mp4"), 1'000'000), 2);
  EXPECT_EQ(model.State(2), TRowState::Waiting);
  // The temporary output of a row while it converts.
  changed.clear();
  model.SetPartial(1, "/out/c_(new).mp4.part");
  model.SetPartial(1, "/out/c_(new).mp4.part");
  // Setting the same partial path twice signals only once.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(model.Partial(1), "/out/c_(new).mp4.part");
  EXPECT_EQ(model.Partial(0), "");
  // Rows outside the list.
  model.SetPartial(9, "/x.part");
  model.SetState(7, TRowState::Done);
  // States set outside the list are dropped: row 7 still reads Waiting, and a negative row has no
  // reason.
  EXPECT_EQ(model.State(7), TRowState::Waiting);
  EXPECT_EQ(model.Reason(-1), "");
}

}  // namespace
}  // namespace quenza
