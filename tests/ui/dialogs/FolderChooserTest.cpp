// The folder chooser on real folders of a test home: its top rows, the start folder,
// choosing with the mouse, the selection when the tree loses the focus, Cancel, folders
// on read-only and optical volumes (described by a fake), entries that are no folders
// any more, and the chooser behind the desktop's folder dialog.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>

#include "app/FolderVolumes.h"
#include "support/FakeVolumes.h"
#include "ui/Application.h"
#include "ui/QtServices.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/FolderTreeModel.h"
#include "ui/dialogs/WinDirectory.h"

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

// Messages recorded with the icon they would have.
class TIconMessages : public TMessageService {
 public:
  // Each message is stored as one string that starts with "warning" or "information", so tests can
  // tell which kind the chooser used.
  void ShowMessage(const std::string& title, const std::string& text) override {
    Shown.push_back("warning " + title + ": " + text);
  }
  void ShowInformation(const std::string& title, const std::string& text) override {
    Shown.push_back("information " + title + ": " + text);
  }
  std::vector<std::string> Shown;
};

class ui_FolderChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    qApp->setStyleSheet(LoadStyleSheet());
    // Home is made canonical with links resolved, so its paths compare equal to the ones the
    // chooser reports.
    Home = fs::canonical(Profile.Home()).string();
    // The fake mount table holds one line: the root on a writable ext4 volume. Tests add lines for
    // other volumes.
    Volumes.Table = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n";
    // The map from path to read-only flag starts with "/" writable; a true value makes the chooser
    // refuse that folder, as the locked folder shows.
    Volumes.Statvfs = {{"/", false}};
  }
  void TearDown() override { qApp->setStyleSheet(QString()); }

  // Creates the folder and any missing parents under home and returns its full path.
  std::string Folder(const std::string& relative) {
    const std::string path = Home + "/" + relative;
    fs::create_directories(path);
    return path;
  }
  // The chooser's tree and the folder of its current entry.
  static QTreeView* Tree(QWidget& chooser) { return Part<QTreeView>(chooser, "stview_selectdir"); }
  // The cast relies on the tree's model being a TFolderTreeModel.
  static TFolderTreeModel* Model(QWidget& chooser) { return static_cast<TFolderTreeModel*>(Tree(chooser)->model()); }
  static QString Current(QWidget& chooser) { return Model(chooser)->FilePath(Tree(chooser)->currentIndex()); }
  static bool OkEnabled(QWidget& chooser) { return Part<QPushButton>(chooser, "btnOk")->isEnabled(); }
  // The entry of a folder once its parent's entries have been read and drawn.
  static QModelIndex Shown(QWidget& chooser, const std::string& folder) {
    QModelIndex index;
    PumpUntil([&] {
      index = Model(chooser)->IndexOfPath(QString::fromStdString(folder));
      Tree(chooser)->scrollTo(index);
      return index.isValid() && !Tree(chooser)->visualRect(index).isEmpty();
    }, 10000);
    return index;
  }
  static void Click(QWidget& chooser, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton) {
    // Mouse events are sent to the viewport at the centre of the row's rect, as a real click would
    // land.
    QTest::mouseClick(Tree(chooser)->viewport(), button, {}, Tree(chooser)->visualRect(index).center());
  }

  // Runs the chooser modally while `user` acts on it, with the fixture's message and volume fakes.
  // It checks that the window appeared and closed, and that Result() agrees with what Execute
  // returned.
  QString Choose(const QString& start, const std::function<void(QWidget&)>& user) {
    TfmDirectory chooser(Messages, Volumes);
    QString result;
    EXPECT_TRUE(WithModal([&] { result = chooser.Execute(start); }, user));
    EXPECT_EQ(chooser.Result(), result);
    return result;
  }

  TFreshProfile Profile;
  std::string Home;
  TIconMessages Messages;
  TFakeVolumes Volumes;
};

TEST_F(ui_FolderChooser, OpensOnTheStartFolderAndCancelGivesNothing) {
  const std::string summer = Folder("Videos/summer");
  Folder("Videos/winter");
  // The start folder does not exist, so the chooser must select its nearest existing ancestor,
  // summer.
  const QString result = Choose(QString::fromStdString(summer + "/not-made-yet"), [&](QWidget& chooser) {
    EXPECT_EQ(chooser.windowTitle(), "Browse");
    EXPECT_EQ(chooser.size(), QSize(322, 351));
    EXPECT_EQ(Part<QLabel>(chooser, "Label1")->text(), "Please select an output directory:");
    EXPECT_EQ(Part<QPushButton>(chooser, "btnOk")->text(), "Ok");
    EXPECT_EQ(Part<QPushButton>(chooser, "btnCancel")->text(), "Cancel");
    // Home and the file system root on top, the nearest existing folder selected in
    // the home branch and scrolled into view.
    TFolderTreeModel* model = Model(chooser);
    ASSERT_GE(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), "Home");
    EXPECT_EQ(model->FilePath(model->index(0, 0)), QString::fromStdString(Home));
    EXPECT_EQ(model->index(1, 0).data().toString(), "File System");
    EXPECT_EQ(model->FilePath(model->index(1, 0)), "/");
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(Current(chooser), QString::fromStdString(summer));
    // Two steps up from summer lead through Videos to the Home row, so the selection lies in the
    // home branch and not under File System.
    EXPECT_EQ(model->parent(model->parent(Tree(chooser)->currentIndex())), model->index(0, 0));
    EXPECT_TRUE(PumpUntil([&] {
      const QRect row = Tree(chooser)->visualRect(Tree(chooser)->currentIndex());
      return !row.isEmpty() && Tree(chooser)->viewport()->rect().contains(row.center());
    }, 10000));
    EXPECT_TRUE(OkEnabled(chooser));
    // Only folders, sorted by name.
    fs::create_directories(Home + "/Videos/autumn");
    { std::ofstream(Home + "/Videos/notes.txt") << "not a folder"; }
    const QModelIndex videos = Shown(chooser, Home + "/Videos");
    // The rows are polled because new entries show only after the change on disk is noticed.
    EXPECT_TRUE(PumpUntil([&] { return model->rowCount(videos) == 3; }, 10000)) << model->rowCount(videos);
    QStringList names;
    for (int r = 0; r < model->rowCount(videos); ++r) names << model->index(r, 0, videos).data().toString();
    EXPECT_EQ(names, QStringList({"autumn", "summer", "winter"}));
    Shoot(chooser, "folder-chooser");
    QTest::mouseClick(Part<QPushButton>(chooser, "btnCancel"), Qt::LeftButton);
  });
  // Cancel returns an empty string and shows no message.
  EXPECT_EQ(result, QString());
  EXPECT_TRUE(Messages.Shown.empty());
}

TEST_F(ui_FolderChooser, ClickedFolderIsChosenAndTheSelectionStaysVisible) {
  const std::string a = Folder("a");
  const std::string b = Folder("b");
  const QString result = Choose(QString::fromStdString(Home), [&](QWidget& chooser) {
    // A right click selects too.
    const QModelIndex rowB = Shown(chooser, b);
    ASSERT_TRUE(rowB.isValid());
    // A right click must also make the row current.
    Click(chooser, rowB, Qt::RightButton);
    EXPECT_EQ(Current(chooser), QString::fromStdString(b));
    const QModelIndex rowA = Shown(chooser, a);
    Click(chooser, rowA);
    EXPECT_EQ(Current(chooser), QString::fromStdString(a));
    EXPECT_TRUE(OkEnabled(chooser));

    // With the focus on a button the selected row keeps its colour.
    Part<QPushButton>(chooser, "btnCancel")->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return !Tree(chooser)->hasFocus(); }, 5000));
    const QRect row = Tree(chooser)->visualRect(Tree(chooser)->currentIndex());
    // The viewport is grabbed and the pixels along the row's middle line that have the active
    // highlight colour are counted. More than a quarter must match, so a 200-pixel row needs over
    // 50.
    const QImage picture = Tree(chooser)->viewport()->grab().toImage();
    const QColor highlight = Tree(chooser)->palette().color(QPalette::Active, QPalette::Highlight);
    int lit = 0;
    for (int x = row.left(); x <= row.right(); ++x)
      if (picture.pixelColor(x, row.center().y()) == highlight) ++lit;
    EXPECT_GT(lit, row.width() / 4) << "the selection is not drawn without the focus";
    QTest::mouseClick(Part<QPushButton>(chooser, "btnOk"), Qt::LeftButton);
  });
  EXPECT_EQ(result, QString::fromStdString(a));
}

TEST_F(ui_FolderChooser, FoldersOnReadOnlyOrOpticalVolumesAreRefusedAndTheChooserStaysOpen) {
  const std::string disc = Folder("disc");
  const std::string locked = Folder("locked");
  const std::string fine = Folder("fine");
  // The disc folder is made a read-only iso9660 mount in the fake table, and the locked folder is
  // read-only through its flag. Both must be refused.
  Volumes.Table += "60 22 11:0 / " + disc + " ro - iso9660 /dev/sr0 ro\n";
  Volumes.Statvfs[locked] = true;
  // The display name becomes the message title, which the expected text contains.
  QGuiApplication::setApplicationDisplayName("Quenza Revo Vizoz Ozozirizi");
  const std::string refusal =
      "information Quenza Revo Vizoz Ozozirizi: Output folder cannot be located in CD-ROM.Please select another folder.";
  const QString result = Choose(QString::fromStdString(disc), [&](QWidget& chooser) {
    QTest::mouseClick(Part<QPushButton>(chooser, "btnOk"), Qt::LeftButton);
    EXPECT_EQ(Messages.Shown, std::vector<std::string>{refusal});
    EXPECT_TRUE(chooser.isVisible());
    // A refused choice leaves Result empty and the chooser open for another try.
    EXPECT_EQ(static_cast<TfmDirectory&>(chooser).Result(), QString());

    Click(chooser, Shown(chooser, locked));
    QTest::mouseClick(Part<QPushButton>(chooser, "btnOk"), Qt::LeftButton);
    EXPECT_EQ(Messages.Shown, std::vector<std::string>(2, refusal));
    EXPECT_TRUE(chooser.isVisible());

    Click(chooser, Shown(chooser, fine));
    QTest::mouseClick(Part<QPushButton>(chooser, "btnOk"), Qt::LeftButton);
    EXPECT_FALSE(chooser.isVisible());
  });
  EXPECT_EQ(result, QString::fromStdString(fine));
  // Accepting the fine folder adds no message, so the two refusals are all there is.
  EXPECT_EQ(Messages.Shown.size(), 2u);
}

TEST_F(ui_FolderChooser, AnEntryThatIsNoFolderAnyMoreCannotBeChosen) {
  // A link to a folder outside home: removing the folder changes nothing in home, so
  // the link stays listed.
  TTempFolder elsewhere("quenza-elsewhere");
  const std::string target = elsewhere.File("target");
  fs::create_directories(target);
  fs::create_directory_symlink(target, Home + "/link");
  const std::string other = Folder("other");
  const QString result = Choose(QString::fromStdString(Home), [&](QWidget& chooser) {
    const QModelIndex link = Shown(chooser, Home + "/link");
    ASSERT_TRUE(link.isValid());
    // The link still points at a folder, so Ok is enabled.
    Click(chooser, link);
    EXPECT_TRUE(OkEnabled(chooser));
    fs::remove(target);
    // Another folder is chosen first so that the next click on the link is a new selection and the
    // link is checked again.
    Click(chooser, Shown(chooser, other));
    Click(chooser, Model(chooser)->IndexOfPath(QString::fromStdString(Home + "/link")));
    EXPECT_EQ(Current(chooser), QString::fromStdString(Home + "/link"));
    // The link now points nowhere, so it stays current but Ok is disabled.
    EXPECT_FALSE(OkEnabled(chooser));
    QTest::mouseClick(Part<QPushButton>(chooser, "btnOk"), Qt::LeftButton);
    EXPECT_TRUE(chooser.isVisible()) << "a disabled OK does nothing";
  });
  EXPECT_EQ(result, QString());
}

// The entry of a folder reached from a top row, folder by folder, as a user opens them.
QModelIndex Walk(TFolderTreeModel& model, QTreeView& view, int top, const std::string& path) {
  QModelIndex at = model.index(top, 0);
  const QString base = model.FilePath(at);
  const QStringList names = QString::fromStdString(path).mid(base == "/" ? 1 : base.size() + 1).split('/');
  for (const QString& name : names) {
    view.expand(at);
    QModelIndex next;
    PumpUntil([&] {
      for (int r = 0; r < model.rowCount(at); ++r)
        if (model.index(r, 0, at).data().toString() == name) next = model.index(r, 0, at);
      return next.isValid();
    }, 10000);
    if (!next.isValid()) return {};
    at = next;
  }
  return at;
}

// The tree keeps Qt's rules for models (a breach ends the test program) while folders
// are read, made and removed, with the same folder in two branches. The tester reads
// every folder of the tree, so both top rows lie in the test's home.
TEST_F(ui_FolderChooser, TheTreeKeepsTheModelRulesInBothBranches) {
  const std::string inner = Folder("h");
  Folder("h/x/one");
  Folder("h/x/two");
  using TPlace = TFolderTreeModel::TPlace;
  // Home is set to inner and File System to the test's home, so inner/x lies under both top rows:
  // one level below Home and two below File System.
  TFolderTreeModel model({{"Home", QString::fromStdString(inner), TPlace::Home},
                          {"File System", QString::fromStdString(Home), TPlace::FileSystem}});
  // Fatal mode makes any breach of the model rules end the program at once.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTreeView view;
  view.setModel(&model);
  view.resize(300, 600);
  view.show();
  const QModelIndex inHome = Walk(model, view, 0, inner + "/x");
  const QModelIndex inRoot = Walk(model, view, 1, inner + "/x");
  ASSERT_TRUE(inHome.isValid() && inRoot.isValid());
  EXPECT_NE(inHome, inRoot);
  // The two branches give different indexes for the same folder path.
  EXPECT_EQ(model.FilePath(inHome), model.FilePath(inRoot));
  EXPECT_EQ(model.parent(model.parent(inHome)), QModelIndex()) << "x lies right below the Home row";
  // When several top rows hold a path, IndexOfPath takes the row with the deepest path, here Home.
  EXPECT_EQ(model.IndexOfPath(QString::fromStdString(inner + "/x")), inHome) << "the deepest top row holds it";
  // Persistent indexes follow rows across inserts and removals, so their validity afterwards shows
  // that the model reported its changes.
  const QPersistentModelIndex home(inHome), root(inRoot);
  // Expands the entry on every call so its folder stays loaded, then lists its child names in
  // model order.
  auto rows = [&](const QPersistentModelIndex& at) {
    view.expand(at);
    QStringList names;
    for (int r = 0; r < model.rowCount(at); ++r) names << model.index(r, 0, at).data().toString();
    return names;
  };
  ASSERT_TRUE(PumpUntil([&] { return rows(home).size() == 2 && rows(root).size() == 2; }, 10000));

  fs::create_directory(inner + "/x/a-new-one");
  // The new folder must appear in both branches, sorted first by name.
  EXPECT_TRUE(PumpUntil([&] { return rows(home) == QStringList({"a-new-one", "one", "two"}) &&
                                     rows(root) == QStringList({"a-new-one", "one", "two"}); }, 10000))
      << rows(home).join(',').toStdString() << " / " << rows(root).join(',').toStdString();
  fs::remove(inner + "/x/one");
  EXPECT_TRUE(PumpUntil([&] { return rows(home) == QStringList({"a-new-one", "two"}) &&
                                     rows(root) == QStringList({"a-new-one", "two"}); }, 10000))
      << rows(home).join(',').toStdString() << " / " << rows(root).join(',').toStdString();
  // Removing a sibling folder must leave both persistent indexes valid.
  EXPECT_TRUE(home.isValid() && root.isValid());
}

// The tree's icons and type names come from the kind of entry alone: a file's contents
// are never read (a file such as /proc/kmsg blocks its reader).
TEST_F(ui_FolderChooser, IconsAndTypesNeverReadAFile) {
  const std::string file = Folder("x") + "/picture";
  // The file's first bytes make the standard icon provider give it a type from its contents, as
  // the next assertion confirms.
  std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(64, '\0');
  const QFileInfo info(QString::fromStdString(file));
  ASSERT_NE(QFileIconProvider().type(info), "File") << "the contents name a type of their own";
  // The chooser's icon source must name the kind from the entry alone: "File" for the file despite
  // its contents, "Folder" for a folder and "Drive" for the root.
  const TFolderIcons icons;
  struct TCase {
    QString Path;
    QString Type;
  };
  for (const TCase& c : {TCase{QString::fromStdString(file), "File"},
                         TCase{QString::fromStdString(Home + "/x"), "Folder"}, TCase{"/", "Drive"}}) {
    EXPECT_EQ(icons.type(QFileInfo(c.Path)), c.Type) << c.Path.toStdString();
    EXPECT_FALSE(icons.icon(QFileInfo(c.Path)).isNull()) << c.Path.toStdString();
  }
}

// The folder dialog of the desktop services is the chooser, with the system's volumes.
TEST_F(ui_FolderChooser, TheDesktopFolderDialogIsTheChooser) {
  const std::string start = Folder("out");
  TQtFileDialogs dialogs;
  QString result;
  // The desktop dialog service must open a TfmDirectory on the start folder and return the folder
  // chosen with Ok.
  EXPECT_TRUE(WithModal([&] { result = dialogs.GetExistingDirectory(nullptr, "Browse", QString::fromStdString(start)); },
                        [&](QWidget& window) {
                          ASSERT_NE(qobject_cast<TfmDirectory*>(&window), nullptr);
                          EXPECT_EQ(window.windowTitle(), "Browse");
                          EXPECT_EQ(Current(window), QString::fromStdString(start));
                          QTest::mouseClick(Part<QPushButton>(window, "btnOk"), Qt::LeftButton);
                        }));
  EXPECT_EQ(result, QString::fromStdString(start));
  // With an empty start folder the chooser selects home, and Esc returns an empty string.
  EXPECT_TRUE(WithModal([&] { result = dialogs.GetExistingDirectory(nullptr, "Browse", QString()); },
                        [&](QWidget& window) {
                          EXPECT_EQ(Current(window), QString::fromStdString(Home)) << "home without a start folder";
                          QTest::keyClick(&window, Qt::Key_Escape);
                        }));
  EXPECT_EQ(result, QString());
}

}  // namespace
}  // namespace quenza::test
