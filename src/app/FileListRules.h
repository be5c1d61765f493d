#pragma once
// Rules of the main window's file list that need no widget: the open-file dialog's
// filter, which paths Add takes, the selection after a removal and the enabling of
// the list commands and of Previous/Next.

#include <optional>
#include <string>
#include <vector>

namespace quenza {

// The open-file dialog's filter as description|patterns pairs.
extern const char* const kAddFileFilter;

// A description|patterns|description|patterns... filter in Qt's syntax: one
// "description (patterns)" entry per pair, entries joined by ";;", patterns separated by
// blanks. Empty patterns (a trailing ";") are dropped; every pattern is offered in the
// letter case given and in lower and upper case, since file names here are case
// sensitive. A description that already ends in its patterns in brackets keeps only
// the patterns Qt reads.
std::vector<std::string> QtFileFilters(const std::string& filter);
std::string QtFileFilterText(const std::string& filter);

enum class TAddCheck { Add, Folder, Duplicate, Missing };
// Whether Add takes the path: folders, paths equal (letter case counting) to a row's
// caption and paths that name nothing are skipped.
TAddCheck CheckAddPath(const std::string& path, const std::vector<std::string>& captions);

// Why Add cannot read a file that is neither a folder nor in the list yet, before the
// converter tries it: it does not exist, is not a regular file, cannot be opened for
// reading or is empty. Nothing when it may be read.
std::optional<std::string> UnreadableReason(const std::string& path);
// Why Add left out a file the converter could not open (error: the converter's text,
// which may begin with the path).
std::string NotMediaReason(const std::string& path, const std::string& error);
// The warning that names the files Add left out, one "path: reason" line each.
std::string UnreadableFilesMessage(const std::vector<std::string>& lines);

// Row to select after removing row `removed` from a list that now has `count` rows:
// the row now at that index, the last row when the removed one was last, -1 when empty.
int SelectionAfterRemove(int removed, int count);

// The list commands other than Add (Remove, Clear, Start, the dialogs): the list has
// rows and one is selected.
bool ListCommandEnabled(int rowCount, int selectedRow);

// Previous and Next of the preview panel for the selected row (-1 = none).
struct TPrevNext {
  bool Previous = false;
  bool Next = false;
};
TPrevNext PrevNextEnabled(int selectedRow, int rowCount);

// The row Previous selects: the row above the selected one; -1 when the selected row
// is the first or none is selected.
int PreviousRow(int selectedRow);
// The row Next selects: the row below the selected one (row 1 when none is selected);
// -1 when there is none.
int NextRow(int selectedRow, int rowCount);

}  // namespace quenza
