#include "app/QueueSaver.h"

#include <QMetaObject>
#include <chrono>
#include <utility>

#include "app/FileListModel.h"

namespace quenza {

TQueueSaver::TQueueSaver(TFileListModel& model, std::string path, int delayMs, QObject* parent)
    : QObject(parent), Model_(model), Path_(std::move(path)) {
  Delay_.setSingleShot(true);
  Delay_.setInterval(delayMs);
  connect(&Delay_, &QTimer::timeout, this, &TQueueSaver::TakeCopy);
  connect(&model, &QAbstractItemModel::rowsInserted, this, &TQueueSaver::SaveSoon);
  connect(&model, &QAbstractItemModel::rowsRemoved, this, &TQueueSaver::SaveSoon);
  connect(&model, &QAbstractItemModel::modelReset, this, &TQueueSaver::SaveSoon);
  connect(&model, &TFileListModel::EntryChanged, this, &TQueueSaver::SaveSoon);
  // The "Trimmed Length" text; the progress column is not saved.
  connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
    if (from.column() != TFileListModel::colProgress || to.column() != TFileListModel::colProgress) SaveSoon();
  });
  Writer_ = std::thread([this] { WriterLoop(); });
}

TQueueSaver::~TQueueSaver() {
  if (Delay_.isActive()) TakeCopy();
  {
    std::lock_guard<std::mutex> g(Lock_);
    Quit_ = true;
  }
  Wake_.notify_all();
  Writer_.join();
}

void TQueueSaver::SaveSoon() {
  // Not restarted by later changes: a burst is saved at most one delay after it began.
  if (!Delay_.isActive()) Delay_.start();
}

void TQueueSaver::TakeCopy() {
  Delay_.stop();
  std::vector<TQueueRow> rows = QueueRowsOf(Model_);
  {
    std::lock_guard<std::mutex> g(Lock_);
    Pending_ = std::move(rows);
    ++Copies_;
  }
  Wake_.notify_all();
}

bool TQueueSaver::SaveNow(int timeoutMs) {
  TakeCopy();
  std::unique_lock<std::mutex> g(Lock_);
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
    std::vector<TQueueRow> rows = std::move(*Pending_);
    Pending_.reset();
    const int copy = Copies_;
    g.unlock();

    const auto start = std::chrono::steady_clock::now();
    const auto error = WriteFileAtomically(Path_, QueueToJson(rows));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    g.lock();
    ++Written_;
    if (ms > LongestWriteMs_) LongestWriteMs_ = ms;
    const bool tell = error && !LastFailed_;
    LastFailed_ = error.has_value();
    CopiesDone_ = copy;
    Wake_.notify_all();
    if (tell) {
      const QString reason = QString::fromStdString(*error);
      QMetaObject::invokeMethod(
          this, [this, reason] { emit SaveFailed(reason); }, Qt::QueuedConnection);
    }
  }
}

}  // namespace quenza
