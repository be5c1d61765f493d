#pragma once
// TQueueSaver keeps the saved file list (app/QueueFile.h) in step with the file list
// model. Every change the saved list holds schedules a save: rows added, removed or
// cleared, a check box, an entry (a dialog's OK), the "Trimmed Length" text, a row's
// state and its temporary output; progress alone does not. Changes within the delay
// are saved together. A change to a row that names a temporary output is saved without
// the delay (within the current event-loop turn's end), so that the name reaches the disk
// before the output has grown and a crash leaves nothing the next start does not know.
//
// Each row's JSON is kept until the row changes, so a save makes the JSON of the changed
// rows only and joins it with the rest.
//
// Threads. The saver lives on the model's thread (the main thread), which keeps the rows'
// slots (Slots_: which row has JSON kept, under which id) and, when the delay is over,
// copies the rows that have none; that copy is all the event loop waits for. Making the
// JSON and writing the file (WriteFileAtomically, with its syncs) happen on the saver's
// own writer thread, which hands the JSON it made back to the main thread (Made_, taken
// by a queued call) for the slots whose id has not changed meanwhile. The newest copy
// waiting for the writer (Pending_), the hand-back and the counters are shared under
// Lock_; copies that arrive while one is written replace each other, so only the newest
// is written next. Failures reach the main thread as SaveFailed.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/QueueFile.h"

namespace quenza {

class TFileListModel;

class TQueueSaver : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultDelayMs = 100;

  TQueueSaver(TFileListModel& model, std::string path, int delayMs = kDefaultDelayMs, QObject* parent = nullptr);
  // Writes the changes not saved yet, then ends the writer.
  ~TQueueSaver() override;

  const std::string& Path() const { return Path_; }
  // Saves once the delay is over (as a change of the model does); at the next turn of
  // the event loop when urgent.
  void SaveSoon(bool urgent = false);
  // Copies the rows now and waits until they are written; false when the wait ran out
  // or the write failed.
  bool SaveNow(int timeoutMs = 10000);
  // Saves written, and the longest one (making the JSON and writing) in milliseconds.
  int Written() const;
  double LongestWriteMs() const;

 signals:
  // A save failed: the reason, for the log. Said again only after a save succeeded.
  void SaveFailed(const QString& reason);

 private:
  using TJson = std::shared_ptr<const QByteArray>;
  struct TSlot {
    std::uint64_t Id = 0;  // changes whenever the row does
    TJson Json;            // the row's JSON while it is unchanged
  };
  // A row of a copy: its JSON, or the row to make it from.
  struct TCopiedRow {
    std::uint64_t Id = 0;
    TJson Json;
    std::optional<TQueueRow> Row;
  };

  TSlot NewSlot() { return TSlot{NextId_++, nullptr}; }
  void RowsChanged(int first, int last);
  void TakeCopy();
  void KeepJson(const std::vector<std::pair<std::uint64_t, TJson>>& made);
  // Main thread: takes what the writer handed over (Made_, Failure_).
  void TakeFromWriter();
  void WriterLoop();

  TFileListModel& Model_;
  const std::string Path_;
  const int DelayMs_;
  QTimer Delay_;
  std::vector<TSlot> Slots_;  // one per model row; main thread
  std::uint64_t NextId_ = 1;  // main thread

  mutable std::mutex Lock_;
  std::condition_variable Wake_;
  std::optional<std::vector<TCopiedRow>> Pending_;     // under Lock_
  bool Quit_ = false;                                  // under Lock_
  bool LastFailed_ = false;                            // under Lock_
  int Copies_ = 0;                                     // copies taken; under Lock_
  int CopiesDone_ = 0;                                 // copies up to this one are written (or failed); under Lock_
  int Written_ = 0;                                    // writes done; under Lock_
  double LongestWriteMs_ = 0;                          // under Lock_
  std::vector<std::pair<std::uint64_t, TJson>> Made_;  // rows' JSON for the main thread; under Lock_
  std::string Failure_;                                // a failure to tell on the main thread; under Lock_
  bool Posted_ = false;                                // TakeFromWriter is queued; under Lock_
  std::thread Writer_;
};

}  // namespace quenza
