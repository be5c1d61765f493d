/*
 * Builds the output settings dialog, which has a profile picker and ten combo boxes in two groups,
 * four of them editable. It fills the boxes from a profile's catalogue section, filters the keys
 * typed into the editable boxes, checks each box's text when it is left, and on OK writes the
 * choices. A non-spontaneous show reads the current profile from the settings and calls
 * LoadProfile(true); choosing another profile in the picker calls LoadProfile(false). Typed_ is
 * shared by AddBox's connections, Select and ChoiceOf: a box in it is stored with index -1, so its
 * text counts as a value of its own. Checking_ stops the checks from running again while one of
 * them has a message box open.
 */
#include "ui/dialogs/WinSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/GlobalUnit.h"
#include "app/MessageService.h"
#include "ui/widgets/ChoiceRowDelegate.h"
#include "ui/widgets/FormatPicker.h"

namespace quenza {

namespace {

constexpr int kBoxHeight = 22;
// Rows inside a group are this far apart, starting at y 24: row 0 sits at y 24, row 1 at 56 and
// row 2 at 88.
constexpr int kRowPitch = 32;
constexpr const char* kWarning = "Warning";

// Clearing drops the box's selection, so callers select afterwards. For an empty list, count() is
// 0 and std::max keeps the visible-item count at 1.
void FillBox(QComboBox* box, const std::string& list) {
  box->clear();
  for (const std::string& item : SplitChoiceList(list)) box->addItem(QString::fromStdString(item));
  // The drop-down shows every item.
  box->setMaxVisibleItems(std::max(1, box->count()));
}

}  // namespace

// Only cmbVideoSize, cmbVideoBitRate, cmbSamplerate and cmbAudioBitRate are created editable, so
// only these four get the key filter and the checks when they are left.
TfrmSettings::TfrmSettings(TSettingsStore& settings, const TIniFile& catalogue, TMessageService& messages,
                           TBeepService& beeps, QWidget* parent)
    : QDialog(parent), Settings_(settings), Catalogue_(catalogue), Messages_(messages), Beeps_(beeps) {
  setObjectName("frmSettings");
  setWindowTitle("Settings");
  setFixedSize(kWidth, kHeight);

  lblFormat = new QLabel("Profile:", this);
  lblFormat->setObjectName("lblFormat");
  lblFormat->setGeometry(12, 14, 62, kBoxHeight);
  lblFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  grpVideo = new QGroupBox("Video Options", this);
  grpVideo->setObjectName("grpVideo");
  grpVideo->setGeometry(12, 48, 451, 124);
  grpAudio = new QGroupBox("Audio Options", this);
  grpAudio->setObjectName("grpAudio");
  grpAudio->setGeometry(12, 184, 451, 124);

  cmbVideoSize = AddBox(grpVideo, "cmbVideoSize", "Frame Size:", true, 0, 0);
  cmbVideoBitRate = AddBox(grpVideo, "cmbVideoBitRate", "BitRate (Kbps):", true, 0, 1);
  cmbVideoEncoder = AddBox(grpVideo, "cmbVideoEncoder", "Encoder:", false, 0, 2);
  cmbFrameRate = AddBox(grpVideo, "cmbFrameRate", "FrameRate (Fps):", false, 1, 0);
  cmbZoom = AddBox(grpVideo, "cmbZoom", "Zoom:", false, 1, 1);
  // Zoom's items are fixed here and LoadProfile never refills this box, so they stay the same for
  // every profile.
  for (const char* item : kZoomItems) cmbZoom->addItem(QString::fromLatin1(item));
  cmbZoom->setMaxVisibleItems(kZoomItemCount);
  cmbSamplerate = AddBox(grpAudio, "cmbSamplerate", "SampleRate (Hz):", true, 0, 0);
  cmbAudioBitRate = AddBox(grpAudio, "cmbAudioBitRate", "BitRate (Kbps):", true, 0, 1);
  cmbAudioEncoder = AddBox(grpAudio, "cmbAudioEncoder", "Encoder:", false, 0, 2);
  cmbChannel = AddBox(grpAudio, "cmbChannel", "Channel:", false, 1, 0);
  cmbVolume = AddBox(grpAudio, "cmbVolume", "Volume:", false, 1, 1);

  btnDefault = new QPushButton("&Default", this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setGeometry(12, 328, 80, 27);
  btnOk = new QPushButton("&Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(295, 328, 80, 27);
  // Enter in a box presses OK, which is why btnOkClick first checks the box that has the focus.
  btnOk->setDefault(true);
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(383, 328, 80, 27);
  connect(btnDefault, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
  connect(btnOk, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
  // Cancel closes without writing anything; the next opening reloads everything from the files.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // The profile drop-down opens downward over the boxes; it is created last so that it
  // lies above them.
  Formats_ = new TFormatPicker(this, QRect(80, 14, 383, kBoxHeight), TFormatPicker::TDirection::Down);
  Formats_->SetTextInset(4, 2);
  connect(Formats_, &TFormatPicker::ProfileChosen, this, &TfrmSettings::ProfileChosen);
}

TfrmSettings::~TfrmSettings() = default;

QComboBox* TfrmSettings::AddBox(QGroupBox* group, const char* name, const char* label, bool editable, int column,
                                int row) {
  const int y = 24 + row * kRowPitch;
  const int labelX = column == 0 ? 8 : 226;
  const int boxX = column == 0 ? 106 : 330;
  auto* caption = new QLabel(QString::fromLatin1(label), group);
  caption->setGeometry(labelX, y, 94, kBoxHeight);
  caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* box = new QComboBox(group);
  box->setObjectName(name);
  box->setGeometry(boxX, y, 110, kBoxHeight);
  box->setItemDelegate(new TChoiceRowDelegate(box));
  caption->setBuddy(box);
  if (editable) {
    box->setEditable(true);
    // Typed text never becomes an item and is never completed into one, so each item list stays
    // the catalogue's.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    // Key presses reach the line edit, while focus changes may come to either widget; eventFilter
    // maps the line edit back to its box through parentWidget.
    box->installEventFilter(this);
    box->lineEdit()->installEventFilter(this);
    // Typing makes the text a value of its own; choosing an item ends that.
    connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box] { Typed_.insert(box); });
    connect(box, &QComboBox::activated, this, [this, box] { Typed_.erase(box); });
  }
  return box;
}

// Only btnOkClick accepts, and only after every write has succeeded.
bool TfrmSettings::Execute() { return exec() == QDialog::Accepted; }

void TfrmSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows, such as the window system restoring the window, do not reload, so choices
  // being edited survive them.
  if (event->spontaneous()) return;
  setFixedSize(kWidth, kHeight);
  Code_ = Settings_.FormatCode();
  Name_ = Settings_.FormatName();
  Formats_->Build(Settings_, Name_);
  // opening is true, so typed values are restored along with item choices.
  LoadProfile(true);
  btnOk->setFocus();
}

void TfrmSettings::ProfileChosen(int code, const QString& name) {
  Code_ = code;
  Name_ = name.toStdString();
  LoadProfile(false);
}

void TfrmSettings::LoadProfile(bool opening) {
  // Profile_ is kept for the enabling below, for Default and for OK's writes.
  Profile_ = ReadCatalogueProfile(Catalogue_, Code_);
  FillBox(cmbVideoSize, Profile_.VideoSize);
  FillBox(cmbVideoBitRate, Profile_.VideoBitRate);
  FillBox(cmbVideoEncoder, Profile_.VideoEncoder);
  FillBox(cmbFrameRate, Profile_.FrameRate);
  FillBox(cmbSamplerate, Profile_.SampleRate);
  FillBox(cmbAudioBitRate, Profile_.AudioBitRate);
  FillBox(cmbAudioEncoder, Profile_.AudioEncoder);
  FillBox(cmbChannel, Profile_.Channel);
  FillBox(cmbVolume, Profile_.Volume);
  // Selection comes after filling, because FillBox clears the current selection.
  SelectAll(RestoreChoices(Settings_.Ini(), Code_, opening));

  const TSettingsEnabling enabling = SettingsEnabling(Profile_);
  for (QComboBox* box : {cmbVideoSize, cmbVideoBitRate, cmbVideoEncoder, cmbFrameRate, cmbZoom})
    ShowEnabled(box, enabling.Video);
  for (QComboBox* box : {cmbSamplerate, cmbAudioEncoder, cmbChannel, cmbVolume}) ShowEnabled(box, enabling.Audio);
  // The audio bit rate has its own flag and may be enabled or disabled apart from the other audio
  // boxes.
  ShowEnabled(cmbAudioBitRate, enabling.AudioBitRate);
}

// There are three cases. A text on an editable box is shown as typed text. A text on a
// non-editable box selects the exactly matching item, or nothing, since findText gives -1 when
// there is no match. Otherwise the index is used, and an index past the end, such as 5 in a box of
// 3 items, gives -1.
void TfrmSettings::Select(QComboBox* box, const TBoxRestore& choice) {
  if (choice.Text && box->isEditable()) {
    // Clearing the index first unties the shown text from any item.
    box->setCurrentIndex(-1);
    box->setEditText(QString::fromStdString(*choice.Text));
    Typed_.insert(box);
    return;
  }
  Typed_.erase(box);
  if (choice.Text) {
    box->setCurrentIndex(box->findText(QString::fromStdString(*choice.Text), Qt::MatchExactly));
    return;
  }
  box->setCurrentIndex(choice.Index < box->count() ? choice.Index : -1);
}

void TfrmSettings::SelectAll(const TSettingsRestore& c) {
  Select(cmbVideoSize, c.VideoSize);
  Select(cmbVideoBitRate, c.VideoBitRate);
  Select(cmbVideoEncoder, c.VideoEncoder);
  Select(cmbFrameRate, c.FrameRate);
  Select(cmbSamplerate, c.SampleRate);
  Select(cmbAudioBitRate, c.AudioBitRate);
  Select(cmbAudioEncoder, c.AudioEncoder);
  Select(cmbChannel, c.Channel);
  Select(cmbVolume, c.Volume);
  // Zoom is restored by index only; its text is never stored.
  Select(cmbZoom, TBoxRestore{c.Zoom, std::nullopt});
}

void TfrmSettings::ShowEnabled(QComboBox* box, bool enabled) {
  box->setEnabled(enabled);
  // Black text, or the desktop's grey text for a box that cannot be used.
  QPalette palette = box->palette();
  const QColor text = enabled ? QColor(Qt::black) : QApplication::palette(box).color(QPalette::Disabled, QPalette::Text);
  // The same colour is set in all three groups, so the box looks the same whether or not the
  // window is active.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
  }
  box->setPalette(palette);
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
  QComboBox* box = qobject_cast<QComboBox*>(watched);
  if (!box)
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) box = qobject_cast<QComboBox*>(edit->parentWidget());
  if (!box) return QDialog::eventFilter(watched, event);
  // Returning true swallows the key, so a refused character never reaches the text.
  if (event->type() == QEvent::KeyPress) return KeyRefused(box, static_cast<const QKeyEvent&>(*event));
  if (event->type() == QEvent::FocusOut) {
    // Opening the box's own list, a message box or another window taking the focus,
    // and the focus moving inside the box do not leave it.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    const QWidget* now = QApplication::focusWidget();
    // The checks are skipped while the dialog is hidden, so closing it does not raise messages.
    // They are also skipped when the focus only moves between the box and its own line edit.
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && isVisible() && now != box &&
        now != box->lineEdit())
      CheckLeftBox(box);
  }
  return QDialog::eventFilter(watched, event);
}

bool TfrmSettings::KeyRefused(QComboBox* box, const QKeyEvent& event) {
  // Characters only: keys that move, delete or run a shortcut are not typed text.
  const QString text = event.text();
  // Keys with no text, such as arrows and Delete, and shortcut chords pass through unjudged.
  if (text.isEmpty() || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const char32_t key = text.toUcs4().value(0);
  // Control characters other than Backspace, and DEL, pass through; Backspace goes to the verdicts
  // like any character.
  if (key != kBackspaceKey && (key < 0x20 || key == 0x7F)) return false;
  // Whether a frame-size key is accepted depends on what is already typed, so that check gets the
  // current text; the other boxes judge the key alone.
  const TKeyVerdict verdict = box == cmbVideoSize ? FrameSizeKeyVerdict(box->currentText().toStdString(), key)
                                                  : NumberKeyVerdict(key);
  if (verdict == TKeyVerdict::Accept) return false;
  Beeps_.Beep();
  // Every refusal beeps, but only some refusals also show the message.
  if (verdict == TKeyVerdict::RefuseWithMessage) Messages_.ShowMessage(kWarning, kEnterNumericalMessage);
  return true;
}

bool TfrmSettings::CheckLeftBox(QComboBox* box) {
  // A check that is already running makes this one return false with no message, so OK is not held
  // back by it.
  if (Checking_) return false;
  // A message box takes the focus: the checks do not run again meanwhile.
  Checking_ = true;
  const std::string text = box->currentText().toStdString();
  std::optional<std::string> invalid;
  if (box == cmbVideoSize) {
    const TFrameSizeCheck check = CheckFrameSizeText(text);
    // A corrected frame size is shown as a typed value, and the function returns true so that OK
    // stops and the user sees the correction. Checking_ is cleared before that early return.
    if (check.Result == TFrameSizeCheck::Corrected) {
      Messages_.ShowMessage(kFrameSizeCorrectionTitle, check.CorrectionMessage());
      Select(box, TBoxRestore{-1, check.Text});
      Checking_ = false;
      return true;
    }
    if (check.Result == TFrameSizeCheck::Invalid) invalid = kFrameSizeInvalidMessage;
  } else {
    // Only four boxes are editable, so any box that is not one of the bit-rate boxes here is
    // cmbSamplerate.
    const TRateBox kind = box == cmbVideoBitRate   ? TRateBox::VideoBitRate
                          : box == cmbAudioBitRate ? TRateBox::AudioBitRate
                                                   : TRateBox::SampleRate;
    invalid = CheckRateText(kind, text);
  }
  if (invalid) {
    Messages_.ShowMessage(kWarning, *invalid);
    // Whether an item replaces the invalid text depends only on the item count; with no fallback
    // item, the text stays.
    if (const auto item = FallbackItemAfterInvalid(box->count())) Select(box, TBoxRestore{*item, std::nullopt});
  }
  Checking_ = false;
  return invalid.has_value();
}

TBoxChoice TfrmSettings::ChoiceOf(const QComboBox* box) const {
  TBoxChoice c;
  // A typed box reports index -1 even when its text happens to match an item.
  c.Index = Typed_.count(box) ? -1 : box->currentIndex();
  c.Text = box->currentText().toStdString();
  return c;
}

TSettingsChoices TfrmSettings::Choices() const {
  TSettingsChoices c;
  c.VideoSize = ChoiceOf(cmbVideoSize);
  c.VideoBitRate = ChoiceOf(cmbVideoBitRate);
  c.VideoEncoder = ChoiceOf(cmbVideoEncoder);
  c.FrameRate = ChoiceOf(cmbFrameRate);
  c.SampleRate = ChoiceOf(cmbSamplerate);
  c.AudioBitRate = ChoiceOf(cmbAudioBitRate);
  c.Channel = ChoiceOf(cmbChannel);
  c.Volume = ChoiceOf(cmbVolume);
  c.AudioEncoder = ChoiceOf(cmbAudioEncoder);
  c.Zoom = cmbZoom->currentIndex();
  return c;
}

// Default only selects the values and writes nothing; Select also updates Typed_ for every box.
void TfrmSettings::btnDefaultClick() { SelectAll(DefaultChoices(Profile_)); }

void TfrmSettings::btnOkClick() {
  // A box left by Enter (the default button) is checked as a box left by the mouse;
  // a correction is shown before anything is stored.
  if (auto* box = qobject_cast<QComboBox*>(focusWidget()); box && box->isEditable() && CheckLeftBox(box)) return;
  if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()))
    if (auto* box = qobject_cast<QComboBox*>(edit->parentWidget()); box && CheckLeftBox(box)) return;

  const std::string section = ProfileSectionName(Code_);
  bool stored = true;
  for (const TIniWrite& w : SettingsOkWrites(Name_, Choices(), Profile_))
    stored = Settings_.Ini().WriteString(section, w.Key, w.Value) && stored;
  stored = Formats_->SaveCollapseStates(Settings_) && stored;
  stored = Settings_.SetFormatName(Name_) && stored;
  stored = Settings_.SetFormatCode(Code_) && stored;
  // On a failure the dialog stays open, and the writes that succeeded stay in the file.
  if (!stored) {
    Messages_.ShowMessage(kWarning, "The settings could not be saved in " + Settings_.Ini().Path() + ".");
    return;
  }
  accept();
}

}  // namespace quenza
