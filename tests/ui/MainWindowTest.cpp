// The main window driven as a user would: clicks on its buttons and rows, menus, drops,
// real conversions of generated media, and closing it through the exit question.

#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>

#include <sys/resource.h>

#include "app/FileListRules.h"
#include "app/GlobalUnit.h"
#include "app/ShareLinks.h"
#include "support/TestMedia.h"
#include "ui/Application.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/WinProgress.h"
#include "ui/winMain.h"
#include "MainWindowFixture.h"

namespace quenza::test {
namespace {

TEST_F(ui_MainWindow, FirstShowFillsTitleFolderAndProfile) {
  Shoot(*Window, "main-window-empty");
  EXPECT_EQ(Child<QLineEdit>("edt1")->text(), "Microsoft Xbox AVI Video (*.avi)");
  EXPECT_EQ(Child<QLineEdit>("edDirectory")->text().toStdString(), Profile.Home() + "/videoconverter");
  EXPECT_EQ(Window->Settings().OutPutDir(), Profile.Home() + "/videoconverter");
  EXPECT_EQ(Window->Settings().SnapOutPutDir(), Profile.Home() + "/videoconverter");
  EXPECT_TRUE(Child<QLabel>("lbl_appname")->text().startsWith("Quenza Revo Vizoz Ozozirizi"));
  EXPECT_EQ(Window->size(), QSize(914, 566));
  EXPECT_TRUE(Window->windowFlags() & Qt::FramelessWindowHint);
  // The empty list has no columns.
  EXPECT_TRUE(List()->isHeaderHidden());
  EXPECT_FALSE(Child<QToolButton>("btnStart")->isEnabled());
}

// The dialog's filter in Qt's syntax; cancelling adds nothing; the same file twice and a
// folder are left out without a word, a missing path and a file that does not open with
// a warning.
TEST_F(ui_MainWindow, AddTakesEachReadableFileOnce) {
  const auto clips = Copies(SmallClip(1.0), 2);
  const std::string junk = Profile.Temp().File("notes.mp4");
  WriteText(junk, "this is not a video");
  Dialogs.Files.clear();
  Click("btnAdd");
  EXPECT_EQ(Dialogs.Opened, 1);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Dialogs.LastFilter.startsWith("All Supported Video Formats (*.AVI *.avi *.AVM *.avm"));
  EXPECT_TRUE(Dialogs.LastFilter.endsWith(";;All files (*.*)"));

  AddThroughButton({clips[0], clips[0], QString::fromStdString(Profile.Temp().Path()), clips[1]});
  ASSERT_EQ(Rows(), 2);
  AddThroughButton({clips[1]});
  ASSERT_EQ(Rows(), 2);
  EXPECT_FALSE(List()->isHeaderHidden());
  EXPECT_EQ(List()->model()->headerData(2, Qt::Horizontal).toString(), "Trimmed Length");
  EXPECT_EQ(SelectedRow(), -1);  // Add leaves no row selected
  ClickRow(1);
  Shoot(*Window, "main-window-list");
  EXPECT_EQ(Cell(0, 0), clips[0]);
  EXPECT_EQ(Cell(0, 1), "1");
  EXPECT_EQ(Cell(0, 2), "1");
  EXPECT_EQ(Cell(0, 3), "clip1_(new)_ipod.avi");  // the default profile makes AVI files
  EXPECT_EQ(Cell(0, 4), "");
  EXPECT_EQ(CheckState(0), Qt::Checked);
  EXPECT_EQ(Window->Files().Count(), 2);
  EXPECT_EQ(Window->Files().Entry(1)->SourceFile, clips[1].toStdString());
  EXPECT_EQ(Window->Files().Entry(1)->ZoomMode, "lbox");
  EXPECT_TRUE(Messages.Shown().empty());
  AddThroughButton({QString::fromStdString(junk), QString::fromStdString(Profile.Temp().File("missing.mp4"))});
  EXPECT_EQ(Rows(), 2);
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_NE(Messages.Shown()[0].find("notes.mp4: not a video or audio file"), std::string::npos);
  EXPECT_NE(Messages.Shown()[0].find("missing.mp4: the file does not exist"), std::string::npos);
  EXPECT_TRUE(Window->LogText().contains("notes.mp4"));
}

// No file vanishes: of five files dropped at once, the one that reads becomes a row, and
// the four others (empty, not media, cut short, gone) are named in one warning, with
// the reason of each, once the readable one is in the list.
TEST_F(ui_MainWindow, FilesThatCannotBeReadAreNamedTogether) {
  const auto clip = Copies(SmallClip(2.0), 1, "good");
  const std::string empty = Profile.Temp().File("empty.mp4");
  const std::string text = Profile.Temp().File("letter.mkv");
  const std::string cut = Profile.Temp().File("cut.mp4");
  WriteText(empty, "");
  WriteText(text, "Dear friends, this is no video.");
  const std::string whole = ReadText(clip[0].toStdString());
  WriteText(cut, whole.substr(0, whole.size() / 2));  // its index (at the end) is gone
  const std::string gone = Profile.Temp().File("gone.mp4");
  int rowsWhenWarned = -1;
  Messages.OnMessage = [&](const TRecordedMessage&) { rowsWhenWarned = Rows(); };
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(empty)), QUrl::fromLocalFile(clip[0]),
                QUrl::fromLocalFile(QString::fromStdString(text)), QUrl::fromLocalFile(QString::fromStdString(cut)),
                QUrl::fromLocalFile(QString::fromStdString(gone))});
  QWidget* target = List()->viewport();
  QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(target->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  Messages.OnMessage = nullptr;
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), clip[0]);
  EXPECT_EQ(rowsWhenWarned, 1);
  ASSERT_EQ(Messages.Messages.size(), 1u);
  EXPECT_EQ(Messages.Messages[0].Title, "Warning");
  const std::string& warning = Messages.Messages[0].Text;
  EXPECT_EQ(warning.rfind("These files cannot be read and are left out:\n" + empty + ": the file is empty\n" + text +
                              ": not a video or audio file that can be read, or cut short (",
                          0),
            0u)
      << warning;
  EXPECT_NE(warning.find("\n" + cut + ": not a video or audio file that can be read, or cut short ("),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("\n" + gone + ": the file does not exist"), std::string::npos) << warning;
  Shoot(*Window, "main-window-unreadable");
}

// Adding many files keeps the window alive: timers run and the list repaints between
// the files, not only at the end.
TEST_F(ui_MainWindow, AddingManyFilesKeepsRepainting) {
  const auto clips = Copies(SmallClip(0.2), 40, "many");
  QStringList paths;
  for (const QString& p : clips) paths << p;
  std::vector<int> seen;
  int paints = 0;
  struct TPaintCounter : QObject {
    int* Count;
    explicit TPaintCounter(int* count) : Count(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++*Count;
      return false;
    }
  } counter(&paints);
  List()->viewport()->installEventFilter(&counter);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { seen.push_back(Rows()); });
  tick.start(0);
  Window->AddFiles(paths);
  tick.stop();
  List()->viewport()->removeEventFilter(&counter);
  EXPECT_EQ(Rows(), 40);
  const auto between = std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0 && n < 40; });
  EXPECT_GT(between, 5);
  EXPECT_GT(paints, 5);
}

TEST_F(ui_MainWindow, RemoveSelectsTheRowThatTakesThePlace) {
  const auto clips = Copies(SmallClip(1.0), 3);
  AddThroughButton(clips);
  ASSERT_EQ(Rows(), 3);
  EXPECT_FALSE(Child<QToolButton>("btnRemove")->isEnabled());  // nothing selected

  ClickRow(1);
  Click("btnRemove");
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(SelectedRow(), 1);
  EXPECT_EQ(Cell(1, 0), clips[2]);
  EXPECT_EQ(Window->Files().Entry(1)->SourceFile, clips[2].toStdString());

  Click("btnRemove");  // the last row: the new last one is selected
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(SelectedRow(), 0);
  Click("btnRemove");
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(List()->isHeaderHidden());
  EXPECT_EQ(Window->Files().Count(), 0);
  EXPECT_FALSE(Child<QToolButton>("btnClear")->isEnabled());

  AddThroughButton(clips);
  Click("btnClear");
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(List()->isHeaderHidden());
}

// The Edit menu: with an empty list only Add; with a selected row the list commands and
// the dialogs; Retry Failed only after a run with failures.
TEST_F(ui_MainWindow, EditMenuEnabling) {
  QMenu* menu = Child<QMenu>("suiPopupMenuEdit");
  auto enabledItems = [&] {
    QStringList names;
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isEnabled()) names << a->text();
    return names;
  };
  EXPECT_EQ(enabledItems(), QStringList({"&Add"}));
  AddThroughButton(Copies(SmallClip(1.0), 2));
  EXPECT_EQ(enabledItems(), QStringList({"&Add"}));  // rows, but none selected
  ClickRow(0);
  EXPECT_EQ(enabledItems(), QStringList({"&Crop", "&Trim", "&Video Effect && Water Mark", "&Add", "&Remove",
                                         "&Clear", "&Start", "Video &Information"}));

  // The menu opens under the Edit button and a second press only closes it.
  Click("menubtnEdit");
  EXPECT_TRUE(PumpUntil([&] { return menu->isVisible(); }, 5000));
  menu->hide();
  Click("menubtnEdit");
  EXPECT_FALSE(menu->isVisible());
  Click("menubtnEdit");
  EXPECT_TRUE(PumpUntil([&] { return menu->isVisible(); }, 5000));
  menu->hide();
}

TEST_F(ui_MainWindow, StartWithNoRowCheckedWarnsAndStartsNothing) {
  AddThroughButton(Copies(SmallClip(1.0), 2));
  ClickRow(0, true);
  ClickRow(1, true);
  EXPECT_EQ(CheckState(0), Qt::Unchecked);
  EXPECT_EQ(CheckState(1), Qt::Unchecked);
  Click("btnStart");
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_EQ(Messages.Shown()[0], "Warning: Please select a file by clicking the check box!");
  EXPECT_FALSE(Window->Running());
  EXPECT_EQ(Window->Converter().TaskCount(), 0);
}

// Rows 1 and 3 of three checked: two real conversions, task k maps to its row.
TEST_F(ui_MainWindow, StartConvertsTheCheckedRows) {
  const auto clips = Copies(SmallClip(1.0), 3);
  AddThroughButton(clips);
  ClickRow(1, true);
  // In the progress window the user also asks for the computer to be shut down.
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    TfrmProgress* progress = Window->ProgressWindow();
    if (!progress || !progress->isVisible()) return;
    user.stop();
    EXPECT_EQ(Inhibitor.Holding(), 1);
    EXPECT_TRUE(Part<QCheckBox>(*progress, "ckOpen")->isChecked());
    QTest::mouseClick(Part<QCheckBox>(*progress, "ckShutDown"), Qt::LeftButton);
  });
  user.start(10);
  ASSERT_TRUE(RunTo([&] { Click("btnStartBelow"); }));
  EXPECT_EQ(PowerOff.Requests, 1);
  // Sleep was held off for the run, and the user, who watched it, is not notified.
  EXPECT_EQ(Inhibitor.Reasons, (std::vector<std::string>{"Converting 2 files"}));
  EXPECT_EQ(Inhibitor.Released, 1);
  EXPECT_TRUE(Notifier.Notes.empty());
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{0, 2}));
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(Cell(1, 4), "");
  EXPECT_EQ(Cell(2, 4), "100%");
  for (int row : {0, 2}) {
    const std::string out = Window->Files().Entry(row)->DestFile;
    EXPECT_EQ(fs::path(out).parent_path().string(), OutputFolder());
    ASSERT_TRUE(fs::exists(out)) << out;
    const MediaInfo info = ReadMediaInfo(out);
    EXPECT_NEAR(static_cast<double>(info.durationUs) / 1e6, 1.0, 0.2) << out;
    EXPECT_EQ(Cell(row, 3).toStdString(), fs::path(out).filename().string());
  }
  EXPECT_EQ(Window->Converter().TaskCount(), 0);
  EXPECT_TRUE(Child<QToolButton>("btnAdd")->isEnabled());
  EXPECT_TRUE(Child<QToolButton>("btnStart")->isEnabled());
  ASSERT_NE(Window->PreviewBitmap(), nullptr);
  EXPECT_GT(Window->PreviewBitmap()->Width(), 0);
  // The progress window's open-folder box is checked at every opening.
  ASSERT_EQ(Opener.Opened.size(), 1u);
  EXPECT_EQ(Opener.Opened[0], "file://" + OutputFolder());
  EXPECT_TRUE(Messages.Shown().empty());
}

// The second of three files became unreadable after it was added: the others convert,
// its row keeps its text, the user hears which file was left out, and the window is
// usable again.
TEST_F(ui_MainWindow, UnreadableFileIsLeftOutOfTheRun) {
  const auto clips = Copies(SmallClip(1.0), 3);
  AddThroughButton(clips);
  WriteText(clips[1].toStdString(), "damaged");
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_EQ(Cell(1, 4), "");
  EXPECT_EQ(Cell(2, 4), "100%");
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{0, 2}));
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_NE(Messages.Shown()[0].find(clips[1].toStdString()), std::string::npos) << Messages.Shown()[0];
  EXPECT_EQ(clips[1].toStdString(), Window->Files().Entry(1)->SourceFile);
  EXPECT_EQ(ReadText(clips[1].toStdString()), "damaged");  // the source is untouched
  EXPECT_TRUE(Child<QToolButton>("btnAdd")->isEnabled());
  EXPECT_TRUE(Child<QToolButton>("btnStart")->isEnabled());
  // And a second run works.
  ClickRow(1, true);
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Window->TaskMap(), (std::vector<int>{0, 2}));
}

// The user looks at another window while the disk fills up under the last file: sleep
// was held off for the run and given back once, and one notification tells how it went,
// with an action that opens the output folder. A run the user stops in the progress
// window gives the inhibitor back too, and notifies nobody: the user is looking.
TEST_F(ui_MainWindow, RunEndIsNotifiedOnceToAUserLookingElsewhere) {
  const auto small = Copies(SmallClip(1.0), 1, "small");
  const auto large = Copies(SmallClip(8.0, 640, 480), 1, "large");
  AddThroughButton({small[0], large[0]});
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    TfrmProgress* progress = Window->ProgressWindow();
    if (!progress || QApplication::activeWindow() != progress) return;
    user.stop();
    EXPECT_EQ(Inhibitor.Holding(), 1);
    QApplication::setActiveWindow(nullptr);  // the user turns to another program
  });
  user.start(10);
  // Files may not grow past 300 kB during the run: the small output (about 200 kB) fits,
  // the large one (about 500 kB) does not.
  ASSERT_TRUE(RunWithFileSizeLimit(300 * 1024, [&] { Click("btnStart"); }));
  EXPECT_EQ(Cell(0, 4), "100%");
  EXPECT_NE(Cell(1, 4), "100%");
  EXPECT_EQ(Inhibitor.Reasons, (std::vector<std::string>{"Converting 2 files"}));
  EXPECT_EQ(Inhibitor.Released, 1);
  ASSERT_EQ(Notifier.Notes.size(), 1u);
  const TNotification& note = Notifier.Notes[0];
  EXPECT_EQ(note.Summary, "Conversion finished with errors");
  EXPECT_EQ(note.Body, "1 file converted, 1 failed.");
  EXPECT_EQ(note.ActionLabel, "Open Folder");
  ASSERT_TRUE(note.OnAction);
  Opener.Opened.clear();
  note.OnAction();
  EXPECT_EQ(Opener.Opened, (std::vector<std::string>{"file://" + OutputFolder()}));

  // Stopped from the progress window.
  ClickRow(0, true);
  user.disconnect();
  QObject::connect(&user, &QTimer::timeout, [&] {
    TfrmProgress* progress = Window->ProgressWindow();
    if (!progress || QApplication::activeWindow() != progress) return;
    user.stop();
    QTest::mouseClick(Part<QPushButton>(*progress, "btnCancel"), Qt::LeftButton);
  });
  user.start(10);
  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  EXPECT_EQ(Inhibitor.Reasons, (std::vector<std::string>{"Converting 2 files", "Converting 1 file"}));
  EXPECT_EQ(Inhibitor.Released, 2);
  EXPECT_EQ(Notifier.Notes.size(), 1u);
}

// Files dropped from a file manager are added as Add adds them.
TEST_F(ui_MainWindow, DroppedFilesAreAdded) {
  const auto clips = Copies(SmallClip(1.0), 2);
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(clips[0]), QUrl::fromLocalFile(clips[1]),
                QUrl::fromLocalFile(QString::fromStdString(Profile.Temp().Path())), QUrl("https://example.org/a.mp4")});
  QWidget* target = List()->viewport();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, 0), clips[0]);
  EXPECT_EQ(Cell(1, 0), clips[1]);
}

// Choosing a profile in the drop-down and the collapse states surviving a restart
// through the exit question.
TEST_F(ui_MainWindow, DropDownChoosesProfilesAndKeepsCollapseStates) {
  QListWidget* list = Child<QListWidget>("lst1");
  const int categories = list->count();
  ASSERT_GE(categories, 3);  // every category collapsed: one header each
  Click("imgbtn1");
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->geometry().bottom() + 1, Child<QLineEdit>("edt1")->y());
  EXPECT_EQ(list->height(), DropDownListHeight(categories));
  // A press right of the toggle strip does nothing; within it, expands.
  auto press = [&](int row, int x) {
    const QRect r = list->visualItemRect(list->item(row));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + x, r.center().y()));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(r.x() + x, r.center().y()));
  };
  press(1, 60);
  EXPECT_EQ(list->count(), categories);
  press(1, 8);
  ASSERT_EQ(list->count(), categories + 10);
  EXPECT_EQ(list->item(2)->text(), "MPEG-1 Video (*.mpg)");
  Shoot(*Window, "main-window-profiles");
  press(2, 60);  // choose MPEG-1
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(Child<QLineEdit>("edt1")->text(), "MPEG-1 Video (*.mpg)");
  EXPECT_EQ(Window->Settings().FormatCode(), 100);
  EXPECT_EQ(Window->Settings().FormatName(), "MPEG-1 Video (*.mpg)");

  // A press elsewhere closes the list.
  Click("imgbtn1");
  ASSERT_TRUE(list->isVisible());
  QTest::mouseClick(List()->viewport(), Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());

  Messages.Answer = true;
  Window->close();
  ASSERT_FALSE(Window->isVisible());
  ASSERT_EQ(Messages.Questions.size(), 1u);
  EXPECT_EQ(Messages.Questions[0], "Warning: Do you really want to exit?");
  Window.reset();
  Open();
  list = Child<QListWidget>("lst1");
  EXPECT_EQ(list->count(), categories + 10);
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_EQ(Child<QLineEdit>("edt1")->text(), "MPEG-1 Video (*.mpg)");
}

TEST_F(ui_MainWindow, ExitQuestionNoKeepsTheWindow) {
  Messages.Answer = false;
  Click("btnClose");
  EXPECT_TRUE(Window->isVisible());
  ASSERT_EQ(Messages.Questions.size(), 1u);
}

// Closing during a run stops it: the finished output stays whole, the stopped one is
// removed rather than left looking complete (it was written under its temporary name,
// which goes too). The run did not end: the computer is not shut down.
TEST_F(ui_MainWindow, ClosingDuringARunStopsIt) {
  const auto shortClip = Copies(SmallClip(1.0), 1, "short");
  const auto longClip = Copies(SmallClip(30.0, 320, 240), 1, "long");
  AddThroughButton({shortClip[0], longClip[0]});
  std::string finished, stopped;  // the names the run gives the outputs
  qint64 closeMs = -1;
  // The run goes on in the progress window; the main window is closed meanwhile (as the
  // desktop closes it), once the first file is done and the second has begun.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!Window->Running() || Cell(0, 4) != "100%" || Cell(1, 4).isEmpty()) return;
    watch.stop();
    finished = Window->Files().Entry(0)->DestFile;
    stopped = Window->Files().Entry(1)->DestFile;
    EXPECT_TRUE(fs::exists(stopped + ".part"));
    EXPECT_FALSE(fs::exists(stopped));
    EXPECT_TRUE(Window->ProgressWindow()->isVisible());
    QTest::mouseClick(Part<QCheckBox>(*Window->ProgressWindow(), "ckShutDown"), Qt::LeftButton);
    QElapsedTimer timer;
    timer.start();
    Messages.Answer = true;
    Window->close();
    closeMs = timer.elapsed();
  });
  watch.start(20);
  Click("btnStart");  // returns when the progress window has closed
  watch.stop();
  ASSERT_GE(closeMs, 0) << "the run ended before the window was closed";
  std::printf("close during run: %lld ms\n", static_cast<long long>(closeMs));
  EXPECT_LT(closeMs, 20000);  // stopping waits for the worker; the target is far below
  EXPECT_FALSE(Window->isVisible());
  EXPECT_FALSE(Window->Running());
  EXPECT_FALSE(Window->ProgressWindow()->isVisible());
  EXPECT_TRUE(fs::exists(finished));
  EXPECT_NEAR(static_cast<double>(ReadMediaInfo(finished).durationUs) / 1e6, 1.0, 0.2);
  EXPECT_FALSE(fs::exists(stopped));
  EXPECT_FALSE(fs::exists(stopped + ".part"));
  EXPECT_TRUE(fs::exists(longClip[0].toStdString()));
  EXPECT_EQ(Window->Files().State(1), TRowState::Stopped);
  Window.reset();
  EXPECT_EQ(PowerOff.Requests, 0);
  EXPECT_EQ(Inhibitor.Reasons.size(), 1u);
  EXPECT_EQ(Inhibitor.Released, 1);
  EXPECT_TRUE(Notifier.Notes.empty());
}

TEST_F(ui_MainWindow, BrowseAndOpenUseTheFolderRules) {
  const std::string chosen = Profile.Temp().File("chosen");
  fs::create_directories(chosen);
  Dialogs.Folder = QString::fromStdString(chosen);
  Click("btnBrows");
  EXPECT_EQ(Child<QLineEdit>("edDirectory")->text().toStdString(), chosen);
  EXPECT_EQ(Window->Settings().OutPutDir(), chosen);
  Dialogs.Folder = "/x";
  Click("btnBrows");
  ASSERT_EQ(Messages.Shown().size(), 1u);
  EXPECT_EQ(Messages.Shown()[0], "Warning: The path /x is not a valid directory.");
  EXPECT_EQ(Window->Settings().OutPutDir(), chosen);
  Click("btnOpen");
  ASSERT_EQ(Opener.Opened.size(), 1u);
  EXPECT_EQ(Opener.Opened[0], "file://" + chosen);
  Click("menubtnWebsite");
  ASSERT_EQ(Opener.Opened.size(), 2u);
  EXPECT_EQ(Opener.Opened[1], kWebsiteURL);
  // The share buttons sit in a row at the tool bar's right and open their pages.
  auto* reddit = Child<QToolButton>("imgbtnreddit");
  EXPECT_EQ(reddit->geometry(), QRect(864, 75, 32, 32));
  EXPECT_EQ(Child<QToolButton>("imgbtnfc")->geometry(), QRect(666, 75, 32, 32));
  Click("imgbtnreddit");
  ASSERT_EQ(Opener.Opened.size(), 3u);
  EXPECT_EQ(Opener.Opened[2], ShareAddress(TShareService::Reddit, kWebsiteURL));
}

}  // namespace
}  // namespace quenza::test
