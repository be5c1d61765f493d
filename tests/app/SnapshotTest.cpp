// Snapshot files: which are written for the settings, what they hold, the JPEG quality,
// the folder rules and reported failures.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/JpegCodec.h"
#include "app/Snapshot.h"
#include "support/RecordingMessages.h"
#include "support/TempFolder.h"

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

// A picture with smooth colour ramps, so JPEG keeps it close.
QImage Pattern(int width, int height) {
  // Format_RGB888 keeps three bytes per pixel, red first, which MeanError also reads; blue stays
  // 128 while red grows along x and green along y, e.g. x = 160 of 320 gives red 160 * 255 / 320 =
  // 127.
  QImage img(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 128));
  return img;
}

// Mean absolute difference per channel of two pictures of the same size.
double MeanError(const QImage& a, const QImage& b) {
  // Both pictures are turned into three bytes per pixel so that a picture read back in another
  // format compares channel by channel; both must have the same size.
  const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
  double sum = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width() * 3; ++c) sum += std::abs(int(x.constScanLine(r)[c]) - int(y.constScanLine(r)[c]));
  // The sum is divided by the number of bytes, so 4.0 means each channel is off by 4 levels on
  // average.
  return sum / (x.width() * 3.0 * x.height());
}

// First value of the first quantisation table of a JPEG file (the DC step of the
// luminance table), which the encoder scales with the quality.
int FirstQuantStep(const std::string& path) {
  const std::string data = ReadText(path);
  // The scan starts after the two-byte start-of-image marker; the first table value sits after the
  // two marker bytes, the two length bytes and the byte giving precision and table number, hence i
  // + 5; -1 means no table marker was found.
  for (size_t i = 2; i + 5 < data.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) == 0xFF && static_cast<unsigned char>(data[i + 1]) == 0xDB)
      return static_cast<unsigned char>(data[i + 5]);
  }
  return -1;
}

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  // Only names are kept, so a folder standing where a file should be is listed like that file.
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class SnapshotTest : public ::testing::Test {
 protected:
  // Members are built in their declaration order, not the order written here: temp_ comes before
  // store_, and store_ before rules_ and writer_, so each gets objects already made. The snapshot
  // folder is pointed into the temporary folder before any test writes.
  SnapshotTest()
      : store_(temp_.File("settings.ini")),
        rules_(store_, messages_, temp_.File("default"), temp_.File("user")),
        writer_(store_, rules_, messages_) {
    store_.SetSnapOutPutDir(Snaps());
  }
  std::string Snaps() const { return temp_.File("snaps"); }
  std::string Snap(const char* name) const { return Snaps() + "/" + name; }
  // A file is written for each chosen size in each chosen format, as the cases of
  // KeysChooseTheFiles show.
  void Keys(int full, int small, int bmp, int jpg) {
    store_.SetSnapFullSize(full);
    store_.SetSnapSmallSize(small);
    store_.SetSnapBmp(bmp);
    store_.SetSnapJpg(jpg);
  }

  TTempFolder temp_{"quenza-snap"};
  TRecordingMessages messages_;
  TSettingsStore store_;
  TFolderRules rules_;
  TSnapshotWriter writer_;
  const QImage full_ = Pattern(320, 240);
  // The small picture differs in size from the full one, so a size check on a read-back file tells
  // which picture went into it.
  const QImage small_ = Pattern(372, 210);
};

TEST_F(SnapshotTest, KeysChooseTheFiles) {
  struct Case {
    int full, small, bmp, jpg;
    std::set<std::string> files;
  };
  // With {0, 0, 1, 1} no size is chosen, so no file is written, yet the folder is still made and
  // the result is Ok.
  const Case cases[] = {
      {1, 1, 1, 1, {kSnapshotFullBmp, kSnapshotSmallBmp, kSnapshotFullJpg, kSnapshotSmallJpg}},
      {1, 1, 0, 1, {kSnapshotFullJpg, kSnapshotSmallJpg}},
      {1, 0, 1, 1, {kSnapshotFullBmp, kSnapshotFullJpg}},
      {0, 1, 1, 0, {kSnapshotSmallBmp}},
      {0, 0, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.full << c.small << c.bmp << c.jpg);
    // Clearing the folder first checks that the writer creates it again and that the listed files
    // come from this case alone.
    fs::remove_all(Snaps());
    Keys(c.full, c.small, c.bmp, c.jpg);
    const TSnapshotResult r = writer_.Write(full_, small_);
    EXPECT_TRUE(r.Ok());
    // The reported folder ends with a slash, unlike the stored setting.
    EXPECT_EQ(r.Folder, Snaps() + "/");
    EXPECT_EQ(r.Written.size(), c.files.size());
    EXPECT_EQ(FilesIn(Snaps()), c.files) << "the folder is created when missing; nothing else is left there";
  }
  // None of the cases raises a message.
  EXPECT_TRUE(messages_.Messages.empty());
}

TEST_F(SnapshotTest, FilesHoldThePictures) {
  // Defaults of a fresh settings file: every file, quality 30.
  ASSERT_TRUE(writer_.Write(full_, small_).Ok());
  struct Case {
    const char* name;
    const QImage* picture;
    double maxError;
  };
  // BMP files must match exactly; JPEG files may be off by at most 4 levels per channel on
  // average.
  for (const Case& c : {Case{kSnapshotFullBmp, &full_, 0.0}, Case{kSnapshotSmallBmp, &small_, 0.0},
                        Case{kSnapshotFullJpg, &full_, 4.0}, Case{kSnapshotSmallJpg, &small_, 4.0}}) {
    SCOPED_TRACE(c.name);
    std::string error;
    // JPEG files go through the program's decoder so that its error text can be shown; BMP files
    // are read by Qt.
    const QImage read = std::string(c.name).ends_with(".jpg") ? LoadJpegFile(Snap(c.name), error)
                                                               : QImage(QString::fromStdString(Snap(c.name)));
    ASSERT_FALSE(read.isNull()) << error;
    EXPECT_EQ(read.size(), c.picture->size());
    EXPECT_LE(MeanError(read, *c.picture), c.maxError);
  }
  const std::string bmp = ReadText(Snap(kSnapshotFullBmp));
  ASSERT_GT(bmp.size(), 30u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // In a BMP file the bit count sits at byte 28: the 14-byte file header, then 14 bytes into the
  // info header.
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 24) << "24 bits per pixel";
  // With libjpeg's scaling, quality 30 gives a factor 5000 / 30 = 166 in integers, and the
  // luminance DC step 16 becomes (16 * 166 + 50) / 100 = 27.
  EXPECT_EQ(FirstQuantStep(Snap(kSnapshotFullJpg)), 27) << "quality 30";
}

TEST_F(SnapshotTest, JpegQualityFollowsTheSetting) {
  Keys(1, 0, 0, 1);
  struct Case {
    int stored;
    int firstStep;  // 16 scaled as libjpeg scales it for the quality (kept within 1..255)
  };
  std::vector<uintmax_t> sizes;
  // Quality 20 gives factor 250 and step 40; 90 gives factor 200 - 180 = 20 and step (320 + 50) /
  // 100 = 3; 100 gives factor 0, kept at step 1. A stored 0 gives the largest step 255, and a
  // stored 500 the same step as 100.
  for (const Case c : {Case{20, 40}, Case{30, 27}, Case{90, 3}, Case{100, 1}, Case{0, 255}, Case{500, 1}}) {
    SCOPED_TRACE(c.stored);
    store_.SetJpgCmp(c.stored);
    ASSERT_TRUE(writer_.Write(full_, small_).Ok());
    EXPECT_EQ(FirstQuantStep(Snap(kSnapshotFullJpg)), c.firstStep);
    sizes.push_back(fs::file_size(Snap(kSnapshotFullJpg)));
  }
  // sizes holds one entry per case in order, so indexes 0, 2 and 3 are qualities 20, 90 and 100.
  EXPECT_LT(sizes[0], sizes[2]) << "a higher quality gives a larger file";
  EXPECT_LT(sizes[2], sizes[3]);
}

TEST_F(SnapshotTest, UnusableFolderFallsBackToTheDefault) {
  // A plain file stands where the folder's parent should be, so the folder cannot be created.
  WriteText(temp_.File("plain-file"), "x");
  store_.SetSnapOutPutDir(temp_.File("plain-file") + "/snaps");
  Keys(1, 0, 1, 0);
  const TSnapshotResult r = writer_.Write(full_, small_);
  ASSERT_EQ(messages_.Messages.size(), 1u);
  EXPECT_EQ(messages_.Messages[0].Title, "Warning");
  EXPECT_EQ(r.Folder, temp_.File("default") + "/");
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(fs::exists(temp_.File("default") + "/" + kSnapshotFullBmp));
  // The fallback is stored in the settings too, without the trailing slash the result carries.
  EXPECT_EQ(store_.SnapOutPutDir(), temp_.File("default"));
}

TEST_F(SnapshotTest, FailedWritesAreReportedAndOthersGoOn) {
  fs::create_directories(Snap(kSnapshotFullJpg));  // a folder where the file should go
  Keys(1, 1, 1, 1);
  // An older snapshot is replaced whole.
  WriteText(Snap(kSnapshotSmallBmp), "old");
  const TSnapshotResult r = writer_.Write(full_, small_);
  EXPECT_FALSE(r.Ok());
  // A failure starts with the file's path and ": "; rfind from position 0 only matches at the
  // start.
  ASSERT_EQ(r.Failed.size(), 1u);
  EXPECT_EQ(r.Failed[0].rfind(Snap(kSnapshotFullJpg) + ": ", 0), 0u) << r.Failed[0];
  // Written lists the files in this order and leaves out the failed full JPEG.
  EXPECT_EQ(r.Written, (std::vector<std::string>{Snap(kSnapshotFullBmp), Snap(kSnapshotSmallBmp),
                                                  Snap(kSnapshotSmallJpg)}));
  ASSERT_EQ(messages_.Messages.size(), 1u);
  EXPECT_EQ(messages_.Messages[0].Title, "Warning");
  // The warning names the path that failed.
  EXPECT_NE(messages_.Messages[0].Text.find(Snap(kSnapshotFullJpg)), std::string::npos);
  EXPECT_EQ(QImage(QString::fromStdString(Snap(kSnapshotSmallBmp))).size(), small_.size());
  // The blocking folder still counts under the full JPEG's name; no other entry may remain beside
  // the four.
  EXPECT_EQ(FilesIn(Snaps()), (std::set<std::string>{kSnapshotFullBmp, kSnapshotSmallBmp, kSnapshotFullJpg,
                                                       kSnapshotSmallJpg}))
      << "no temporary file is left behind";
  // A missing small picture is a failure too, never a silent gap.
  messages_.Messages.clear();
  // The blocking folder goes so that only the missing small picture can fail.
  fs::remove_all(Snap(kSnapshotFullJpg));
  const TSnapshotResult noSmall = writer_.Write(full_, QImage());
  // Both formats of the small size fail, yet they give a single message.
  EXPECT_EQ(noSmall.Failed.size(), 2u);
  EXPECT_EQ(messages_.Messages.size(), 1u);
  // Without a full picture there is nothing to save.
  EXPECT_TRUE(writer_.Write(QImage(), small_).Written.empty());
}

// Each format is encoded at quality 95 and decoded back; the mean error against the converted
// source may be at most 3 levels per channel.
TEST(JpegCodec, RoundTripAndBadData) {
  const QImage picture = Pattern(64, 48);
  for (QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGB888, QImage::Format_RGB32,
                                QImage::Format_ARGB32, QImage::Format_Grayscale8}) {
    SCOPED_TRACE(format);
    const QImage source = picture.convertToFormat(format);
    std::vector<unsigned char> jpeg;
    std::string error;
    ASSERT_TRUE(EncodeJpeg(source, 95, jpeg, error)) << error;
    const QImage back = DecodeJpeg(jpeg, error);
    ASSERT_FALSE(back.isNull()) << error;
    EXPECT_EQ(back.size(), picture.size());
    EXPECT_LE(MeanError(back, source), 3.0);
  }
  std::string error;
  // Three bytes that are no JPEG must give a null picture and a non-empty error.
  EXPECT_TRUE(DecodeJpeg({0x12, 0x34, 0x56}, error).isNull());
  EXPECT_FALSE(error.empty());
  std::vector<unsigned char> jpeg;
  // A null picture cannot be encoded.
  EXPECT_FALSE(EncodeJpeg(QImage(), 50, jpeg, error));
  EXPECT_TRUE(LoadJpegFile("/nonexistent/cover.jpg", error).isNull());
  // The error for a missing file names the file.
  EXPECT_NE(error.find("/nonexistent/cover.jpg"), std::string::npos);
}

}  // namespace
}  // namespace quenza::test
