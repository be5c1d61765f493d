#pragma once
// TfrmWaterMark ("Water Mark"): edits the watermark items of one file list row. The
// items are text and image layers on a stage (TWatermarkStage) over the playing source;
// each shows only within its seconds, the row's crop is outlined in green. OK writes
// the items into the row's entry through the model (a copy handed back with SetEntry);
// Cancel and the close box write nothing.
//
// Opening: a converter of the dialog's own probes the source (frame size, duration)
// and the stored items are loaded; then a player (TPlayerPanel with a hidden picture)
// plays the source and hands every frame to the dialog through its hook. A source that
// does not open leaves the list empty and the entry as it was, whatever is pressed.
//
// Threads. Everything here runs on the main thread but the player's hook, which runs on
// its video thread and only puts the frame into the shared frame copy and, when the
// main thread has not been told yet, queues FrameArrived. The main thread takes the
// newest frame there and does all that shows it: the stage's picture, which layers are
// shown at its time. The items, layers and controls belong to the main thread alone.
// The player is shut down (its threads joined) before anything it could reach goes.
//
// The busy flag: set while the dialog waits inside an operation that keeps the event
// loop running (opening the source in the player, the picture file dialog, a message
// box); commands that change the items or close the dialog wait for it (OK, Cancel and
// the close box close once it is cleared).

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "app/FileEntry.h"
#include "app/SharedFrameCopy.h"
#include "app/WatermarkLayout.h"
#include "media/FFmpegVCL.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace quenza {

class TColourBox;
class TFFPlayer;
class TFileDialogs;
class TFileListModel;
class TMessageService;
class TPlayerPanel;
class TSettingsStore;
class TTrackBar2;
class TUrlOpener;
class TWatermarkLayer;
class TWatermarkListBox;
class TWatermarkStage;

// What the dialog uses of the desktop.
struct TWatermarkDialogServices {
  TMessageService* Messages = nullptr;
  TFileDialogs* Dialogs = nullptr;
  TUrlOpener* Opener = nullptr;
};

// The help page about adding watermarks.
inline constexpr const char* kWatermarkHelpURL = "https://www.quenzavideo.com/help/watermarks/";

class TfrmWaterMark : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 1073;
  static constexpr int kHeight = 560;

  TfrmWaterMark(TFileListModel& files, int row, TSettingsStore& settings, const TWatermarkDialogServices& services,
                QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  // Shows the dialog modally; returns when it has closed.
  int Execute() { return exec(); }

  // State for tests and the main window.
  // The opening has finished (the source opened or failed).
  bool Ready() const { return Ready_; }
  // The source opened: OK writes the items.
  bool SourceOpened() const { return SourceOpened_; }
  bool Busy() const { return Busy_; }
  TFFPlayer& Player();
  // Time of the frame shown last, in microseconds (-1 before the first one).
  int64_t ShownTime() const { return ShownPts_; }
  // How many frames were shown.
  int64_t FramesShown() const { return FramesShown_; }
  // The stage's picture of the frame shown last with the layers shown over it, at the
  // frame's own size; the frame itself as the player gave it.
  QImage StagePicture();
  QImage ShownFrame() const;

 signals:
  // The opening has finished.
  void OpeningDone();
  // A frame from the player is shown.
  void FrameShown(int64_t pts);

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  // Queued by the player's hook by name: the call event is made inside Qt, so nothing of
  // ours passes from the video thread to the main thread but through the frame copy.
  void FrameArrived();

 private:
  // One line of the list: the item's values and its layer. In the dialog the layer is
  // the authority for the place and the opacity; the item's place fields are set from
  // it on OK.
  struct TLine {
    TWmRec Item;
    TWatermarkLayer* Layer = nullptr;  // owned by the stage
    QImage Source;                     // image items: the file's picture at its own size
  };

  // Construction (WinWaterMark.cpp).
  void BuildList();
  void BuildPlacing();
  void BuildText();
  void BuildPlayer();
  void BuildButtons();
  void SetDefaults();

  // Opening, the player and closing (WinWaterMark.cpp).
  void OpenSource();
  bool ProbeSource(std::string& error);
  bool PlaySource();
  void PlayerOpened(int64_t duration, int frameWidth, int frameHeight);
  void ShowLayersAt(int64_t pts);
  void LoadStoredItems();
  void btnOkClick();
  void ShutDownPlayer();
  void ShowWarning(const std::string& text);
  // Sets the busy flag for its life; at its end a close asked for meanwhile happens.
  class TBusy {
   public:
    explicit TBusy(TfrmWaterMark& dialog) : Dialog_(dialog), Was_(dialog.Busy_) { dialog.Busy_ = true; }
    ~TBusy();
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

   private:
    TfrmWaterMark& Dialog_;
    bool Was_;
  };

  // Lines and layers (WinWaterMarkItems.cpp).
  void btnAddTextClick();
  void btnAddImageClick();
  void btnDeleteClick();
  void MoveCurrentLine(int step);
  int AddLine(TLine line, const QRectF& rect, int opacity);
  void LineClicked(int line);
  void LineDoubleClicked(int line);
  void LineTextEdited(int line, const QString& text);
  void SelectLine(int line);
  int LineOfLayer(const TWatermarkLayer* layer) const;
  int CurrentLine() const;
  // The layer's picture from the line's item and the layer's rectangle.
  void RenderLayer(int line);
  // A text item's text, font, colours or background changed: its box fits the text
  // again, at the same top-left corner.
  void RebuildTextLayer(int line);
  void StagePressed();
  void LayerDragged(TWatermarkLayer* layer, bool finished);

  // The editing controls (WinWaterMarkControls.cpp).
  void ShowItemInControls(int line);
  void ShowPlaceInControls(const TWatermarkLayer* layer);
  void ShowRange(int32_t startSec, int32_t endSec);
  void UpdateEnabling();
  void HorizontalChanged(int value);
  void VerticalChanged(int value);
  void OpacityChanged(int value);
  void RangeChanged();
  void StepRange(bool upper, int step);
  void BackgroundChosen(bool hasBackground);
  void BackColourChosen(const QColor& colour);
  void TextColourChosen(const QColor& colour);
  void FontNameChosen(const QString& name);
  void FontSizeChosen(const QString& text);
  void StyleChanged();
  // The current line's text item, or null.
  TWmRec* CurrentTextItem();
  // The font the font controls show.
  TWmFont ControlFont() const;

  TFileListModel& Files_;
  const int Row_;
  TSettingsStore& Settings_;
  TWatermarkDialogServices Services_;
  TlvFilesRecord Entry_;  // the row's entry as it was when the dialog opened
  TFFmpegVCL Converter_;  // probes the source

  std::vector<TLine> Lines_;  // the list's order, which is the drawing order
  TSharedFrameCopy FrameCopy_;
  int64_t Duration_ = 0;
  int64_t ShownPts_ = -1;
  int64_t FramesShown_ = 0;
  bool Ready_ = false;
  bool OpeningStarted_ = false;
  bool SourceOpened_ = false;
  bool ItemsLoaded_ = false;
  bool Busy_ = false;
  int CloseAsked_ = -1;  // a result asked for while busy
  bool PlayerDown_ = false;

  QLabel* lblTitle = nullptr;
  TWatermarkListBox* lsbox = nullptr;
  QPushButton* btnAddText = nullptr;
  QPushButton* btnAddImage = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnUp = nullptr;
  QPushButton* btnDown = nullptr;
  QSlider* trcTextHoriz = nullptr;
  QLineEdit* edtTextHoriz = nullptr;
  QSlider* trcTextVert = nullptr;
  QLineEdit* edtTextVert = nullptr;
  QSlider* trcTextTran = nullptr;
  QLineEdit* edtTextTran = nullptr;
  QLabel* lblPeriod = nullptr;
  TTrackBar2* trcRange = nullptr;
  QLineEdit* edtStart = nullptr;
  QLineEdit* edtEnd = nullptr;
  QToolButton* btnStartUp1 = nullptr;
  QToolButton* btnStartUpStartDown = nullptr;
  QToolButton* btnStartUpEndUp = nullptr;
  QToolButton* btnStartUpEndDown = nullptr;
  QGroupBox* grpBackground = nullptr;
  QRadioButton* rb1 = nullptr;
  QRadioButton* rb2 = nullptr;
  TColourBox* suiColorBoxbackground = nullptr;
  TColourBox* suiColorBoxcmb = nullptr;
  QComboBox* suiFontCmb = nullptr;
  QComboBox* suiFontSizeCmb = nullptr;
  QCheckBox* suiChkBold = nullptr;
  QCheckBox* suiChkItalic = nullptr;
  QCheckBox* suiChkUnderline = nullptr;
  QCheckBox* suiChkStrikeOut = nullptr;
  TWatermarkStage* ImgView = nullptr;
  TPlayerPanel* Panel_ = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

}  // namespace quenza
