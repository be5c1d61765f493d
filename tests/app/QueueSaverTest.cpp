// The saver that keeps the saved list in step with the model: every change the list
// holds reaches the file, bursts are written together, nothing pending is lost when it
// ends, and failures are told once.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FileListModel.h"
#include "app/QueueFile.h"
#include "app/QueueSaver.h"
#include "support/QueueSamples.h"
#include "support/TempFolder.h"

namespace quenza {
namespace {

using test::ReadText;
using test::TTempFolder;

class app_QueueSaver : public ::testing::Test {
 protected:
  // The rows in the file; nothing while it cannot be read.
  std::optional<std::vector<TQueueRow>> Saved() const {
    const TQueueParse p = QueueFromJson(QByteArray::fromStdString(ReadText(Path)));
    if (!p.Error.empty()) return std::nullopt;
    return p.Rows;
  }
  // Runs the event loop until the file satisfies done, or the time is up.
  bool SavedUntil(const std::function<bool(const std::vector<TQueueRow>&)>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
      if (const auto rows = Saved(); rows && done(*rows)) return true;
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }
  static TlvFilesRecord Entry(int i) { return test::SampleQueueRow(i).Entry; }

  int Argc = 1;
  char Name[8] = "test";
  char* Argv[2] = {Name, nullptr};
  QCoreApplication App{Argc, Argv};
  TTempFolder Temp;
  std::string Path = Temp.File("state/quenza/queue.json");
  TFileListModel Model;
};

TEST_F(app_QueueSaver, EveryKindOfChangeReachesTheFile) {
  TQueueSaver saver(Model, Path, 50);
  // A burst of additions is one save.
  for (int i = 0; i < 100; ++i) Model.Add(Entry(i), 1'000'000 * i);
  ASSERT_TRUE(SavedUntil([](const auto& rows) { return rows.size() == 100; }));
  ASSERT_TRUE(saver.SaveNow());
  EXPECT_EQ(saver.Written(), 2);  // the burst, and this one
  EXPECT_EQ(Saved()->at(99).Entry.SourceFile, Entry(99).SourceFile);

  struct TChange {
    const char* What;
    std::function<void()> Make;
    std::function<bool(const std::vector<TQueueRow>&)> Seen;
  };
  TlvFilesRecord edited = *Model.CopyEntry(3);
  edited.Brightness = 7;
  const TChange changes[] = {
      {"check box", [&] { Model.SetChecked(5, false); }, [](const auto& r) { return !r[5].Checked; }},
      {"a dialog's OK", [&] { Model.SetEntry(3, edited); }, [](const auto& r) { return r[3].Entry.Brightness == 7; }},
      {"trimmed length", [&] { Model.SetTrimmedLength(4, 33); },
       [](const auto& r) { return r[4].TrimmedLength == "33"; }},
      {"result", [&] { Model.SetState(6, TRowState::Failed, "disk full"); },
       [](const auto& r) { return r[6].State == TRowState::Failed && r[6].Reason == "disk full"; }},
      {"temporary output", [&] { Model.SetPartial(7, "/o/x.avi.part"); },
       [](const auto& r) { return r[7].Partial == "/o/x.avi.part"; }},
      {"remove", [&] { Model.Remove(0); }, [](const auto& r) { return r.size() == 99; }},
      {"clear", [&] { Model.Clear(); }, [](const auto& r) { return r.empty(); }},
  };
  for (const TChange& c : changes) {
    c.Make();
    EXPECT_TRUE(SavedUntil(c.Seen)) << c.What;
    // The JSON kept for the rows that did not change is theirs.
    EXPECT_TRUE(saver.SaveNow());
    EXPECT_EQ(QByteArray::fromStdString(ReadText(Path)), QueueToJson(QueueRowsOf(Model))) << c.What;
  }
}

TEST_F(app_QueueSaver, WhatIsPendingIsWrittenWhenTheSaverEnds) {
  {
    TQueueSaver saver(Model, Path, 60000);
    Model.Add(Entry(1), 5'000'000);
    Model.Add(Entry(2), 6'000'000);
  }
  const auto rows = Saved();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].Duration, 6'000'000);
}

// A run names its temporary outputs as it starts: they reach the file without waiting for
// the delay, together with what was pending.
TEST_F(app_QueueSaver, ATemporaryOutputIsSavedWithoutTheDelay) {
  TQueueSaver saver(Model, Path, 600000);
  Model.Add(Entry(1), 5'000'000);
  Model.Add(Entry(2), 6'000'000);
  Model.SetPartial(1, "/o/b.avi.part");
  Model.SetState(1, TRowState::Waiting);
  EXPECT_TRUE(SavedUntil([](const auto& r) { return r.size() == 2 && r[1].Partial == "/o/b.avi.part"; }));
  // Clearing it is an ordinary change again.
  Model.SetPartial(1, "");
  EXPECT_TRUE(saver.SaveNow());
  EXPECT_EQ(Saved()->at(1).Partial, "");
  EXPECT_EQ(saver.Written(), 2);
}

// Changes made faster than the disk takes them: the file ends as the model ends, and the
// event loop never waited for a write.
TEST_F(app_QueueSaver, ChangesFasterThanTheDiskEndAsTheModelEnds) {
  for (int i = 0; i < 200; ++i) Model.Add(Entry(i), 1'000'000);
  TQueueSaver saver(Model, Path, 0);
  for (int round = 0; round < 300; ++round) {
    Model.SetChecked(round % 200, round % 3 == 0);
    if (round % 7 == 0) Model.SetState(round % 50, TRowState::Stopped);
    if (round % 50 == 0) Model.Remove(round % 13);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(saver.SaveNow());
  EXPECT_EQ(QByteArray::fromStdString(ReadText(Path)), QueueToJson(QueueRowsOf(Model)));
  EXPECT_GE(saver.Written(), 1);
}

TEST_F(app_QueueSaver, AFailureIsToldOnceUntilASaveSucceeds) {
  test::WriteText(Temp.File("plain"), "a file where the folder should be");
  TQueueSaver saver(Model, Temp.File("plain/queue.json"), 0);
  QSignalSpy failed(&saver, &TQueueSaver::SaveFailed);
  Model.Add(Entry(1), 1);
  EXPECT_FALSE(saver.SaveNow());
  Model.Add(Entry(2), 1);
  EXPECT_FALSE(saver.SaveNow());
  QCoreApplication::processEvents();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed[0][0].toString().contains("plain"));
  EXPECT_EQ(saver.Written(), 2);
}

}  // namespace
}  // namespace quenza
