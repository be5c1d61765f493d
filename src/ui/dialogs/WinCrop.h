#pragma once
// TfrmCrop ("Crop"): the modal dialog that edits the crop, the zoom and the picture
// effects of one file list entry. The left box shows the source picture with the crop
// rectangle (RectTracker) over it; the right box shows the same frame as the conversion
// will write it: cropped and through the effect routines. A player bar moves through
// the source; the boxes follow the playing video.
//
// The dialog edits a copy of the row's entry (TFileListModel::CopyEntry) and hands it
// back on OK (SetEntry); Cancel and the close box write nothing. Make a new one for
// every use: it opens the source when it is shown.
//
// Threads: main thread, except the player's OnHook, which runs on the player's video
// thread: it only copies the frame into a mailbox (TFrameMailbox) while the dialog
// plays; the refresh timer takes the newest frame on the main thread every 100 ms and
// paints both boxes. Nothing on the video thread touches a widget.

#include <QDialog>
#include <QImage>
#include <atomic>
#include <string>

#include "app/CropPreview.h"
#include "app/CropRules.h"
#include "app/FileEntry.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;

namespace quenza {

class TFileListModel;
class TPictureBox;
class TPlayerPanel;
class TRectTracker;
class TSettingsStore;
class TTrackBar2;

class TfrmCrop : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 874;
  static constexpr int kHeight = 590;
  static constexpr int kBoxWidth = 420;
  static constexpr int kBoxHeight = 303;
  static constexpr int kRefreshMs = 100;
  // The boxes' fill around and before a picture: RGB (166, 202, 240).
  static QColor BoxColour() { return QColor(166, 202, 240); }

  // Edits the entry of the model's row; the settings file holds "volume" and "mute".
  TfrmCrop(TFileListModel& files, int row, TSettingsStore& settings, QWidget* parent = nullptr);
  ~TfrmCrop() override;

  // Shows the dialog modally; returns when it has closed.
  int Execute() { return exec(); }

  // What the dialog has made of the source so far, for its owner and tests.
  enum class TSourceState { Opening, Playable, NoVideo, Failed };
  TSourceState SourceState() const { return SourceState_; }
  // The frame the two boxes show (the newest taken from the player); null before the
  // first.
  const TBitmap* CurrentFrame() const { return Frames_.Latest(); }

 signals:
  // The source was opened (or failed to open) and the dialog is ready for the user.
  void Ready();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void BuildTitleBar();
  void BuildBoxes();
  void BuildPlayer();
  void BuildPages();
  void BuildEffectPage(QWidget* page);
  void BuildCropPage(QWidget* page);
  void BuildButtons();
  void BuildHiddenControls();

  // OnShow: opens the source and sets everything from the entry.
  void Opening();
  // Opens the source in the player, taking frames meanwhile; false when it failed.
  bool OpenSource();
  void PlaceCrop(int videoWidth, int videoHeight);
  void ShowNoVideo();
  void ShowFailure(const std::string& error);
  void ShowMargins();
  void SetEffects(const TPictureEffectValues& values);
  TPictureEffectValues Effects() const;
  // Whether the player's frames are taken: while opening and while playing.
  void UpdateFrameIntake();

  void RectTrackerMouseDown(QMouseEvent* event);
  void RectTrackerMouseMove();
  void RectTrackerMouseUp(QMouseEvent* event);
  void MarginBoxChanged(TCropSide side, QSpinBox* box, int value);
  void btnOkClick();
  void btnCropResetClick();
  void btnEffectResetClick();
  void Timer1Timer();

  TFileListModel& Files_;
  const int Row_;
  TSettingsStore& Settings_;
  TlvFilesRecord Entry_;
  bool HasEntry_ = false;

  TCropEditor Crop_;
  TCropPreview Preview_;
  TFrameMailbox Frames_;
  // Read on the video thread by OnHook.
  std::atomic<bool> TakeFrames_{false};
  TSourceState SourceState_ = TSourceState::Opening;
  bool Opened_ = false;  // Opening has run
  bool Closing_ = false;
  bool Updating_ = false;    // the margin boxes are being set from the rectangle
  bool ZoomPicked_ = false;  // the user chose an item of cmbZoom
  bool Repaint_ = true;      // the boxes need painting even without a new frame
  TCropBands PaintedCrop_;
  TPictureEffectValues PaintedEffects_;
  // Of the source's first video stream, as the player opened it.
  int OpenedVideoStreams_ = 0;
  int OpenedWidth_ = 0, OpenedHeight_ = 0;

  // Title bar.
  QToolButton* btnClose = nullptr;
  // The two boxes and the rectangle.
  TPictureBox* imgPreview = nullptr;
  TPictureBox* imgOutput = nullptr;
  TRectTracker* RectTracker = nullptr;
  // Player bar: play, pause, stop, position, times, volume and mute.
  TPlayerPanel* Player_ = nullptr;
  // Pages.
  QTabWidget* pageEdit = nullptr;
  QWidget* tabCrop = nullptr;
  QWidget* tabEffect = nullptr;
  QSpinBox* spedUp = nullptr;
  QSpinBox* spedDown = nullptr;
  QSpinBox* spedLeft = nullptr;
  QSpinBox* spedRight = nullptr;
  QPushButton* btnCropReset = nullptr;
  TTrackBar2* trcBrightness = nullptr;
  TTrackBar2* trcContrast = nullptr;
  TTrackBar2* trcSaturation = nullptr;
  TTrackBar2* trcExposure = nullptr;
  QSpinBox* spedtBrightness = nullptr;
  QSpinBox* spedtContrast = nullptr;
  QSpinBox* spedtSaturation = nullptr;
  QSpinBox* spedtExposure = nullptr;
  QPushButton* btnEffectReset = nullptr;
  // Zoom and the buttons.
  QLabel* lblZoom = nullptr;
  QComboBox* cmbZoom = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  // On the form but never shown; the two check boxes carry their values to OK.
  TTrackBar2* trcAutoadjust = nullptr;
  QSpinBox* spedtAutoadjust = nullptr;
  QRadioButton* rbAudioadjust = nullptr;
  QCheckBox* chkProcessText = nullptr;
  QCheckBox* chkProcessImage = nullptr;
  QLabel* lbl2 = nullptr;
  QLabel* lblSourceName = nullptr;

  QTimer* Timer1 = nullptr;
};

}  // namespace quenza
