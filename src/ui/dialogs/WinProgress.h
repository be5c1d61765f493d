#pragma once
// TfrmProgress: the modal window of a conversion run. Opening it starts the run; it
// shows the picture being converted, the whole run's elapsed time and time left, the
// current task's times, size and file, a progress bar, Pause, Resume, Skip (the current
// file stops, the run goes on), Cancel, a snapshot button and the two after-conversion
// options. Closing it for any reason (Cancel, the close box, Esc, the owner) stops the
// run and waits until every task has ended; the owner tells the run's own end by
// closing it with Accepted (Execute's result), any other close is the user's.
//
// The owner fills the texts from its progress handler (ShowProgress, ShowFileDone,
// ShowRunTimes),
// closes the window when the run is over and reads the two options afterwards. It clears the converter's
// tasks once Execute() has returned: stopping serves the main thread while it waits, so
// a handler that cleared them while the window closes would free tasks that the stop is
// still waiting for. Created once and reused:
// every opening clears the texts and checks "Open the output folder after conversion";
// "Shut down computer after conversion" keeps the user's choice. GUI thread only.

#include <QDialog>

#include "app/ProgressRun.h"
#include "app/ProgressTexts.h"
#include "app/RunEstimate.h"
#include "app/Snapshot.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace quenza {

class TPictureBox;

class TfrmProgress : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 460;
  static constexpr int kPictureWidth = 372;
  static constexpr int kPictureHeight = 210;
  static constexpr int kRefreshMs = 100;
  // Fill of the picture around and before the converted frame (0xF0CAA6 as BGR).
  static QColor PictureBackground() { return QColor(0xA6, 0xCA, 0xF0); }

  // Fills the canvas with the background and draws the frame fitted into it.
  static void PaintFitted(QImage& canvas, const QImage& frame);

  TfrmProgress(TProgressRun& run, TSnapshotWriter& snapshots, QWidget* parent = nullptr);
  ~TfrmProgress() override;

  // Shows the window modally: starts the run and returns when the window has closed.
  int Execute() { return exec(); }
  // The texts and bar of a progress report.
  void ShowProgress(const TProgressTexts& texts);
  // The current file has finished: the bar at 100.
  void ShowFileDone();
  // The whole run's elapsed time and time left (an empty text while there is none).
  void ShowRunTimes(const TRunTimeTexts& texts);
  // Pause and Resume as the run is paused or not (also when paused from elsewhere).
  void ShowPaused(bool paused);
  bool OpenFolderChecked() const;
  bool ShutDownChecked() const;
  // True between opening (the run started) and closing (the run stopped).
  bool RunShown() const { return opened_; }

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void btnPauseClick();
  void btnResumeClick();
  void btnSkipClick();
  void imgbtnSnapClick();
  void Timer1Timer();
  void ClearPicture();

  TPictureBox* imgPreview;
  QLabel *lbl1, *lblTime, *lbl2, *lblLength, *lbl3, *lblSize, *lbl4, *lblProgress, *lbl5, *lblOutput;
  QLabel *lblElapsedCaption, *lblElapsed, *lblTimeLeftCaption, *lblTimeLeft;
  QProgressBar* progbarFile;
  QCheckBox* ckShutDown;
  QCheckBox* ckOpen;
  QToolButton* imgbtnSnap;
  QPushButton* btnPause;
  QPushButton* btnResume;
  QPushButton* btnSkip;
  QPushButton* btnCancel;
  QTimer* Timer1;

  TProgressRun& Run_;
  TSnapshotWriter& Snapshots_;
  bool opened_ = false;
  bool closing_ = false;
};

}  // namespace quenza
