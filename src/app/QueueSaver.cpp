/*
 * Keeps one slot per model row in step with the model's row signals, and gives a row a new id
 * whenever it changes, so any JSON kept for that row is dropped. A single-shot timer gathers
 * changes; when it fires, TakeCopy hands the writer thread either each row's kept JSON or a copy
 * of the row. WriterLoop makes the missing JSON and writes the file. It returns the new JSON and
 * any failure under Lock_, and a queued TakeFromWriter applies them on the main thread. SaveNow
 * and the destructor force a copy and wait on the copy counters.
 */
#include "app/QueueSaver.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "app/FileListModel.h"

namespace quenza {

TQueueSaver::TQueueSaver(TFileListModel& model, std::string path, int delayMs, QObject* parent)
    : QObject(parent), Model_(model), Path_(std::move(path)), DelayMs_(delayMs) {
  // Slots are made for the rows already present, so that Slots_ holds exactly one slot per model
  // row from the start.
  for (int i = 0; i < model.Count(); ++i) Slots_.push_back(NewSlot());
  Delay_.setSingleShot(true);
  connect(&Delay_, &QTimer::timeout, this, &TQueueSaver::TakeCopy);
  connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    std::vector<TSlot> added;
    for (int i = first; i <= last; ++i) added.push_back(NewSlot());
    // Inserting at first keeps each slot aligned with its row. The new rows get fresh ids and no
    // JSON.
    Slots_.insert(Slots_.begin() + first, added.begin(), added.end());
    SaveSoon();
  });
  connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    Slots_.erase(Slots_.begin() + first, Slots_.begin() + last + 1);
    SaveSoon();
  });
  connect(&model, &QAbstractItemModel::modelReset, this, [this] {
    Slots_.clear();
    for (int i = 0; i < Model_.Count(); ++i) Slots_.push_back(NewSlot());
    SaveSoon();
  });
  connect(&model, &TFileListModel::EntryChanged, this, [this](int row) {
    RowsChanged(row, row);
    // A row that names a temporary output is saved at once instead of after the delay.
    if (!Model_.Partial(row).empty()) SaveSoon(true);
  });
  // The "Trimmed Length" text; the progress column is not saved.
  connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    // A change confined to the progress column is ignored. Any range that touches another column
    // gives all of its rows new ids.
    if (from.column() != TFileListModel::colProgress || to.column() != TFileListModel::colProgress)
      RowsChanged(from.row(), to.row());
  });
  // The thread is started last, after every member it reads has been set.
  Writer_ = std::thread([this] { WriterLoop(); });
}

TQueueSaver::~TQueueSaver() {
  // Flushes a waiting delay. The writer then writes any pending copy before it quits, because it
  // returns only when Pending_ is empty.
  if (Delay_.isActive()) TakeCopy();
  {
    std::lock_guard<std::mutex> g(Lock_);
    Quit_ = true;
  }
  Wake_.notify_all();
  Writer_.join();
}

void TQueueSaver::RowsChanged(int first, int last) {
  // Clamps the range to the slots that exist.
  for (int i = std::max(first, 0); i <= last && i < static_cast<int>(Slots_.size()); ++i)
    Slots_[static_cast<std::size_t>(i)] = NewSlot();
  SaveSoon();
}

void TQueueSaver::SaveSoon(bool urgent) {
  // Not restarted by later changes: a burst is saved at most one delay after it began.
  if (urgent) {
    // An urgent save restarts the timer at 0 unless it is already due. For example, with 80 ms
    // left it fires on the next loop turn instead.
    if (!Delay_.isActive() || Delay_.remainingTime() > 0) Delay_.start(0);
  } else if (!Delay_.isActive()) {
    Delay_.start(DelayMs_);
  }
}

void TQueueSaver::TakeCopy() {
  Delay_.stop();
  // Rows with kept JSON share its pointer, and the other rows are copied from the model here. This
  // way the writer never touches the model.
  std::vector<TCopiedRow> rows(Slots_.size());
  for (std::size_t i = 0; i < Slots_.size(); ++i) {
    rows[i].Id = Slots_[i].Id;
    rows[i].Json = Slots_[i].Json;
    if (!rows[i].Json) rows[i].Row = QueueRowOf(Model_, static_cast<int>(i));
  }
  {
    std::lock_guard<std::mutex> g(Lock_);
    // Replaces any copy the writer has not taken yet.
    Pending_ = std::move(rows);
    ++Copies_;
  }
  Wake_.notify_all();
}

void TQueueSaver::KeepJson(const std::vector<std::pair<std::uint64_t, TJson>>& made) {
  // Rows changed since their copy have new ids and take nothing.
  const std::unordered_map<std::uint64_t, TJson> byId(made.begin(), made.end());
  for (TSlot& slot : Slots_)
    if (const auto it = byId.find(slot.Id); it != byId.end()) slot.Json = it->second;
}

void TQueueSaver::TakeFromWriter() {
  std::vector<std::pair<std::uint64_t, TJson>> made;
  std::string failure;
  {
    std::lock_guard<std::mutex> g(Lock_);
    made.swap(Made_);
    failure.swap(Failure_);
    // Posted_ is cleared under the lock, so that the writer queues another call for anything it
    // hands over later.
    Posted_ = false;
  }
  if (!made.empty()) KeepJson(made);
  if (!failure.empty()) emit SaveFailed(QString::fromStdString(failure));
}

bool TQueueSaver::SaveNow(int timeoutMs) {
  TakeCopy();
  std::unique_lock<std::mutex> g(Lock_);
  // The copy number is read after TakeCopy has incremented it, for example 5, and the wait then
  // holds until CopiesDone_ reaches 5. The wait does not depend on TakeFromWriter running.
  const int copy = Copies_;
  const bool done = Wake_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return CopiesDone_ >= copy; });
  return done && !LastFailed_;
}

int TQueueSaver::Written() const {
  std::lock_guard<std::mutex> g(Lock_);
  return Written_;
}

double TQueueSaver::LongestWriteMs() const {
  std::lock_guard<std::mutex> g(Lock_);
  return LongestWriteMs_;
}

void TQueueSaver::WriterLoop() {
  std::unique_lock<std::mutex> g(Lock_);
  for (;;) {
    Wake_.wait(g, [this] { return Quit_ || Pending_.has_value(); });
    if (!Pending_) return;  // quitting with nothing left to write
    std::vector<TCopiedRow> rows = std::move(*Pending_);
    Pending_.reset();
    const int copy = Copies_;
    // The lock is released while the JSON is made and the file is written, so the main thread can
    // keep taking copies.
    g.unlock();

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<std::uint64_t, TJson>> made;
    std::vector<const QByteArray*> parts;
    parts.reserve(rows.size());
    for (TCopiedRow& r : rows) {
      if (!r.Json) {
        r.Json = std::make_shared<const QByteArray>(QueueRowToJson(*r.Row));
        made.emplace_back(r.Id, r.Json);
      }
      parts.push_back(r.Json.get());
    }
    const auto error = WriteFileAtomically(Path_, JoinQueueRows(parts));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    g.lock();
    ++Written_;
    if (ms > LongestWriteMs_) LongestWriteMs_ = ms;
    // A failure is reported only when the previous write succeeded.
    const bool tell = error && !LastFailed_;
    LastFailed_ = error.has_value();
    // Copies replaced before they were written are counted as done along with this one.
    CopiesDone_ = copy;
    Wake_.notify_all();
    // What the main thread takes is handed over under Lock_, not inside the queued call
    // (whose hand-over happens in Qt, out of sight of a race checker).
    Made_.insert(Made_.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    if (tell) Failure_ = *error;
    // At most one TakeFromWriter call is queued at any time.
    const bool post = !Posted_ && (!Made_.empty() || !Failure_.empty());
    Posted_ = Posted_ || post;
    if (post) QMetaObject::invokeMethod(this, &TQueueSaver::TakeFromWriter, Qt::QueuedConnection);
  }
}

}  // namespace quenza
