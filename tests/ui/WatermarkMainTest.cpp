// The watermark dialog from the main window: the Edit menu opens a new one each time
// after stopping the preview, and a file given a text and an image watermark there and
// converted with Start decodes to the same frames as quenza-convert with the same
// --text and --image.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "MainWindowFixture.h"
#include "ui/dialogs/WinWaterMark.h"
#include "ui/widgets/WatermarkItems.h"
#include "ui/widgets/WatermarkListBox.h"
#include "ui/widgets/WatermarkStage.h"

namespace quenza::test {
namespace {

// Drives the watermark dialog from the main window with the mouse, as a user would; a failed
// ASSERT inside either helper ends only that helper, so the test body goes on after it.
class ui_MainWatermark : public ui_MainWindow {
 protected:
  // Picks "&Video Effect && Water Mark" from the Edit menu with the mouse and runs
  // user(dialog) once the modal dialog has opened; returns when it has closed.
  void WithDialog(const std::function<void(TfrmWaterMark&)>& user) {
    // Keeps user to one run and tells the final wait that the dialog was actually reached.
    bool ran = false;
    QTimer poll;
    // The dialog is modal and is opened by the menu click, so acting on it is left to a timer,
    // whose callback also runs inside the dialog's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<TfrmWaterMark*>(QApplication::activeModalWidget());
      // Waits for Ready() as well as for the dialog, so user never acts on one that is still
      // setting up.
      if (!dialog || !dialog->Ready() || ran) return;
      ran = true;
      poll.stop();
      user(*dialog);
      // Rejecting a dialog that user left open lets the wait for no modal widget end.
      if (dialog->isVisible()) dialog->reject();
    });
    poll.start(20);
    Click("menubtnEdit");
    auto* menu = Child<QMenu>("suiPopupMenuEdit");
    // The Edit button pops the menu up; the item is looked for only once the menu is shown.
    ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }, 5000));
    QAction* item = nullptr;
    // The text holds the mnemonic ampersand and the doubled one that Qt shows as a plain
    // ampersand.
    for (QAction* a : menu->actions())
      if (a->text() == "&Video Effect && Water Mark") item = a;
    ASSERT_NE(item, nullptr);
    // A disabled item ignores the click, and the wait below would then run its full minute.
    ASSERT_TRUE(item->isEnabled());
    // Clicking the centre of the item's rectangle goes through the menu's own mouse handling.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    ASSERT_TRUE(PumpUntil([&] { return ran && !QApplication::activeModalWidget(); }, 60000));
  }

  // Fails the calling helper when the control is missing or disabled; QTest clicks the widget's
  // centre.
  static void ClickIn(QWidget& dialog, const char* name) {
    QWidget* w = Part<QWidget>(dialog, name);
    ASSERT_TRUE(w && w->isEnabled()) << name;
    QTest::mouseClick(w, Qt::LeftButton);
  }
};

// Hashes of the decoded pictures of a file's first video stream.
std::vector<QByteArray> FrameHashes(const std::string& file) {
  std::vector<QByteArray> hashes;
  ForEachDecodedFrame(file, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    // At most three planes, stopping at the first null one. Chroma planes are taken as half size
    // rounded up: 320x240 gives 160x120, and a width of 321 gives 161.
    for (int plane = 0; plane < 3 && f->data[plane]; ++plane) {
      const int h = plane == 0 ? f->height : (f->height + 1) / 2;
      const int w = plane == 0 ? f->width : (f->width + 1) / 2;
      // Only w bytes of each row are hashed, not the whole linesize, so padding past the picture
      // stays out of the hash.
      for (int y = 0; y < h; ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(f->data[plane] + y * f->linesize[plane]), w));
    }
    // One MD5 per frame in decode order, so comparing two vectors also compares frame count and
    // order.
    hashes.push_back(hash.result());
  });
  return hashes;
}

TEST_F(ui_MainWatermark, EditMenuOpensANewDialogAfterStoppingThePreview) {
  AddThroughButton({QString::fromStdString(SmallClip(3.0))});
  ClickRow(0);
  Click("imgbtnPlay");
  // The preview must be running first, so the check in the dialog shows that the Edit menu stopped
  // it.
  ASSERT_TRUE(PumpUntil([&] { return !Window->PreviewStopped(); }, 20000));
  WithDialog([&](TfrmWaterMark& dialog) {
    EXPECT_TRUE(Window->PreviewStopped()) << "the preview stops first";
    EXPECT_EQ(dialog.windowTitle(), "Water Mark");
    // A text line is added and then cancelled; the entry must stay without watermarks.
    ClickIn(dialog, "btnAddText");
    ClickIn(dialog, "btnCancel");
  });
  EXPECT_TRUE(Window->Files().Entry(0)->Watermarks.empty()) << "Cancel wrote nothing";
  // A new dialog: nothing of the last one's lines.
  WithDialog([&](TfrmWaterMark& dialog) {
    // No lines means the dialog was built anew and kept nothing from the cancelled one.
    EXPECT_EQ(Part<TWatermarkListBox>(dialog, "lsbox")->Lines(), 0);
    ClickIn(dialog, "btnAddText");
    ClickIn(dialog, "btnOk");
  });
  EXPECT_EQ(Window->Files().Entry(0)->Watermarks.size(), 1u);
}

TEST_F(ui_MainWatermark, ConvertedAsQuenzaConvertDoesWithTheSameWatermarks) {
  const std::string source = Profile.Temp().File("holiday.mp4");
  // fs::copy_file fails if the target exists; the profile folder is the test's own.
  fs::copy_file(SmallClip(2.0, 320, 240), source);
  const std::string picture = Profile.Temp().File("logo.bmp");
  {
    // A 48x30 gradient whose channel values peak at 235 and 232, so none passes 255.
    QImage logo(48, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 48; ++x) logo.setPixel(x, y, qRgb(5 * x, 8 * y, 200));
    ASSERT_TRUE(logo.save(QString::fromStdString(picture), "BMP"));
  }
  AddThroughButton({QString::fromStdString(source)});
  ClickRow(0);
  WithDialog([&](TfrmWaterMark& dialog) {
    // A text in a font of our choice, then a picture made larger by a corner handle.
    ClickIn(dialog, "btnAddText");
    auto* editor = Part<QLineEdit>(dialog, "edt1");
    // Selecting all first makes the typed text replace the default; Return commits it.
    editor->selectAll();
    QTest::keyClicks(editor, "Quenza");
    QTest::keyClick(editor, Qt::Key_Return);
    // The font chosen from the drop-down: opened with the mouse, the name typed.
    auto* fonts = Part<QComboBox>(dialog, "suiFontCmb");
    QTest::mouseClick(fonts, Qt::LeftButton);
    QAbstractItemView* list = fonts->view();
    ASSERT_TRUE(PumpUntil([&] { return list->isVisible(); }, 5000));
    // Typing into the open list uses its keyboard search to reach the font; Return picks it.
    QTest::keyClicks(list, "DejaVu Sans");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(fonts->currentText(), "DejaVu Sans");
    Dialogs.Files = QStringList{QString::fromStdString(picture)};
    ClickIn(dialog, "btnAddImage");
    auto* stage = Part<TWatermarkStage>(dialog, "ImgView");
    const QRectF r = stage->Selected()->Rect();
    QWidget* view = stage->viewport();
    const QPoint a = stage->mapFromScene(r.bottomRight());
    const QPoint b = stage->mapFromScene(r.bottomRight() + QPointF(30, 20));
    QTest::mousePress(view, Qt::LeftButton, {}, a);
    // Built by hand so the move carries the held left button, which a resize by the corner handle
    // needs; the drag is 30 by 20 scene units.
    QMouseEvent move(QEvent::MouseMove, QPointF(b), view->mapToGlobal(QPointF(b)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, b);
    ClickIn(dialog, "btnOk");
  });
  const TlvFilesRecord entry = *Window->Files().Entry(0);
  ASSERT_EQ(entry.Watermarks.size(), 2u);
  const TWmRec& text = *entry.Watermarks[0];
  const TWmRec& image = *entry.Watermarks[1];
  EXPECT_EQ(text.Font.Name, "DejaVu Sans");
  // A width above the picture's 48 pixels shows that the drag resized the item.
  EXPECT_GT(image.ImageWidth, 48) << "resized";

  ASSERT_TRUE(RunTo([&] { Click("btnStart"); }));
  const std::string converted = Window->Files().Entry(0)->DestFile;
  ASSERT_TRUE(fs::exists(converted)) << converted;

  // quenza-convert with the settings of the window and the same items.
  const std::string cliOut = Profile.Temp().File("cli");
  fs::create_directories(cliOut);
  // Font.Color keeps red in its lowest byte and blue in its third: 0x0000FF gives red 255 and
  // name() "#ff0000".
  const QColor ink = QColor(text.Font.Color & 0xFF, (text.Font.Color >> 8) & 0xFF, (text.Font.Color >> 16) & 0xFF);
  const QColor back = QColor(text.BackColor & 0xFF, (text.BackColor >> 8) & 0xFF, (text.BackColor >> 16) & 0xFF);
  // Ten comma-separated fields in a fixed order; the background is "none" when HasBackground is
  // false.
  const QString textArg = QString("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10")
                              .arg(QString::fromStdString(text.Text))
                              .arg(text.TextLeft)
                              .arg(text.TextTop)
                              .arg(text.TextOpacity)
                              .arg(text.StartSec)
                              .arg(text.EndSec)
                              .arg(QString::fromStdString(text.Font.Name))
                              .arg(text.Font.Size)
                              .arg(ink.name())
                              .arg(text.HasBackground ? back.name() : QString("none"));
  // Eight fields for the picture, ending with the resized width and height.
  const QString imageArg = QString("%1,%2,%3,%4,%5,%6,%7,%8")
                               .arg(QString::fromStdString(image.ImageFile))
                               .arg(image.ImageLeft)
                               .arg(image.ImageTop)
                               .arg(image.ImageOpacity)
                               .arg(image.StartSec)
                               .arg(image.EndSec)
                               .arg(image.ImageWidth)
                               .arg(image.ImageHeight);
  QProcess cli;
  // The window's own settings file, so only the --text and --image items can make the two outputs
  // differ.
  cli.start(QUENZA_CONVERT_EXE, {"--settings", QString::fromStdString(Window->Global().SettingsFile()),
                                 "--output-dir", QString::fromStdString(cliOut), "--text", textArg, "--image",
                                 imageArg, QString::fromStdString(source)});
  ASSERT_TRUE(cli.waitForFinished(120000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  // The command line is expected to give the output the same file name in its own folder.
  const std::string cliFile = (fs::path(cliOut) / fs::path(converted).filename()).string();
  ASSERT_TRUE(fs::exists(cliFile)) << cliFile << "\n" << cli.readAllStandardOutput().toStdString();

  const auto fromWindow = FrameHashes(converted);
  const auto fromCli = FrameHashes(cliFile);
  // At least 40 frames, so equal hashes can't come from two empty or near-empty decodes.
  EXPECT_GE(fromWindow.size(), 40u);
  EXPECT_TRUE(fromWindow == fromCli) << "the decoded frames differ";
  // And the watermarks are in them: not the frames of a plain conversion.
  const std::string plainOut = Profile.Temp().File("plain");
  fs::create_directories(plainOut);
  QProcess plain;
  plain.start(QUENZA_CONVERT_EXE, {"--settings", QString::fromStdString(Window->Global().SettingsFile()),
                                   "--output-dir", QString::fromStdString(plainOut), QString::fromStdString(source)});
  ASSERT_TRUE(plain.waitForFinished(120000));
  // The watermark-free conversion must decode differently, which shows the equality above came
  // from the watermarks, not from their absence.
  EXPECT_NE(FrameHashes((fs::path(plainOut) / fs::path(converted).filename()).string()), fromWindow);
}

}  // namespace
}  // namespace quenza::test
