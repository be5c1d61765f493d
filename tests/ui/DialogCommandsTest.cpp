// The main window's settings and trim commands: the buttons and menu items that open
// the two dialogs, the profile box rebuilt after OK, the collapse states saved by the
// Settings button beside the box, the preview stopped before trimming, and, end to
// end, a profile and a trim chosen in the dialogs converting to the file quenza-convert
// makes with the same settings file and --trim-start/--trim-length (both checked with
// ffprobe).

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <cstdio>
#include <map>
#include <sys/wait.h>

#include "MainWindowFixture.h"
#include "engine/NumberText.h"
#include "ui/DialogDrivers.h"
#include "ui/dialogs/WinSettings.h"
#include "ui/dialogs/WinTrim.h"

namespace quenza::test {
namespace {

// What ffprobe says about a file's first video and audio stream and its duration.
struct TProbed {
  std::map<std::string, std::string> Video, Audio;
  double Duration = 0;
};

std::map<std::string, std::string> ProbeLines(const std::string& args) {
  std::map<std::string, std::string> values;
  if (FILE* f = popen(("ffprobe -v error " + args + " -of default=noprint_wrappers=1 2>/dev/null").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, f)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      if (const auto eq = l.find('='); eq != std::string::npos) values[l.substr(0, eq)] = l.substr(eq + 1);
    }
    pclose(f);
  }
  return values;
}

TProbed Probe(const std::string& file) {
  const std::string quoted = "'" + file + "'";
  TProbed p;
  p.Video = ProbeLines("-select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate " + quoted);
  p.Audio = ProbeLines("-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels " + quoted);
  p.Duration = DoubleFromText(ProbeLines("-show_entries format=duration " + quoted)["duration"]).value_or(-1);
  return p;
}

int RunConvert(const std::vector<std::string>& args) {
  std::string command = "'" + std::string(QUENZA_CONVERT_EXE) + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& extension) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == extension) files.push_back(e.path().string());
  return files;
}

class ui_DialogCommands : public ui_MainWindow {
 protected:
  QAction* MenuItem(const char* menu, const QString& text) {
    for (QAction* a : Child<QMenu>(menu)->actions())
      if (a->text() == text) return a;
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
  }
  // Presses a category's expand box, then a profile, in a profile list.
  static void PickProfile(QListWidget* list, int code) {
    const int header = code / 100;
    QRect r = list->visualItemRect(list->item(header));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + 8, r.center().y()));
    r = list->visualItemRect(list->item(header + 1 + code % 100));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + 60, r.center().y()));
  }
};

// The tool button, the File menu item and the button beside the profile box open the
// one settings dialog; OK makes the profile current in the window's box, Cancel leaves
// it. The button beside the box stores the list's open categories first.
TEST_F(ui_DialogCommands, SettingsCommands) {
  EXPECT_TRUE(Child<QToolButton>("btnSettings")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("btnOptions")->isEnabled());
  ASSERT_TRUE(MenuItem("suiPopupMenuFile", "Se&ttings")->isEnabled());

  TfrmSettings* first = nullptr;
  {
    TModalScript<TfrmSettings> user([&](TfrmSettings& dialog) {
      first = &dialog;
      EXPECT_EQ(Part<QLineEdit>(dialog, "edt1")->text(), "Microsoft Xbox AVI Video (*.avi)");
      QTest::mouseClick(Part<QLineEdit>(dialog, "edt1"), Qt::LeftButton);
      PickProfile(Part<QListWidget>(dialog, "lst1"), 103);
      QTest::mouseClick(Part<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
    });
    Click("btnSettings");
    ASSERT_TRUE(user.Ran);
  }
  EXPECT_EQ(Child<QLineEdit>("edt1")->text(), "H.264/MPEG-4 AVC Video (*.mp4)");
  EXPECT_EQ(Window->Settings().FormatCode(), 103);
  EXPECT_GT(Window->FormatList().FindRow("H.264/MPEG-4 AVC Video (*.mp4)"), 0)
      << "rebuilt with the category the dialog opened";

  {
    TModalScript<TfrmSettings> user([&](TfrmSettings& dialog) {
      EXPECT_EQ(&dialog, first) << "one dialog for the run";
      EXPECT_EQ(Part<QLineEdit>(dialog, "edt1")->text(), "H.264/MPEG-4 AVC Video (*.mp4)");
      QTest::mouseClick(Part<QLineEdit>(dialog, "edt1"), Qt::LeftButton);
      PickProfile(Part<QListWidget>(dialog, "lst1"), 205);
      QTest::mouseClick(Part<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
    });
    MenuItem("suiPopupMenuFile", "Se&ttings")->trigger();
    ASSERT_TRUE(user.Ran);
  }
  EXPECT_EQ(Window->Settings().FormatCode(), 103);
  EXPECT_EQ(Child<QLineEdit>("edt1")->text(), "H.264/MPEG-4 AVC Video (*.mp4)");

  // In the window's list "General Video formates" closed and "General Audio formates"
  // opened: the button beside the box stores that, and the dialog's list opens so.
  auto* list = Child<QListWidget>("lst1");
  auto toggle = [&](int row) {
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + 8, r.center().y()));
  };
  QTest::mouseClick(Child<QLineEdit>("edt1"), Qt::LeftButton);
  ASSERT_EQ(list->count(), 14);
  toggle(1);
  toggle(2);
  ASSERT_EQ(list->count(), 11);
  {
    TModalScript<TfrmSettings> user([&](TfrmSettings& dialog) {
      EXPECT_EQ(Part<QListWidget>(dialog, "lst1")->count(), 11);
      QTest::mouseClick(Part<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
    });
    Click("btnOptions");
    ASSERT_TRUE(user.Ran);
  }
  EXPECT_FALSE(Window->Settings().CategoryCollapsed(2));
  EXPECT_TRUE(Window->Settings().CategoryCollapsed(1));
}

// Trim needs a selected row; it stops the preview, and OK shows the trimmed length in
// the row.
TEST_F(ui_DialogCommands, TrimCommand) {
  QAction* trim = MenuItem("suiPopupMenuEdit", "&Trim");
  emit Child<QMenu>("suiPopupMenuEdit")->aboutToShow();
  EXPECT_FALSE(trim->isEnabled());
  AddThroughButton(Copies(Clip(6), 1));
  ClickRow(0);
  emit Child<QMenu>("suiPopupMenuEdit")->aboutToShow();
  ASSERT_TRUE(trim->isEnabled());
  Click("imgbtnPlay");
  ASSERT_FALSE(Window->PreviewStopped());

  bool previewStopped = false;
  TModalScript<TfrmTrim> user([&](TfrmTrim& dialog) {
    previewStopped = Window->PreviewStopped();
    ClickBar(Part<TTrackBar2>(dialog, "trcPosition"), 286);  // 2 s of 6
    QTest::mouseClick(Part<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
  });
  trim->trigger();
  ASSERT_TRUE(user.Ran);
  EXPECT_TRUE(previewStopped);
  EXPECT_EQ(Window->Files().Entry(0)->TrimStart, 2000000);
  EXPECT_EQ(Window->Files().Entry(0)->TrimLength, 4000000);
  EXPECT_EQ(Cell(0, 2), "4");
  EXPECT_EQ(Cell(0, 1), "6");
}

// A profile and a trim chosen in the dialogs, converted from the window: the frame
// size, codecs, rates and duration chosen, and the same as quenza-convert with the same
// settings file and --trim-start/--trim-length.
TEST_F(ui_DialogCommands, ChoicesConvertAsTheCommandLineDoes) {
  AddThroughButton(Copies(Clip(6), 1));
  ClickRow(0);
  {
    TModalScript<TfrmSettings> user([&](TfrmSettings& dialog) {
      auto box = [&](const char* name) { return Part<QComboBox>(dialog, name); };
      TypeInto(box("cmbVideoSize"), "352x288");
      LeaveBox(box("cmbVideoSize"));
      ChooseItem(box("cmbVideoBitRate"), 2);   // 512
      ChooseItem(box("cmbFrameRate"), 1);      // 23.976
      ChooseItem(box("cmbVideoEncoder"), 0);   // MPEG-4
      ChooseItem(box("cmbSamplerate"), 1);     // 22050
      ChooseItem(box("cmbAudioBitRate"), 1);   // 64
      ChooseItem(box("cmbChannel"), 1);        // mono
      ChooseItem(box("cmbAudioEncoder"), 0);   // MP3
      QTest::mouseClick(Part<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
    });
    Click("btnSettings");
    ASSERT_TRUE(user.Ran);
  }
  {
    TModalScript<TfrmTrim> user([&](TfrmTrim& dialog) {
      TTrackBar2* bar = Part<TTrackBar2>(dialog, "trcPosition");
      ClickBar(bar, 286);  // start: 280 px of 838 = 2 s
      ClickBar(bar, 696);  // end: 690 px of 826 = 5 s
      EXPECT_EQ(dialog.Marks().Start, 2);
      EXPECT_EQ(dialog.Marks().End, 5);
      QTest::mouseClick(Part<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
    });
    MenuItem("suiPopupMenuEdit", "&Trim")->trigger();
    ASSERT_TRUE(user.Ran);
  }
  ASSERT_EQ(Cell(0, 2), "3");
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  const auto windowOutputs = FilesIn(OutputFolder(), ".avi");
  ASSERT_EQ(windowOutputs.size(), 1u);

  const std::string cliFolder = Profile.Temp().File("cli-out");
  fs::create_directories(cliFolder);
  ASSERT_EQ(RunConvert({"--settings", Window->Global().SettingsFile(), "--catalogue", Window->Global().FormatFile(),
                        "--output-dir", cliFolder, "--trim-start", "2", "--trim-length", "3",
                        Window->Files().Entry(0)->SourceFile}),
            0);
  const auto cliOutputs = FilesIn(cliFolder, ".avi");
  ASSERT_EQ(cliOutputs.size(), 1u);

  for (const std::string& file : {windowOutputs[0], cliOutputs[0]}) {
    const TProbed p = Probe(file);
    SCOPED_TRACE(file);
    EXPECT_EQ(p.Video.at("codec_name"), "mpeg4");
    EXPECT_EQ(p.Video.at("width"), "352");
    EXPECT_EQ(p.Video.at("height"), "288");
    EXPECT_EQ(p.Audio.at("codec_name"), "mp3");
    EXPECT_EQ(p.Audio.at("sample_rate"), "22050");
    EXPECT_EQ(p.Audio.at("channels"), "1");
    EXPECT_NEAR(p.Duration, 3.0, 0.25);
  }
  const TProbed window = Probe(windowOutputs[0]), cli = Probe(cliOutputs[0]);
  EXPECT_EQ(window.Video, cli.Video);
  EXPECT_EQ(window.Audio, cli.Audio);
  EXPECT_NEAR(window.Duration, cli.Duration, 0.05);
  const std::string rate = window.Video.at("r_frame_rate");
  const auto slash = rate.find('/');
  ASSERT_NE(slash, std::string::npos);
  const double rateValue = DoubleFromText(rate.substr(0, slash)).value_or(0) /
                           DoubleFromText(rate.substr(slash + 1)).value_or(1);
  EXPECT_NEAR(rateValue, 23.976, 0.001) << rate;
}

}  // namespace
}  // namespace quenza::test
