// The main window's saved list: the rows of the last session come back at start, and
// every change is saved from then on.

#include <QString>
#include <cstdio>
#include <ctime>

#include "app/QueueFile.h"
#include "app/QueueSaver.h"
#include "ui/winMain.h"

namespace quenza {

void TfrmMain::RestoreQueue() {
  const std::string path = QueueFilePath();
  if (path.empty()) {
    AppendLog("The file list is not kept: there is no home folder.");
    return;
  }
  TQueueLoad load = LoadQueueFile(path, std::time(nullptr));
  if (!load.Log.empty()) {
    AppendLog(load.Log);
    std::fprintf(stderr, "quenza: %s\n", load.Log.c_str());
  }
  // Outputs a crash left half-written under their temporary names.
  bool named = false;
  for (const TQueueRow& row : load.Rows) named = named || !row.Partial.empty();
  const std::vector<std::string> removed = RemovePartialOutputs(load.Rows);
  for (const std::string& partial : removed) AppendLog("Removed unfinished " + partial);
  AddQueueRows(Files_, load.Rows);
  QueueSaver_ = std::make_unique<TQueueSaver>(Files_, path);
  connect(QueueSaver_.get(), &TQueueSaver::SaveFailed, this, [this](const QString& reason) {
    const std::string line = "The file list cannot be saved: " + reason.toStdString();
    AppendLog(line);
    std::fprintf(stderr, "quenza: %s\n", line.c_str());
  });
  if (named) QueueSaver_->SaveSoon();
}

}  // namespace quenza
