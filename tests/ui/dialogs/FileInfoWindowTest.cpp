// The video information window on generated files: the labels and boxes with their
// texts and numbers, a long name shortened, an audio-only file, an empty list, a file
// that went away, the tasks of its own converter, and the Edit menu's item that opens it.

#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "ui/MainWindowFixture.h"
#include "app/FileInfoTexts.h"
#include "app/FileListModel.h"
#include "support/RecordingMessages.h"
#include "ui/dialogs/WinFileInfo.h"

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

// 201 pictures at 40 a second and mono sound at 48 kHz: 5.025 s.
std::string InfoClip() {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "mpeg4";
  s.audioCodec = "aac";
  s.width = 160;
  s.height = 120;
  s.frameRate = {40, 1};
  s.duration = 5.025;
  s.sampleRate = 48000;
  s.channels = 1;
  return MakeMedia(s);
}

// Only a container and an audio codec are set, so the file has sound and no pictures.
std::string AudioOnly() {
  MediaSpec s;
  s.container = "mp3";
  s.audioCodec = "libmp3lame";
  return MakeMedia(s);
}

// The names of the nine value boxes, spelled as the window's object names, used to check that they
// are read-only and that they are empty.
const char* const kBoxes[] = {"edtFormat",      "edtResloution", "edtBitRate", "edtFrameRate",   "edtTotalFrame",
                              "edtAudioForamt", "edtSampleRate", "edtChannel", "edtAudioBitRate"};

// Each test loads the program's style sheet so that sizes and text widths are measured with its
// fonts. TearDown clears it again so other tests see the default look.
class ui_FileInfo : public ConversionFixture {
 protected:
  void SetUp() override { qApp->setStyleSheet(LoadStyleSheet()); }
  void TearDown() override { qApp->setStyleSheet(QString()); }

  // Adds a row that holds only the source path and returns that row's index, which Execute takes.
  int AddRow(const std::string& source) {
    TlvFilesRecord entry;
    entry.SourceFile = source;
    return Files.Add(entry, 0);
  }
  // Reads a line edit of that name if there is one, else a label; a name that matches neither is
  // left to Part.
  static std::string Text(QWidget& window, const char* name) {
    if (auto* box = window.findChild<QLineEdit*>(name)) return box->text().toStdString();
    return Part<QLabel>(window, name)->text().toStdString();
  }
  // Opens the window on the row; user() looks at it and closes it.
  int Show(TfrmFileInfo& window, int row, const std::function<void(QWidget&)>& user) {
    // result stays -1 only if Execute never returns into it.
    int result = -1;
    WithModal([&] { result = window.Execute(Files, row); }, user);
    return result;
  }

  TRecordingMessages Messages;
  TFileListModel Files;
};

TEST_F(ui_FileInfo, ShowsTheSourcesNumbers) {
  // A path of 50 characters.
  const std::string folder = File("info");
  std::string path = folder + "/";
  // The padding is 50 minus the length of folder plus slash, minus the 4 characters of ".mp4", so
  // the whole path is 50 characters.
  path += std::string(50 - path.size() - 4, 'v') + ".mp4";
  ASSERT_EQ(path.size(), 50u) << "the temporary folder's name is too long for this test";
  fs::create_directories(folder);
  fs::copy_file(InfoClip(), path);
  const int row = AddRow(path);

  TfrmFileInfo window(Messages);
  const int result = Show(window, row, [&](QWidget& w) {
    EXPECT_EQ(w.windowTitle(), "File information");
    EXPECT_EQ(w.size(), QSize(420, 460));
    // A long name keeps its first 40 characters, then "...", the extension and two spaces: a
    // 50-character path becomes 40 + "...mp4  ".
    EXPECT_EQ(Text(w, "lblSourceName"), path.substr(0, 40) + "...mp4  ");
    EXPECT_GE(Part<QLabel>(w, "lblSourceName")->width(), TfrmFileInfo::kShortNameWidth);
    EXPECT_EQ(Text(w, "lblFileLength"), "5.025 Second");
    EXPECT_EQ(Text(w, "edtFormat"), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(Text(w, "edtResloution"), "160x120");
    // The bit rates depend on the encoder, so they are only checked to be positive numbers.
    EXPECT_GT(std::stoi(Text(w, "edtBitRate")), 0);
    EXPECT_EQ(Text(w, "edtFrameRate"), "40");
    EXPECT_EQ(Text(w, "edtTotalFrame"), "201");
    // rfind from position 0 returns 0 only for a prefix; the codec text may continue after "aac
    // (LC)".
    EXPECT_EQ(Text(w, "edtAudioForamt").rfind("aac (LC)", 0), 0u) << Text(w, "edtAudioForamt");
    EXPECT_EQ(Text(w, "edtSampleRate"), "48000");
    EXPECT_EQ(Text(w, "edtChannel"), "1");
    EXPECT_GT(std::stoi(Text(w, "edtAudioBitRate")), 0);
    for (const char* box : kBoxes) EXPECT_TRUE(Part<QLineEdit>(w, box)->isReadOnly()) << box;
    // The captions as the window has them.
    QStringList captions;
    // Labels without an object name hold the fixed captions; the named ones hold values.
    for (QLabel* label : w.findChildren<QLabel*>())
      if (label->objectName().isEmpty()) captions << label->text();
    for (const char* caption : {"File Name:", "Duration:", "Format:", "Resloution:", "Bit Rate:", "Frame Rate:",
                                "Total Frame:", "Sample Rate:", "Channel:"})
      EXPECT_TRUE(captions.contains(caption)) << caption;
    EXPECT_EQ(Part<QGroupBox>(w, "grpVideo")->title(), "Video ");
    EXPECT_EQ(Part<QGroupBox>(w, "grpAudio")->title(), "Audio");
    // While the window is open its converter holds exactly one task, the opened file.
    EXPECT_EQ(window.Converter().TaskCount(), 1) << "the file is open as a task";
    Shoot(w, "file-info");
    QTest::mouseClick(Part<QPushButton>(w, "btn1"), Qt::LeftButton);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // After Ok the converter must hold no tasks, so the window can be opened again on another file.
  EXPECT_EQ(window.Converter().TaskCount(), 0) << "closing clears the tasks";
  EXPECT_TRUE(Messages.Messages.empty());

  // A short path is shown whole; opened again, the window shows the new file.
  const std::string shortPath = File("a.mp4");
  fs::copy_file(InfoClip(), shortPath);
  const int shortRow = AddRow(shortPath);
  Show(window, shortRow, [&](QWidget& w) {
    EXPECT_EQ(Text(w, "lblSourceName"), shortPath);
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  EXPECT_EQ(window.Converter().TaskCount(), 0) << "Esc clears them too";
}

TEST_F(ui_FileInfo, AudioOnlyFileAndEmptyListShowNothing) {
  TfrmFileInfo window(Messages);
  // Every named label and box must be empty. The window is then closed so that Execute returns.
  auto nothingShown = [&](QWidget& w) {
    for (const char* name : {"lblSourceName", "lblFileLength"}) EXPECT_EQ(Text(w, name), "") << name;
    for (const char* box : kBoxes) EXPECT_EQ(Text(w, box), "") << box;
    w.close();
  };
  // Row 0 is asked for while the list holds no rows.
  Show(window, 0, nothingShown);  // the list is empty

  // After a file with everything, an audio-only file leaves every box empty.
  Show(window, AddRow(InfoClip()), [&](QWidget& w) {
    // This check proves the boxes were filled, so the empty boxes of the next file show that old
    // values are cleared.
    EXPECT_EQ(Text(w, "edtResloution"), "160x120");
    w.close();
  });
  Show(window, AddRow(AudioOnly()), nothingShown);
  EXPECT_TRUE(Messages.Messages.empty());
}

// The file is added to the list and then deleted, so reading it fails. Execute must warn exactly
// once, return Rejected and never show the window.
TEST_F(ui_FileInfo, AFileThatCannotBeReadIsReportedAndNothingOpens) {
  const std::string gone = File("gone.mp4");
  fs::copy_file(InfoClip(), gone);
  const int row = AddRow(gone);
  fs::remove(gone);
  TfrmFileInfo window(Messages);
  bool opened = false;
  const int result = Show(window, row, [&](QWidget&) { opened = true; });
  EXPECT_FALSE(opened);
  EXPECT_EQ(result, QDialog::Rejected);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Title, "Warning");
  // The text must begin with "Cannot read ", the path and a colon, followed by the system's error
  // text.
  EXPECT_EQ(Messages.Messages[0].Text.rfind("Cannot read " + gone + ": ", 0), 0u) << Messages.Messages[0].Text;
  EXPECT_NE(Messages.Messages[0].Text.find("No such file or directory"), std::string::npos);
  // A failed read leaves no task behind in the converter.
  EXPECT_EQ(window.Converter().TaskCount(), 0);
}

// The Edit menu's "Video &Information" shows the selected row's file.
TEST_F(ui_MainWindow, VideoInformationShowsTheSelectedRow) {
  const auto clips = Copies(SmallClip(1.0), 2);
  AddThroughButton(clips);
  ClickRow(1);
  QMenu* menu = Child<QMenu>("suiPopupMenuEdit");
  // The signal is emitted by hand before the items are read, so any enabled state the menu sets on
  // that signal is in place.
  emit menu->aboutToShow();
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Video &Information") item = a;
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  QString shown;
  EXPECT_TRUE(WithModal([&] { item->trigger(); },
                        [&](QWidget& w) {
                          shown = Part<QLabel>(w, "lblSourceName")->text();
                          EXPECT_EQ(Part<QLineEdit>(w, "edtResloution")->text(), "160x120");
                          QTest::mouseClick(Part<QPushButton>(w, "btn1"), Qt::LeftButton);
                        }));
  // The label must show the second clip's name shortened as ShortSourceName does, which proves the
  // selected row was used and not the first one.
  EXPECT_EQ(shown.toStdString(), ShortSourceName(clips[1].toStdString()));
}

}  // namespace
}  // namespace quenza::test
