// The crop dialog from the main window, end to end: a file cropped, given effects and a
// zoom through the dialog and converted with Start gives the same decoded frames as
// quenza-convert with the equivalent --crop, --zoom and effect options; Start keeps the
// zoom the user chose and gives the profile's to the other rows.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "MainWindowFixture.h"
#include "app/CropRules.h"
#include "app/FormatCatalogue.h"
#include "ui/dialogs/CropDialogDriver.h"
#include "ui/dialogs/WinCrop.h"
#include "ui/widgets/PlayerPanel.h"

namespace quenza::test {
namespace {

// Every decoded picture of the file's video, each as its packed bytes.
std::vector<std::vector<uint8_t>> DecodedPictures(const std::string& path) {
  std::vector<std::vector<uint8_t>> pictures;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    const int size = av_image_get_buffer_size(format, f->width, f->height, 1);
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0) av_image_copy_to_buffer(bytes.data(), size, f->data, f->linesize, format, f->width, f->height, 1);
    pictures.push_back(std::move(bytes));
  });
  return pictures;
}

std::string OnlyFileIn(const std::string& folder, const std::string& stem) {
  std::string found;
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().filename().string().rfind(stem, 0) == 0) found = f.path().string();
  return found;
}

class ui_MainWindowCrop : public ui_MainWindow {};

TEST_F(ui_MainWindowCrop, DialogEditsConvertAsTheCommandLineDoes) {
  TSettingsStore& settings = Window->Settings();
  // One codec thread, so that both runs encode alike; the profile's choices as the
  // settings dialog stores them, fitting by letterbox.
  settings.SetThreads(1);
  const int code = settings.FormatCode();
  const std::pair<const char*, const char*> choices[] = {{"paraVideoEncoder", "mpeg4"},
                                                         {"paraVideoSize", "320x240"},
                                                         {"paraVideoBitRate", "1500"},
                                                         {"paraFrameRate", "25"},
                                                         {"paraAudioEncoder", "libmp3lame"},
                                                         {"paraSampleRate", "44100"},
                                                         {"paraAudioBitRate", "128"},
                                                         {"paraChannel", "2"},
                                                         {"paraVolume", "256"},
                                                         {"paraZoom", "lbox"}};
  for (const auto& [key, value] : choices) settings.Ini().WriteString(ProfileSectionName(code), key, value);
  AddThroughButton(Copies(SmallClip(1.0, 320, 240), 2));
  ASSERT_EQ(Rows(), 2);
  ClickRow(0);
  // The preview plays the row: Crop stops it first.
  Click("imgbtnPlay");
  ASSERT_TRUE(PumpUntil([&] { return !Window->PreviewStopped(); }, 10000));

  // The dialog is modal: the user's steps run once it is up and has opened the file.
  bool edited = false;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TfrmCrop*>(QApplication::activeModalWidget());
    if (!dialog || dialog->SourceState() == TfrmCrop::TSourceState::Opening) return;
    user.stop();
    EXPECT_EQ(dialog->SourceState(), TfrmCrop::TSourceState::Playable);
    TRectTracker* tracker = Part<TRectTracker>(*dialog, "RectTracker");
    // 320 x 240 in the 420 x 303 box: 4:3 spans the height, shown 402 x 301.
    ASSERT_EQ(tracker->geometry().size(), QSize(402, 301));
    // The top middle handle down 14, the right middle handle in by 21.
    const int mx = TRectTrackerModel::MiddleHandle(402);
    DragTracker(*tracker, {mx + 2, 2}, {mx + 2, 16});
    const int my = TRectTrackerModel::MiddleHandle(tracker->height());
    DragTracker(*tracker, {399, my + 2}, {378, my + 2});
    Part<QSpinBox>(*dialog, "spedtBrightness")->setValue(290);
    Part<QSpinBox>(*dialog, "spedtContrast")->setValue(15);
    Part<QSpinBox>(*dialog, "spedtSaturation")->setValue(330);
    Part<QSpinBox>(*dialog, "spedtExposure")->setValue(20);
    QComboBox* zoom = Part<QComboBox>(*dialog, "cmbZoom");
    zoom->setFocus();
    QTest::keyClick(zoom, Qt::Key_Up);  // Letterbox -> Full screen
    // Muted in the dialog: the settings file keeps it for the main window.
    QTest::mousePress(Part<QWidget>(*dialog, "imgbtnMute"), Qt::LeftButton);
    QTest::mouseRelease(Part<QWidget>(*dialog, "imgbtnMute"), Qt::LeftButton);
    edited = true;
    QTest::mouseClick(Part<QWidget>(*dialog, "btnOk"), Qt::LeftButton);
  });
  user.start(50);
  QMenu* menu = Child<QMenu>("suiPopupMenuEdit");
  emit menu->aboutToShow();
  QAction* crop = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "&Crop") crop = a;
  ASSERT_NE(crop, nullptr);
  ASSERT_TRUE(crop->isEnabled());
  crop->trigger();
  ASSERT_TRUE(edited);
  EXPECT_TRUE(Window->PreviewStopped());
  EXPECT_TRUE(settings.Mute());
  EXPECT_TRUE(Child<QToolButton>("imgbtnMute")->toolTip().startsWith("Sound off")) << "read again after the dialog";

  const TlvFilesRecord entry = *Window->Files().Entry(0);
  EXPECT_EQ(entry.CropUpPreview, 14);
  EXPECT_EQ(entry.CropRightPreview, 21);
  EXPECT_EQ(entry.CropTop, MakeEven(14 * 240.0 / 301));
  EXPECT_EQ(entry.CropRight, MakeEven(21 * 320.0 / 402));
  EXPECT_GT(entry.CropTop, 0);
  EXPECT_EQ(entry.ZoomMode, "full");
  EXPECT_TRUE(entry.ZoomModeChosen);
  EXPECT_EQ(entry.Brightness, 290);
  EXPECT_EQ(entry.Exposure, 20);
  // The second row was not edited.
  EXPECT_EQ(Window->Files().Entry(1)->ZoomMode, "lbox");

  // The profile's zoom changes before Start: the chosen zoom stands, the other row
  // follows the profile.
  settings.Ini().WriteString(ProfileSectionName(code), "paraZoom", "center");
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Window->Files().Entry(0)->ZoomMode, "full");
  EXPECT_EQ(Window->Files().Entry(1)->ZoomMode, "center");
  settings.Ini().WriteString(ProfileSectionName(code), "paraZoom", "lbox");

  const std::string fromWindow = OnlyFileIn(OutputFolder(), "clip1_(new)");
  ASSERT_FALSE(fromWindow.empty());
  const std::string cliFolder = Profile.Temp().File("cli");
  fs::create_directories(cliFolder);
  QProcess cli;
  cli.setProcessChannelMode(QProcess::MergedChannels);
  const QStringList args = {
      "--settings",
      QString::fromStdString(Window->Global().SettingsFile()),
      "--output-dir",
      QString::fromStdString(cliFolder),
      "--crop",
      QString("%1,%2,%3,%4").arg(entry.CropTop).arg(entry.CropBottom).arg(entry.CropLeft).arg(entry.CropRight),
      "--zoom",
      "full",
      "--brightness",
      "290",
      "--contrast",
      "15",
      "--saturation",
      "330",
      "--exposure",
      "20",
      QString::fromStdString(entry.SourceFile)};
  cli.start(QUENZA_CONVERT_EXE, args);
  ASSERT_TRUE(cli.waitForFinished(120000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAll().toStdString();
  const std::string fromCli = OnlyFileIn(cliFolder, "clip1_(new)");
  ASSERT_FALSE(fromCli.empty());

  const auto windowPictures = DecodedPictures(fromWindow);
  const auto cliPictures = DecodedPictures(fromCli);
  ASSERT_GT(windowPictures.size(), 20u);
  ASSERT_EQ(windowPictures.size(), cliPictures.size());
  for (size_t i = 0; i < windowPictures.size(); ++i)
    ASSERT_TRUE(windowPictures[i] == cliPictures[i]) << "picture " << i;
  // And the edits are in them: the uncropped, unchanged second file differs.
  const auto plain = DecodedPictures(OnlyFileIn(OutputFolder(), "clip2_(new)"));
  ASSERT_FALSE(plain.empty());
  EXPECT_FALSE(plain[0] == windowPictures[0]);
}

}  // namespace
}  // namespace quenza::test
