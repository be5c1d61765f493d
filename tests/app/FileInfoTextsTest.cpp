// The texts of the video information window: the name, duration and number rules, and
// the boxes read from the probes of generated files.

#include <gtest/gtest.h>

#include "app/FileInfoTexts.h"
#include "media/FFmpegVCL.h"
#include "support/ConverterSuite.h"
#include "support/TestMedia.h"

namespace quenza {
namespace {

using test::MakeMedia;
using test::MediaSpec;

TEST(app_FileInfoTexts, LongPathsKeepTheirFirst40CharactersAndTheirExtension) {
  const std::string p45 = "/videos/" + std::string(33, 'a') + ".mp4";  // 45 characters
  const std::string p46 = "/videos/" + std::string(34, 'a') + ".mp4";
  const std::string p50 = "/videos/holiday/" + std::string(30, 'b') + ".mp4";
  ASSERT_EQ(p45.size(), 45u);
  ASSERT_EQ(p50.size(), 50u);
  // 45 characters is the longest path that is left unchanged.
  EXPECT_EQ(ShortSourceName(p45), p45);
  // 46 characters is one too many: the name becomes its first 40 characters, three points, the
  // extension without its point, and two spaces.
  EXPECT_EQ(ShortSourceName(p46), p46.substr(0, 40) + "...mp4  ");
  EXPECT_EQ(ShortSourceName(p50), p50.substr(0, 40) + "...mp4  ");
  // No extension; a point in a folder name is no extension.
  const std::string bare = "/videos/some.folder/" + std::string(40, 'c');
  // Without an extension the tail is two points and two spaces, and the point inside the folder
  // name is not taken for one.
  EXPECT_EQ(ShortSourceName(bare), bare.substr(0, 40) + "..  ");
  // Characters, not bytes: 45 letters of two bytes each stay whole, and a long name is
  // never cut inside a letter.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xC3\xA9";  // é
  // 3 + 40 + 2 = 45 characters, although the name has 85 bytes, so it stays whole.
  EXPECT_EQ(ShortSourceName("/x/" + wide + ".m"), "/x/" + wide + ".m");
  wide += "\xC3\xA9";
  const std::string shortened = ShortSourceName("/x/" + wide + ".mkv");
  // 41 letters make 3 + 41 + 4 = 48 characters; the first 40 of them are the folder part and 37
  // letters, which is 74 bytes.
  EXPECT_EQ(shortened, "/x/" + wide.substr(0, 37 * 2) + "...mkv  ");
}

TEST(app_FileInfoTexts, DurationsAndFrameRates) {
  const struct {
    int64_t us;
    const char* text;
  } durations[] = {
      {5025000, "5.025 Second"}, {0, "0.000 Second"},         {999, "0.000 Second"},
      {1999, "0.001 Second"},    {60059999, "60.059 Second"}, {360000000000LL, "360000.000 Second"},
      {-1, "N/A"},
  };
  // Microseconds are shown as seconds with the decimals past the third cut off, not rounded: 1999
  // gives 0.001 and 60059999 gives 60.059. A negative duration gives N/A.
  for (const auto& d : durations) EXPECT_EQ(DurationSecondsText(d.us), d.text) << d.us;

  const struct {
    int num, den;
    const char* text;
  } rates[] = {
      {25, 1, "25"}, {30000, 1001, "29.97"}, {24000, 1001, "23.976"}, {50, 2, "25"}, {0, 1, ""}, {25, 0, ""}, {-1, -1, ""},
  };
  // A rate is num / den with at most three decimals and no trailing zeros, so 30000/1001 gives
  // 29.97 and 50/2 gives 25. A zero or negative part gives an empty text.
  for (const auto& r : rates) EXPECT_EQ(FrameRateText(r.num, r.den), r.text) << r.num << "/" << r.den;

  TVideoStreamInfo v;
  v.FrameRateNum = 30000;
  v.FrameRateDen = 1001;
  // With only the rate known, the count comes from the duration passed in: 10 s times 30000/1001
  // is 299.7, shown as 300.
  EXPECT_EQ(TotalFramesText(v, 10000000), "300") << "from the file's duration";
  v.DurationUS = 2002000;
  // The stream's own 2.002 s wins over the file's 10 s, and 2.002 x 30000/1001 is exactly 60.
  EXPECT_EQ(TotalFramesText(v, 10000000), "60") << "the stream's own duration first";
  v.FrameCount = 61;
  EXPECT_EQ(TotalFramesText(v, 10000000), "61") << "the container's count first";
  // No rate, no count and no duration give an empty text.
  EXPECT_EQ(TotalFramesText(TVideoStreamInfo(), -1), "");
}

TEST(app_FileInfoTexts, AudioFormatIsTakenFromTheStreamsOwnReportLine) {
  const std::string report =
      "File Name: /v/a.mkv\r\n"
      "Format Name: matroska,webm\r\n"
      "Metadata:\r\n"
      "  title           : Audio: the director's, commentary\r\n"
      "Stream #0, 1/1000: Video: h264 (High), yuv420p, 320x240, 25 fps\r\n"
      "Stream #1(eng), 1/1000: Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp\r\n"
      "Stream #12, 1/1000: Audio: mp2, 48000 Hz, mono\r\n"
      "Stream #2, 1/1000: Audio: pcm_s16le";
  // The format is the text after the stream's Audio: up to the first comma. The metadata title
  // line that also holds Audio: is not taken, and the language tag after the number still matches.
  EXPECT_EQ(AudioFormatFromReport(report, 1), "aac (LC) (mp4a / 0x6134706D)");
  // Stream 12 is found on its own line, and the lookup for stream 1 did not pick that line up.
  EXPECT_EQ(AudioFormatFromReport(report, 12), "mp2");
  EXPECT_EQ(AudioFormatFromReport(report, 2), "pcm_s16le") << "no comma: up to the line's end";
  EXPECT_EQ(AudioFormatFromReport(report, 0), "") << "a video stream";
  EXPECT_EQ(AudioFormatFromReport(report, 3), "");
}

class app_FileInfoProbes : public test::TConverterSuite {
 protected:
  // Opens the file as the window does: a task of its own converter for the values, the
  // converter's probe for the counts.
  TFileInfoTexts Read(const std::string& file) {
    // The tasks are cleared first, so the new task is the only one. If it cannot be added, the
    // failures are recorded and empty texts are returned.
    converter_.ClearTasks();
    const int task = converter_.AddTask(file);
    EXPECT_GE(task, 0) << converter_.LastError();
    EXPECT_TRUE(converter_.AVProbe().LoadFile(file)) << converter_.AVProbe().LastError();
    if (task < 0) return {};
    return ReadFileInfoTexts(converter_.AVProbe(), *converter_.TaskProbe(task, 0), file);
  }
  TFFmpegVCL converter_;
};

TEST_F(app_FileInfoProbes, VideoAndAudioBoxes) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "mpeg4";
  s.audioCodec = "aac";
  s.width = 160;
  s.height = 120;
  s.frameRate = {40, 1};
  s.duration = 5.025;
  s.sampleRate = 48000;
  s.channels = 1;
  const std::string file = MakeMedia(s);
  const TFileInfoTexts t = Read(file);
  EXPECT_EQ(t.SourceName, ShortSourceName(file));
  EXPECT_EQ(t.FileLength, "5.025 Second");
  EXPECT_EQ(t.Format, "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(t.Resolution, "160x120");
  EXPECT_GT(std::stoi(t.BitRate), 0);
  EXPECT_EQ(t.FrameRate, "40");
  // 5.025 s at 40 frames per second is 201 frames.
  EXPECT_EQ(t.TotalFrame, "201");
  EXPECT_EQ(t.AudioFormat.substr(0, 9), "aac (LC) ");
  EXPECT_EQ(t.SampleRate, "48000");
  EXPECT_EQ(t.Channel, "1");
  EXPECT_GT(std::stoi(t.AudioBitRate), 0);
}

TEST_F(app_FileInfoProbes, MatroskaCountsFramesFromItsDurationAndAudioOnlyShowsNothing) {
  MediaSpec s;
  s.container = "matroska";
  s.videoCodec = "mpeg4";
  s.audioCodec = "mp2";
  s.frameRate = {30000, 1001};
  s.duration = 2.0;
  const TFileInfoTexts mkv = Read(MakeMedia(s));
  EXPECT_EQ(mkv.Format, "matroska,webm");
  EXPECT_EQ(mkv.FrameRate, "29.97");
  // 2 s at 29.97 frames per second is 59.94, shown as 60.
  EXPECT_EQ(mkv.TotalFrame, "60");
  EXPECT_EQ(mkv.AudioFormat, "mp2");

  MediaSpec audio;
  audio.container = "mp3";
  audio.audioCodec = "libmp3lame";
  const TFileInfoTexts none = Read(MakeMedia(audio));
  // Without a video stream every box stays empty, the name and the length included.
  for (const std::string* text : {&none.SourceName, &none.FileLength, &none.Format, &none.Resolution, &none.BitRate,
                                  &none.FrameRate, &none.TotalFrame, &none.AudioFormat, &none.SampleRate,
                                  &none.Channel, &none.AudioBitRate})
    EXPECT_EQ(*text, "");
}

}  // namespace
}  // namespace quenza
