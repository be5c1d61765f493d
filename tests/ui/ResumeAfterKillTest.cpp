// The real program under Xvfb converts three 10 s files with a slow profile and is
// killed (SIGKILL) during the second (desktop_kill.sh). The next window shows the three
// rows, the first done at "100%" and unchecked, and Start converts the two others.
// The next start removes the temporaries the kill left and nothing else. (Which files
// the output folder holds after the kill is checked where outputs are written under
// temporary names.)

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "MainWindowFixture.h"

namespace quenza::test {
namespace {

class ui_ResumeAfterKill : public ui_MainWindow {
 protected:
  // The window opens once the killed program's folders are ready.
  void SetUp() override { qApp->setStyleSheet(LoadStyleSheet()); }
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TEST_F(ui_ResumeAfterKill, TheNextStartShowsWhatWasDoneAndConvertsTheRest) {
  const std::string work = Profile.Temp().Path();
  // HEVC, one codec thread: seconds per file.
  std::filesystem::create_directories(work + "/config/quenza");
  WriteText(work + "/config/quenza/quenzarevovizozozozirizi.ini", "[settings]\nFormatCode=301\nthreads=1\n");
  const std::string files[3] = {work + "/first.mp4", work + "/second.mp4", work + "/third.mp4"};
  std::filesystem::copy_file(SmallClip(10.0, 320, 240), files[0]);
  std::filesystem::copy_file(SmallClip(10.0, 480, 270), files[1]);
  std::filesystem::copy_file(SmallClip(10.0, 320, 180), files[2]);

  const std::string command = "timeout 300 " + Quoted(QUENZA_DESKTOP_KILL) + " " + Quoted(QUENZA_EXE) + " " +
                              Quoted(work) + " " + Quoted(files[0]) + " " + Quoted(files[1]) + " " + Quoted(files[2]) +
                              " >" + Quoted(work + "/kill.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(work + "/kill.log");
  std::printf("%s", ReadText(work + "/kill.log").c_str());

  // The kill leaves the converting file's output under its temporary name (".part"); the
  // start removes the temporaries the saved list names, and nothing else in the folder.
  const auto folder = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work + "/videoconverter"))
      names.insert(e.path().filename().string());
    return names;
  };
  std::set<std::string> kept = folder();
  EXPECT_TRUE(std::erase_if(kept, [](const std::string& name) { return name.ends_with(".part"); }) > 0);
  Open();
  EXPECT_EQ(folder(), kept);
  ASSERT_EQ(Rows(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Cell(i, 0).toStdString(), files[i]);
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(CheckState(0), Qt::Unchecked);
  EXPECT_EQ(Window->Files().State(0), TRowState::Done);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(CheckState(i), Qt::Checked) << i;
    EXPECT_NE(Window->Files().State(i), TRowState::Done) << i;
    EXPECT_EQ(Cell(i, 4), "") << i;
  }
  Shoot(*Window, "main-window-after-kill");

  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Cell(1, 4), "100%");
  EXPECT_EQ(Cell(2, 4), "100%");
  EXPECT_EQ(Window->Run().Converted(), 2);
}

}  // namespace
}  // namespace quenza::test
