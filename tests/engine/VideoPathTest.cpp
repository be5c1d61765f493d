/*
 * Exercises the video path of the engine. It covers frame-rate handling and real-number options
 * under a comma locale, as well as cropping, padding, filter chains and deinterlacing. It also
 * covers the CustomHook, hook-library and preview callbacks, subtitles, statistics files,
 * mid-stream size changes and presets. Clips are built with MakeMedia and run via Convert or via
 * Prepare, Transcode and ReleaseFiles. Results are judged by decoding the output. RegionLuma
 * averages the luma plane over a rectangle of each frame, so a test can tell painted or black
 * areas from the picture.
 */
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>

#include "TranscodeFixture.h"
#include "engine/BuiltinPresets.h"
#include "support/ThreadLocale.h"

namespace quenza::test {
namespace {

using test::kCommaLocale;
using test::TThreadLocale;

// Mean luma of a rectangle of every decoded frame of the first video stream.
std::vector<double> RegionLuma(const std::string& path, int x0, int y0, int w, int h) {
  std::vector<double> out;
  ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) sum += f->data[0][static_cast<ptrdiff_t>(y) * f->linesize[0] + x];
    // Mean over w × h samples; a 40 × 40 square entirely at 255 averages to 255.
    out.push_back(sum / (w * h));
  });
  return out;
}

using VideoPath = TranscodeTest;

TEST_F(VideoPath, ConstantRateDuplicatesVariableRateDoesNot) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 1.0));  // 25 frames at 25 fps
  TCustomFFmpeg engine;
  const std::string cfr = OutPath("50.avi");
  // AVI keeps a constant rate, so reaching 50 fps from 25 sends each source frame about twice.
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}, {"r", "50"}}, cfr), "");
  engine.Transcode();
  const int dups = engine.DuplicatedFrames();
  engine.ReleaseFiles(false);
  // Output holds 25 + dups frames. Only interior frames 3 to 23 must appear exactly twice, which
  // leaves the ends some slack.
  EXPECT_GE(dups, 23);
  std::vector<int> counters = ReadFrameCounters(cfr);
  EXPECT_EQ(static_cast<int>(counters.size()), 25 + dups);
  for (int k = 3; k < 24; ++k)
    EXPECT_EQ(std::count(counters.begin(), counters.end(), k), 2) << "source frame " << k << " shown twice";

  const std::string vfr = OutPath("50.mkv");
  // The same engine is prepared again. Matroska stores per-frame timestamps, so no duplicates are
  // made and 25 frames remain.
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}, {"r", "50"}}, vfr), "");
  engine.Transcode();
  EXPECT_EQ(engine.DuplicatedFrames(), 0);
  engine.ReleaseFiles(false);
  EXPECT_EQ(CountDecodedFrames(vfr, AVMEDIA_TYPE_VIDEO), 25);
}

// Reals in the options (on the calling thread) and in a filter description (read on the
// worker thread) reach the libraries in every locale. The calling thread writes numbers
// with a comma here; the worker has the process's locale, which has one too in the
// test's de_DE run.
TEST_F(VideoPath, RealNumbersReachTheLibrariesOnBothThreads) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 1.0));  // 320x240, 25 fps
  // Switches this thread to a locale that writes a decimal comma, for the rest of the test.
  TThreadLocale comma(kCommaLocale);
  ASSERT_TRUE(comma.Ok()) << kCommaLocale << " is not installed (scripts/setup generates it)";
  std::promise<void> ended;
  std::future<void> done = ended.get_future();
  TCustomFFmpeg engine;
  const std::string out = OutPath("reals.avi");
  ASSERT_EQ(Prepare(engine, {{input, {}}},
                    {{"vcodec", "mpeg4"}, {"r", "12.5"}, {"qscale", "2.5"}, {"aspect", "1.5"},
                     {"vf", "scale=iw*0.5:ih*0.5"}},
                    out),
            "");
  // OnTerminate fulfils the promise, so the test can wait up to 120 s for the run that
  // StartConvert began.
  engine.OnTerminate = [&ended](TCustomFFmpeg*) { ended.set_value(); };
  ASSERT_TRUE(engine.StartConvert(true));
  ASSERT_EQ(done.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_TRUE(engine.Completed());
  EXPECT_FALSE(engine.ErrorOccurred()) << engine.ErrorMessage();
  const MediaInfo info = ReadMediaInfo(out);
  const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  // scale=iw*0.5:ih*0.5 halves 320x240 to 160x120 only if 0.5 reaches the library read with a
  // decimal point.
  EXPECT_EQ(v->width, 160);
  EXPECT_EQ(v->height, 120);
  // r 12.5 must arrive as 25/2; 1 s at 12.5 fps is about 13 frames.
  EXPECT_EQ(av_cmp_q(v->avgFrameRate, AVRational{25, 2}), 0) << v->avgFrameRate.num << "/" << v->avgFrameRate.den;
  EXPECT_NEAR(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 13, 1);
}

TEST_F(VideoPath, CropBandsAndFilterChains) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 0.4));
  const std::string banded = OutPath("banded.avi");
  // Bands follow the input, whose size they are cut from.
  ASSERT_EQ(Convert({{input, {}}}, {{"croptop", "20"}, {"cropbottom", "40"}, {"cropleft", "16"}, {"vcodec", "mpeg4"}},
                    banded),
            "");
  MediaInfo info = ReadMediaInfo(banded);
  const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  // Width is 320 − 16 = 304 and height 240 − 20 − 40 = 180.
  EXPECT_EQ(v->width, 304);
  EXPECT_EQ(v->height, 180);

  // Bands with a size: the cropped area is scaled to the size.
  const std::string scaled = OutPath("scaled.avi");
  // croptop 40 leaves 320x200, which -s then scales to 160x100 even with a vf chain present.
  ASSERT_EQ(Convert({{input, {}}}, {{"croptop", "40"}, {"vcodec", "mpeg4"}, {"s", "160x100"}, {"vf", "null"}}, scaled),
            "");
  info = ReadMediaInfo(scaled);
  v = info.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->width, 160);
  EXPECT_EQ(v->height, 100);

  // Letterbox: scale into 320x180 and pad to 320x240 with black bars.
  const std::string boxed = OutPath("boxed.avi");
  // The picture is scaled to 320x180 and placed 30 rows down in a 320x240 frame, leaving 30-row
  // bars above and below.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"vf", "scale=320:180,pad=320:240:0:30:black"}}, boxed), "");
  info = ReadMediaInfo(boxed);
  v = info.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->width, 320);
  EXPECT_EQ(v->height, 240);
  // Rows 0–25 and 214–239 sit inside the bars with a 4-row margin from the picture edge; rows
  // 60–179 sit inside the picture.
  for (double luma : RegionLuma(boxed, 0, 0, 320, 26)) EXPECT_LT(luma, 24) << "top bar";
  for (double luma : RegionLuma(boxed, 0, 214, 320, 26)) EXPECT_LT(luma, 24) << "bottom bar";
  for (double luma : RegionLuma(boxed, 0, 60, 320, 120)) EXPECT_GT(luma, 40) << "the picture between the bars";

  // An unknown filter name fails filter setup with the library's invalid-argument text.
  EXPECT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"vf", "nosuchfilter"}}, OutPath("bad.avi")),
            "Error opening filters: Invalid argument");
}

TEST_F(VideoPath, DeinterlaceRemovesCombing) {
  MediaSpec spec = Clip("mp4", "libx264", "", 0.4);
  spec.interlaced = true;
  const std::string input = MakeMedia(spec);
  auto combing = [](const std::string& path) {
    double total = 0;
    int frames = 0;
    ForEachDecodedFrame(path, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
      double sum = 0;
      // Each odd row from 41 is compared with the mean of the rows above and below. Where the two
      // fields differ, as in interlaced motion, the score rises.
      for (int y = 41; y + 1 < f->height; y += 2)
        for (int x = 0; x < f->width; ++x) {
          const uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
          sum += std::abs(row[x] - (row[x - f->linesize[0]] + row[x + f->linesize[0]]) / 2.0);
        }
      // height/2 − 21 is the number of rows visited; for 240 rows y runs 41, 43 … 237, which is 99
      // rows.
      total += sum / ((f->height / 2 - 21) * f->width);
      ++frames;
    });
    return total / frames;
  };
  const std::string plain = OutPath("plain.mkv"), deint = OutPath("deint.mkv");
  // crf 10 keeps the quality high for both runs, so only the deinterlace option differs between
  // them.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "libx264"}, {"crf", "10"}}, plain), "");
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "libx264"}, {"crf", "10"}, {"deinterlace", "1"}}, deint), "");
  // Deinterlacing must cut the combing score to less than a third.
  EXPECT_LT(combing(deint), combing(plain) / 3) << combing(plain) << " -> " << combing(deint);
}

TEST_F(VideoPath, CustomHookEditsTheFrames) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 0.4));
  struct Case {
    const char* name;
    int mode;  // 0 paint, 1 raise, 2 stop after the first frame, 3 paint but no update
    bool squareVisible;
    int expectedCalls;
  };
  // A 0.4 s clip is 10 frames. In stop mode the hook is called only once.
  for (const Case& c : {Case{"paint", 0, true, 10}, Case{"raise", 1, false, 10}, Case{"stop", 2, false, 1},
                        Case{"no update", 3, false, 10}}) {
    TCustomFFmpeg engine;
    host.Clear();
    const std::string out = OutPath(std::string("hook-") + std::to_string(c.mode) + ".avi");
    ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}, {"qscale", "2"}}, out), "");
    int calls = 0;
    int lastIndex = 0;
    engine.OnCustomHook = [&](TCustomFFmpeg*, TBitmap* bmp, bool* stop, bool* update, int64_t, int index) {
      ++calls;
      lastIndex = index;
      if (c.mode == 1) throw std::runtime_error("boom");
      if (c.mode == 2) {
        *stop = true;
        *update = false;
        return;
      }
      // Paints a 50 × 50 white square at (100,100), three bytes per pixel on each scan line.
      for (int y = 100; y < 150; ++y) std::memset(bmp->ScanLine(y) + 100 * 3, 255, 50 * 3);
      if (c.mode == 3) *update = false;
    };
    engine.Transcode();
    engine.ReleaseFiles(false);
    EXPECT_EQ(calls, c.expectedCalls) << c.name;
    // The last index equals the call count, so frame indices start at 1.
    EXPECT_EQ(lastIndex, c.expectedCalls) << c.name << ": frame index counts decoded frames";
    // Only paint mode shows the square. A throw, a stop before painting or a cleared update flag
    // all leave the original picture.
    for (double luma : RegionLuma(out, 105, 105, 40, 40)) EXPECT_EQ(luma > 220, c.squareVisible) << c.name;
    // In raise mode all 10 calls still happen, so the exception is logged as an error while the
    // run goes on.
    EXPECT_EQ(host.HasLine(llError, "Error occurs OnCustomHook: boom"), c.mode == 1) << c.name;
    // A last frame counter of 9 shows that all 10 frames were written in every mode, including
    // stop.
    EXPECT_EQ(ReadFrameCounters(out).back(), 9) << c.name << ": the rest of the picture is intact";
  }
  // The hook cannot work on copied streams.
  TCustomFFmpeg engine;
  // A hook combined with copied video makes Transcode throw FFmpegException.
  engine.OnCustomHook = [](TCustomFFmpeg*, TBitmap*, bool*, bool*, int64_t, int) {};
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "copy"}}, OutPath("copy.mkv")), "");
  try {
    engine.Transcode();
    ADD_FAILURE() << "copy with a custom hook must fail";
  } catch (const FFmpegException& e) {
    EXPECT_STREQ(e.what(), "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
  }
  engine.ReleaseFiles(true);
}

TEST_F(VideoPath, HookLibraryProcessesEveryFrame) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 0.4));
  const std::string out = OutPath("vhook.avi");
  // The vhook value is the test hook library path followed by its argument, paint; the area at
  // (20,20) must be near white in every frame.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"qscale", "2"}, {"vhook", std::string(QUENZA_TEST_HOOK) + " paint"}}, out), "");
  for (double luma : RegionLuma(out, 20, 20, 24, 24)) EXPECT_GT(luma, 220);
}

TEST_F(VideoPath, PreviewBitmapsAboutTenPerSecond) {
  MediaSpec spec = Clip("mp4", "libx264", "", 2.0);
  // At 30 fps, frames arrive faster than the 10-per-second preview rate.
  spec.frameRate = {30, 1};
  const std::string input = MakeMedia(spec);
  TCustomFFmpeg engine;
  // re on the input reads at native speed, so the run takes about 2 s of wall time.
  ASSERT_EQ(Prepare(engine, {{input, {{"re", "1"}}}}, {{"vcodec", "mpeg4"}}, OutPath("preview.avi")), "");
  std::vector<int64_t> pts;
  std::vector<std::chrono::steady_clock::time_point> when;
  int width = 0;
  engine.OnPreviewBitmap = [&](TCustomFFmpeg*, TBitmap* bmp, int64_t t, int) {
    pts.push_back(t);
    when.push_back(std::chrono::steady_clock::now());
    width = bmp->Width();
  };
  // As used in these tests, flag 2 goes with OnPreviewBitmap and flag 1 with OnPreviewWindow.
  engine.SetPreviewFlags(2);
  const auto t0 = std::chrono::steady_clock::now();
  engine.Transcode();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  engine.ReleaseFiles(false);
  // At most one per 100 ms of wall time (the run takes the clip's 2 s in real time); a loaded
  // machine only spreads them further apart, so the lower bound is loose.
  EXPECT_GE(pts.size(), 5u) << pts.size() << " in " << seconds << " s";
  EXPECT_LE(pts.size() / seconds, 10.5) << pts.size() << " in " << seconds << " s";
  // Spacing is decided before each picture is converted, so the handler calls keep it
  // only up to the conversion's jitter.
  for (size_t i = 1; i < when.size(); ++i)
    EXPECT_GE(std::chrono::duration<double>(when[i] - when[i - 1]).count(), 0.08) << "preview " << i;
  // The bitmap keeps the source width, 320, and timestamps must not go backwards.
  EXPECT_EQ(width, 320);
  EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()));
}

TEST_F(VideoPath, PreviewWindowFlagClearsWhenTheWindowCloses) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 1.0));
  TCustomFFmpeg engine;
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}}, OutPath("window.avi")), "");
  int shown = 0;
  // Returns true for the first frame and false on the second.
  engine.OnPreviewWindow = [&](TCustomFFmpeg*, TBitmap*, int, int64_t) { return ++shown < 2; };
  // Interval 0 lets the second preview follow the first without waiting.
  engine.SetPreviewInterval(0);
  engine.SetPreviewFlags(1);
  engine.Transcode();
  engine.ReleaseFiles(false);
  EXPECT_EQ(shown, 2) << "the window said no on its second frame";
  EXPECT_EQ(engine.PreviewFlags(), 0);

  // Without a preview window the flag is dropped at the first preview.
  TCustomFFmpeg other;
  ASSERT_EQ(Prepare(other, {{input, {}}}, {{"vcodec", "mpeg4"}}, OutPath("nowindow.avi")), "");
  other.SetPreviewFlags(1);
  other.Transcode();
  other.ReleaseFiles(false);
  EXPECT_EQ(other.PreviewFlags(), 0);
}

TEST_F(VideoPath, SubtitlesAreReencoded) {
  MediaSpec spec = Clip("matroska", "libx264", "", 2.0);
  spec.subtitleCodec = "ass";
  const std::string input = MakeMedia(spec);
  const std::string out = OutPath("subs.mkv");
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"scodec", "ass"}}, out), "");
  MediaInfo info = ReadMediaInfo(out);
  const StreamInfo* sub = info.Find(AVMEDIA_TYPE_SUBTITLE);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->codecName, "ass");
  // The generated clip carries four subtitle events.
  EXPECT_EQ(CountDecodedFrames(out, AVMEDIA_TYPE_SUBTITLE), 4);
  // The container's default subtitle encoder serves when none is named.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}}, OutPath("default.mkv")), "");
  EXPECT_EQ(CountDecodedFrames(OutPath("default.mkv"), AVMEDIA_TYPE_SUBTITLE), 4);
}

// Runs that fail while the engine holds a decoded subtitle, the pass-1 log and the
// statistics file end with their error and release everything (the sanitizer build
// checks for leaks).
TEST_F(VideoPath, FailuresMidRunReleaseWhatTheyHold) {
  MediaSpec spec = Clip("matroska", "mpeg4", "", 2.0);
  spec.subtitleCodec = "ass";
  const std::string input = MakeMedia(spec);
  const std::string prefix = (dir_ / "pass").string();
  // Text events cannot become DVD bitmaps.
  const std::string out = OutPath("failed.mkv");
  // dvdsub cannot encode the text events, so the run fails mid-stream while the pass-1 log and the
  // vstats file are open.
  EXPECT_EQ(Convert({{input, {}}},
                    {{"vcodec", "mpeg4"}, {"scodec", "dvdsub"}, {"pass", "1"}, {"passlogfile", prefix},
                     {"vstats_file", OutPath("vstats.log")}},
                    out),
            "Subtitle encoding failed");
  EXPECT_FALSE(std::filesystem::exists(out));
  // The pass-1 log of a run that did not complete goes with its output.
  EXPECT_FALSE(std::filesystem::exists(prefix + "-0.log"));
  // A write error after the statistics file was opened.
  if (std::filesystem::exists("/dev/full")) {
    // sn drops the subtitles so the run reaches the write error; the statistics file opened for it
    // must remain.
    EXPECT_NE(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"sn", "1"}, {"f", "avi"}, {"vstats_file", OutPath("v2.log")}},
                      "/dev/full"),
              "");
    EXPECT_TRUE(std::filesystem::exists(OutPath("v2.log")));
  }
}

TEST_F(VideoPath, StatisticsFileLines) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 0.4));
  const std::string stats = OutPath("vstats.log");
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"vstats_file", stats}}, OutPath("stats.avi")), "");
  std::ifstream in(stats);
  std::string line;
  int lines = 0;
  // Each line gives the frame number, quantiser, frame size, cumulative size in kB, time with
  // three decimals, current and average bitrate, and picture type.
  const std::regex format(
      R"(frame= +\d+ q= \d+\.\d f_size= +\d+ s_size= +\d+kB time= \d+\.\d{3} br= +\d+\.\dkbits/s avg_br= +\d+\.\dkbits/s type= [IPB])");
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, format)) << line;
    ++lines;
  }
  // One line per frame: 0.4 s × 25 fps = 10.
  EXPECT_EQ(lines, 10);
}

TEST_F(VideoPath, ResolutionChangeKeepsConverting) {
  MediaSpec big = Clip("mpegts", "mpeg2video", "", 1.0);
  // The second half is 160x120 and is byte-concatenated after the 320x240 half.
  MediaSpec small = big;
  small.width = 160;
  small.height = 120;
  {
    std::ofstream out(OutPath("change.ts"), std::ios::binary);
    for (const std::string& part : {MakeMedia(big), MakeMedia(small)}) {
      std::ifstream in(part, std::ios::binary);
      out << in.rdbuf();
    }
  }
  const std::string out = OutPath("change.avi");
  ASSERT_EQ(Convert({{OutPath("change.ts"), {}}}, {{"vcodec", "mpeg4"}}, out), "");
  // The size change is logged at the llQuiet level with the new size and pixel format.
  EXPECT_TRUE(host.HasLine(llQuiet, "Input Stream #0.0 frame size changed to 160x120, yuv420p"));
  MediaInfo info = ReadMediaInfo(out);
  const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  // The output keeps its first width, 320, and more than 40 of the 50 frames must survive the
  // switch.
  EXPECT_EQ(v->width, 320);
  EXPECT_GT(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 40);
}

TEST_F(VideoPath, EveryBuiltinPresetEncodesAClip) {
  MediaSpec spec = Clip("mp4", "libx264", "", 0.2);
  spec.width = 160;
  spec.height = 120;
  const std::string input = MakeMedia(spec);
  // Every builtin preset is passed by name through vpre; the 0.2 s clip must give 5 frames at 25
  // fps.
  for (const auto& [name, text] : BuiltinPresets()) {
    const std::string out = OutPath(name + ".mkv");
    ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "libx264"}, {"vpre", name}}, out), "") << name;
    EXPECT_EQ(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 5) << name;
    std::filesystem::remove(out);
  }
}

TEST_F(VideoPath, DvdTargetWritesACompliantProgramStream) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "aac", 1.0));
  const std::string out = OutPath("dvd.mpg");
  // The pal-dvd target alone sets the program stream format, MPEG-2 at 720x576 and 25 fps, and
  // AC-3 audio at 48 kHz.
  ASSERT_EQ(Convert({{input, {}}}, {{"target", "pal-dvd"}}, out), "");
  MediaInfo info = ReadMediaInfo(out);
  EXPECT_EQ(info.formatName, "mpeg");
  const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
  const StreamInfo* a = info.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codecName, "mpeg2video");
  EXPECT_EQ(v->width, 720);
  EXPECT_EQ(v->height, 576);
  EXPECT_EQ(av_cmp_q(v->avgFrameRate, AVRational{25, 1}), 0);
  EXPECT_EQ(a->codecName, "ac3");
  EXPECT_EQ(a->sampleRate, 48000);
}

}  // namespace
}  // namespace quenza::test
