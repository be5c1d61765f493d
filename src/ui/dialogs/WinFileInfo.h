#pragma once
// TfrmFileInfo: the modal "File information" window of the Edit menu's "Video
// &Information". It shows the name, duration and container format of the current
// entry's source and the main properties of its first video and audio streams. It owns
// a converter of its own, without events, used only to open the file as a task and
// read the task's probe; the tasks are cleared when the window closes.
//
// GUI thread only; the converter never starts its task.

#include <QDialog>

#include "media/FFmpegVCL.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenza {

class TFileListModel;
class TMessageService;

class TfrmFileInfo : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 460;
  // Width of the name label when the name is shortened.
  static constexpr int kShortNameWidth = 270;

  // messages: where a source that cannot be read is reported.
  explicit TfrmFileInfo(TMessageService& messages, QWidget* parent = nullptr);
  ~TfrmFileInfo() override;

  // Shows the source of the row's entry; an empty list shows the empty window. A source
  // that cannot be opened is reported and the window is not shown (Rejected).
  int Execute(const TFileListModel& files, int row);

  // The window's converter (its tasks, for tests).
  TFFmpegVCL& Converter() { return Converter_; }

 public slots:
  void done(int result) override;

 private:
  QLineEdit* AddBox(QWidget* group, const char* name, const char* caption, int row);
  void ClearTexts();
  bool ShowSource(const std::string& sourceFile);

  QLabel* lblSourceName;
  QLabel* lblFileLength;
  QLineEdit* edtFormat;
  QLineEdit* edtResloution;
  QLineEdit* edtBitRate;
  QLineEdit* edtFrameRate;
  QLineEdit* edtTotalFrame;
  QLineEdit* edtAudioForamt;
  QLineEdit* edtSampleRate;
  QLineEdit* edtChannel;
  QLineEdit* edtAudioBitRate;
  QPushButton* btn1;

  TMessageService& Messages_;
  TFFmpegVCL Converter_;
};

}  // namespace quenza
