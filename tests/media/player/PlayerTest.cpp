// The player on generated media with the headless display and the dummy sound driver.

#include "media/player/FFPlay.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "PlayerFixture.h"
#include "support/TempFolder.h"
#include "support/TestDispatcher.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace quenza {
namespace {

using namespace std::chrono_literals;
using test::MakeMedia;
using test::MediaSpec;
using test::TPlayerRecorder;
using ::testing::HasSubstr;

// Adds two polling helpers to the shared player fixture; both read only the headless display's
// record and last picture, so any test that passes a THeadlessDisplay can use them.
class PlayerTest : public test::PlayerTestBase {
 protected:
  // Frame counter of the picture the display shows now.
  static int ShownCounter(const THeadlessDisplay& display) {
    // Returns -1 while the display holds no picture, so a caller can tell "nothing shown" apart
    // from a counter read off a frame.
    AVFramePtr last = display.LastPicture();
    return last ? test::ReadFrameCounter(last.get()) : -1;
  }
  // Waits until the display has shown nothing new for a while.
  static int SettledPresents(const THeadlessDisplay& display) {
    int last = display.Record().Presents;
    // At most 100 rounds of 150 ms, about 15 s, so a display that never goes quiet still returns
    // its last count instead of hanging the test.
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(150ms);
      const int now = display.Record().Presents;
      // Two equal readings 150 ms apart count as settled: a playing clip at 40 ms per picture adds
      // three or four presents per interval, a paused one adds none.
      if (now == last) return now;
      last = now;
    }
    return last;
  }
};

TEST_F(PlayerTest, PlaysToTheEndReportingPositionsAndStopsOnce) {
  const std::string file = MakeMedia(test::SmallMp4());
  THeadlessDisplay display(TDisplaySize{640, 480});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  int64_t openedDuration = 0;
  int openedWidth = 0;
  // OnFileOpen runs inside Open, which is why its captured duration and width can be checked as
  // soon as Open returns; the probe already sees more than one stream, since the default clip
  // carries sound as well as video.
  player.OnFileOpen = [&](TCustomPlayer* sender, int64_t duration, int w, int, int&, int&) {
    EXPECT_EQ(sender, &player);
    openedDuration = duration;
    openedWidth = w;
    EXPECT_GT(player.Probe().StreamCount(), 1);
  };
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  // 2000000 is the default 2 s clip length in microseconds, and 320 the generated picture width.
  EXPECT_EQ(openedDuration, 2000000);
  EXPECT_EQ(openedWidth, 320);
  ASSERT_TRUE(rec.WaitState(psEnd, 30s));
  // Reaching psEnd leaves the player unpaused; only Close turns IsPaused true, as it is for a
  // player that never opened.
  EXPECT_FALSE(player.IsPaused());
  player.Close(true);
  EXPECT_TRUE(player.IsPaused());
  EXPECT_EQ(rec.Count(psStop), 1);
  EXPECT_EQ(rec.Count(psEnd), 1);
  EXPECT_EQ(rec.States().front(), psPlay);
  EXPECT_EQ(rec.States().back(), psStop);
  const TPlayStatistics stats = player.Statistics();
  // 50 pictures is 2 s at 40 ms each; a late picture counts as dropped rather than vanishing, so
  // the sum holds on a loaded machine too.
  EXPECT_EQ(stats.Shown + stats.Dropped, 50);
  const std::vector<int64_t> positions = rec.Positions();
  ASSERT_GT(positions.size(), 20u);
  // Each at least 10 ms from the one before, but the end, which is always reported.
  for (size_t i = 1; i + 1 < positions.size(); ++i)
    EXPECT_GT(std::llabs(positions[i] - positions[i - 1]), 10000) << i;
  // The final report is the exact duration even when it falls within 10 ms of the previous one.
  EXPECT_EQ(positions.back(), 2000000);
  // Close shuts the display once and clears its last picture.
  EXPECT_EQ(display.Record().Closes, 1);
  EXPECT_FALSE(display.LastPicture());
}

TEST_F(PlayerTest, AudioOnlyShowsTheWaveformAndEnds) {
  const std::string file = MakeMedia(test::SmallMp3(1.5));
  THeadlessDisplay display(TDisplaySize{400, 300});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  // Width and height of -1 in the open report mean there is no video stream.
  EXPECT_EQ(rec.OpenedWidth(), -1);
  EXPECT_EQ(rec.OpenedHeight(), -1);
  ASSERT_TRUE(rec.WaitState(psEnd, 30s));
  const THeadlessDisplay::TRecord record = display.Record();
  EXPECT_GT(record.Waveforms, 20);
  // Without video the display draws only the waveform and presents no picture.
  EXPECT_EQ(record.Presents, 0);
  EXPECT_EQ(record.LastWaveform.Channels, 2);
  EXPECT_EQ(record.LastWaveform.Size, (TDisplaySize{400, 300}));
  int lit = 0;
  // Counts the non-zero line entries; a silent waveform would leave them at zero.
  for (int v : record.LastWaveform.Lines) lit += v != 0;
  EXPECT_GT(lit, 100) << "the tone shows as lines";
  EXPECT_EQ(rec.Positions().back(), player.LastPosition());
  int64_t pts = 0;
  // With no picture shown CurrentBitmap still returns a bitmap, empty with width 0, so it can be
  // dereferenced.
  EXPECT_EQ(player.CurrentBitmap(pts)->Width(), 0);
  player.Close(true);
  EXPECT_EQ(rec.Count(psStop), 1);
}

TEST_F(PlayerTest, SeekToZeroLandsAtTheStartOfAFileThatStartsLater) {
  MediaSpec spec = test::SmallMp4(3.0);
  // mpegts keeps the 1.4 s start time, so container timestamps begin late; a group of 25 pictures
  // puts a key frame every second (25 × 40 ms).
  spec.container = "mpegts";
  spec.startTime = 1.4;
  spec.gopSize = 25;
  const std::string file = MakeMedia(spec);
  THeadlessDisplay display(TDisplaySize{320, 240});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  ASSERT_GT(player.Probe().FileSize(), 0);
  TFileStreamInfo info;
  ASSERT_TRUE(player.Probe().GetFileStreamInfo(info));
  // The assertion guards the premise: without a late start the seek below would test nothing.
  ASSERT_GT(info.StartTime, 1000000) << "mpegts starts late";
  ASSERT_TRUE(rec.WaitPosition([](int64_t p) { return p > 1500000; }, 20s));
  player.Pause();
  // Positions count from the start time, so seeking to 0 while paused must land on one of the
  // first three pictures, not at the container's timestamp 0.
  ASSERT_TRUE(player.Seek(0, true, 0));
  SettledPresents(display);
  EXPECT_LE(ShownCounter(display), 2);
  EXPECT_LT(player.LastPosition(), 100000);
  EXPECT_GE(player.LastPosition(), 0);
  // And forward again, to a key frame near 2 s, while paused.
  ASSERT_TRUE(player.Seek(sfBackward, true, 2000000));
  SettledPresents(display);
  EXPECT_NEAR(ShownCounter(display), 50, 25);
  // Seeking shows the new picture but does not resume playback.
  EXPECT_TRUE(player.IsPaused());
  player.Close(true);
  EXPECT_EQ(rec.Count(psStop), 1);
}

TEST_F(PlayerTest, StepShowsExactlyOnePictureWhilePausedAndPausesWhilePlaying) {
  const std::string file = MakeMedia(test::SmallMp4(4.0));
  THeadlessDisplay display(TDisplaySize{320, 240});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  // The third Open argument ends in psPause after the first picture, which gives the steps below a
  // fixed starting frame.
  ASSERT_TRUE(player.Open(file, &display, true)) << player.LastError();
  ASSERT_TRUE(rec.WaitState(psPause, 10s));
  EXPECT_TRUE(player.IsPaused());
  int presents = SettledPresents(display);
  int counter = ShownCounter(display);
  ASSERT_GE(counter, 0);
  // Each step must add exactly one present and advance the frame counter by exactly one, and leave
  // the player paused.
  for (int i = 0; i < 3; ++i) {
    player.Step();
    ASSERT_TRUE(display.WaitFor([&](const auto& r) { return r.Presents > presents; }, 10s));
    const int now = SettledPresents(display);
    EXPECT_EQ(now, presents + 1);
    EXPECT_EQ(ShownCounter(display), counter + 1);
    EXPECT_TRUE(player.IsPaused());
    presents = now;
    counter = ShownCounter(display);
  }
  // Three steps in a row report psStep only once.
  EXPECT_EQ(rec.Count(psStep), 1);
  // Playing, then a step: pauses after the next picture.
  player.Resume();
  ASSERT_TRUE(rec.WaitPosition([](int64_t p) { return p > 1000000; }, 10s))
      << player.LastPosition() << " paused " << player.IsPaused() << " presents " << display.Record().Presents;
  player.Step();
  for (int i = 0; i < 100 && !player.IsPaused(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(player.IsPaused());
  const int paused = SettledPresents(display);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(display.Record().Presents, paused);
  player.Close(true);
  EXPECT_EQ(rec.Count(psStop), 1);
}

TEST_F(PlayerTest, AspectRatioPlacesThePicture) {
  MediaSpec spec = test::SmallMp4(3.0);
  spec.width = 720;
  spec.height = 576;
  // 720 × 576 with samples of 64:45 is 46080:25920, i.e. 16:9; fitted to 640 × 480 that is 640 ×
  // 360, centred 60 rows down, hence the rect below.
  spec.sampleAspect = {64, 45};
  // Removing the sound leaves the video clock alone to drive presents.
  spec.audioCodec.clear();
  const std::string file = MakeMedia(spec);
  THeadlessDisplay display(TDisplaySize{640, 480});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  ASSERT_TRUE(player.Open(file, &display, true)) << player.LastError();
  ASSERT_TRUE(display.WaitFor([](const auto& r) { return r.Presents > 0; }, 10s));
  EXPECT_EQ(display.Record().LastRect, (TDisplayRect{0, 60, 640, 360}));
  const int presents = display.Record().Presents;
  // An aspect ratio of -1 stretches the picture over the whole display.
  player.SetAspectRatio(-1);
  ASSERT_TRUE(display.WaitFor([&](const auto& r) { return r.Presents > presents; }, 10s));
  EXPECT_EQ(display.Record().LastRect, (TDisplayRect{0, 0, 640, 480}));
  // The surface follows a resize, also while paused.
  player.SetAspectRatio(0);
  display.Resize({800, 450});
  ASSERT_TRUE(display.WaitFor([](const auto& r) { return r.LastRect == TDisplayRect{0, 0, 800, 450}; }, 10s));
  // ScreenWidth is polled because it follows the resize on the player's own thread, not within
  // Resize.
  for (int i = 0; i < 500 && player.ScreenWidth() != 800; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(player.ScreenWidth(), 800);
  player.Close(true);
}

// Playing leaves SIGINT and SIGTERM to the program: they still end it.
TEST_F(PlayerTest, PlayingLeavesTheTerminationSignalsAlone) {
  const std::string file = MakeMedia(test::SmallMp4(2.0));
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  ASSERT_TRUE(player.Open(file)) << player.LastError();
  ASSERT_TRUE(rec.WaitPosition([](int64_t p) { return p > 200000; }, 20s));
  // sigaction with a null new action only reads the installed handler, so the check itself leaves
  // both signals unchanged.
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction action {};
    ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << "signal " << signal;
  }
  player.Close(true);
}

TEST_F(PlayerTest, MuteAndVolumeZeroAreSilentWhileThePositionAdvances) {
  const std::string file = MakeMedia(test::SmallMp4(4.0));
  // Two rounds: unmuted at volume 0, then muted at an audible volume of 128, so the second round's
  // silence can come only from the mute.
  for (const bool mute : {false, true}) {
    TFFPlayer player;
    TPlayerRecorder rec;
    Prepare(player, rec);
    std::mutex lock;
    int64_t loud = 0, silent = 0;
    // The tap runs on the sound thread, hence the mutex; a buffer counts as loud if any 16-bit
    // sample is non-zero.
    player.SetAudioTap([&](const uint8_t* data, int bytes) {
      const int16_t* s = reinterpret_cast<const int16_t*>(data);
      bool any = false;
      for (int i = 0; i < bytes / 2; ++i) any |= s[i] != 0;
      std::lock_guard guard(lock);
      (any ? loud : silent) += 1;
    });
    player.SetMute(mute);
    player.SetAudioVolume(mute ? 128 : 0);
    ASSERT_TRUE(player.Open(file)) << player.LastError();
    ASSERT_TRUE(rec.WaitPosition([](int64_t p) { return p > 1500000; }, 20s));
    {
      std::lock_guard guard(lock);
      EXPECT_EQ(loud, 0) << (mute ? "muted" : "volume 0");
      // More than 20 silent buffers shows sound kept flowing while nothing was heard.
      EXPECT_GT(silent, 20);
    }
    // Unmuting and raising the volume must make sound audible within 300 ms without reopening.
    player.SetMute(false);
    player.SetAudioVolume(64);
    std::this_thread::sleep_for(300ms);
    {
      std::lock_guard guard(lock);
      EXPECT_GT(loud, 0);
    }
    player.Close(true);
  }
}

TEST_F(PlayerTest, HookSeesEveryPictureAndAFailingHookLeavesThePictureAsDecoded) {
  const std::string file = MakeMedia(test::SmallMp4(1.0));
  THeadlessDisplay display(TDisplaySize{320, 240});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  std::atomic<int> calls{0};
  // The hook throws at first; the pictures must still reach the display as decoded.
  std::atomic<bool> raise{true};
  // Filled on the hook thread without locking and read only after Close has stopped the player.
  std::vector<int64_t> stamps;
  player.OnHook = [&](TCustomPlayer*, TBitmap* bitmap, int64_t pts) {
    stamps.push_back(pts);
    ++calls;
    EXPECT_EQ(bitmap->Width(), 320);
    if (raise) throw std::runtime_error("effect failed");
    // Paint the picture black.
    for (int y = 0; y < bitmap->Height(); ++y) std::memset(bitmap->ScanLine(y), 0, bitmap->Width() * 3);
  };
  player.SetHook(true);
  std::vector<int> counters, lumas;
  display.SetOnPresent([&](const AVFrame* f, const TDisplayRect&) {
    counters.push_back(test::ReadFrameCounter(f));
    // Luma at the middle row, column 4: 16 after the black from the hook, since black maps to
    // limited-range luma 16.
    lumas.push_back(f->data[0][f->linesize[0] * (f->height / 2) + 4]);
  });
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  ASSERT_TRUE(rec.WaitPosition([](int64_t p) { return p > 400000; }, 20s));
  // From about 0.4 s on the hook succeeds and blackens every picture.
  raise = false;
  ASSERT_TRUE(rec.WaitState(psEnd, 20s));
  const TPlayStatistics stats = player.Statistics();
  player.Close(true);
  // Every picture goes through the hook unless a loaded machine dropped it as late.
  EXPECT_LE(calls.load(), 25);
  EXPECT_GE(calls.load() + stats.Dropped, 25);
  ASSERT_GE(stamps.size(), 2u);
  // Hook timestamps start at 0 and step in whole 40000 µs pictures, possibly skipping dropped
  // ones.
  EXPECT_EQ(stamps[0], 0);
  for (size_t i = 1; i < stamps.size(); ++i) {
    EXPECT_GT(stamps[i], stamps[i - 1]);
    EXPECT_EQ(stamps[i] % 40000, 0) << stamps[i];
  }
  ASSERT_FALSE(counters.empty());
  EXPECT_GE(counters.front(), 0) << "the first pictures are shown as decoded";
  EXPECT_EQ(lumas.back(), 16) << "later pictures come back black from the hook";
}

TEST_F(PlayerTest, CurrentBitmapIsThePictureShown) {
  const std::string file = MakeMedia(test::SmallMp4(2.0));
  TFFPlayer player;
  int64_t pts = 0;
  // Before any Open the bitmap is empty and pts is -1.
  EXPECT_EQ(player.CurrentBitmap(pts)->Width(), 0);
  EXPECT_EQ(pts, -1);
  TPlayerRecorder rec;
  Prepare(player, rec);
  THeadlessDisplay display(TDisplaySize{640, 480});
  ASSERT_TRUE(player.Open(file, &display, true)) << player.LastError();
  ASSERT_TRUE(rec.WaitState(psPause, 10s));
  SettledPresents(display);
  const TBitmap* bitmap = player.CurrentBitmap(pts);
  ASSERT_EQ(bitmap->Width(), 320);
  ASSERT_EQ(bitmap->Height(), 240);
  // The pts of the bitmap matches the shown picture: counter × 40000 µs.
  EXPECT_EQ(pts, static_cast<int64_t>(ShownCounter(display)) * 40000);
  // The counter row: cell 0 white, cell 15 black (BGR bytes).
  EXPECT_GT(bitmap->ScanLine(5)[5 * 3 + 1], 200);
  EXPECT_LT(bitmap->ScanLine(5)[315 * 3 + 1], 50);
  player.Close(true);
  // Close resets the bitmap to empty and pts to -1.
  EXPECT_EQ(player.CurrentBitmap(pts)->Width(), 0);
  EXPECT_EQ(pts, -1);
}

TEST_F(PlayerTest, RotatedSourceIsShownUpright) {
  MediaSpec spec = test::SmallMp4(1.0);
  spec.displayRotation = 90;
  const std::string file = MakeMedia(spec);
  // What ffmpeg shows: its first picture, turned by the same display matrix.
  const test::TTempFolder temp;
  const std::string raw = temp.Path() + "/first.yuv";
  // Its first pictures: a slow machine may drop the first one or two as late.
  const std::string command = "ffmpeg -v error -y -i '" + file + "' -frames:v 3 -f rawvideo -pix_fmt yuv420p '" + raw + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One yuv420p picture of 240 × 320 takes 115200 bytes, of which the first 76800 are luma.
  const size_t pictureBytes = 240u * 320u * 3 / 2;  // luma first
  ASSERT_EQ(reference.size(), 3 * pictureBytes);

  THeadlessDisplay display(TDisplaySize{640, 480});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  AVFramePtr first;
  display.SetOnPresent([&](const AVFrame* f, const TDisplayRect&) {
    if (!first) {
      // Keeps only the first presented frame; later presents leave it unchanged.
      first.reset(av_frame_clone(f));
    }
  });
  ASSERT_TRUE(player.Open(file, &display, true)) << player.LastError();
  ASSERT_TRUE(display.WaitFor([](const auto& r) { return r.Presents > 0; }, 10s));
  player.Close(true);
  // The open report already gives the turned size, 240 × 320.
  EXPECT_EQ(rec.OpenedWidth(), 240);
  EXPECT_EQ(rec.OpenedHeight(), 320);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->width, 240);
  ASSERT_EQ(first->height, 320);
  // 240 × 320 fitted to 640 × 480 scales by 1.5 to 360 × 480, centred at x = (640 - 360) / 2 =
  // 140.
  EXPECT_EQ(display.Record().LastRect, (TDisplayRect{140, 0, 360, 480}));
  double best = 1e9;
  // Compares luma against each of the three reference pictures and keeps the best mean difference
  // per pixel, since the first shown picture may be the second or third decoded.
  for (size_t n = 0; n < 3; ++n) {
    double difference = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 240; ++x)
        difference += std::abs(first->data[0][y * first->linesize[0] + x] - reference[n * pictureBytes + y * 240 + x]);
    best = std::min(best, difference / (240 * 320));
  }
  EXPECT_LT(best, 1.0);
}

// A turn between the quarter turns reaches the rotate filter as a number: the picture
// shows in every locale (the process locale of the test's de_DE run has a decimal comma).
TEST_F(PlayerTest, OddAngleIsTurnedInEveryLocale) {
  MediaSpec spec = test::SmallMp4(1.0);
  spec.displayRotation = 30;
  const std::string file = MakeMedia(spec);
  THeadlessDisplay display(TDisplaySize{640, 480});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  std::atomic<int> width{0}, height{0};
  display.SetOnPresent([&](const AVFrame* f, const TDisplayRect&) {
    // Atomics, because the present callback runs on the display thread while the test reads after
    // Close.
    width = f->width;
    height = f->height;
  });
  ASSERT_TRUE(player.Open(file, &display, true)) << player.LastError();
  EXPECT_TRUE(display.WaitFor([](const auto& r) { return r.Presents > 0; }, 10s)) << player.LastError();
  player.Close(true);
  // The odd angle turns the content but keeps the 320 × 240 frame size.
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
}

TEST_F(PlayerTest, BitmapSubtitlesAreBlendedIntoThePicture) {
  MediaSpec spec = test::SmallMp4(2.0);
  spec.container = "matroska";
  spec.subtitleCodec = "dvdsub";
  const std::string file = MakeMedia(spec);
  THeadlessDisplay display(TDisplaySize{320, 240});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  std::atomic<int> withBox{0}, without{0};
  display.SetOnPresent([&](const AVFrame* f, const TDisplayRect&) {
    // The box covers the middle of the lowest quarter; the grey ramp lies there otherwise.
    const uint8_t luma = f->data[0][f->linesize[0] * (f->height * 7 / 8) + f->width / 2 + 20];
    (luma > 225 ? withBox : without) += 1;
  });
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  ASSERT_TRUE(rec.WaitState(psEnd, 30s));
  player.Close(true);
  // Of about 50 pictures, more than 20 show the box and more than 5 show the ramp between
  // subtitles.
  EXPECT_GT(withBox.load(), 20);
  EXPECT_GT(without.load(), 5);
}

// Text lines (0.4 s each, every 0.5 s) are drawn by libass: white letters with a dark
// outline at the bottom, where the picture is a smooth ramp with one edge (it scrolls).
TEST_F(PlayerTest, TextSubtitlesAreDrawnIntoThePicture) {
  // Three subtitle codecs, each in a container that can carry it.
  const std::pair<const char*, const char*> cases[] = {{"matroska", "srt"}, {"matroska", "ass"}, {"mp4", "mov_text"}};
  for (const auto& [container, codec] : cases) {
    SCOPED_TRACE(codec);
    MediaSpec spec = test::SmallMp4(2.0);
    spec.container = container;
    spec.subtitleCodec = codec;
    const std::string file = MakeMedia(spec);
    THeadlessDisplay display(TDisplaySize{320, 240});
    TFFPlayer player;
    TPlayerRecorder rec;
    Prepare(player, rec);
    std::atomic<int> withText{0}, without{0};
    display.SetOnPresent([&](const AVFrame* f, const TDisplayRect&) {
      int lettered = 0;  // rows with many sharp edges
      // Scans the lowest 14 % of rows: rows 206 to 239 of a 240-row picture.
      for (int y = f->height * 86 / 100; y < f->height; ++y) {
        const uint8_t* row = f->data[0] + f->linesize[0] * y;
        int edges = 0;
        // A jump above 100 in luma between neighbours is a sharp edge; the smooth ramp gives at
        // most its one edge per row.
        for (int x = 0; x + 1 < f->width; ++x) edges += std::abs(row[x + 1] - row[x]) > 100;
        lettered += edges >= 6;
      }
      (lettered >= 3 ? withText : without) += 1;
    });
    ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
    ASSERT_TRUE(rec.WaitState(psEnd, 30s));
    player.Close(true);
    EXPECT_GT(withText.load(), 20);
    EXPECT_GT(without.load(), 3);
  }
}

TEST_F(PlayerTest, BadInputFailsWithTheLibraryTextOrPlaysWhatCanBeRead) {
  const test::TTempFolder temp;
  const std::string good = MakeMedia(test::SmallMp4(2.0));
  MediaSpec tsSpec = test::SmallMp4(2.0);
  tsSpec.container = "mpegts";
  const std::string ts = MakeMedia(tsSpec);
  const std::string empty = temp.Path() + "/empty.mp4";
  // Constructing and closing the stream leaves a zero-byte file.
  std::ofstream(empty).close();
  const std::string text = temp.Path() + "/text.mp4";
  std::ofstream(text) << "this is not a video\n";
  const std::string truncated = temp.Path() + "/truncated.ts";
  const std::string damaged = temp.Path() + "/damaged.mp4";
  {
    std::ifstream in(ts, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first half of a transport stream: it opens and plays what is there.
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    std::ifstream in2(good, std::ios::binary);
    std::vector<char> mp4((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    // Overwrites up to 4000 bytes from the middle with values taken from the index, leaving the
    // rest of the file as it was.
    for (size_t i = mp4.size() / 2; i < mp4.size() / 2 + 4000 && i < mp4.size(); ++i) mp4[i] = static_cast<char>(i * 7);
    std::ofstream(damaged, std::ios::binary).write(mp4.data(), static_cast<std::streamsize>(mp4.size()));
  }
  struct Case {
    std::string file;
    // The expected error is the path followed by the library's message text.
    std::string error;  // empty: plays to the end
  } cases[] = {
      {temp.Path() + "/missing.mp4", temp.Path() + "/missing.mp4: No such file or directory"},
      {empty, empty + ": Invalid data found when processing input"},
      {text, text + ": Invalid data found when processing input"},
      {temp.Path(), temp.Path() + ": Error number -21 occurred"},
      {truncated, ""},
      {damaged, ""},
  };
  for (const Case& c : cases) {
    TFFPlayer player;
    TPlayerRecorder rec;
    Prepare(player, rec);
    // A failed Open reports no state at all and leaves the player paused.
    const bool opened = player.Open(c.file);
    if (!c.error.empty()) {
      EXPECT_FALSE(opened) << c.file;
      EXPECT_EQ(player.LastError(), c.error);
      EXPECT_TRUE(player.IsPaused());
      EXPECT_TRUE(rec.States().empty());
    } else {
      ASSERT_TRUE(opened) << c.file << ": " << player.LastError();
      EXPECT_TRUE(rec.WaitState(psEnd, 30s)) << c.file;
      player.Close(true);
      EXPECT_EQ(rec.Count(psStop), 1) << c.file;
    }
  }
}

TEST_F(PlayerTest, WithTheVideoClockAsMasterTheSoundFollows) {
  const std::string file = MakeMedia(test::SmallMp4(2.0));
  THeadlessDisplay display(TDisplaySize{320, 240});
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  // Video drives the timing here, so the sound must be adjusted to follow it.
  player.MasterClock = mcVideo;
  std::atomic<int64_t> bytes{0};
  player.SetAudioTap([&](const uint8_t*, int n) { bytes += n; });
  ASSERT_TRUE(player.Open(file, &display)) << player.LastError();
  ASSERT_TRUE(rec.WaitState(psEnd, 30s));
  player.Close(true);
  const TPlayStatistics stats = player.Statistics();
  EXPECT_EQ(stats.Shown + stats.Dropped, 50);
  // 44100 × 4 bytes is one second of 16-bit stereo at 44.1 kHz, so more than a second of sound
  // went through the tap.
  EXPECT_GT(bytes.load(), 44100 * 4);  // the sound played along
  EXPECT_EQ(rec.Positions().back(), 2000000);
}

TEST_F(PlayerTest, LibrariesMustBeLoaded) {
  TFFPlayer player;
  // Unloads SDL from the shared loader, which Open checks before anything else.
  FFLoader().UnloadLibraries(TLibrarySet{liSDL});
  EXPECT_FALSE(player.LibrariesLoaded());
  EXPECT_FALSE(player.Open(MakeMedia(test::SmallMp4())));
  EXPECT_EQ(player.LastError(), "libav or libsdl not loaded.");
  // Reloading restores the process-wide library set for the tests that follow.
  EXPECT_TRUE(player.LoadLibraries(""));
  EXPECT_TRUE(player.LibrariesLoaded());
}

// Serves the first part of a file over HTTP, then stalls every connection.
class TStallingServer {
 public:
  TStallingServer(const std::string& file, double share) {
    std::ifstream in(file, std::ios::binary);
    fData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The byte count served before stalling; a share of 0.5 on a 1000000-byte file gives 500000.
    fServed = static_cast<size_t>(fData.size() * share);
    fSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 from the zeroed address lets the system pick a free port, read back below through
    // getsockname.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fSocket < 0 || bind(fSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fSocket, 8) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t len = sizeof addr;
    getsockname(fSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    fPort = ntohs(addr.sin_port);
    // The acceptor starts last, after the socket, port and data are ready.
    fAcceptor = std::thread([this] { Accept(); });
  }
  ~TStallingServer() {
    {
      std::lock_guard guard(fLock);
      // fStop is set under the lock before the socket closes, so an accept that still succeeds
      // sees it and closes the new connection.
      fStop = true;
    }
    fWake.notify_all();
    // Shutting down the listening socket makes accept fail, which ends Accept.
    shutdown(fSocket, SHUT_RDWR);
    close(fSocket);
    fAcceptor.join();
    // Safe to walk once the acceptor is joined, as nothing adds connections any more.
    for (std::thread& t : fConnections) t.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/clip.ts"; }

 private:
  void Accept() {
    for (;;) {
      const int c = accept(fSocket, nullptr, nullptr);
      if (c < 0) return;
      // The lock protects both fStop and fConnections against the destructor.
      std::lock_guard guard(fLock);
      if (fStop) {
        close(c);
        return;
      }
      fConnections.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    char request[4096];
    // Only the first recv is read as the request; one byte is kept free for the terminator added
    // below.
    const ssize_t n = recv(c, request, sizeof request - 1, 0);
    size_t from = 0;
    if (n > 0) {
      request[n] = 0;
      // 13 is the length of "Range: bytes="; only the start of the range is used.
      if (const char* range = strcasestr(request, "Range: bytes=")) from = std::strtoull(range + 13, nullptr, 10);
    }
    // Content-Length announces the whole remainder although only up to fServed is sent, so the
    // client keeps waiting for bytes that never come.
    const std::string header = "HTTP/1.1 " + std::string(from ? "206 Partial Content" : "200 OK") +
                               "\r\nContent-Type: video/mp2t\r\nContent-Length: " + std::to_string(fData.size() - from) +
                               "\r\n\r\n";
    // MSG_NOSIGNAL keeps a peer that already hung up from raising SIGPIPE in the test process.
    send(c, header.data(), header.size(), MSG_NOSIGNAL);
    // A range starting at or past fServed gets the header and nothing else.
    if (from < fServed) send(c, fData.data() + from, fServed - from, MSG_NOSIGNAL);
    std::unique_lock guard(fLock);
    // Holds the connection open until the destructor sets fStop.
    fWake.wait(guard, [this] { return fStop; });
    close(c);
  }

  std::vector<char> fData;
  size_t fServed = 0;
  int fSocket = -1;
  int fPort = 0;
  std::mutex fLock;
  std::condition_variable fWake;
  bool fStop = false;
  std::thread fAcceptor;
  std::vector<std::thread> fConnections;
};

TEST_F(PlayerTest, CloseWhileTheReadThreadIsBlockedInASlowRead) {
  MediaSpec spec = test::SmallMp4(4.0);
  spec.container = "mpegts";
  // Half of a 4 s stream is about 2 s of data before the stall.
  TStallingServer server(MakeMedia(spec), 0.5);
  TFFPlayer player;
  TPlayerRecorder rec;
  Prepare(player, rec);
  ASSERT_TRUE(player.Open(server.Url())) << player.LastError();
  ASSERT_TRUE(rec.WaitState(psPlay, 10s));
  // 2.5 s outlasts the data that arrived, so the read thread is blocked waiting for more.
  std::this_thread::sleep_for(2500ms);  // past the data that came
  const auto start = std::chrono::steady_clock::now();
  player.Close(true);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(rec.Count(psStop), 1);
  // The stream never finished, so no psEnd may be reported.
  EXPECT_EQ(rec.Count(psEnd), 0);
}

// A named pipe whose writer stops without closing leaves the read thread inside read(2),
// where the interrupt callback is never asked.
TEST_F(PlayerTest, CloseWhileReadingAPipeThatStalls) {
  MediaSpec spec = test::SmallMp4(4.0);
  spec.container = "mpegts";
  const std::string file = MakeMedia(spec);
  test::TTempFolder folder;
  const std::string fifo = folder.File("stalled.ts");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<char> data;
  {
    std::ifstream in(file, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::atomic<bool> release{false};
  std::thread writer([&] {
    // Opening a FIFO for writing blocks until the player opens the read end.
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t at = 0;
    // Writes the first half, looping because write may accept fewer bytes than asked.
    while (at < data.size() / 2) {
      const ssize_t n = write(fd, data.data() + at, data.size() / 2 - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Held open until the player is gone, or 15 s at most so that a hang fails the test.
    for (int i = 0; i < 1500 && !release; ++i) std::this_thread::sleep_for(10ms);
    close(fd);
  });
  {
    TFFPlayer player;
    TPlayerRecorder rec;
    Prepare(player, rec);
    ASSERT_TRUE(player.Open(fifo)) << player.LastError();
    ASSERT_TRUE(rec.WaitState(psPlay, 10s));
    std::this_thread::sleep_for(2500ms);  // past the data that came
    const auto start = std::chrono::steady_clock::now();
    player.Close(true);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bound of 5 s stays well below the writer's 15 s hold, so a hang shows as a failure.
    EXPECT_LT(took, 5.0);
    EXPECT_EQ(rec.Count(psStop), 1);
  }
  release = true;
  writer.join();
}

TEST_F(PlayerTest, CloseWhileEventsAreBeingDeliveredToTheMainThread) {
  const std::string file = MakeMedia(test::SmallMp4(3.0));
  // Installing the dispatcher routes player events to the test's main thread, where PumpUntil
  // delivers them.
  test::TTestDispatcher dispatcher;
  test::TDispatcherInstall install(&dispatcher);
  for (int round = 0; round < 3; ++round) {
    TFFPlayer player;
    std::vector<TPlayState> states;  // main thread only
    std::atomic<int> positions{0};
    player.OnPosition = [&](TCustomPlayer*, int64_t) {
      EXPECT_TRUE(dispatcher.IsMainThread());
      ++positions;
      // Slow handlers keep deliveries queued when Close is called.
      std::this_thread::sleep_for(15ms);
    };
    player.OnState = [&](TCustomPlayer*, TPlayState s) { states.push_back(s); };
    ASSERT_TRUE(player.Open(file)) << player.LastError();
    // Rounds run for 300, 500 and 700 ms, closing at different points of playback; the last round
    // pauses first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300 + 200 * round);
    dispatcher.PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    if (round == 2) player.Pause();
    player.Close(true);
    EXPECT_GT(positions.load(), 3);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), psStop);
    // Stop must be reported exactly once and last, even with events still pending.
    EXPECT_EQ(std::count(states.begin(), states.end(), psStop), 1);
  }
}

TEST_F(PlayerTest, CloseFromAnEventHandlerAndReopen) {
  const std::string file = MakeMedia(test::SmallMp4(1.0));
  test::TTestDispatcher dispatcher;
  test::TDispatcherInstall install(&dispatcher);
  TFFPlayer player;
  int ends = 0, stops = 0;
  player.OnState = [&](TCustomPlayer* sender, TPlayState s) {
    if (s == psStop) ++stops;
    if (s != psEnd) return;
    ++ends;
    if (ends == 1) {
      // Close and Open are called from inside the psEnd delivery; the reopened clip plays to a
      // second psEnd.
      sender->Close(true);  // from inside the delivery
      EXPECT_TRUE(sender->Open(file));
    }
  };
  ASSERT_TRUE(player.Open(file)) << player.LastError();
  dispatcher.PumpUntil([&] { return ends == 2; });
  player.Close(true);
  // Two stops: one from the Close inside the handler and one from the final Close.
  dispatcher.PumpUntil([&] { return stops == 2; });
  EXPECT_EQ(stops, 2);
}

}  // namespace
}  // namespace quenza
