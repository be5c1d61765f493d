#pragma once
// TfrmTrim: the trim dialog. The row's source plays in a large picture (a player panel
// whose position bar counts seconds); below it the range bar trcPosition carries two
// markers, the start and the end of the part to convert, and two read-only boxes show
// them as clock times. A press on the range bar moves the marker on its side of the
// middle between them, a drag moves it along, and the release seeks the player to the
// marked time. Default marks the whole source; OK writes TrimStart and TrimLength into
// the row's entry (through a copy handed back to the file list model) and the trimmed
// length into its "Trimmed Length" column. Cancel and the close button write nothing.
//
// One instance lives for the whole run; each opening reloads the marks from the entry.
// A source that cannot be played is reported and the dialog is not shown. A source
// shorter than half a second (0 whole seconds) has nothing to mark: the range bar is
// disabled and OK leaves the whole file.
//
// Threads: main thread; the player's events arrive through its main-thread delivery.

#include <QDialog>
#include <QPixmap>
#include <cstdint>
#include <string>

#include "app/TrimRules.h"

class QLabel;
class QLineEdit;
class QMouseEvent;
class QPainter;
class QPushButton;
class QToolButton;

namespace quenza {

class TFFPlayer;
class TFileListModel;
class TMessageService;
class TPlayerPanel;
class TSettingsStore;
class TTrackBar2;

class TfrmTrim : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 902;
  static constexpr int kHeight = 590;

  TfrmTrim(TFileListModel& files, TSettingsStore& settings, TMessageService& messages, QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // Opens the row's source in the player and takes the marks from its entry. False,
  // after saying why, when the row has no entry or its source cannot be played.
  bool Load(int row);
  // Load, then the dialog modally; true after OK.
  bool Execute(int row);

  TFFPlayer& Player();
  // The marks as the dialog holds them (whole seconds, marker positions).
  const TTrimMarks& Marks() const { return Marks_; }
  // The source's duration in whole seconds (rounded) and in microseconds.
  int64_t DurationSeconds() const { return DurationSeconds_; }
  int64_t ExactDuration() const { return ExactDuration_; }
  // The range bar's geometry (width, usable width, half marker widths).
  const TTrimBar& RangeBar() const { return Bar_; }

 public slots:
  void done(int result) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void BuildRangeBar();
  void PlayerOpened(int64_t duration);
  void PlayRequested();
  void RangeBarMouse(TRangeBarAction action, QMouseEvent* event);
  void ShowMarks(const TRangeBarMove& moved);
  void DrawRange(QPainter& canvas);
  void btnDefaultClick();
  void btnOkClick();

  TFileListModel& Files_;
  TMessageService& Messages_;
  int Row_ = -1;
  std::string Source_;
  TTrimMarks Marks_;
  TTrimBar Bar_;
  int64_t DurationSeconds_ = 0;
  int64_t ExactDuration_ = 0;
  bool RangePressed_ = false;  // a left press on the range bar awaits its release

  QLabel* lblTitle = nullptr;
  QToolButton* btnClose = nullptr;
  TPlayerPanel* Panel_ = nullptr;
  TTrackBar2* trcPosition = nullptr;
  QPixmap imglistPosLeft;
  QPixmap imglistPosRight;
  QLabel* lblStart = nullptr;
  QLineEdit* edtStart = nullptr;
  QLabel* lblEnd = nullptr;
  QLineEdit* edtTrimLength = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

}  // namespace quenza
