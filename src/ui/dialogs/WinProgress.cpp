/*
 * Builds the progress window of a conversion run and forwards its buttons to the run. The run
 * starts at the first non-spontaneous show. It is stopped in done or, if the window is still open,
 * in the destructor; the opened_ and closing_ flags keep start and stop to once per opening. While
 * the window is open, a timer paints the run's preview bitmap, fitted to the picture box, and the
 * owner pushes texts for the current file and the whole run through the Show methods. Pause and
 * Resume swap their enabled states, and Skip asks the run for the next file. The snapshot button
 * hands the full frame and the shown picture to the snapshot writer.
 */
#include "ui/dialogs/WinProgress.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>

#include "app/BitmapImage.h"
#include "ui/widgets/PictureBox.h"

namespace quenza {

namespace {

constexpr int kRowHeight = 18;

// The caption's right edge is at x = right: "Current Time:" with right 90 spans x 0 to 90, and its
// value starts 4 px further, at 94.
QLabel* Caption(QWidget* parent, const char* text, int right, int y) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(right - 100, y, 100, kRowHeight);
  return label;
}

QLabel* Value(QWidget* parent, int x, int y, int width) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setGeometry(x, y, width, kRowHeight);
  return label;
}

}  // namespace

TfrmProgress::TfrmProgress(TProgressRun& run, TSnapshotWriter& snapshots, QWidget* parent)
    : QDialog(parent), Run_(run), Snapshots_(snapshots) {
  setObjectName("frmProgress");
  setWindowTitle("Progress");
  setFixedSize(kWidth, kHeight);

  imgPreview = new TPictureBox(this);
  imgPreview->setObjectName("imgPreview");
  imgPreview->setGeometry(18, 37, kPictureWidth, kPictureHeight);

  lbl1 = Caption(this, "Current Time:", 90, 264);
  lblTime = Value(this, 94, 264, 100);
  lbl2 = Caption(this, "Length:", 90, 285);
  lblLength = Value(this, 94, 285, 100);
  lbl5 = Caption(this, "File:", 90, 306);
  lblOutput = Value(this, 94, 306, kWidth - 94 - 6);
  lbl3 = Caption(this, "File Size:", 246, 264);
  lblSize = Value(this, 250, 264, 150);
  lbl4 = Caption(this, "Progress:", 246, 285);
  lblProgress = Value(this, 250, 285, 150);
  lblTime->setObjectName("lblTime");
  lblLength->setObjectName("lblLength");
  lblOutput->setObjectName("lblOutput");
  lblSize->setObjectName("lblSize");
  lblProgress->setObjectName("lblProgress");
  // The whole run, above the picture.
  lblElapsedCaption = new QLabel("Elapsed:", this);
  lblElapsedCaption->setGeometry(18, 12, 56, kRowHeight);
  lblElapsed = Value(this, 76, 12, 90);
  lblElapsed->setObjectName("lblElapsed");
  lblTimeLeftCaption = Caption(this, "Time Left:", 316, 12);
  lblTimeLeft = Value(this, 320, 12, 70);
  lblTimeLeft->setObjectName("lblTimeLeft");

  progbarFile = new QProgressBar(this);
  progbarFile->setObjectName("progbarFile");
  progbarFile->setGeometry(18, 327, 370, 12);
  progbarFile->setRange(0, 100);
  progbarFile->setTextVisible(false);

  ckShutDown = new QCheckBox("Shut down computer after conversion", this);
  ckShutDown->setObjectName("ckShutDown");
  ckShutDown->setGeometry(18, 350, 280, 20);
  ckOpen = new QCheckBox("Open the output folder after conversion", this);
  ckOpen->setObjectName("ckOpen");
  ckOpen->setGeometry(18, 376, 280, 20);

  imgbtnSnap = new QToolButton(this);
  imgbtnSnap->setObjectName("imgbtnSnap");
  imgbtnSnap->setGeometry(44, 398, 47, 41);
  imgbtnSnap->setIcon(QIcon(":/pictures/snapshot.svg"));
  imgbtnSnap->setIconSize(QSize(32, 32));
  imgbtnSnap->setAutoRaise(true);
  imgbtnSnap->setToolTip("Save snapshot picture");

  btnPause = new QPushButton("Pause", this);
  btnPause->setObjectName("btnPause");
  btnPause->setGeometry(112, 409, 80, 27);
  btnResume = new QPushButton("Resume", this);
  btnResume->setObjectName("btnResume");
  btnResume->setGeometry(209, 409, 80, 27);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(306, 409, 80, 27);
  // Above Cancel, right of the two options.
  btnSkip = new QPushButton("Skip", this);
  btnSkip->setObjectName("btnSkip");
  btnSkip->setGeometry(306, 367, 80, 27);
  btnSkip->setToolTip("Stop this file and go on with the next");
  // None of the buttons becomes the default by auto-default, so Enter presses none of them.
  for (QPushButton* b : {btnPause, btnResume, btnSkip, btnCancel}) b->setAutoDefault(false);

  Timer1 = new QTimer(this);
  // The preview refresh period; the timer runs only from the show that starts the run until done.
  Timer1->setInterval(kRefreshMs);

  connect(btnPause, &QPushButton::clicked, this, &TfrmProgress::btnPauseClick);
  connect(btnResume, &QPushButton::clicked, this, &TfrmProgress::btnResumeClick);
  connect(btnSkip, &QPushButton::clicked, this, &TfrmProgress::btnSkipClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(imgbtnSnap, &QToolButton::clicked, this, &TfrmProgress::imgbtnSnapClick);
  connect(Timer1, &QTimer::timeout, this, &TfrmProgress::Timer1Timer);
  ClearPicture();
}

TfrmProgress::~TfrmProgress() {
  // A window destroyed while its run is still going stops the run.
  if (opened_) Run_.StopRun();
}

void TfrmProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show made by the program starts a run. A show from the window system, such as a
  // restore after minimizing, or a second show while open does nothing.
  if (opened_ || event->spontaneous()) return;
  opened_ = true;
  for (QLabel* l : {lblTime, lblLength, lblSize, lblProgress, lblOutput, lblElapsed, lblTimeLeft}) l->clear();
  ckOpen->setChecked(true);
  btnPause->setEnabled(true);
  btnResume->setEnabled(false);
  ClearPicture();
  Timer1->start();
  progbarFile->setRange(0, 100);
  progbarFile->setValue(0);
  Run_.StartRun();
}

void TfrmProgress::done(int result) {
  // Stopping waits for the tasks while serving the main thread, so the owner's "run is
  // over" close may arrive meanwhile; it finds the window closing already.
  if (closing_) return;
  closing_ = true;
  if (opened_) Run_.StopRun();
  Timer1->stop();
  // Cleared so the destructor does not stop the run a second time.
  opened_ = false;
  QDialog::done(result);
  // Reset after the base class has closed the window, so the next opening can close again.
  closing_ = false;
}

void TfrmProgress::ShowProgress(const TProgressTexts& texts) {
  lblTime->setText(QString::fromStdString(texts.Time));
  lblLength->setText(QString::fromStdString(texts.Length));
  lblSize->setText(QString::fromStdString(texts.Size));
  lblProgress->setText(QString::fromStdString(texts.Counter));
  // A path of wide letters that still does not fit loses its middle, never its end.
  const QString output = QString::fromStdString(texts.Output);
  lblOutput->setText(lblOutput->fontMetrics().elidedText(output, Qt::ElideMiddle, lblOutput->width()));
  lblOutput->setToolTip(output);
  progbarFile->setValue(texts.Percent);
}

// The bar is set full when a file ends, whatever percent was last shown.
void TfrmProgress::ShowFileDone() { progbarFile->setValue(100); }

void TfrmProgress::ShowRunTimes(const TRunTimeTexts& texts) {
  lblElapsed->setText(QString::fromStdString(texts.Elapsed));
  lblTimeLeft->setText(QString::fromStdString(texts.Left));
}

void TfrmProgress::ShowPaused(bool paused) {
  btnPause->setEnabled(!paused);
  btnResume->setEnabled(paused);
}

bool TfrmProgress::OpenFolderChecked() const { return ckOpen->isChecked(); }

bool TfrmProgress::ShutDownChecked() const { return ckShutDown->isChecked(); }

void TfrmProgress::btnPauseClick() {
  Run_.PauseRun();
  ShowPaused(true);
}

void TfrmProgress::btnResumeClick() {
  Run_.ResumeRun();
  ShowPaused(false);
}

void TfrmProgress::btnSkipClick() {
  // Skip does nothing unless this window started a run that has not been stopped yet.
  if (opened_) Run_.SkipFile();
}

void TfrmProgress::ClearPicture() {
  // Format_RGB32 has no alpha, so the fill gives an opaque picture of the box's size.
  QImage canvas(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  canvas.fill(PictureBackground());
  imgPreview->SetPicture(canvas);
}

void TfrmProgress::Timer1Timer() {
  const TBitmap* bitmap = Run_.PreviewBitmap();
  // No preview yet, or an empty one, leaves the last picture as it is.
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  PaintFitted(imgPreview->Canvas(), BitmapAsImage(*bitmap));
  imgPreview->Changed();
}

void TfrmProgress::PaintFitted(QImage& canvas, const QImage& frame) {
  // Filled first because the fitted rect may not cover the canvas; without it, the area beside a
  // frame of another shape would keep the older frame.
  canvas.fill(PictureBackground());
  const TFittedRect r = FitPictureInto(frame.width(), frame.height(), canvas.width(), canvas.height());
  // A fitted rect with no area leaves only the background.
  if (r.Width <= 0 || r.Height <= 0) return;
  QPainter p(&canvas);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(r.X, r.Y, r.Width, r.Height), frame);
}

void TfrmProgress::imgbtnSnapClick() {
  const TBitmap* bitmap = Run_.PreviewBitmap();
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  // Both images are deep copies: the full frame taken out of the run's bitmap, and the small one
  // the fitted preview exactly as shown, background included.
  const QImage full = BitmapAsImage(*bitmap).copy();
  const QImage small = imgPreview->Picture().copy();
  Snapshots_.Write(full, small);
}

}  // namespace quenza
