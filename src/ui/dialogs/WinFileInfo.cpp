/*
 * Builds and runs the read-only file information window: a name row and a duration row above a
 * video group box and an audio group box of read-only text boxes. Execute empties every field. For
 * a non-empty list it then probes the chosen entry's source through the window's own converter: it
 * loads the libraries, adds the file as a task, and reads the task's probe and the converter's own
 * probe. The texts made from both probes fill the fields. Any failure is reported as a warning,
 * and Execute then returns Rejected without showing the window. Tasks are cleared before each
 * probe, on failure, in done and in the destructor.
 */
#include "ui/dialogs/WinFileInfo.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/FileInfoTexts.h"
#include "app/FileListModel.h"
#include "app/MessageService.h"

namespace quenza {

namespace {

constexpr int kValueX = 80;
constexpr int kRowHeight = 18;
constexpr int kBoxRowStep = 26;

QLabel* Caption(QWidget* parent, const char* text, const QRect& rect) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(rect);
  return label;
}

QLabel* Value(QWidget* parent, const char* name, const QRect& rect) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setGeometry(rect);
  return label;
}

}  // namespace

TfrmFileInfo::TfrmFileInfo(TMessageService& messages, QWidget* parent) : QDialog(parent), Messages_(messages) {
  setObjectName("frmFileInfo");
  setWindowTitle("File information");
  setFixedSize(kWidth, kHeight);

  Caption(this, "File Name:", QRect(10, 18, kValueX - 16, kRowHeight));
  // The name label reaches to 10 px from the right edge, 420 − 80 − 10 = 330 px wide; ShowSource
  // may narrow it.
  lblSourceName = Value(this, "lblSourceName", QRect(kValueX, 18, kWidth - kValueX - 10, kRowHeight));
  Caption(this, "Duration:", QRect(10, 42, kValueX - 16, kRowHeight));
  lblFileLength = Value(this, "lblFileLength", QRect(kValueX, 42, 200, kRowHeight));

  auto* grpVideo = new QGroupBox("Video ", this);
  grpVideo->setObjectName("grpVideo");
  grpVideo->setGeometry(12, 72, kWidth - 24, 162);
  edtFormat = AddBox(grpVideo, "edtFormat", "Format:", 0);
  edtResloution = AddBox(grpVideo, "edtResloution", "Resloution:", 1);
  edtBitRate = AddBox(grpVideo, "edtBitRate", "Bit Rate:", 2);
  edtFrameRate = AddBox(grpVideo, "edtFrameRate", "Frame Rate:", 3);
  edtTotalFrame = AddBox(grpVideo, "edtTotalFrame", "Total Frame:", 4);

  auto* grpAudio = new QGroupBox("Audio", this);
  grpAudio->setObjectName("grpAudio");
  grpAudio->setGeometry(12, 244, kWidth - 24, 136);
  edtAudioForamt = AddBox(grpAudio, "edtAudioForamt", "Format:", 0);
  edtSampleRate = AddBox(grpAudio, "edtSampleRate", "Sample Rate:", 1);
  edtChannel = AddBox(grpAudio, "edtChannel", "Channel:", 2);
  edtAudioBitRate = AddBox(grpAudio, "edtAudioBitRate", "Bit Rate:", 3);

  btn1 = new QPushButton("&Ok", this);
  btn1->setObjectName("btn1");
  btn1->setGeometry((kWidth - 80) / 2, 404, 80, 27);
  btn1->setDefault(true);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmFileInfo::~TfrmFileInfo() { Converter_.ClearTasks(); }

QLineEdit* TfrmFileInfo::AddBox(QWidget* group, const char* name, const char* caption, int row) {
  // Row 0 sits 24 px below the group's top, under its title; row 3 is at 24 + 3 × 26 = 102.
  const int y = 24 + row * kBoxRowStep;
  Caption(group, caption, QRect(6, y, 84, 21));
  auto* box = new QLineEdit(group);
  box->setObjectName(name);
  box->setReadOnly(true);
  // The group's width is read here, so the group must have its geometry before boxes are added.
  // The boxes fill that width less 96 px on the left and 14 px on the right.
  box->setGeometry(96, y, group->width() - 96 - 14, 21);
  return box;
}

void TfrmFileInfo::ClearTexts() {
  for (QLabel* l : {lblSourceName, lblFileLength}) {
    l->clear();
    l->setToolTip(QString());
  }
  for (QLineEdit* e : {edtFormat, edtResloution, edtBitRate, edtFrameRate, edtTotalFrame, edtAudioForamt,
                       edtSampleRate, edtChannel, edtAudioBitRate})
    e->clear();
}

int TfrmFileInfo::Execute(const TFileListModel& files, int row) {
  setFixedSize(kWidth, kHeight);
  ClearTexts();
  // An empty list, or a row with no entry, shows the window with every field blank. A source that
  // cannot be read returns before exec, so the window never appears.
  if (!files.Empty()) {
    const TlvFilesRecord* entry = files.Entry(row);
    if (entry && !ShowSource(entry->SourceFile)) return QDialog::Rejected;
  }
  return exec();
}

bool TfrmFileInfo::ShowSource(const std::string& sourceFile) {
  Converter_.ClearTasks();
  auto refuse = [&](std::string error) {  // a copy: clearing the tasks clears LastError
    Converter_.ClearTasks();
    Messages_.ShowMessage("Warning", "Cannot read " + sourceFile + ": " + error);
    return false;
  };
  // Each step stops at the first failure and reports that step's own error: library load, task
  // creation and task probe use the converter's error, and the file load uses the probe's.
  if (!Converter_.LoadLibraries("")) return refuse(Converter_.LastError());
  const int task = Converter_.AddTask(sourceFile);
  // A negative task number means the file was not added; the probe then counts as missing.
  TAVProbe* values = task < 0 ? nullptr : Converter_.TaskProbe(task, 0);
  if (!values) return refuse(Converter_.LastError());
  TAVProbe& own = Converter_.AVProbe();
  if (!own.LoadFile(sourceFile)) return refuse(own.LastError());

  const TFileInfoTexts texts = ReadFileInfoTexts(own, *values, sourceFile);
  const QString name = QString::fromStdString(texts.SourceName);
  const bool shortened = texts.SourceName != sourceFile;
  // The shortened name is given its own width; a name still too wide for the window
  // shows its middle elided, never cut off.
  const int room = kWidth - kValueX - 10;
  const int wanted = lblSourceName->fontMetrics().horizontalAdvance(name);
  // Worked example: room is 330. A shortened name 200 px wide gets max(270, 200) = 270, one 300 px
  // wide gets 300, and one 400 px wide is capped at 330. A name that was not shortened always gets
  // all 330.
  lblSourceName->resize(shortened ? std::min(std::max(kShortNameWidth, wanted), room) : room, kRowHeight);
  lblSourceName->setText(wanted <= lblSourceName->width()
                             ? name
                             : lblSourceName->fontMetrics().elidedText(name, Qt::ElideMiddle, lblSourceName->width()));
  if (!texts.SourceName.empty()) lblSourceName->setToolTip(QString::fromStdString(sourceFile));
  lblFileLength->setText(QString::fromStdString(texts.FileLength));
  edtFormat->setText(QString::fromStdString(texts.Format));
  edtResloution->setText(QString::fromStdString(texts.Resolution));
  edtBitRate->setText(QString::fromStdString(texts.BitRate));
  edtFrameRate->setText(QString::fromStdString(texts.FrameRate));
  edtTotalFrame->setText(QString::fromStdString(texts.TotalFrame));
  edtAudioForamt->setText(QString::fromStdString(texts.AudioFormat));
  edtSampleRate->setText(QString::fromStdString(texts.SampleRate));
  edtChannel->setText(QString::fromStdString(texts.Channel));
  edtAudioBitRate->setText(QString::fromStdString(texts.AudioBitRate));
  // setText leaves the cursor at the end; putting it back at 0 shows long format texts from their
  // start.
  for (QLineEdit* e : {edtFormat, edtAudioForamt}) e->setCursorPosition(0);
  return true;
}

// Ok, Esc and the close box all pass through done, which drops the tasks and closes the probe's
// file before the dialog ends.
void TfrmFileInfo::done(int result) {
  Converter_.ClearTasks();
  Converter_.AVProbe().CloseFile();
  QDialog::done(result);
}

}  // namespace quenza
