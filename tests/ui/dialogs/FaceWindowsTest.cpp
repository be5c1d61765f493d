// The cover, the About box and the share buttons.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <vector>

#include "app/JpegCodec.h"
#include "app/ProductTexts.h"
#include "app/ShareLinks.h"
#include "support/TempFolder.h"
#include "ui/widgets/PictureBox.h"
#include "ui/widgets/ShareButtons.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/WinAbout.h"
#include "ui/dialogs/WinCover.h"

namespace quenza::test {
namespace {

// Builds the share buttons on a plain window and places them by hand in one row. It then clicks
// each button in turn and checks that the recording opener got the address made from that button's
// service and the current site.
TEST(ShareButtonsTest, EachButtonOpensItsSharePage) {
  QWidget window;
  window.resize(260, 40);
  TRecordingOpener opener;
  std::string site = "https://www.quenzavideo.com/";
  // The site is given as a lambda that captures `site` by reference, so a later change to the
  // string reaches the buttons; the last click of the test depends on this.
  const auto buttons = CreateShareButtons(&window, opener, [&] { return site; });
  ASSERT_EQ(buttons.size(), 7u);
  // Each button is 32 pixels wide, so a step of 33 leaves one pixel between buttons; the seventh
  // starts at 4 + 33 * 6 = 202 and ends at 233, inside the 260-pixel window.
  for (size_t i = 0; i < buttons.size(); ++i) buttons[i]->move(4 + 33 * static_cast<int>(i), 4);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Shoot(window, "share-buttons");
  for (size_t i = 0; i < buttons.size(); ++i) {
    // The widgets must come back in the order of the ShareButtons() table, so index i pairs a
    // button with its own entry.
    const TShareButtonInfo& info = ShareButtons()[i];
    EXPECT_EQ(buttons[i]->objectName(), info.Name);
    EXPECT_EQ(buttons[i]->toolTip(), info.Hint);
    EXPECT_EQ(buttons[i]->size(), QSize(32, 32));
    EXPECT_FALSE(buttons[i]->icon().pixmap(32, 32).isNull()) << info.Picture;
    QTest::mouseClick(buttons[i], Qt::LeftButton);
    // Each click must add exactly one address. After click i the opener holds i + 1 entries, so a
    // button that opens twice or not at all fails here.
    ASSERT_EQ(opener.Opened.size(), i + 1);
    EXPECT_EQ(opener.Opened.back(), ShareAddress(info.Service, site));
  }
  site = "https://example.test/";  // asked at each click
  // This second click on the first button must produce an address that carries the new site and
  // not the one in use when the buttons were made.
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  EXPECT_EQ(opener.Opened.back(), "https://www.facebook.com/share.php?u=https://example.test/");
}

// The version is replaced after the box is built, and the label must show the later value, not the
// one present at construction.
TEST(AboutBox, ShowsNameVersionNoticesAndOpensTheWebPage) {
  TGlobalObject global;
  global.SetAppName("Quenza Revo Vizoz Ozozirizi");
  global.SetVersion(" ver 1.80 ");
  global.SetWebsite("https://www.quenzavideo.com/");
  TRecordingOpener opener;
  TfrmAbout about(global, opener);
  global.SetVersion(" 0.1.0 ");  // replaced after creation, as the main window does
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  auto* lblAppNameVer = about.findChild<QLabel*>("lblAppNameVer");
  auto* lbl1 = about.findChild<QLabel*>("lbl1");
  auto* lbl2 = about.findChild<QLabel*>("lbl2");
  auto* lblWebsite = about.findChild<QLabel*>("lblWebsite");
  auto* btn1 = about.findChild<QPushButton*>("btn1");
  ASSERT_TRUE(lblAppNameVer && lbl1 && lbl2 && lblWebsite && btn1);
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(340, 187));
  // Name and version are joined with no separator, so the version's own leading and trailing
  // spaces show: "... Ozozirizi" followed by " 0.1.0 ".
  EXPECT_EQ(lblAppNameVer->text(), "Quenza Revo Vizoz Ozozirizi 0.1.0 ");
  EXPECT_EQ(lblAppNameVer->width(), 300);
  EXPECT_EQ(lbl1->text(), kAboutNotice1);
  EXPECT_EQ(lbl2->text(), kAboutNotice2);
  EXPECT_TRUE(lblWebsite->text().contains("https://www.quenzavideo.com/"));
  EXPECT_EQ(btn1->text(), "&Ok");
  // Nothing is cut off: every text fits its label.
  for (QLabel* l : {lblAppNameVer, lbl1, lbl2})
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
  Shoot(about, "about-box");
  // The click lands 12 pixels from the label's left edge at half its height, where the link text
  // starts.
  QTest::mouseClick(lblWebsite, Qt::LeftButton, Qt::NoModifier, QPoint(12, lblWebsite->height() / 2));
  // Exactly one address may be opened, the website given to the global object.
  EXPECT_EQ(opener.Opened, (std::vector<std::string>{"https://www.quenzavideo.com/"}));
  QTest::mouseClick(btn1, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  // The Ok button hides the box and leaves Accepted as its result.
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

// The temporary folder has no skin picture, so the cover uses its built-in 399 x 239 picture. It
// must stay while the main window is hidden and close after that window shows.
TEST(Cover, BuiltInPictureCentredAndClosedOnceTheMainWindowShows) {
  TTempFolder folder("quenza-cover");
  QWidget mainWindow;
  TfrmCover cover(&mainWindow, QString::fromStdString(folder.Path()));
  cover.ShowNow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  EXPECT_EQ(cover.size(), QSize(399, 239));
  EXPECT_TRUE(cover.windowFlags() & Qt::FramelessWindowHint);
  const QRect screen = cover.screen()->availableGeometry();
  // QRect::center rounds to whole pixels and both sides are odd, so the centres may differ by one
  // pixel.
  EXPECT_LE(std::abs(cover.geometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(cover.geometry().center().y() - screen.center().y()), 1);
  const QImage picture = Shoot(cover, "cover");
  EXPECT_EQ(picture.size(), QSize(399, 239));
  EXPECT_EQ(cover.findChild<QTimer*>("tmr1")->interval(), 2000);
  // While the main window is hidden the cover stays.
  PumpFor(TfrmCover::kCheckMs + 500);
  EXPECT_TRUE(cover.isVisible());
  mainWindow.show();
  // The limit allows three check periods plus five seconds for the cover to notice the shown main
  // window and close.
  EXPECT_TRUE(PumpUntil([&] { return !cover.isVisible(); }, 3 * TfrmCover::kCheckMs + 5000));
}

// A JPEG at skin/xboxcover.jpg in the given folder replaces the built-in picture and sets the
// cover's size to its own, 320 x 200.
TEST(Cover, SkinPictureBesideTheProgramWins) {
  TTempFolder folder("quenza-cover");
  std::filesystem::create_directories(folder.File("skin"));
  QImage skin(320, 200, QImage::Format_RGB888);
  skin.fill(QColor(200, 40, 40));
  std::vector<unsigned char> jpeg;
  std::string error;
  ASSERT_TRUE(EncodeJpeg(skin, 90, jpeg, error)) << error;
  WriteText(folder.File("skin/xboxcover.jpg"), std::string(jpeg.begin(), jpeg.end()));
  TfrmCover cover(nullptr, QString::fromStdString(folder.Path()));
  cover.show();
  EXPECT_EQ(cover.size(), QSize(320, 200));
  // The centre pixel of the decoded picture is compared with the fill colour. JPEG is lossy, so
  // each channel may differ by up to 6.
  const QColor middle = cover.Picture().pixelColor(160, 100);
  EXPECT_NEAR(middle.red(), 200, 6);
  EXPECT_NEAR(middle.green(), 40, 6);
  // A file that is no JPEG leaves the built-in picture.
  WriteText(folder.File("skin/xboxcover.jpg"), "not a picture");
  TfrmCover fallback(nullptr, QString::fromStdString(folder.Path()));
  EXPECT_EQ(fallback.Picture().size(), QSize(399, 239));
  // The fallback must equal the built-in picture pixel for pixel, not merely in size.
  EXPECT_EQ(fallback.Picture(), TfrmCover::BuiltInPicture());
}

}  // namespace
}  // namespace quenza::test
