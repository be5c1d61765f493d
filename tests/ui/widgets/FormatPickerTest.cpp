// The profile box and its drop-down, opening downward as in the settings dialog: the
// list's place and height, categories opening and closing, a profile chosen without
// the settings file being written, and presses elsewhere closing the list.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include "app/GlobalUnit.h"
#include "support/TempFolder.h"
#include "ui/UiTestSupport.h"
#include "ui/widgets/FormatPicker.h"

namespace quenza::test {
namespace {

TEST(FormatPicker, OpensDownwardAndLeavesTheChoiceToItsOwner) {
  TTempFolder temp;
  TSettingsStore settings(temp.File("settings.ini"));
  QWidget window;
  window.resize(475, 370);
  auto* picker = new TFormatPicker(&window, QRect(20, 30, 334, 22), TFormatPicker::TDirection::Down);
  picker->Build(settings, "Microsoft Xbox AVI Video (*.avi)");
  auto* other = new QWidget(&window);
  other->setGeometry(400, 300, 50, 50);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* box = Part<QLineEdit>(window, "edt1");
  auto* list = Part<QListWidget>(window, "lst1");

  // Four collapsed categories: 4 x 20 + 20 high, its top on the box's last line.
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(list->isVisible());
  EXPECT_EQ(list->geometry(), QRect(20, 51, 334, 100));
  // The first category opens from its left edge (three profiles): 7 x 20 + 20.
  const QRect header = list->visualItemRect(list->item(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(header.x() + 8, header.center().y()));
  ASSERT_EQ(list->count(), 7);
  EXPECT_EQ(list->height(), 160);

  QSignalSpy chosen(picker, &TFormatPicker::ProfileChosen);
  const QRect row = list->visualItemRect(list->item(3));  // code 2
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.x() + 60, row.center().y()));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toInt(), 2);
  EXPECT_EQ(chosen.at(0).at(1).toString(), "Microsoft Xbox MPEG-4 Video (*.mp4)");
  EXPECT_EQ(box->text(), "Microsoft Xbox MPEG-4 Video (*.mp4)");
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(settings.FormatCode(), TSettingsStore::kDefaultFormatCode) << "the picker writes nothing";

  // A press anywhere else closes an open list.
  QTest::mouseDClick(box, Qt::LeftButton);
  ASSERT_TRUE(list->isVisible());
  QTest::mousePress(other, Qt::LeftButton);
  EXPECT_FALSE(list->isVisible());
}

}  // namespace
}  // namespace quenza::test
