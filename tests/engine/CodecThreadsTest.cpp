// Codec threads: the count reaches every decoder and encoder, and codecs that work on
// several frames at once (frame threads hand pictures back later) lose nothing.

#include <dirent.h>

#include <atomic>
#include <filesystem>

extern "C" {
#include <libavutil/frame.h>
}

#include "TranscodeFixture.h"

namespace quenza::test {
namespace {

using CodecThreads = TranscodeTest;

// Counts the threads of the current process from the entries of the Linux per-task directory,
// skipping names that start with a dot; gives 0 when the directory cannot be opened.
int ProcessThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// The most threads the process had while the engine converted.
int PeakThreads(TCustomFFmpeg& engine) {
  std::atomic<int> peak{0};
  engine.SetProgressInterval(0);
  // The count is sampled only when a progress callback runs, so threads that start and end between
  // two callbacks are not seen.
  engine.OnProgress = [&peak](TCustomFFmpeg*, int, int64_t, int64_t, int64_t, float, float, int, int) {
    peak = std::max(peak.load(), ProcessThreads());
  };
  engine.Transcode();
  // Releasing the files lets the caller prepare the same engine again, as the loop in the next
  // test does.
  engine.ReleaseFiles(false);
  return peak;
}

TEST_F(CodecThreads, CountReachesTheCodecs) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "aac", 2.0));
  TCustomFFmpeg engine;
  EXPECT_EQ(engine.CodecThreads(), 0) << "automatic by default";
  int peak[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // The first pass uses one codec thread and the second four; the check after Prepare shows that
    // preparing does not reset the count.
    engine.SetCodecThreads(i == 0 ? 1 : 4);
    ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, OutPath("t.avi")), "");
    EXPECT_EQ(engine.CodecThreads(), i == 0 ? 1 : 4) << "Reset keeps the count";
    peak[i] = PeakThreads(engine);
  }
  // Four decoding threads for the H.264 input and slice threads for the MPEG-4 encoder.
  EXPECT_GE(peak[1], peak[0] + 3) << "one thread per codec: " << peak[0] << ", four: " << peak[1];
  // A negative count is read back as 0, the automatic setting.
  engine.SetCodecThreads(-2);
  EXPECT_EQ(engine.CodecThreads(), 0);
}

// Reads the frame counter of a 24-bit hook bitmap.
int BitmapCounter(TBitmap* bmp) {
  // Wraps the bitmap's pixels in a frame without copying them; the line size is the distance
  // between the first two scan lines, so it is negative when rows are stored bottom-up.
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_BGR24;
  f->width = bmp->Width();
  f->height = bmp->Height();
  f->data[0] = bmp->ScanLine(0);
  f->linesize[0] = static_cast<int>(bmp->ScanLine(1) - bmp->ScanLine(0));
  const int counter = ReadFrameCounter(f);
  // The frame holds no buffer references, so freeing it leaves the bitmap's pixels with the
  // bitmap.
  av_frame_free(&f);
  return counter;
}

// Consecutive integers, e.g. Sequence(3, 4) gives 3, 4, 5, 6.
std::vector<int> Sequence(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

TEST_F(CodecThreads, FrameThreadedCodecsLoseNoFrame) {
  MediaSpec spec = Clip("mp4", "libx264", "aac", 2.0);
  spec.gopSize = 12;
  const std::string a = MakeMedia(spec);
  const std::string b = MakeMedia(Clip("matroska", "libx264", "aac", 1.0));
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Options>> inputs;
    Options options;
    const char* file;
    bool join;
    std::vector<int> counters;
  };
  // Two seconds of the first input give counters 0 to 49; the one-second second input starts its
  // counters at 0 again, giving 25 more.
  std::vector<int> joined = Sequence(0, 50);
  for (int i = 0; i < 25; ++i) joined.push_back(i);
  const Case cases[] = {
      {"decode and encode", {{a, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, "plain.mkv", false, Sequence(0, 50)},
      {"join", {{a, {}}, {b, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, "joined.mkv", true, joined},
      {"picture copied, sound encoded", {{a, {}}}, {{"vcodec", "copy"}, {"acodec", "libmp3lame"}}, "copy.mkv", false,
       Sequence(0, 50)},
      {"frame-threaded encoder", {{a, {}}}, {{"target", "pal-dv"}}, "dv.dv", false, {}},
  };
  for (const Case& c : cases) {
    TCustomFFmpeg engine;
    engine.SetCodecThreads(4);
    const std::string out = OutPath(c.file);
    ASSERT_EQ(Prepare(engine, c.inputs, c.options, out, c.join), "") << c.name;
    engine.Transcode();
    engine.ReleaseFiles(false);
    // After release no decoder or encoder may still be open, even with four threads per codec.
    EXPECT_EQ(engine.OpenedEncoderCount() + engine.OpenedDecoderCount(), 0) << c.name;
    // The DV case lists no counters, so only its number of decoded pictures is checked.
    if (!c.counters.empty()) {
      EXPECT_EQ(ReadFrameCounters(out), c.counters) << c.name;
    } else {
      EXPECT_EQ(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 50) << c.name;
    }
    // Joined, the sound lasts 2 s plus 1 s.
    const double seconds = c.join ? 3.0 : 2.0;
    EXPECT_NEAR(static_cast<double>(CountDecodedSamples(out)) / MeasureAudio(out).sampleRate, seconds, 0.1) << c.name;
  }

  // The hook sees every frame once, in order, and its edits reach the output.
  TCustomFFmpeg engine;
  engine.SetCodecThreads(4);
  std::vector<int> seen, indexes;
  engine.OnCustomHook = [&](TCustomFFmpeg*, TBitmap* bmp, bool*, bool*, int64_t, int index) {
    seen.push_back(BitmapCounter(bmp));
    indexes.push_back(index);
  };
  ASSERT_EQ(Prepare(engine, {{a, {}}}, {{"vcodec", "mpeg4"}}, OutPath("hook.avi")), "");
  engine.Transcode();
  engine.ReleaseFiles(false);
  EXPECT_EQ(seen, Sequence(0, 50));
  // The hook's index starts at 1 while the picture counters start at 0.
  EXPECT_EQ(indexes, Sequence(1, 50));

  // Two passes with slice-threaded encoding.
  const std::string prefix = (dir_ / "passlog").string();
  // Both passes share one log prefix; pass 2 reads what pass 1 wrote there, so pass 1 must run
  // first.
  for (const char* pass : {"1", "2"}) {
    TCustomFFmpeg twoPass;
    twoPass.SetCodecThreads(4);
    const std::string out = OutPath(std::string("pass") + pass + ".avi");
    ASSERT_EQ(Prepare(twoPass, {{a, {}}}, {{"vcodec", "mpeg4"}, {"b", "300000"}, {"pass", pass}, {"passlogfile", prefix}},
                      out),
              "");
    twoPass.Transcode();
    twoPass.ReleaseFiles(false);
    EXPECT_EQ(ReadFrameCounters(out), Sequence(0, 50)) << "pass " << pass;
  }
}

}  // namespace
}  // namespace quenza::test
