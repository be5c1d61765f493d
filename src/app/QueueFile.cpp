/*
 * Turns the main window's list rows into a versioned JSON document and back, and keeps that
 * document on disk. Writing builds each row's object with its keys inserted in sorted order and
 * serializes every row on its own, so that JoinQueueRows can splice kept row bytes into the
 * top-level document. Reading goes through TFieldReader. ReadRow, ReadWatermark and ReadFont all
 * write into one shared error string, so the first problem anywhere stops every later read, and
 * QueueFromJson then drops all rows. WriteFileAtomically writes a temporary file beside the target
 * and renames it over the target. LoadQueueFile removes leftovers of such writes, reads and parses
 * the file, and renames an unreadable one aside.
 */
#include "app/QueueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "app/Json.h"
#include "engine/NumberText.h"

namespace quenza {

namespace fs = std::filesystem;

namespace {

using namespace Qt::StringLiterals;

// The position of each name is its TRowState value: StateName indexes by the enum's integer and
// StateOfName casts the index back, so this order has to follow the enum's.
const char* const kStateNames[] = {"waiting", "done", "failed", "stopped"};

const char* StateName(TRowState state) { return kStateNames[static_cast<int>(state)]; }

// A linear search over the four names. An unknown name gives nullopt, which ReadRow turns into an
// error for the whole file.
std::optional<TRowState> StateOfName(const QString& name) {
  for (int i = 0; i < 4; ++i)
    if (name == QLatin1String(kStateNames[i])) return static_cast<TRowState>(i);
  return std::nullopt;
}

// --- writing ---

// Keys are inserted in the order QJsonObject keeps them (sorted), so that each insert
// appends.

QJsonObject FontObject(const TWmFont& f) {
  QJsonObject o;
  o.insert("bold"_L1, f.Bold);
  // The colour is widened to qint64 so that the full unsigned range is stored as an exact integer.
  // The reader accepts 0 to UINT32_MAX.
  o.insert("color"_L1, static_cast<qint64>(f.Color));
  o.insert("italic"_L1, f.Italic);
  // Texts go through PutText so that TakeText on the reading side gives back the same bytes, even
  // for names that are not UTF-8.
  PutText(o, "name"_L1, f.Name);
  o.insert("size"_L1, f.Size);
  o.insert("strike_out"_L1, f.StrikeOut);
  o.insert("underline"_L1, f.Underline);
  return o;
}

QJsonObject WatermarkObject(const TWmRec& w) {
  QJsonObject o;
  o.insert("back_color"_L1, static_cast<qint64>(w.BackColor));
  o.insert("end_sec"_L1, w.EndSec);
  o.insert("font"_L1, FontObject(w.Font));
  o.insert("has_background"_L1, w.HasBackground);
  PutText(o, "image_file"_L1, w.ImageFile);
  o.insert("image_height"_L1, w.ImageHeight);
  o.insert("image_left"_L1, w.ImageLeft);
  o.insert("image_opacity"_L1, w.ImageOpacity);
  o.insert("image_top"_L1, w.ImageTop);
  o.insert("image_width"_L1, w.ImageWidth);
  o.insert("kind"_L1, w.Kind);
  o.insert("start_sec"_L1, w.StartSec);
  PutText(o, "text"_L1, w.Text);
  o.insert("text_height"_L1, w.TextHeight);
  o.insert("text_left"_L1, w.TextLeft);
  o.insert("text_opacity"_L1, w.TextOpacity);
  o.insert("text_top"_L1, w.TextTop);
  o.insert("text_width"_L1, w.TextWidth);
  return o;
}

QJsonObject RowObject(const TQueueRow& row) {
  const TlvFilesRecord& e = row.Entry;
  QJsonObject o;
  o.insert("brightness"_L1, e.Brightness);
  o.insert("checked"_L1, row.Checked);
  o.insert("contrast"_L1, e.Contrast);
  o.insert("crop_bottom"_L1, e.CropBottom);
  o.insert("crop_down_preview"_L1, e.CropDownPreview);
  o.insert("crop_left"_L1, e.CropLeft);
  o.insert("crop_left_preview"_L1, e.CropLeftPreview);
  o.insert("crop_right"_L1, e.CropRight);
  o.insert("crop_right_preview"_L1, e.CropRightPreview);
  o.insert("crop_top"_L1, e.CropTop);
  o.insert("crop_up_preview"_L1, e.CropUpPreview);
  PutText(o, "dest_file"_L1, e.DestFile);
  o.insert("duration"_L1, static_cast<qint64>(row.Duration));
  o.insert("exposure"_L1, e.Exposure);
  PutText(o, "partial"_L1, row.Partial);
  o.insert("process_added_image"_L1, e.ProcessAddedImage);
  o.insert("process_added_text"_L1, e.ProcessAddedText);
  PutText(o, "reason"_L1, row.Reason);
  o.insert("saturation"_L1, e.Saturation);
  PutText(o, "source_file"_L1, e.SourceFile);
  // The state is saved by name, not by number, so the saved file does not depend on the enum's
  // integer values.
  o.insert("state"_L1, QLatin1StringView(StateName(row.State)));
  o.insert("trim_length"_L1, static_cast<qint64>(e.TrimLength));
  o.insert("trim_start"_L1, static_cast<qint64>(e.TrimStart));
  PutText(o, "trimmed_length"_L1, row.TrimmedLength);
  // Null watermark pointers are skipped. A reload therefore holds only the watermarks that were
  // present, packed in their original order.
  QJsonArray marks;
  for (const auto& w : e.Watermarks)
    if (w) marks.append(WatermarkObject(*w));
  o.insert("watermarks"_L1, marks);
  PutText(o, "zoom_mode"_L1, e.ZoomMode);
  return o;
}

// --- reading ---

// Reads the fields of one object; the first problem is kept and later reads do nothing.
class TFieldReader {
 public:
  // Holds references to the object and to the caller's error string, so both must outlive the
  // reader. Because the error string is shared, a reader made for a nested object also sees an
  // earlier failure and does nothing.
  TFieldReader(const QJsonObject& object, std::string where, std::string& error)
      : Object_(object), Where_(std::move(where)), Error_(error) {}

  void Text(const char* key, std::string& out) {
    // An absent key leaves out untouched, so a missing field keeps whatever default the target
    // already has.
    if (!Error_.empty() || !Present(key)) return;
    if (auto v = TakeText(Object_, QLatin1StringView(key)))
      out = std::move(*v);
    else
      Fail(key, "is not a text");
  }
  void Bool(const char* key, bool& out) {
    if (!Error_.empty() || !Present(key)) return;
    const QJsonValue v = Object_.value(QLatin1StringView(key));
    if (v.isBool())
      out = v.toBool();
    else
      Fail(key, "is not true or false");
  }
  // Accepts only a JSON number whose qint64 conversion gives back exactly the same value and lies
  // within [low, high]. For example, 2.5 fails because its conversion does not equal 2.5, and 3e10
  // read as an Int32 converts exactly but is above INT32_MAX, so it fails too.
  template <typename T>
  void Whole(const char* key, T& out, std::int64_t low, std::int64_t high) {
    if (!Error_.empty() || !Present(key)) return;
    const QJsonValue v = Object_.value(QLatin1StringView(key));
    const qint64 i = v.toInteger();
    if (!v.isDouble() || static_cast<double>(i) != v.toDouble() || i < low || i > high) {
      Fail(key, "is not a whole number in range");
      return;
    }
    out = static_cast<T>(i);
  }
  void Int32(const char* key, std::int32_t& out) { Whole(key, out, INT32_MIN, INT32_MAX); }
  void Colour(const char* key, std::uint32_t& out) { Whole(key, out, 0, UINT32_MAX); }
  void Int64(const char* key, std::int64_t& out) { Whole(key, out, INT64_MIN, INT64_MAX); }
  // An object or array field; absent is fine.
  std::optional<QJsonValue> Nested(const char* key, bool array) {
    if (!Error_.empty() || !Present(key)) return std::nullopt;
    const QJsonValue v = Object_.value(QLatin1StringView(key));
    if (array ? !v.isArray() : !v.isObject()) {
      Fail(key, array ? "is not a list" : "is not an object");
      return std::nullopt;
    }
    return v;
  }
  // Overwrites the error without checking it, so callers use it only while no earlier error is
  // set. The message looks like: row 3: "crop_top" is not a whole number in range.
  void Fail(const char* key, const char* what) { Error_ = Where_ + ": \"" + key + "\" " + what; }

 private:
  bool Present(const char* key) const { return Object_.contains(QLatin1String(key)); }

  const QJsonObject& Object_;
  std::string Where_;
  std::string& Error_;
};

void ReadFont(const QJsonObject& o, const std::string& where, TWmFont& f, std::string& error) {
  TFieldReader r(o, where, error);
  r.Text("name", f.Name);
  r.Int32("size", f.Size);
  r.Bool("bold", f.Bold);
  r.Bool("italic", f.Italic);
  r.Bool("underline", f.Underline);
  r.Bool("strike_out", f.StrikeOut);
  r.Colour("color", f.Color);
}

void ReadWatermark(const QJsonObject& o, const std::string& where, TWmRec& w, std::string& error) {
  TFieldReader r(o, where, error);
  r.Text("text", w.Text);
  // The font is read only when "font" is an object and no error is set yet. The " font" suffix
  // makes its messages read, for example, "row 2 watermark 1 font: ...".
  if (auto font = r.Nested("font", false)) ReadFont(font->toObject(), where + " font", w.Font, error);
  r.Int32("text_left", w.TextLeft);
  r.Int32("text_top", w.TextTop);
  r.Int32("text_width", w.TextWidth);
  r.Int32("text_height", w.TextHeight);
  r.Int32("text_opacity", w.TextOpacity);
  r.Colour("back_color", w.BackColor);
  r.Bool("has_background", w.HasBackground);
  r.Text("image_file", w.ImageFile);
  r.Int32("image_left", w.ImageLeft);
  r.Int32("image_top", w.ImageTop);
  r.Int32("image_width", w.ImageWidth);
  r.Int32("image_height", w.ImageHeight);
  r.Int32("image_opacity", w.ImageOpacity);
  r.Int32("kind", w.Kind);
  r.Int32("start_sec", w.StartSec);
  r.Int32("end_sec", w.EndSec);
}

// Every field except source_file is optional. The order of the reads matters only where one
// default depends on another, as trimmed_length depends on duration.
void ReadRow(const QJsonObject& o, const std::string& where, TQueueRow& row, std::string& error) {
  TlvFilesRecord& e = row.Entry;
  TFieldReader r(o, where, error);
  // A missing source_file is the only absence that counts as an error. Once it is set, the Text
  // call that follows does nothing.
  if (!o.contains(QLatin1String("source_file"))) r.Fail("source_file", "is missing");
  r.Text("source_file", e.SourceFile);
  r.Text("dest_file", e.DestFile);
  r.Int64("trim_start", e.TrimStart);
  r.Int64("trim_length", e.TrimLength);
  r.Text("zoom_mode", e.ZoomMode);
  r.Int32("crop_top", e.CropTop);
  r.Int32("crop_left", e.CropLeft);
  r.Int32("crop_bottom", e.CropBottom);
  r.Int32("crop_right", e.CropRight);
  r.Int32("crop_up_preview", e.CropUpPreview);
  r.Int32("crop_left_preview", e.CropLeftPreview);
  r.Int32("crop_down_preview", e.CropDownPreview);
  r.Int32("crop_right_preview", e.CropRightPreview);
  // Each array item must be an object. Items are numbered from 1 in messages, and the loop stops
  // at the first error.
  if (auto marks = r.Nested("watermarks", true)) {
    const QJsonArray items = marks->toArray();
    for (qsizetype i = 0; i < items.size() && error.empty(); ++i) {
      const std::string at = where + " watermark " + std::to_string(i + 1);
      if (!items[i].isObject()) {
        error = at + " is not an object";
        break;
      }
      // AddWatermark creates the entry before its fields are read, and the entry is not removed if
      // reading it fails. QueueFromJson discards the whole row in that case.
      ReadWatermark(items[i].toObject(), at, e.AddWatermark(), error);
    }
  }
  r.Int32("brightness", e.Brightness);
  r.Int32("contrast", e.Contrast);
  r.Int32("saturation", e.Saturation);
  r.Int32("exposure", e.Exposure);
  r.Bool("process_added_text", e.ProcessAddedText);
  r.Bool("process_added_image", e.ProcessAddedImage);
  r.Bool("checked", row.Checked);
  r.Int64("duration", row.Duration);
  // The default text is derived from duration, so duration must be read before this. An explicit
  // empty string in the file is also replaced by the derived text.
  row.TrimmedLength = LengthColumnText(row.Duration);
  r.Text("trimmed_length", row.TrimmedLength);
  if (row.TrimmedLength.empty()) row.TrimmedLength = LengthColumnText(row.Duration);
  // The derived or saved text must parse as a whole number, because AddQueueRows feeds it to
  // SetTrimmedLength.
  if (error.empty() && !Int64FromText(row.TrimmedLength)) r.Fail("trimmed_length", "is not a whole number");
  // Starts from the name of the row's default state, so a missing "state" field keeps Waiting.
  std::string state = StateName(row.State);
  r.Text("state", state);
  if (error.empty()) {
    if (const auto s = StateOfName(QString::fromStdString(state)))
      row.State = *s;
    else
      r.Fail("state", "is not waiting, done, failed or stopped");
  }
  r.Text("reason", row.Reason);
  r.Text("partial", row.Partial);
}

// Reads errno when it is called, so it has to run before any other call that can change errno.
// This is why the failure paths build their text before calling close or unlink.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// fsync of a folder, so that a rename in it survives a power cut.
bool SyncFolder(const std::string& folder) {
  // O_DIRECTORY makes the open fail if the path is not a folder. Either an open failure or an
  // fsync failure gives false.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// An unset, empty or relative value gives an empty string. For example, XDG_STATE_HOME=state is
// ignored and QueueFolder falls back to HOME.
std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

// Temporary files of WriteFileAtomically beside path: ".<name>.XXXXXX".
std::string TemporaryPattern(const fs::path& target) {
  // For example, /s/quenza/queue.json gives /s/quenza/.queue.json.XXXXXX. mkostemp replaces the
  // six X characters.
  return (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
}

// Matches on the prefix and on a total length of prefix plus six characters; those six characters
// are not checked. For example, ".queue.json.a1B2c3" matches, but ".queue.json.tmp" does not.
bool IsTemporaryOf(const fs::path& candidate, const fs::path& target) {
  const std::string name = candidate.filename().string();
  const std::string prefix = "." + target.filename().string() + ".";
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

std::string TimeStamp(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // The buffer has room for the 15 characters of YYYYMMDD-HHMMSS plus the terminating NUL.
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

// The model's entry is dereferenced, so row must be a valid row of the model.
TQueueRow QueueRowOf(const TFileListModel& model, int row) {
  TQueueRow r;
  r.Entry = *model.Entry(row);
  r.Duration = model.Duration(row);
  r.TrimmedLength = model.TrimmedLength(row);
  r.Checked = model.IsChecked(row);
  r.State = model.State(row);
  r.Reason = model.Reason(row);
  r.Partial = model.Partial(row);
  return r;
}

std::vector<TQueueRow> QueueRowsOf(const TFileListModel& model) {
  std::vector<TQueueRow> rows;
  rows.reserve(static_cast<std::size_t>(model.Count()));
  for (int i = 0; i < model.Count(); ++i) rows.push_back(QueueRowOf(model, i));
  return rows;
}

void AddQueueRows(TFileListModel& model, const std::vector<TQueueRow>& rows) {
  for (const TQueueRow& r : rows) {
    // Add returns the index of the new row, and every setter below targets that index.
    const int row = model.Add(r.Entry, r.Duration);
    // A trimmed-length text that does not parse is left to whatever value Add set.
    if (const auto seconds = Int64FromText(r.TrimmedLength)) model.SetTrimmedLength(row, *seconds);
    const bool done = r.State == TRowState::Done;
    model.SetChecked(row, r.Checked && !done);
    model.SetState(row, r.State, r.Reason);
    model.SetPartial(row, r.Partial);
    if (done) model.SetProgress(row, 100);
  }
}

QByteArray QueueRowToJson(const TQueueRow& row) { return QJsonDocument(RowObject(row)).toJson(QJsonDocument::Compact); }

QByteArray JoinQueueRows(const std::vector<const QByteArray*>& rows) {
  // What QJsonDocument writes for {"version": 1, "rows": [...]} (its keys sorted), with
  // each row as it writes the row alone: compact output nests objects unchanged.
  static const QByteArray head = "{\"rows\":[";
  const QByteArray tail = "],\"version\":" + QByteArray::number(kQueueVersion) + "}";
  // Counts one extra byte per row for the commas, which is one more than needed. With
  // kQueueVersion 1, the head is 9 bytes and the tail is 14 bytes.
  qsizetype size = head.size() + tail.size() + static_cast<qsizetype>(rows.size());
  for (const QByteArray* r : rows) size += r->size();
  QByteArray document;
  document.reserve(size);
  document += head;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Every pointed-to row must be a compact JSON object and must stay valid for the whole call.
    if (i) document += ',';
    document += *rows[i];
  }
  document += tail;
  return document;
}

QByteArray QueueToJson(const std::vector<TQueueRow>& rows) {
  std::vector<QByteArray> written;
  written.reserve(rows.size());
  // The pointers into written are taken only after every push_back, so no reallocation can move
  // the bytes they point to.
  for (const TQueueRow& r : rows) written.push_back(QueueRowToJson(r));
  std::vector<const QByteArray*> parts;
  for (const QByteArray& w : written) parts.push_back(&w);
  return JoinQueueRows(parts);
}

// Checks run in this order: JSON syntax, top-level object, version, rows array, then each row. Any
// error clears Rows, so the result holds either all rows or none.
TQueueParse QueueFromJson(const QByteArray& json) {
  TQueueParse result;
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    result.Error =
        "not JSON (" + parseError.errorString().toStdString() + " at byte " + std::to_string(parseError.offset) + ")";
    return result;
  }
  if (!document.isObject()) {
    result.Error = "not a JSON object";
    return result;
  }
  const QJsonObject top = document.object();
  const QJsonValue version = top.value("version"_L1);
  // A version of 1.0 also passes, since only the numeric value is compared.
  if (!version.isDouble() || version.toDouble() != kQueueVersion) {
    // The message depends on the version's form. A missing version gives "no version", a
    // non-negative whole number such as 2 gives "version 2", and a string, fraction or negative
    // number gives "a version that is not a number". The text "this program reads version 1" is
    // then appended.
    const qint64 number = version.toInteger(-1);
    result.Error = (version.isUndefined() ? std::string("no version")
                    : number >= 0 && static_cast<double>(number) == version.toDouble()
                        ? "version " + std::to_string(number)
                        : std::string("a version that is not a number")) +
                   "; this program reads version " + std::to_string(kQueueVersion);
    return result;
  }
  const QJsonValue rows = top.value("rows"_L1);
  if (!rows.isArray()) {
    result.Error = "no list of rows";
    return result;
  }
  const QJsonArray items = rows.toArray();
  for (qsizetype i = 0; i < items.size(); ++i) {
    const std::string where = "row " + std::to_string(i + 1);
    if (!items[i].isObject()) {
      result.Error = where + " is not an object";
      break;
    }
    TQueueRow row;
    ReadRow(items[i].toObject(), where, row, result.Error);
    if (!result.Error.empty()) break;
    result.Rows.push_back(std::move(row));
  }
  if (!result.Error.empty()) result.Rows.clear();
  return result;
}

std::string QueueFolder() {
  std::string base = AbsoluteEnv("XDG_STATE_HOME");
  if (base.empty()) {
    const std::string home = AbsoluteEnv("HOME");
    if (home.empty()) return {};
    // For example, with HOME=/home/u and no usable XDG_STATE_HOME, the result is
    // /home/u/.local/state/quenza.
    base = (fs::path(home) / ".local" / "state").string();
  }
  return (fs::path(base) / "quenza").string();
}

std::string QueueFilePath() {
  const std::string folder = QueueFolder();
  return folder.empty() ? std::string() : (fs::path(folder) / kQueueFileName).string();
}

// Every failure before the rename unlinks the temporary file, so the old file at path is left as
// it was. A failure to sync the folder comes after the rename, so the new data is already in place
// even though an error is returned.
std::optional<std::string> WriteFileAtomically(const std::string& path, const QByteArray& data) {
  const fs::path target(path);
  const std::string folder = target.parent_path().string();
  std::error_code ec;
  // Succeeds without an error when the folder already exists.
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the folder " + folder + ": " + ec.message();
  std::string name = TemporaryPattern(target);
  // mkostemp rewrites name in place, so afterwards name holds the real path of the temporary file.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return ErrnoText("cannot create a file in", folder);
  auto fail = [&](const std::string& what) {
    const std::string text = ErrnoText(what, name);
    ::close(fd);
    ::unlink(name.c_str());
    return text;
  };
  const char* p = data.constData();
  // Loops over partial writes and retries on EINTR. A write of zero bytes counts as a failure, so
  // the loop cannot spin forever.
  for (qsizetype left = data.size(); left > 0;) {
    const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write");
    p += n;
    left -= n;
  }
  // The temporary file is private to mkostemp; the list is readable like other files.
  if (::fchmod(fd, 0644) != 0) return fail("cannot set the mode of");
  // The data is synced before the rename, so the name never points at content that is not yet on
  // disk.
  if (::fsync(fd) != 0) return fail("cannot sync");
  // The result of close is checked because close can report a write error that surfaced late.
  if (::close(fd) != 0) {
    const std::string text = ErrnoText("cannot close", name);
    ::unlink(name.c_str());
    return text;
  }
  // The temporary file sits in the same folder as the target, so the rename replaces the target in
  // one step.
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const std::string text = ErrnoText("cannot rename to " + path + ":", name);
    ::unlink(name.c_str());
    return text;
  }
  if (!SyncFolder(folder)) return ErrnoText("cannot sync the folder", folder);
  return std::nullopt;
}

// The leftover cleanup uses the error_code overloads, so a folder that is missing or cannot be
// listed simply skips the cleanup.
TQueueLoad LoadQueueFile(const std::string& path, std::time_t now) {
  TQueueLoad load;
  const fs::path target(path);
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(target.parent_path(), ec))
    if (IsTemporaryOf(item.path(), target)) fs::remove(item.path(), ec);

  struct stat st {};
  std::string problem;
  QByteArray data;
  // lstat does not follow links, so a symlink at path counts as "not a regular file" and is set
  // aside. A missing file is not a problem: the result is an empty list with no log line.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return load;
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    problem = std::strerror(errno);
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // After a read error, the bytes read so far are kept, but the set problem prevents them from
      // being parsed.
      if (n < 0) problem = std::strerror(errno);
      if (n <= 0) break;
      data.append(buffer, n);
    }
    ::close(fd);
  }
  if (problem.empty()) {
    TQueueParse parse = QueueFromJson(data);
    if (parse.Error.empty()) {
      load.Rows = std::move(parse.Rows);
      return load;
    }
    problem = parse.Error;
  }
  // Set aside under a name of its own, never over an earlier one.
  std::string aside = path + ".damaged-" + TimeStamp(now);
  // symlink_status counts even a dangling link as a taken name. Names are tried in the order base,
  // then "-2", "-3", and so on, until one is free.
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
    aside = path + ".damaged-" + TimeStamp(now) + "-" + std::to_string(n);
  // If the rename fails, the file stays where it is, and the next start meets it again.
  if (::rename(path.c_str(), aside.c_str()) == 0)
    load.Log = "The saved file list " + path + " cannot be read (" + problem + "); it was set aside as " + aside +
               " and the list starts empty.";
  else
    load.Log = "The saved file list " + path + " cannot be read (" + problem + ") and cannot be set aside (" +
               std::strerror(errno) + "); the list starts empty.";
  return load;
}

std::vector<std::string> RemovePartialOutputs(std::vector<TQueueRow>& rows) {
  std::vector<std::string> removed;
  for (TQueueRow& row : rows) {
    // Partial is cleared on every row, including rows whose file is not removed.
    const std::string path = std::exchange(row.Partial, std::string());
    // The path must be longer than ".part" and end with it, so a bare ".part" is skipped.
    if (path.size() <= 5 || path.compare(path.size() - 5, 5, ".part") != 0) continue;
    bool isSource = false;
    // The path is compared with every row's source, so a source file that happens to end in
    // ".part" is never deleted.
    for (const TQueueRow& other : rows) isSource = isSource || other.Entry.SourceFile == path;
    struct stat st {};
    if (isSource || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Only paths that unlink actually removed are returned.
    if (::unlink(path.c_str()) == 0) removed.push_back(path);
  }
  return removed;
}

}  // namespace quenza
