#pragma once
// The saved file list: every row of the main window's list (its entry with all its
// fields, check box, length, "Trimmed Length" text, result and temporary output) as a
// JSON document, the file it is kept in, and what a start does with that file.
//
//   {"version": 1, "rows": [{"source_file": "/v/clip.mp4", "dest_file": ..., "trim_start": 0,
//     ..., "watermarks": [{...}], "checked": true, "duration": 10000000,
//     "trimmed_length": "10", "state": "waiting", "reason": "", "partial": ""}]}
//
// Texts follow the lossless rule of app/Json.h (a name that is not UTF-8 comes back as
// the same bytes). A reader takes a missing field as its default; a field of the wrong
// type or range, an unknown state or another version makes the whole file unreadable.
//
// Threads: the functions hold no state; the model's on the main thread only.

#include <QByteArray>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/FileEntry.h"
#include "app/FileListModel.h"

namespace quenza {

inline constexpr int kQueueVersion = 1;
inline constexpr const char* kQueueFileName = "queue.json";

// One row of the list as it is saved.
struct TQueueRow {
  TlvFilesRecord Entry;
  std::int64_t Duration = 0;  // microseconds, the source's length when it was added
  std::string TrimmedLength;  // the "Trimmed Length" text
  bool Checked = true;
  TRowState State = TRowState::Waiting;
  std::string Reason;   // why the file failed
  std::string Partial;  // the temporary output while the file converts
};

// A row of the model (a row inside the list), and all its rows in row order.
TQueueRow QueueRowOf(const TFileListModel& model, int row);
std::vector<TQueueRow> QueueRowsOf(const TFileListModel& model);
// Appends the rows as a start shows them: a done row at "100%" and unchecked, so that
// Start converts only what is left.
void AddQueueRows(TFileListModel& model, const std::vector<TQueueRow>& rows);

// The whole document, compact, as QJsonDocument writes it.
QByteArray QueueToJson(const std::vector<TQueueRow>& rows);
// The same in two steps, so that a row's JSON can be kept while the row does not change:
// one row's object, and the document made of rows written so.
QByteArray QueueRowToJson(const TQueueRow& row);
QByteArray JoinQueueRows(const std::vector<const QByteArray*>& rows);
struct TQueueParse {
  std::vector<TQueueRow> Rows;
  std::string Error;  // empty when the document was read
};
TQueueParse QueueFromJson(const QByteArray& json);

// $XDG_STATE_HOME/quenza (an absolute XDG_STATE_HOME only, as the base-directory rules
// say), else $HOME/.local/state/quenza; empty without a home.
std::string QueueFolder();
std::string QueueFilePath();

// Replaces the file at path with data, whole or not at all: a temporary file beside it
// is written, flushed and synced, renamed over path, and the folder is synced. The
// folder is made when missing. On failure the old file stays and the reason is
// returned.
std::optional<std::string> WriteFileAtomically(const std::string& path, const QByteArray& data);

// What a start finds in the saved list's file.
struct TQueueLoad {
  std::vector<TQueueRow> Rows;
  // One line for the log when the file was damaged or of another version and was set
  // aside (renamed), or could not even be set aside; empty otherwise.
  std::string Log;
};
// Reads the saved list. A damaged or unknown-version file is renamed to
// "<path>.damaged-<YYYYMMDD-HHMMSS>" (now, local time) and no row is returned. Temporary
// files a write left behind beside it are removed.
TQueueLoad LoadQueueFile(const std::string& path, std::time_t now);

// Removes the temporary outputs the rows name, and only those: a regular file (not a
// link) whose name ends in ".part". Clears every row's Partial; returns the paths
// removed.
std::vector<std::string> RemovePartialOutputs(std::vector<TQueueRow>& rows);

}  // namespace quenza
