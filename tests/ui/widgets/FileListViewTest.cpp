// The file list view over its model: columns with the first row, drops of files, the
// drawn check box and double clicks.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "app/FileListModel.h"
#include "ui/UiTestSupport.h"
#include "ui/widgets/FileListView.h"

namespace quenza::test {
namespace {

// Members are destroyed in reverse order, so Window goes first and takes the View (its Qt child)
// with it while Model still exists; the view never outlives the model it reads.
struct TListHost {
  TFileListModel Model;
  QWidget Window;
  TFileListView* View;
  TListHost() : View(new TFileListView(Model, &Window)) {
    Window.resize(500, 340);
    View->setGeometry(10, 10, 479, 329);
    Window.show();
    // Waiting until the window is exposed gives the view real geometry, so visualRect and the
    // mouse clicks below land on actual rows.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
  void Add(const char* source) {
    TlvFilesRecord e;
    e.SourceFile = source;
    e.DestFile = std::string(source) + ".out";
    Model.Add(std::move(e), 5'000'000);
  }
  QRect RowRect(int row) { return View->visualRect(Model.index(row, 0)); }
  // Sends a drop of these addresses onto the list, after its drag-enter; returns
  // whether the list took the drag.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(40, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(View->viewport(), &enter);
    // A refused drag-enter means no drop is sent, just as a real drag would end there.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(View->viewport(), &drop);
    return drop.isAccepted();
  }
};

TEST(FileListView, HeaderAndColumnsFollowTheRows) {
  TListHost host;
  EXPECT_TRUE(host.View->isHeaderHidden());
  host.Add("/v/a.avi");
  EXPECT_FALSE(host.View->isHeaderHidden());
  const int widths[] = {140, 65, 90, 120, 60};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(host.View->header()->sectionSize(c), widths[c]) << c;
  host.Model.Remove(0);
  EXPECT_TRUE(host.View->isHeaderHidden());
}

TEST(FileListView, DropsCheckBoxesAndDoubleClicks) {
  TListHost host;
  for (const char* s : {"/v/a.avi", "/v/b.avi", "/v/c.avi"}) host.Add(s);
  QSignalSpy dropped(host.View, &TFileListView::FilesDropped);
  EXPECT_TRUE(host.Drop({QUrl::fromLocalFile("/m/one.mp4"), QUrl("https://example.org/x.mp4"),
                         QUrl::fromLocalFile("/m/two.mkv")}));
  ASSERT_EQ(dropped.count(), 1);
  // The web address is left out: only local files reach FilesDropped, in the order they were
  // dropped.
  EXPECT_EQ(dropped.at(0).at(0).toStringList(), (QStringList{"/m/one.mp4", "/m/two.mkv"}));
  host.View->SetAcceptingFiles(false);
  // With files no longer accepted, the drag-enter is refused, so the signal count stays at 1.
  EXPECT_FALSE(host.Drop({QUrl::fromLocalFile("/m/three.mp4")}));
  EXPECT_EQ(dropped.count(), 1);

  // The drawn box toggles the row's check; the rest of the row selects it.
  const QRect second = host.RowRect(1);
  // Eight pixels in from the row's left edge is the drawn check box. Rows start checked, as the
  // remaining {0, 2} shows, so this click unchecks row 1.
  QTest::mouseClick(host.View->viewport(), Qt::LeftButton, {}, QPoint(second.x() + 8, second.center().y()));
  EXPECT_EQ(host.Model.CheckedRows(), (std::vector<int>{0, 2}));
  QSignalSpy doubleClicked(host.View, &TFileListView::RowDoubleClicked);
  const QRect third = host.RowRect(2);
  // Sixty pixels in is past the box, so the double click selects row 2 and reports it instead of
  // toggling its check.
  QTest::mouseDClick(host.View->viewport(), Qt::LeftButton, {}, QPoint(third.x() + 60, third.center().y()));
  ASSERT_EQ(doubleClicked.count(), 1);
  EXPECT_EQ(doubleClicked.at(0).at(0).toInt(), 2);
  EXPECT_EQ(host.View->SelectedRow(), 2);
  // A row of -1 clears the selection.
  host.View->SelectRow(-1);
  EXPECT_EQ(host.View->SelectedRow(), -1);
}

}  // namespace
}  // namespace quenza::test
