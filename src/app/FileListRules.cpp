/*
 * Holds the widget-free rules of the file list as plain functions. The add dialog's pipe-separated
 * filter is converted into Qt's filter syntax, and the paths Add gets are checked through
 * std::filesystem and POSIX stat/open. Small index calculations decide the selection after a
 * removal and the enabling of the list commands and of Previous/Next. No state is kept between
 * calls.
 */
#include "app/FileListRules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quenza {

// Descriptions and semicolon-separated patterns alternate between the bars. A ';' before a bar
// leaves an empty pattern, which QtFileFilters drops, and a repeated pattern such as *.OGG is kept
// once.
const char* const kAddFileFilter =
    "All Supported Video Formats|*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;"
    "*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;|All Supported Audio Formats|*.MP3;*.AAC;"
    "*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;"
    "*.DTS;|AVI files (*.avi)|*.avi|MPEG4 files (*.mp4)|*.mp4|MPEG files (*.mpg,*.mpeg)|*.mpg;*.mpeg|3GP files "
    "(*.3gp,*.3g2)|*.3gp;*.3g2|Itunes Video files (*.m4v)|*.m4v|Windows Media files (*.wmv,*.asf)|*.wmv;*.asf|"
    "Real Media files (*.rm,*.rmvb)|*.rm;*.rmvb|Video CD files (*.dat)|*.dat|Quick Time files (*.mov)|*.mov|"
    "Flash Video files (*.flv)|*.flv|Matroska Video files (*.mkv)|*.mkv|MJPEG Video files (*.mjpg,*.mjpeg)|"
    "*.mjpg;*.mjpeg|Animated GIF files (*.gif)|*.gif|H.264/MPEG4 AVC Video files (*.mts,*.m2ts)|*.mts;*.m2ts|"
    "DVD video object files (*.vob)|*.vob|MPEG-1 Video files (*.mpv)|*.mpv|Video Transport Stream files (*.ts)|"
    "*.ts|TP Video files (*.tp)|*.tp|Maceomeida Flash files (*.swf)|*.swf|MP3 Audio files (*.mp3)|*.mp3|"
    "Advanced Audio Coding files (*.aac)|*.aac|Monkey's Audio files (*.ape)|*.ape|Ogg Vorbis Audio files (*.ogg)|"
    "*.ogg|Windows Media Audio files (*.wma)|*.wma|MusePack Audio files (*.mpc)|*.mpc|MPEG Audio files (*.mpa)|"
    "*.mpa|MPEG-4 Audio files (*.m4a)|*.m4a|Matroska Audio files (*.mka)|*.mka|DTS Audio files (*.dts)|*.dts|"
    "Audio Codec 3 files (*.ac3)|*.ac3|Speex Audio files (*.spx)|*.spx|Real Audio files (*.ra,*.ram)|*.ra;*.ram|"
    "MPEG Layer II Compressed Audio files (*.mp2)|*.mp2|All files (*.*)|*.*";

namespace {

// Always returns at least one part: empty text gives one empty string, and "a|b|" gives "a", "b"
// and "".
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == sep)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::string Cased(std::string s, bool upper) {
  // std::toupper and std::tolower take values of unsigned char (or EOF), hence the cast before
  // each call.
  for (char& c : s) c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                                : std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<std::string> QtFileFilters(const std::string& filter) {
  const std::vector<std::string> parts = Split(filter, '|');
  std::vector<std::string> out;
  // Steps over description/pattern pairs; a last description without a pattern part is ignored.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string description = parts[i];
    // "AVI files (*.avi)": Qt would read the bracket as the pattern list; the patterns
    // we append are the ones it must use.
    if (const auto open = description.rfind(" ("); open != std::string::npos && description.back() == ')')
      description.erase(open);
    std::vector<std::string> patterns;
    for (const std::string& p : Split(parts[i + 1], ';')) {
      if (p.empty()) continue;
      // Each pattern is added as given, then in lower and upper case, skipping repeats: "*.avi"
      // yields "*.avi" and "*.AVI".
      for (const std::string& v : {p, Cased(p, false), Cased(p, true)})
        if (std::find(patterns.begin(), patterns.end(), v) == patterns.end()) patterns.push_back(v);
    }
    // A pair whose patterns are all empty produces no entry.
    if (patterns.empty()) continue;
    std::string entry = description + " (";
    // "AVI files (*.avi)|*.avi" becomes "AVI files (*.avi *.AVI)".
    for (std::size_t k = 0; k < patterns.size(); ++k) entry += (k ? " " : "") + patterns[k];
    out.push_back(entry + ")");
  }
  return out;
}

std::string QtFileFilterText(const std::string& filter) {
  std::string text;
  for (const std::string& f : QtFileFilters(filter)) text += (text.empty() ? "" : ";;") + f;
  return text;
}

TAddCheck CheckAddPath(const std::string& path, const std::vector<std::string>& captions) {
  std::error_code ec;
  // The error_code overload reports failure instead of throwing. Missing is decided before Folder,
  // and Folder before Duplicate.
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return TAddCheck::Missing;
  if (std::filesystem::is_directory(status)) return TAddCheck::Folder;
  // The comparison is exact string equality, so "/v/a.mp4" and "/v/./a.mp4" are not duplicates.
  if (std::find(captions.begin(), captions.end(), path) != captions.end()) return TAddCheck::Duplicate;
  return TAddCheck::Add;
}

std::optional<std::string> UnreadableReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? std::string("the file does not exist") : std::string(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
  // The file is opened only to test read permission and is closed at once. Emptiness is checked
  // after the open, so an empty file that cannot be read reports the read failure.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "the file cannot be read (" + std::string(std::strerror(errno)) + ")";
  ::close(fd);
  if (st.st_size == 0) return std::string("the file is empty");
  return std::nullopt;
}

std::string NotMediaReason(const std::string& path, const std::string& error) {
  std::string detail = error;
  // Drops a leading "path: " from the converter's text: for "/v/a.mp4" and "/v/a.mp4: Invalid
  // data", the detail becomes "Invalid data".
  if (detail.compare(0, path.size() + 2, path + ": ") == 0) detail.erase(0, path.size() + 2);
  return "not a video or audio file that can be read, or cut short" + (detail.empty() ? "" : " (" + detail + ")");
}

std::string UnreadableFilesMessage(const std::vector<std::string>& lines) {
  std::string text = "These files cannot be read and are left out:";
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

int SelectionAfterRemove(int removed, int count) {
  if (count <= 0) return -1;
  // Removing row 1 of five leaves four rows and selects row 1; removing row 4 (the last) selects
  // row 3.
  return std::clamp(removed, 0, count - 1);
}

bool ListCommandEnabled(int rowCount, int selectedRow) {
  return rowCount > 0 && selectedRow >= 0 && selectedRow < rowCount;
}

TPrevNext PrevNextEnabled(int selectedRow, int rowCount) {
  // With no selection, row 0 is assumed. For -1 and three rows this gives Previous false and Next
  // true.
  const int i = selectedRow < 0 ? 0 : selectedRow;
  return {i > 0 && rowCount > 0, rowCount > 0 && i < rowCount - 1};
}

int PreviousRow(int selectedRow) { return selectedRow > 0 ? selectedRow - 1 : -1; }

int NextRow(int selectedRow, int rowCount) {
  // With selection 2 of three rows, next is 3, which is not below 3, so -1 is returned.
  const int next = (selectedRow < 0 ? 0 : selectedRow) + 1;
  return next < rowCount ? next : -1;
}

}  // namespace quenza
