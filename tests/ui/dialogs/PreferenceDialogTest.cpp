// The preferences dialog driven with the mouse and keys: what it reads and shows,
// Default and Cancel, the pairs that cannot both be off, the quality controls, Browse
// and Open, what OK writes; and from the main window, the JPEG quality of the next
// snapshot and the priority of the next run's workers.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/MainWindowFixture.h"
#include "app/JpegCodec.h"
#include "app/Preferences.h"
#include "ui/dialogs/WinPreference.h"
#include "ui/dialogs/WinProgress.h"

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

// The texts of the dialog's controls, as the user reads them.
QString Caption(QWidget& dialog, const char* name) {
  // Picks the caption by the control's kind: any QAbstractButton (push, check or radio) gives
  // text(), a QLabel gives text() and a QGroupBox gives title(). Any other kind gives an empty
  // string, so a control of the wrong kind shows up as a mismatch in the test.
  QWidget* w = Part<QWidget>(dialog, name);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

// Serves check boxes and radio buttons alike, as both derive from QAbstractButton.
bool Checked(QWidget& dialog, const char* name) { return Part<QAbstractButton>(dialog, name)->isChecked(); }

void ClickOn(QWidget& dialog, const char* name) {
  QWidget* w = Part<QWidget>(dialog, name);
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    // On the box itself, as a user aims (the caption's free space takes no clicks).
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    return;
  }
  // Other controls, such as push buttons, take the click at their centre, which is QTest's default
  // position.
  QTest::mouseClick(w, Qt::LeftButton);
}

// Each test builds its own temporary folder and a settings store on settings.ini inside it. It
// also builds folder rules whose default and user folders are "default" and "user" there, plus
// recording or scripted objects for messages, folder dialogs and opening folders. The dialog in
// Open is wired to these same members, so the tests read back what it did.
class ui_Preference : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application style sheet is set before any dialog is built and cleared again in TearDown,
    // so no later test inherits it.
    qApp->setStyleSheet(LoadStyleSheet());
    // The snaps folder exists before the dialog opens, so the stored snapshot folder names a real
    // folder.
    Snaps = Temp.File("snaps");
    fs::create_directories(Snaps);
  }
  void TearDown() override { qApp->setStyleSheet(QString()); }

  // Opens the dialog; user() acts on it and closes it.
  int Open(const std::function<void(QWidget&)>& user) {
    // The dialog lives on the stack for one call. WithModal starts Execute and lets user act
    // inside the modal loop, and a failure there is reported through EXPECT_TRUE, with result left
    // at -1 if Execute never returned.
    TfrmPreference dialog(Store, Rules, Dialogs, Opener, Messages);
    int result = -1;
    EXPECT_TRUE(WithModal([&] { result = dialog.Execute(); }, user));
    return result;
  }
  std::string Ini() const { return Temp.File("settings.ini"); }

  // Members are built in declaration order, so Temp must come first. Store and Rules take paths
  // from Temp.File, and Rules also takes Store and Messages, which are declared before it.
  TTempFolder Temp{"quenza-preference"};
  TSettingsStore Store{Temp.File("settings.ini")};
  TRecordingMessages Messages;
  TFolderRules Rules{Store, Messages, Temp.File("default"), Temp.File("user")};
  TScriptedDialogs Dialogs;
  TRecordingOpener Opener;
  std::string Snaps;
};

TEST_F(ui_Preference, ShowsTheStoredValuesAndDefaultThenCancelWritesNothing) {
  // Full size has no key here, and the file holds a volume key that the dialog has no control for.
  // The comparison at the end shows that neither Default nor Cancel rewrites the file, that key
  // included.
  WriteText(Ini(), "[Settings]\nSnapOutPutDir=" + Snaps +
                       "\nsnapSmallSize=0\nsnapJpg=1\nsnapBmp=0\njpgCmp=45\nPriority=2\nvolume=77\n");
  const std::string before = ReadText(Ini());
  const int result = Open([&](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), "Preference");
    EXPECT_EQ(d.size(), QSize(480, 390));
    const struct {
      const char* name;
      const char* text;
    } captions[] = {
        {"grpbx2", "Snapshot"},
        {"lbl1", "Snapshot folder:"},
        {"btnBrows", "&Brows"},
        {"btnOpen", "&Open"},
        {"lbl2", "Snapshot size:"},
        {"ckSmallSize", "Small Size"},
        {"ckFullSize", "Full Size"},
        {"lbl3", "Snapshot format:"},
        {"ckBmp", "BMP"},
        {"ckJpg", "JPG"},
        {"lbl4", "Jpg Compression Quality:"},
        {"lbl5", "(The higher the value, the better the image quality.)"},
        {"rdGrpPriority", "Work priority"},
        {"rdPriority0", "Idle"},
        {"rdPriority1", "Normal"},
        {"rdPriority2", "Lower"},
        {"rdPriority3", "Lowest"},
        {"btnDefault", "&Default"},
        {"btnOk", "&Ok"},
        {"btnCancel", "&Cancel"},
    };
    // The control's name is streamed into the failure, so a wrong caption points at its control.
    for (const auto& c : captions) EXPECT_EQ(Caption(d, c.name), c.text) << c.name;
    EXPECT_EQ(Part<QSpinBox>(d, "spedCmp")->toolTip(), QString::fromLatin1(kQualityHint));

    // The stored folder is shown as it is, in a read-only field.
    EXPECT_EQ(Part<QLineEdit>(d, "edtSnapDirectory")->text(), QString::fromStdString(Snaps));
    EXPECT_TRUE(Part<QLineEdit>(d, "edtSnapDirectory")->isReadOnly());
    // The file has no snapFullSize key, and a missing size key shows as checked, as the second
    // test also finds.
    EXPECT_TRUE(Checked(d, "ckFullSize"));
    EXPECT_FALSE(Checked(d, "ckSmallSize"));
    EXPECT_FALSE(Checked(d, "ckBmp"));
    EXPECT_TRUE(Checked(d, "ckJpg"));
    EXPECT_EQ(Part<QSpinBox>(d, "spedCmp")->value(), 45);
    EXPECT_EQ(Part<QSlider>(d, "trcCmp")->value(), 45);
    EXPECT_TRUE(Part<QSpinBox>(d, "spedCmp")->isEnabled());
    // Priority=2 selects rdPriority2, captioned Lower: the radio buttons follow the stored number,
    // with 0 Idle, 1 Normal, 2 Lower and 3 Lowest.
    EXPECT_TRUE(Checked(d, "rdPriority2"));
    Shoot(d, "preferences");

    // Default refills every control: BMP only, full size only, Normal and quality 20. With JPG
    // off, both quality controls are disabled.
    ClickOn(d, "btnDefault");
    EXPECT_EQ(Part<QLineEdit>(d, "edtSnapDirectory")->text(), QString::fromStdString(Temp.File("user")))
        << "the default folder cannot be written here: the user's folder stands for it";
    EXPECT_TRUE(Checked(d, "ckBmp"));
    EXPECT_FALSE(Checked(d, "ckJpg"));
    EXPECT_TRUE(Checked(d, "ckFullSize"));
    EXPECT_FALSE(Checked(d, "ckSmallSize"));
    EXPECT_TRUE(Checked(d, "rdPriority1"));
    EXPECT_EQ(Part<QSpinBox>(d, "spedCmp")->value(), 20);
    EXPECT_EQ(Part<QSlider>(d, "trcCmp")->value(), 20);
    EXPECT_FALSE(Part<QSpinBox>(d, "spedCmp")->isEnabled()) << "no JPEG, no quality";
    EXPECT_FALSE(Part<QSlider>(d, "trcCmp")->isEnabled());
    ClickOn(d, "btnCancel");
  });
  // Cancel closes the dialog with QDialog::Rejected.
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(ReadText(Ini()), before) << "Default and Cancel leave the file as it was";
}

TEST_F(ui_Preference, PairsCannotBothBeOffAndTheQualityControlsFollowEachOther) {
  Store.SetSnapOutPutDir(Snaps);
  Open([&](QWidget& d) {
    // Every key missing: all four boxes checked, quality 30, Normal.
    for (const char* box : {"ckFullSize", "ckSmallSize", "ckBmp", "ckJpg"}) EXPECT_TRUE(Checked(d, box)) << box;
    EXPECT_EQ(Part<QSpinBox>(d, "spedCmp")->value(), 30);
    EXPECT_TRUE(Checked(d, "rdPriority1"));
    const struct {
      const char* first;
      const char* second;
    } pairs[] = {{"ckFullSize", "ckSmallSize"}, {"ckSmallSize", "ckFullSize"}, {"ckBmp", "ckJpg"}, {"ckJpg", "ckBmp"}};
    // Each pair is clicked first, second, first. For Full then Small: Full goes off, the click on
    // Small is refused because Small is then the only one on, and Full comes back on. Every pair
    // thus ends with both boxes checked, which is why OK stores all four as on.
    for (const auto& p : pairs) {
      ClickOn(d, p.first);
      EXPECT_FALSE(Checked(d, p.first)) << p.first;
      ClickOn(d, p.second);
      EXPECT_TRUE(Checked(d, p.second)) << p.second << " is the last of its pair and stays on";
      ClickOn(d, p.first);
      EXPECT_TRUE(Checked(d, p.first));
    }
    // JPG off disables the quality, on enables it.
    ClickOn(d, "ckJpg");
    EXPECT_FALSE(Part<QSpinBox>(d, "spedCmp")->isEnabled());
    ClickOn(d, "ckJpg");
    EXPECT_TRUE(Part<QSpinBox>(d, "spedCmp")->isEnabled());
    EXPECT_TRUE(Part<QSlider>(d, "trcCmp")->isEnabled());

    // The slider and the spin box mirror each other in both directions; the keys below walk the
    // range 1 to 100.
    auto* slider = Part<QSlider>(d, "trcCmp");
    auto* spin = Part<QSpinBox>(d, "spedCmp");
    slider->setFocus();
    // End goes to 100 and PageDown takes 10 off, giving 90; Home goes to the minimum, 1.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(spin->value(), 100);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(spin->value(), 90);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(spin->value(), 1);
    spin->setFocus();
    // Up from 1 gives 2 in both controls; of the two Downs that follow, the second is refused at
    // the minimum of 1.
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(slider->value(), 2);
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(spin->value(), 1) << "no lower than 1";
    QTest::keyClicks(spin, "77");
    EXPECT_EQ(spin->value(), 1) << "the box is not typed into";
    ClickOn(d, "btnOk");
  });
  // OK stores the last values: quality 1 and all four boxes on.
  EXPECT_EQ(Store.JpgCmp(), 1);
  EXPECT_TRUE(Store.SnapFullSize() && Store.SnapSmallSize() && Store.SnapBmp() && Store.SnapJpg());
}

TEST_F(ui_Preference, BrowseStoresTheFolderAtOnceAndOkWritesEveryKey) {
  // The section is spelled [settings] here, in lower case, and only the folder and priority keys
  // exist. The expected text below keeps that spelling and appends the other keys under it.
  WriteText(Ini(), "[settings]\nSnapOutPutDir=" + Snaps + "\nPriority=1\n");
  const std::string chosen = Temp.File("chosen");
  fs::create_directories(chosen);
  const int result = Open([&](QWidget& d) {
    // Cancelled, or the folder already shown: nothing happens.
    const std::string before = ReadText(Ini());
    // An empty folder answer means the folder dialog was cancelled; after it, the folder already
    // shown is picked again. Neither click may touch the file.
    Dialogs.Folder.clear();
    ClickOn(d, "btnBrows");
    Dialogs.Folder = QString::fromStdString(Snaps);
    ClickOn(d, "btnBrows");
    EXPECT_EQ(ReadText(Ini()), before);

    Dialogs.Folder = QString::fromStdString(chosen);
    // A new folder is written to the store by Browse itself, before OK.
    ClickOn(d, "btnBrows");
    EXPECT_EQ(Part<QLineEdit>(d, "edtSnapDirectory")->text(), QString::fromStdString(chosen));
    EXPECT_EQ(Store.SnapOutPutDir(), chosen) << "stored before OK";
    // Open hands the shown folder to the opener once, as a file URL built by QUrl::fromLocalFile.
    ClickOn(d, "btnOpen");
    ASSERT_EQ(Opener.Opened.size(), 1u);
    EXPECT_EQ(Opener.Opened[0], QUrl::fromLocalFile(QString::fromStdString(chosen)).toString().toStdString());

    // Lowest is item 3. Small Size, checked because its key was missing, is turned off; Full Size
    // stays on, so the pair rule lets the click through.
    ClickOn(d, "rdPriority3");
    ClickOn(d, "ckSmallSize");
    ClickOn(d, "btnOk");
  });
  EXPECT_EQ(result, QDialog::Accepted);
  // One key each, whatever spelling came first; every key of the dialog written.
  const std::string text = ReadText(Ini());
  // Priority is rewritten in place. snapBmp, snapJpg, snapFullSize, snapSmallSize and jpgCmp,
  // absent before, come after it in that order, with JPG and full size still on and the quality at
  // the 30 shown for a missing key.
  EXPECT_EQ(text, "[settings]\nSnapOutPutDir=" + chosen +
                      "\nPriority=3\nsnapBmp=1\nsnapJpg=1\nsnapFullSize=1\nsnapSmallSize=0\njpgCmp=30\n");
  EXPECT_EQ(Store.Priority(), 3);
  // A successful save shows no message.
  EXPECT_TRUE(Messages.Messages.empty());
}

TEST_F(ui_Preference, SettingsThatCannotBeSavedAreReportedAndTheDialogStays) {
  Store.SetSnapOutPutDir(Snaps);
  // The settings file's folder turns into a plain file.
  const std::string blockedIni = Temp.File("blocked/settings.ini");
  // This dialog works on its own store and rules rather than the fixture's; the rules' user folder
  // is the snaps folder.
  TSettingsStore blocked(blockedIni);
  TFolderRules rules(blocked, Messages, Temp.File("default"), Snaps);
  TfrmPreference dialog(blocked, rules, Dialogs, Opener, Messages);
  EXPECT_TRUE(WithModal([&] { dialog.Execute(); },
                        [&](QWidget& d) {
                          // The folder holding settings.ini is replaced by a plain file while the
                          // dialog is open, so the write on OK fails.
                          fs::remove_all(Temp.File("blocked"));
                          WriteText(Temp.File("blocked"), "a file, not a folder");
                          ClickOn(d, "btnOk");
                          // A failed save leaves the dialog open and reports one warning that
                          // names the settings path.
                          EXPECT_TRUE(d.isVisible());
                          ASSERT_EQ(Messages.Messages.size(), 1u);
                          EXPECT_EQ(Messages.Messages[0].Title, "Warning");
                          EXPECT_EQ(Messages.Messages[0].Text, "Cannot save the settings to " + blockedIni + ".");
                        }));
}

// The nice value and scheduling policy of every thread of the process.
struct TThreadScheduling {
  // These hold field 19 (nice) and field 41 (policy) of the thread's stat line, as Linux numbers
  // them.
  long Nice = 0;
  int Policy = 0;
};
// Reads /proc/self/task/<tid>/stat for each thread. With the error_code overload, a folder that
// cannot be listed gives an empty list instead of an exception, and a thread that ends before its
// file is read is skipped by the failed getline.
std::vector<TThreadScheduling> ProcessThreads() {
  std::vector<TThreadScheduling> threads;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "stat");
    std::string text;
    if (!std::getline(in, text)) continue;
    // The last ')' is taken because the name between the parentheses may itself hold ')'; after
    // it, the fields split on whitespace.
    const size_t name = text.rfind(')');  // the thread's name may hold blanks
    if (name == std::string::npos) continue;
    std::istringstream rest(text.substr(name + 1));
    std::vector<std::string> f;  // f[0] is the third field of stat
    for (std::string word; rest >> word;) f.push_back(word);
    // Field n of stat sits at f[n - 3], so field 41 needs at least 39 words; shorter lines are
    // skipped.
    if (f.size() < 39) continue;
    threads.push_back({std::stol(f[19 - 3]), std::stoi(f[41 - 3])});
  }
  return threads;
}

// The quantisation tables (DQT segments) of JPEG data.
std::vector<std::string> QuantisationTables(const std::vector<unsigned char>& jpeg) {
  std::vector<std::string> tables;
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xFF) break;
    const int marker = jpeg[i + 1];
    const size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    // The end is clipped to the data's size, so a length that runs past the end of the data keeps
    // only the bytes that are there.
    if (marker == 0xDB) tables.emplace_back(jpeg.begin() + i + 4, jpeg.begin() + std::min(jpeg.size(), i + 2 + length));
    if (marker == 0xDA) break;  // the picture data follow
    i += 2 + length;
  }
  return tables;
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

// The preferences set through the main window's Preference button.
class ui_PreferenceRuns : public ui_MainWindow {};

// Runs on the main-window fixture, so the dialog is opened from the window's Preference button and
// the settings are read back from the window.
TEST_F(ui_PreferenceRuns, QualityFromDefaultIsUsedByTheNextJpegSnapshot) {
  QString folder;
  ASSERT_TRUE(WithModal([&] { Click("menubtnPreference"); }, [&](QWidget& d) {
    ClickOn(d, "btnDefault");
    // Default turned JPG off; turning it on again leaves BMP on, so the snapshot is written in
    // both formats, at full size only.
    ClickOn(d, "ckJpg");  // JPEG again; the quality stays at Default's 20
    EXPECT_EQ(Part<QSpinBox>(d, "spedCmp")->value(), 20);
    folder = Part<QLineEdit>(d, "edtSnapDirectory")->text();
    ClickOn(d, "btnOk");
  }));
  EXPECT_EQ(Window->Settings().JpgCmp(), 20);
  const std::string snaps = folder.toStdString();
  // Where the fixed default video folder cannot be written, Default shows the videoconverter
  // folder under the profile's home.
  if (!CanWriteToFolder(kDefaultVideoFolder)) EXPECT_EQ(snaps, Profile.Home() + "/videoconverter");

  AddThroughButton({QString::fromStdString(SmallClip(4.0, 320, 240))});
  Click("imgbtnPlay");
  // Waits up to 30000 ms for playback: the time label must have left zero in either format and the
  // snapshot button must be enabled.
  ASSERT_TRUE(PumpUntil([&] {
    const QString time = Child<QLabel>("lblTime")->text();
    return time != "00:00:00" && time != "0:00:00" && Child<QToolButton>("imgbtnSnap")->isEnabled();
  }, 30000));
  // Playback is paused before the snapshot is taken.
  Click("imgbtnPause");
  Click("imgbtnSnap");
  const std::string jpeg = snaps + "/Snapshot_full.jpg";
  ASSERT_TRUE(fs::exists(jpeg)) << "the snapshot goes to the folder Default showed";
  EXPECT_TRUE(fs::exists(snaps + "/Snapshot_full.bmp"));
  EXPECT_FALSE(fs::exists(snaps + "/Snapshot_small.bmp"));
  EXPECT_FALSE(fs::exists(snaps + "/Snapshot_small.jpg"));

  // The same encoder at quality 20 writes the same tables; quality 30 others.
  QImage sample(64, 48, QImage::Format_RGB888);
  // A flat 64 x 48 picture is encoded at 20 and at 30. The snapshot's tables must equal the first
  // set and differ from the second, which relies on the encoder's tables following the quality
  // rather than the picture.
  sample.fill(Qt::darkCyan);
  std::vector<unsigned char> q20, q30;
  std::string error;
  ASSERT_TRUE(EncodeJpeg(sample, 20, q20, error)) << error;
  ASSERT_TRUE(EncodeJpeg(sample, 30, q30, error)) << error;
  const std::vector<std::string> written = QuantisationTables(ReadBytes(jpeg));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written, QuantisationTables(q20));
  EXPECT_NE(written, QuantisationTables(q30));
  for (const char* name : {"Snapshot_full.jpg", "Snapshot_full.bmp"}) fs::remove(snaps + "/" + name);
}

// Each case picks a priority in the dialog and looks for one worker thread with the matching nice
// value or policy during the next run. The order 3, 0, 2 changes the choice from one case to the
// next and never uses Normal, item 1.
TEST_F(ui_PreferenceRuns, PriorityChosenHereIsUsedByTheNextRunsWorkers) {
  AddThroughButton(Copies(SmallClip(8.0, 320, 240), 1));
  const struct {
    int item;
    const char* what;
    std::function<bool(const TThreadScheduling&)> isWorker;
  } cases[] = {
      {3, "a worker at nice 15 (Lowest)", [](const TThreadScheduling& t) { return t.Nice == 15; }},
      {0, "a worker under SCHED_IDLE (Idle)", [](const TThreadScheduling& t) { return t.Policy == SCHED_IDLE; }},
      {2, "a worker at nice 5 (Lower)", [](const TThreadScheduling& t) { return t.Nice == 5; }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WithModal([&] { Click("menubtnPreference"); }, [&](QWidget& d) {
      ClickOn(d, ("rdPriority" + std::to_string(c.item)).c_str());
      ClickOn(d, "btnOk");
    }));
    ASSERT_EQ(Window->Settings().Priority(), c.item);
    // While the run is on, its threads are looked at every few milliseconds; once the
    // worker is seen the run is stopped.
    bool seen = false;
    // The timer fires every 5 ms and scans only while the window reports a run. Once a matching
    // thread is found, it stops looking and asks the progress window to close, ending the run.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (seen || !Window->Running()) return;
      for (const TThreadScheduling& t : ProcessThreads()) seen = seen || c.isWorker(t);
      // The close is queued, so it runs after this timeout handler has returned.
      if (seen && Window->ProgressWindow())
        QMetaObject::invokeMethod(Window->ProgressWindow(), [&] { Window->ProgressWindow()->close(); }, Qt::QueuedConnection);
    });
    watch.start();
    ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
    watch.stop();
    EXPECT_TRUE(seen) << c.what;
    // The main thread keeps its own priority.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
  }
}

}  // namespace
}  // namespace quenza::test
