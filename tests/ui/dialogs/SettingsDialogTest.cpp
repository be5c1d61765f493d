// The output settings dialog driven with keys and the mouse: what an empty settings
// file shows, the keys the editable boxes refuse, the checks when a box is left, what
// OK writes (GSM, volume, typed values and their return on reopening), Default,
// choosing another profile with Cancel and with OK, and the rows drawn in the boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <memory>

#include "app/GlobalUnit.h"
#include "support/RecordingMessages.h"
#include "support/TempFolder.h"
#include "ui/Application.h"
#include "ui/DialogDrivers.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/WinSettings.h"

namespace quenza::test {
namespace {

class ui_SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override { qApp->setStyleSheet(LoadStyleSheet()); }
  void TearDown() override {
    if (Dialog) Dialog->reject();
    Dialog.reset();
    qApp->setStyleSheet(QString());
  }

  // Opens the dialog (created on first use, as the main window keeps one).
  void OpenDialog() {
    if (!Dialog) Dialog = std::make_unique<TfrmSettings>(Settings, Catalogue, Messages, Beeps);
    Dialog->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog.get()));
  }
  QComboBox* Box(const char* name) { return Part<QComboBox>(*Dialog, name); }
  QString Text(const char* box) { return Box(box)->currentText(); }
  std::string Stored(int code, const char* key) {
    return Settings.Ini().ReadString(ProfileSectionName(code), key, "<none>");
  }
  void Type(const char* box, const QString& text) { TypeInto(Box(box), text); }
  // Pastes the text over the box's text, as Ctrl+V does.
  void Paste(const char* box, const QString& text) {
    QComboBox* b = Box(box);
    b->setFocus();
    QApplication::clipboard()->setText(text);
    QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
  }
  void Leave(const char* box) {
    LeaveBox(Box(box));
    EXPECT_FALSE(Box(box)->hasFocus());
  }
  void Choose(const char* box, int index) {
    ChooseItem(Box(box), index);
    ASSERT_EQ(Box(box)->currentIndex(), index) << box;
  }
  void Click(const char* button) { QTest::mouseClick(Part<QPushButton>(*Dialog, button), Qt::LeftButton); }
  std::vector<std::string> Shown() {
    std::vector<std::string> lines;
    for (const auto& m : Messages.Messages) lines.push_back(m.Title + ": " + m.Text);
    Messages.Messages.clear();
    return lines;
  }

  TTempFolder Temp;
  TSettingsStore Settings{Temp.File("settings.ini")};
  TIniFile Catalogue{QUENZA_CATALOGUE_FILE};
  TRecordingMessages Messages;
  TRecordingBeeps Beeps;
  std::unique_ptr<TfrmSettings> Dialog;
};

// With an empty settings file the dialog shows the profile that code 1 names and the
// first item of every list; nothing is written by opening or by Cancel.
TEST_F(ui_SettingsDialog, EmptySettingsShowTheProfileOfCode1) {
  OpenDialog();
  EXPECT_EQ(Dialog->size(), QSize(475, 370));
  EXPECT_EQ(Dialog->windowTitle(), "Settings");
  EXPECT_EQ(Part<QLineEdit>(*Dialog, "edt1")->text(), "Microsoft Xbox AVI Video (*.avi)");
  EXPECT_EQ(Dialog->ProfileCode(), 1);
  EXPECT_EQ(Text("cmbVideoSize"), "as source");
  EXPECT_EQ(Text("cmbVideoEncoder"), "MPEG-4");
  EXPECT_EQ(Text("cmbAudioEncoder"), "MP3");
  EXPECT_EQ(Text("cmbChannel"), "as source");
  EXPECT_EQ(Text("cmbVolume"), "25%");
  EXPECT_EQ(Text("cmbZoom"), "Full screen");
  EXPECT_EQ(Box("cmbVideoSize")->count(), 5);
  EXPECT_EQ(Box("cmbVolume")->maxVisibleItems(), 12) << "the drop-down shows every item";
  for (const char* name : {"cmbVideoSize", "cmbVideoBitRate", "cmbVideoEncoder", "cmbFrameRate", "cmbZoom",
                           "cmbSamplerate", "cmbAudioBitRate", "cmbAudioEncoder", "cmbChannel", "cmbVolume"})
    EXPECT_TRUE(Box(name)->isEnabled()) << name;
  Shoot(*Dialog, "settings-dialog");
  Click("btnCancel");
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_FALSE(std::filesystem::exists(Settings.Ini().Path())) << "Cancel writes nothing";
}

// Keys: the frame size box beeps at a letter once it has text; the number boxes say
// "Please enter numerical." and beep; refused keys are not inserted.
TEST_F(ui_SettingsDialog, EditableBoxesRefuseKeys) {
  OpenDialog();
  Type("cmbVideoSize", "640x48a0x");
  EXPECT_EQ(Text("cmbVideoSize"), "640x480");
  EXPECT_EQ(Beeps.Beeps, 2) << "a letter and a second x";
  EXPECT_TRUE(Shown().empty());

  Type("cmbVideoBitRate", "9b0");
  EXPECT_EQ(Text("cmbVideoBitRate"), "90");
  EXPECT_EQ(Beeps.Beeps, 3);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Warning: Please enter numerical."});
  for (const char* box : {"cmbSamplerate", "cmbAudioBitRate"}) {
    Type(box, "4.");
    EXPECT_EQ(Text(box), "4") << box;
    EXPECT_EQ(Shown(), std::vector<std::string>{"Warning: Please enter numerical."}) << box;
  }
  EXPECT_EQ(Beeps.Beeps, 5);
}

// Leaving the frame size box: an odd or zero side is corrected with a message, "as
// source" in any spelling is taken, a text that is no size falls back to item 1.
TEST_F(ui_SettingsDialog, FrameSizeIsCheckedWhenTheBoxIsLeft) {
  OpenDialog();
  Type("cmbVideoSize", "321x240");
  Leave("cmbVideoSize");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Input Error!: Frame Size must be a multiple of 2.\nThe correct value:320x240"});
  EXPECT_EQ(Text("cmbVideoSize"), "320x240");

  Type("cmbVideoSize", "1x0");
  Leave("cmbVideoSize");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Input Error!: Frame Size must be a multiple of 2.\nThe correct value:2x2"});
  EXPECT_EQ(Text("cmbVideoSize"), "2x2");

  for (const char* text : {"as source", "As Source", "keep as source"}) {
    Paste("cmbVideoSize", text);
    EXPECT_EQ(Text("cmbVideoSize"), text);
    Leave("cmbVideoSize");
    EXPECT_TRUE(Shown().empty()) << text;
    EXPECT_EQ(Text("cmbVideoSize"), text);
  }

  Paste("cmbVideoSize", "320*240");
  Leave("cmbVideoSize");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Warning: Frame Size is not a valid value!"});
  EXPECT_EQ(Text("cmbVideoSize"), "320x240") << "item 1";
  EXPECT_EQ(Box("cmbVideoSize")->currentIndex(), 1);
}

// 12.5 is an audio bit rate but no sample rate; "as source" is taken by both.
TEST_F(ui_SettingsDialog, RatesAreCheckedWhenTheBoxIsLeft) {
  OpenDialog();
  Paste("cmbAudioBitRate", "12.5");
  Leave("cmbAudioBitRate");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Text("cmbAudioBitRate"), "12.5");

  Paste("cmbSamplerate", "12.5");
  Leave("cmbSamplerate");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Warning: Audio SampleRate is not a valid value!"});
  EXPECT_EQ(Text("cmbSamplerate"), "22050") << "item 1";

  Paste("cmbVideoBitRate", "fast");
  Leave("cmbVideoBitRate");
  EXPECT_EQ(Shown(), std::vector<std::string>{"Warning: Video BitRate is not a valid value!"});
  EXPECT_EQ(Text("cmbVideoBitRate"), "256");

  Choose("cmbSamplerate", 0);
  Leave("cmbSamplerate");
  EXPECT_TRUE(Shown().empty()) << "as source";
}

// OK stores every choice in the profile's section and makes the profile current; a
// typed size is stored with index -1 and comes back on the next opening; 150 % writes
// 384.
TEST_F(ui_SettingsDialog, OkStoresChoicesAndTypedValuesComeBack) {
  OpenDialog();
  Type("cmbVideoSize", "640x352");
  Leave("cmbVideoSize");
  Type("cmbVideoBitRate", "900");
  Choose("cmbVideoEncoder", 1);  // Xvid
  Choose("cmbZoom", 2);
  Choose("cmbVolume", 5);        // 150%
  Choose("cmbChannel", 1);
  ASSERT_EQ(Text("cmbVolume"), "150%");
  Click("btnOk");
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_EQ(Dialog->result(), QDialog::Accepted);

  EXPECT_EQ(Stored(1, "Description"), "Microsoft Xbox AVI Video (*.avi)");
  EXPECT_EQ(Stored(1, "iVideoSize"), "-1");
  EXPECT_EQ(Stored(1, "paraVideoSize"), "640x352");
  EXPECT_EQ(Stored(1, "iVideoBitRate"), "-1");
  EXPECT_EQ(Stored(1, "paraVideoBitRate"), "900");
  EXPECT_EQ(Stored(1, "iVideoEncoder"), "1");
  EXPECT_EQ(Stored(1, "paraVideoEncoder"), "libxvid");
  EXPECT_EQ(Stored(1, "paraZoom"), "pan");
  EXPECT_EQ(Stored(1, "iVolume"), "5");
  EXPECT_EQ(Stored(1, "paraVolume"), "384");
  EXPECT_EQ(Stored(1, "paraChannel"), "1");
  EXPECT_EQ(Stored(1, "paraAudioEncoder"), "libmp3lame");
  EXPECT_EQ(Stored(1, "paraSampleRate"), "as source");
  EXPECT_EQ(Settings.FormatCode(), 1);
  EXPECT_EQ(Settings.FormatName(), "Microsoft Xbox AVI Video (*.avi)");
  EXPECT_TRUE(Settings.Ini().ValueExists("lstformat", "0")) << "the collapse states are saved";

  // The same instance opened again: every choice as it was stored.
  OpenDialog();
  EXPECT_EQ(Text("cmbVideoSize"), "640x352");
  EXPECT_EQ(Text("cmbVideoBitRate"), "900");
  EXPECT_EQ(Text("cmbVideoEncoder"), "Xvid");
  EXPECT_EQ(Text("cmbZoom"), "Pan and Scan");
  EXPECT_EQ(Text("cmbVolume"), "150%");
  // Choosing an item ends the typed value: its index is stored.
  Choose("cmbVideoSize", 3);
  Click("btnOk");
  EXPECT_EQ(Stored(1, "iVideoSize"), "3");
  EXPECT_EQ(Stored(1, "paraVideoSize"), "720x480");
}

// GSM stores its encoder with 8000 Hz and one channel whatever those boxes show.
TEST_F(ui_SettingsDialog, GsmWritesItsOwnRateAndChannel) {
  const std::string catalogue = Temp.File("format.ini");
  WriteText(catalogue,
            "[formatInfo1]\nFormat=avi\nFileExt=avi\nVideoSize=320x240\nVideoBitRate=512\nFrameRate=25\n"
            "VideoEncoder=MPEG-4\nAudioBitRate=64,128\nSampleRate=22050,44100\nAudioEncoder=MP3,GSM\n"
            "Channel=mono 1 channel,stereo 2 channels\nVolume=100%\n");
  Catalogue = TIniFile(catalogue);
  OpenDialog();
  Choose("cmbSamplerate", 1);
  Choose("cmbChannel", 1);
  Choose("cmbAudioEncoder", 1);
  ASSERT_EQ(Text("cmbAudioEncoder"), "GSM");
  Click("btnOk");
  EXPECT_EQ(Stored(1, "paraAudioEncoder"), "libgsm");
  EXPECT_EQ(Stored(1, "paraSampleRate"), "8000");
  EXPECT_EQ(Stored(1, "paraChannel"), "1");
  EXPECT_EQ(Stored(1, "iSampleRate"), "1") << "the box's own choice is kept as its index";
  EXPECT_EQ(Stored(1, "paraVolume"), "256");
}

// Default selects the catalogue's defaults and writes nothing.
TEST_F(ui_SettingsDialog, DefaultSelectsTheCatalogueDefaults) {
  OpenDialog();
  Choose("cmbZoom", 1);
  Click("btnDefault");
  EXPECT_EQ(Text("cmbVideoSize"), "640x480");
  EXPECT_EQ(Text("cmbVideoBitRate"), "1500");
  EXPECT_EQ(Text("cmbFrameRate"), "29.97");
  EXPECT_EQ(Text("cmbVideoEncoder"), "MPEG-4");
  EXPECT_EQ(Text("cmbAudioBitRate"), "128");
  EXPECT_EQ(Text("cmbSamplerate"), "44100");
  EXPECT_EQ(Text("cmbChannel"), "stereo 2 channels");
  EXPECT_EQ(Text("cmbVolume"), "100%");
  EXPECT_EQ(Text("cmbZoom"), "Full screen");
  EXPECT_FALSE(std::filesystem::exists(Settings.Ini().Path()));
}

// Another profile chosen in the dialog's drop-down reloads the boxes; Cancel leaves
// "FormatCode" as it was, OK makes the profile current.
TEST_F(ui_SettingsDialog, ChoosingAnotherProfile) {
  ASSERT_TRUE(Settings.SetFormatCode(1));
  OpenDialog();
  auto* box = Part<QLineEdit>(*Dialog, "edt1");
  auto* list = Part<QListWidget>(*Dialog, "lst1");
  auto pick = [&](int code) {
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->geometry().top(), box->geometry().bottom()) << "it opens downward";
    const int header = code / 100;
    QRect r = list->visualItemRect(list->item(header));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + 8, r.center().y()));
    r = list->visualItemRect(list->item(header + 1 + code % 100));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + 60, r.center().y()));
    EXPECT_FALSE(list->isVisible());
  };
  pick(200);
  EXPECT_EQ(box->text(), "MP3 MPEG Layer-3 Audio (*.mp3)");
  EXPECT_EQ(Dialog->ProfileCode(), 200);
  // An audio profile: the video boxes are disabled and grey.
  for (const char* name : {"cmbVideoSize", "cmbVideoBitRate", "cmbVideoEncoder", "cmbFrameRate", "cmbZoom"}) {
    EXPECT_FALSE(Box(name)->isEnabled()) << name;
    EXPECT_NE(Box(name)->palette().color(QPalette::Text), QColor(Qt::black)) << name;
  }
  EXPECT_TRUE(Box("cmbAudioBitRate")->isEnabled());
  EXPECT_EQ(Box("cmbAudioBitRate")->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(Text("cmbAudioEncoder"), "MP3");
  Shoot(*Dialog, "settings-dialog-audio");
  Click("btnCancel");
  EXPECT_EQ(Settings.FormatCode(), 1);
  EXPECT_FALSE(Settings.Ini().ValueExists("formatInfo200", "Description"));

  // The next opening starts from the current profile again.
  OpenDialog();
  EXPECT_EQ(box->text(), "Microsoft Xbox AVI Video (*.avi)");
  EXPECT_TRUE(Box("cmbVideoEncoder")->isEnabled());
  // A modern profile, chosen and confirmed.
  pick(302);
  EXPECT_EQ(Text("cmbVideoEncoder"), "VP9");
  EXPECT_EQ(Text("cmbAudioEncoder"), "Opus");
  Choose("cmbVideoSize", 3);  // 1280x720
  Click("btnOk");
  EXPECT_EQ(Settings.FormatCode(), 302);
  EXPECT_EQ(Settings.FormatName(), "WebM VP9 Video (*.webm)");
  EXPECT_EQ(Stored(302, "paraVideoEncoder"), "libvpx-vp9");
  EXPECT_EQ(Stored(302, "paraAudioEncoder"), "libopus");
  EXPECT_EQ(Stored(302, "paraVideoSize"), "1280x720");
  EXPECT_EQ(Stored(1, "Description"), "<none>");
}

// The boxes' rows: the highlighted one light blue inside a blue frame, the others white.
TEST_F(ui_SettingsDialog, RowsAreDrawnByTheDialog) {
  OpenDialog();
  QComboBox* box = Box("cmbVideoBitRate");
  QAbstractItemDelegate* delegate = box->itemDelegate();
  QImage picture(110, 40, QImage::Format_RGB32);
  picture.fill(Qt::magenta);
  {
    QPainter p(&picture);
    QStyleOptionViewItem option;
    option.initFrom(box);
    option.font = box->font();
    option.fontMetrics = box->fontMetrics();
    option.rect = QRect(0, 0, 110, 20);
    option.state |= QStyle::State_Selected;
    delegate->paint(&p, option, box->model()->index(1, 0));
    option.rect = QRect(0, 20, 110, 20);
    option.state &= ~QStyle::State_Selected;
    delegate->paint(&p, option, box->model()->index(2, 0));
  }
  EXPECT_EQ(delegate->sizeHint(QStyleOptionViewItem(), box->model()->index(0, 0)).height(), 20);
  EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(185, 204, 236));
  EXPECT_EQ(QColor(picture.pixel(2, 10)), QColor(122, 160, 218)) << "the frame, 2 pixels in";
  EXPECT_EQ(QColor(picture.pixel(100, 10)), QColor(185, 204, 236));
  EXPECT_EQ(QColor(picture.pixel(100, 30)), QColor(Qt::white));
  int dark = 0;
  for (int x = 3; x < 40; ++x)
    for (int y = 20; y < 40; ++y) dark += qGray(picture.pixel(x, y)) < 80;
  EXPECT_GT(dark, 5) << "black text 3 pixels in";
}

}  // namespace
}  // namespace quenza::test
