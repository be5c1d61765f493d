/*
 * Drives the transcoding engine end to end through the fixture. Each test builds a synthetic clip
 * with MakeMedia(Clip(...)) and runs it in one of two ways. Convert returns the error text, which
 * is empty on success. Prepare is followed by Transcode and ReleaseFiles on a TCustomFFmpeg the
 * test owns. The written file is then judged with ReadMediaInfo, CountDecodedFrames,
 * ReadFrameCounters or MeasureRms. Tests that need the engine's own state take the Prepare path:
 * progress reports, output contexts, joined inputs and stop requests. On that path ReleaseFiles
 * comes after Transcode and before the output is read back. Expected counts follow from the clips'
 * 25 fps, so a 2 s clip decodes to 50 frames.
 */
#include <clocale>
#include <fstream>

#include "TranscodeFixture.h"

namespace quenza::test {
namespace {

// Shared 2 s source with H.264 video and AAC audio; it yields the 50 video frames each container
// row below expects.
std::string Mp4() { return MakeMedia(TranscodeTest::Clip("mp4", "libx264", "aac", 2.0)); }

TEST_F(TranscodeTest, ContainersAndCodecs) {
  // One row per target container. It holds the options passed to Convert and the codec name
  // ReadMediaInfo must report, which can differ from the encoder name (libmp3lame reports mp3, flv
  // reports flv1). It also holds the expected width, which is 320, the source width, when the row
  // gives no -s size.
  struct Case {
    const char* file;
    Options options;
    const char* video;  // "" = no video stream
    const char* audio;
    int width;
  };
  const Case cases[] = {
      {"out.avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"s", "160x120"}}, "mpeg4", "mp3", 160},
      {"out.mkv", {{"vcodec", "libx264"}, {"acodec", "aac"}}, "h264", "aac", 320},
      {"out.mpg", {{"vcodec", "mpeg2video"}, {"acodec", "mp2"}}, "mpeg2video", "mp2", 320},
      {"out.wmv", {{"vcodec", "wmv2"}, {"acodec", "wmav2"}}, "wmv2", "wmav2", 320},
      {"out.flv", {{"vcodec", "flv"}, {"acodec", "libmp3lame"}}, "flv1", "mp3", 320},
      {"out.mov", {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"s", "176x144"}}, "mpeg4", "aac", 176},
      {"out.mp3", {{"vn", "1"}, {"acodec", "libmp3lame"}}, "", "mp3", 0},
  };
  // One input serves every row; each row writes its own file and streams c.file into every failure
  // so the message names the container.
  const std::string input = Mp4();
  for (const Case& c : cases) {
    const std::string out = OutPath(c.file);
    // Convert takes the inputs as pairs of path and per-input options, then the output options and
    // path; no per-input options are used here.
    ASSERT_EQ(Convert({{input, {}}}, c.options, out), "") << c.file;
    MediaInfo info = ReadMediaInfo(out);
    const StreamInfo* v = info.Find(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* a = info.Find(AVMEDIA_TYPE_AUDIO);
    // A row with no video name must produce zero video streams; v is not dereferenced in that
    // branch because it is null there.
    if (*c.video) {
      ASSERT_NE(v, nullptr) << c.file;
      EXPECT_EQ(v->codecName, c.video) << c.file;
      EXPECT_EQ(v->width, c.width) << c.file;
      // 50 decoded frames means 2 s at 25 fps; a container change must neither drop nor duplicate
      // frames.
      EXPECT_EQ(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 50) << c.file;
    } else {
      EXPECT_EQ(info.Count(AVMEDIA_TYPE_VIDEO), 0) << c.file;
    }
    ASSERT_NE(a, nullptr) << c.file;
    EXPECT_EQ(a->codecName, c.audio) << c.file;
    // durationUs is in microseconds, so dividing by 1e6 compares seconds, with 0.15 s of slack.
    EXPECT_NEAR(info.durationUs / 1e6, 2.0, 0.15) << c.file;
    // An RMS above 70% of the generated tone's level shows the audio came through with its content
    // rather than as silence.
    EXPECT_GT(MeasureRms(out), kToneRms * 0.7) << c.file << ": the tone survives";
  }
}

TEST_F(TranscodeTest, LimitsEndTheRun) {
  // A 3 s clip, so each limit below ends the run before the input does.
  const std::string input = MakeMedia(Clip("mp4", "libx264", "aac", 3.0));
  const std::string frames = OutPath("frames.avi");
  // vframes 10 stops after exactly 10 video frames.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"vframes", "10"}}, frames), "");
  EXPECT_EQ(CountDecodedFrames(frames, AVMEDIA_TYPE_VIDEO), 10);

  const std::string timed = OutPath("timed.mkv");
  // t 1 cuts the output to 1 s, which is 25 frames at 25 fps, checked with one frame of slack.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"t", "1"}}, timed), "");
  EXPECT_NEAR(ReadMediaInfo(timed).durationUs / 1e6, 1.0, 0.1);
  EXPECT_NEAR(CountDecodedFrames(timed, AVMEDIA_TYPE_VIDEO), 25, 1);

  // A size limit stops the run at the first read after the limit; the file is finished.
  const std::string sized = OutPath("sized.avi");
  // At 2 Mbit/s a 3 s clip would reach about 2 000 000 × 3 / 8 = 750 000 bytes, so the 100
  // 000-byte limit triggers partway. The file overshoots the limit by what was written before the
  // check, but it stays under 200 000 bytes.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"b", "2000000"}, {"fs", "100000"}}, sized), "");
  const auto size = std::filesystem::file_size(sized);
  EXPECT_GT(size, 100000u);
  EXPECT_LT(size, 200000u);
  // A positive duration shows that the stopped file was finished and can still be read.
  EXPECT_GT(ReadMediaInfo(sized).durationUs, 0);
}

TEST_F(TranscodeTest, StartTimeBeforeAndAfterTheInput) {
  MediaSpec spec = Clip("mp4", "libx264", "", 3.0);
  // A key frame every 5 frames puts one exactly at frame 25.
  spec.gopSize = 5;
  const std::string input = MakeMedia(spec);
  // Before the input: the input is seeked (to the key frame at 1 s).
  const std::string seeked = OutPath("seeked.avi");
  // Here ss sits in the input's own option list, so it seeks the input. The output then holds
  // frames 25 through 74, the rest of the 75-frame clip.
  ASSERT_EQ(Convert({{input, {{"ss", "1"}}}}, {{"vcodec", "mpeg4"}}, seeked), "");
  std::vector<int> counters = ReadFrameCounters(seeked);
  ASSERT_FALSE(counters.empty());
  EXPECT_EQ(counters.front(), 25);
  EXPECT_EQ(counters.back(), 74);
  // After the input: everything is read, output starts at 1.2 s.
  TCustomFFmpeg engine;
  const std::string later = OutPath("later.avi");
  // Here ss is an output option, so the input is read from the start and output before 1.2 s is
  // dropped. The first frame is 1.2 × 25 = 30, and 75 − 30 = 45 frames remain.
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}, {"ss", "1.2"}}, later), "");
  engine.Transcode();
  engine.ReleaseFiles(false);
  counters = ReadFrameCounters(later);
  ASSERT_FALSE(counters.empty());
  EXPECT_EQ(counters.front(), 30);
  EXPECT_EQ(counters.size(), 45u);
}

TEST_F(TranscodeTest, ShortestEndsWithTheFirstInput) {
  const std::string video = MakeMedia(Clip("mp4", "libx264", "", 1.0));
  const std::string audio = MakeMedia(Clip("wav", "", "pcm_s16le", 3.0));
  const std::string out = OutPath("short.mkv");
  // With shortest the run ends with the 1 s video input. The 1.6 s bound allows some margin past 1
  // s while still excluding the 3 s audio.
  ASSERT_EQ(Convert({{video, {}}, {audio, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}, {"shortest", "1"}}, out), "");
  EXPECT_LT(ReadMediaInfo(out).durationUs / 1e6, 1.6);
  const std::string full = OutPath("full.mkv");
  ASSERT_EQ(Convert({{video, {}}, {audio, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, full), "");
  // Without shortest the output runs to the end of the longer, 3 s audio input.
  EXPECT_NEAR(ReadMediaInfo(full).durationUs / 1e6, 3.0, 0.15);
}

TEST_F(TranscodeTest, JoinWritesTheInputsOneAfterAnother) {
  const std::string a = MakeMedia(Clip("mp4", "libx264", "aac", 1.0));
  const std::string b = MakeMedia(Clip("mp4", "libx264", "aac", 2.0));
  const std::string c = MakeMedia(Clip("avi", "mpeg4", "libmp3lame", 1.0));
  TCustomFFmpeg engine;
  const std::string out = OutPath("joined.mkv");
  // The trailing true asks Prepare to join. The engine then counts three output files for the
  // three inputs although one path was given. The expected duration is the sum, 1 + 2 + 1 = 4 s.
  ASSERT_EQ(Prepare(engine, {{a, {}}, {b, {}}, {c, {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, out, true), "");
  EXPECT_TRUE(engine.Joined());
  EXPECT_EQ(engine.OutputFileCount(), 3);
  EXPECT_NEAR(engine.ExpectedTotalDuration() / 1e6, 4.0, 0.2);
  // Adding another output to a joined run returns -1 and leaves the refusal in LastErrorText.
  EXPECT_EQ(engine.AddOutputFile(OutPath("second.mkv"), false), -1);
  EXPECT_EQ(engine.LastErrorText(), "Cannot join more than one output file.");
  std::vector<int> files;
  // Records each change of the reported file index; the sequence must end with a report whose file
  // index is -1.
  engine.OnProgress = [&files](TCustomFFmpeg*, int file, int64_t, int64_t, int64_t, float, float, int, int) {
    if (files.empty() || files.back() != file) files.push_back(file);
  };
  // Interval 0 lets even the short first input get a progress report of its own.
  engine.SetProgressInterval(0);
  engine.Transcode();
  engine.ReleaseFiles(false);
  EXPECT_EQ(files, (std::vector<int>{0, 1, 2, -1}));
  MediaInfo info = ReadMediaInfo(out);
  EXPECT_EQ(info.Count(AVMEDIA_TYPE_VIDEO), 1);
  EXPECT_NEAR(info.durationUs / 1e6, 4.0, 0.2);
  std::vector<int> counters = ReadFrameCounters(out);
  // 100 frames is 4 s at 25 fps. Counters restart at 0 on each input, so index 25 is the first
  // frame of the 2 s input and index 75 (25 + 50) is the first frame of the third.
  ASSERT_EQ(counters.size(), 100u);
  EXPECT_EQ(counters[24], 24);
  EXPECT_EQ(counters[25], 0) << "the second input starts after the first";
  EXPECT_EQ(counters[75], 0) << "the third input starts after the second";
}

TEST_F(TranscodeTest, ProgressWaitsForTheFirstPacketOfADelayingEncoder) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "aac", 3.0));
  TCustomFFmpeg engine;
  const std::string out = OutPath("delayed.mkv");
  // libx264's look-ahead holds the first 40 frames back before any packet comes out; with
  // one thread the rest of the 75 come out inside the loop.
  engine.SetCodecThreads(1);
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "libx264"}, {"an", "1"}}, out), "");
  // Current is the reported time in microseconds and Frame the frame count at the report.
  struct TReport { int File; int64_t Current; int Frame; };
  std::vector<TReport> reports;
  engine.OnProgress = [&reports](TCustomFFmpeg*, int file, int64_t, int64_t current, int64_t, float, float, int,
                                 int frame) { reports.push_back({file, current, frame}); };
  engine.SetProgressInterval(0);
  engine.Transcode();
  engine.ReleaseFiles(false);
  // At least two reports are expected: one or more during the run, plus the final one with file
  // -1.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.back().File, -1);
  // No report may show time 0, and none may go past 3.1 s, which is 100 ms beyond the clip's end.
  for (const TReport& r : reports) {
    EXPECT_GT(r.Current, 0) << "frame " << r.Frame;
    EXPECT_LE(r.Current, 3100000) << "frame " << r.Frame << ": beyond the 3 s clip";
  }
  // A frame count above 1 on the first report shows reporting waited for the encoder's first
  // packet instead of counting the first frame sent in.
  EXPECT_GT(reports.front().Frame, 1) << "the first report waits for a packet";
}

TEST_F(TranscodeTest, StreamMapsChooseSources) {
  const std::string input = Mp4();
  const std::string out = OutPath("mapped.mkv");
  // A map is written as file.stream; in this input stream 0 is video and stream 1 audio. Listing
  // 0.1 first therefore pairs audio with the video output stream, which is refused.
  EXPECT_EQ(Convert({{input, {}}}, {{"map", "0.1"}, {"map", "0.0"}, {"vcodec", "mpeg4"}}, out),
            "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)");
  EXPECT_FALSE(std::filesystem::exists(out)) << "a failed run leaves no file";
  // One map for an output that gets both a video and an audio stream is refused as a count
  // mismatch.
  EXPECT_EQ(Convert({{input, {}}}, {{"map", "0.0"}, {"vcodec", "mpeg4"}}, out),
            "Number of stream maps must match number of output streams");
  // The input has only two streams, so stream 5 cannot be found.
  EXPECT_EQ(Convert({{input, {}}}, {{"map", "0.5"}, {"map", "0.1"}}, out), "Could not find input stream #0.5");
  // Maps in source order succeed and give two output streams.
  EXPECT_EQ(Convert({{input, {}}}, {{"map", "0.0"}, {"map", "0.1"}, {"vcodec", "mpeg4"}}, out), "");
  EXPECT_EQ(ReadMediaInfo(out).streams.size(), 2u);
}

TEST_F(TranscodeTest, AutomaticSourceHasTheMostFrames) {
  const std::string shortAudio = MakeMedia(Clip("wav", "", "pcm_s16le", 1.0));
  const std::string longAudio = MakeMedia(Clip("mp3", "", "libmp3lame", 2.0));
  const std::string out = OutPath("chosen.wav");
  // No options: of a 1 s WAV and a 2 s MP3, the output must take its audio from the longer one.
  ASSERT_EQ(Convert({{shortAudio, {}}, {longAudio, {}}}, {}, out), "");
  EXPECT_NEAR(ReadMediaInfo(out).durationUs / 1e6, 2.0, 0.1);
}

TEST_F(TranscodeTest, StreamCopyStartsAtAKeyFrame) {
  MediaSpec spec = Clip("mp4", "libx264", "", 3.0);
  // Key frames every 10 frames fall at 0, 10, 20, 30 and so on. ss 1.12 is frame 1.12 × 25 = 28,
  // which lies between key frames 20 and 30.
  spec.gopSize = 10;
  const std::string input = MakeMedia(spec);
  int64_t packets[2];
  for (int inkf = 0; inkf < 2; ++inkf) {
    TCustomFFmpeg engine;
    const std::string out = OutPath("copy" + std::to_string(inkf) + ".mkv");
    Options opts = {{"vcodec", "copy"}, {"ss", "1.12"}};
    // The second round adds copyinkf, so non-key frames from the start point are kept.
    if (inkf) opts.push_back({"copyinkf", "1"});
    ASSERT_EQ(Prepare(engine, {{input, {}}}, opts, out), "");
    engine.Transcode();
    engine.ReleaseFiles(false);
    packets[inkf] = ReadMediaInfo(out).streams.at(0).packets;
  }
  // Without copyinkf the output starts at key frame 30, giving 75 − 30 = 45 packets; with it,
  // output starts at frame 28 and gives 47.
  EXPECT_EQ(packets[0], 75 - 30) << "non-key frames before the key frame at 1.2 s are dropped";
  EXPECT_EQ(packets[1], 75 - 28);
}

TEST_F(TranscodeTest, CopyRefusals) {
  const std::string input = Mp4();
  // Each refusal combines stream copy with an option that needs decoded frames. Both are rejected
  // before anything is written, so no a.mka remains.
  EXPECT_EQ(Convert({{input, {}}}, {{"acodec", "copy"}, {"vol", "300"}, {"vn", "1"}}, OutPath("a.mka")),
            "-acodec copy and -vol are incompatible (frames are not decoded)");
  EXPECT_EQ(Convert({{input, {}}}, {{"vcodec", "copy"}, {"vhook", QUENZA_TEST_HOOK}, {"an", "1"}}, OutPath("v.mkv")),
            "-vcodec copy and -vhook are incompatible (frames are not decoded)");
  EXPECT_FALSE(std::filesystem::exists(OutPath("a.mka")));
}

TEST_F(TranscodeTest, PassOneWritesTheDefaultLog) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 1.0));
  const auto cwd = std::filesystem::current_path();
  // Pass 1 without passlogfile writes its log into the working directory. The test switches to its
  // own directory and switches back before any ASSERT could return early and leave the process
  // elsewhere.
  std::filesystem::current_path(dir_);
  std::string err = Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"pass", "1"}}, OutPath("p1.avi"));
  std::filesystem::current_path(cwd);
  ASSERT_EQ(err, "");
  ASSERT_TRUE(std::filesystem::exists(dir_ / "ffmpeg2pass-0.log"));
  EXPECT_GT(std::filesystem::file_size(dir_ / "ffmpeg2pass-0.log"), 0u);
  // The second pass reads it.
  const std::string prefix = (dir_ / "ffmpeg2pass").string();
  // The same prefix given as an absolute path lets pass 2 find the log without changing directory.
  EXPECT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"pass", "2"}, {"passlogfile", prefix}}, OutPath("p2.avi")), "");
  // A prefix with no log behind it fails, and the message quotes the name the engine built: the
  // prefix plus -0.log.
  EXPECT_EQ(Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"pass", "2"}, {"passlogfile", prefix + "-none"}}, OutPath("p3.avi")),
            "Cannot read file: Error reading log file \"" + prefix + "-none-0.log\" for pass-2 encoding");
}

// A first pass stopped before its end leaves no log for a second pass to trust; the log
// of a whole first pass stays (above).
TEST_F(TranscodeTest, PassOneLogOfAStoppedRunGoes) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 1.0));
  const std::string prefix = OutPath("stopped");
  TCustomFFmpeg engine;
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}, {"pass", "1"}, {"passlogfile", prefix}},
                    OutPath("stopped.avi")),
            "");
  // The stop is requested before Transcode starts, so the first pass cannot complete.
  engine.RequestStop();
  engine.Transcode();
  // The log still exists after Transcode; it is only removed in ReleaseFiles, where the log of the
  // incomplete pass is dropped.
  EXPECT_TRUE(std::filesystem::exists(prefix + "-0.log")) << "opened by the run";
  engine.ReleaseFiles(false);
  EXPECT_FALSE(std::filesystem::exists(prefix + "-0.log"));
}

TEST_F(TranscodeTest, NearestSampleRateAndFrameRate) {
  const std::string input = Mp4();
  TCustomFFmpeg engine;
  // Neither 26 fps for mpeg2video nor 44000 Hz for mp2 is accepted as given. The engine
  // substitutes the nearest supported values, 25 and 44100.
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg2video"}, {"r", "26"}, {"acodec", "mp2"}, {"ar", "44000"}},
                    OutPath("rates.mpg")),
            "");
  // host collects the engine's log lines; only the sample-rate substitution is checked as a
  // warning.
  EXPECT_TRUE(host.HasLine(llWarning, "Requested sampling rate unsupported using closest supported (44100)"));
  // The context pointer is taken before Transcode and read after it, before ReleaseFiles; stream 0
  // is the video and stream 1 the audio.
  AVFormatContext* oc = engine.OutputContext(0);
  engine.Transcode();
  EXPECT_EQ(oc->streams[0]->avg_frame_rate.num, 25);
  EXPECT_EQ(oc->streams[1]->codecpar->sample_rate, 44100);
  engine.ReleaseFiles(false);
}

TEST_F(TranscodeTest, OutputSetUpMessages) {
  const std::string input = Mp4();
  TCustomFFmpeg engine;
  // One engine is reused across these Prepare calls, each returning its own setup message; the
  // later successful calls show that a failure does not block reuse.
  EXPECT_EQ(Prepare(engine, {{input, {}}}, {}, OutPath("x.nosuchext")),
            "Unable to find a suitable output format for '" + OutPath("x.nosuchext") + "'");
  EXPECT_EQ(Prepare(engine, {{input, {}}}, {{"f", "nosuchformat"}}, OutPath("x.avi")),
            "Requested output format 'nosuchformat' is not a suitable output format");
  // libmp3lame exists but encodes audio, so as vcodec it is reported as the wrong encoder type
  // rather than as unknown.
  EXPECT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "libmp3lame"}}, OutPath("x.avi")),
            "new_video_stream fail: Invalid encoder type 'libmp3lame'");
  EXPECT_EQ(Prepare(engine, {{input, {}}}, {{"acodec", "nonesuch"}}, OutPath("x.avi")),
            "new_audio_stream fail: Unknown encoder 'nonesuch'");
  // Writing onto the input is refused; the size check below confirms the input was not truncated.
  EXPECT_EQ(Prepare(engine, {{input, {}}}, {{"vcodec", "mpeg4"}}, input),
            "Output file '" + input + "' is the same file as input file '" + input + "'");
  EXPECT_GT(std::filesystem::file_size(input), 0u) << "the source is untouched";

  // No audio in the input: no audio stream although AVI has a default audio codec.
  const std::string silent = MakeMedia(Clip("mp4", "libx264", "", 1.0));
  // The input has no audio, so AVI's default audio codec is not used and only the video stream
  // exists.
  ASSERT_EQ(Prepare(engine, {{silent, {}}}, {}, OutPath("v.avi")), "");
  EXPECT_EQ(engine.OutputContext(0)->nb_streams, 1u);
  // vn when the output is added: no video stream, and vn stays set.
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vn", "1"}}, OutPath("a.avi")), "");
  EXPECT_EQ(engine.OutputContext(0)->nb_streams, 1u);
  EXPECT_TRUE(engine.Settings().video.disabled);
  engine.ReleaseFiles(false);
  // After Prepare with no Transcode, ReleaseFiles removes the output file it had created.
  EXPECT_FALSE(std::filesystem::exists(OutPath("a.avi"))) << "an output never written is removed";
}

TEST_F(TranscodeTest, BadInputsFailWithTheirTexts) {
  const std::string missing = OutPath("missing.mp4");
  const std::string empty = OutPath("empty.mp4");
  const std::string text = OutPath("text.mp4");
  std::ofstream(empty).close();
  std::ofstream(text) << "this is not a video, just some words\n";
  struct Case {
    std::string file;
    std::string error;
  };
  // The directory case has no fixed text; like every case, its message must still start with the
  // path followed by ': '.
  for (const Case& c : {Case{missing, missing + ": No such file or directory"},
                        Case{empty, empty + ": Invalid data found when processing input"},
                        Case{text, text + ": Invalid data found when processing input"},
                        Case{dir_.string(), ""}}) {
    TCustomFFmpeg engine;
    // Reset gives each case a fresh engine state before AddInputFile.
    engine.Reset();
    EXPECT_FALSE(engine.AddInputFile(c.file)) << c.file;
    if (!c.error.empty()) {
      EXPECT_EQ(engine.LastErrorText(), c.error);
    }
    // rfind(..., 0) == 0 tests that the message starts with the path and ': '.
    EXPECT_EQ(engine.LastErrorText().rfind(c.file + ": ", 0), 0u) << engine.LastErrorText();
  }
}

TEST_F(TranscodeTest, DamagedInputsConvertWhatCanBeRead) {
  const std::string good = MakeMedia(Clip("mpegts", "mpeg2video", "mp2", 2.0));
  const auto size = std::filesystem::file_size(good);
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A damaged middle.
  std::string damaged = bytes;
  // Overwrites 20 000 bytes starting a third of the way in, bounded by the buffer's end.
  for (size_t i = size / 3; i < size / 3 + 20000 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 37);
  std::ofstream(OutPath("damaged.ts"), std::ios::binary) << damaged;
  // A truncated file.
  std::ofstream(OutPath("truncated.ts"), std::ios::binary) << bytes.substr(0, size * 6 / 10);
  const std::string mp4 = MakeMedia(Clip("mp4", "libx264", "aac", 2.0));
  std::ifstream in4(mp4, std::ios::binary);
  std::string mp4bytes((std::istreambuf_iterator<char>(in4)), std::istreambuf_iterator<char>());
  // The MP4 is cut at the same 60%.
  std::ofstream(OutPath("truncated.mp4"), std::ios::binary) << mp4bytes.substr(0, mp4bytes.size() * 6 / 10);

  for (const char* name : {"damaged.ts", "truncated.ts", "truncated.mp4"}) {
    const std::string out = OutPath(std::string(name) + ".avi");
    std::string err = Convert({{OutPath(name), {}}}, {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, out);
    // Either outcome is accepted. Success must give a finished, readable file, and failure must
    // name the input and leave no output.
    if (err.empty()) {
      EXPECT_GT(ReadMediaInfo(out).durationUs, 0) << name << ": finished with a trailer";
    } else {
      EXPECT_EQ(err.rfind(OutPath(name) + ": ", 0), 0u) << name << ": " << err;
      EXPECT_FALSE(std::filesystem::exists(out)) << name;
    }
  }
}

TEST_F(TranscodeTest, FailingOutputsLeaveNoFile) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "aac", 1.0));
  const std::string nowhere = OutPath("no/such/folder/out.avi");
  // A missing folder fails when the output is opened, giving the path and the system's message.
  EXPECT_EQ(Convert({{input, {}}}, {}, nowhere), nowhere + ": No such file or directory");
  // An encoder that refuses its settings: the output created for it is removed.
  const std::string bad = OutPath("bad.avi");
  // libx264 rejects the unknown preset when the encoder opens, after the output file already
  // exists; that file must be removed.
  std::string err = Convert({{input, {}}}, {{"vcodec", "libx264"}, {"preset", "nosuchpreset"}}, bad);
  EXPECT_EQ(err.rfind("Error while opening encoder for output stream #0.0 (Video)", 0), 0u) << err;
  EXPECT_FALSE(std::filesystem::exists(bad));
  // A write error during the run.
  if (std::filesystem::exists("/dev/full")) {
    err = Convert({{input, {}}}, {{"vcodec", "mpeg4"}, {"f", "avi"}}, "/dev/full");
    EXPECT_NE(err, "");
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  }
}

TEST_F(TranscodeTest, TimestampJumpsAreRemoved) {
  const std::string first = MakeMedia(Clip("mpegts", "mpeg2video", "mp2", 2.0));
  const std::string shifted = OutPath("shifted.ts");
  // Copying with itsoffset 20 gives the same 2 s stream with every timestamp 20 s later.
  ASSERT_EQ(Convert({{first, {{"itsoffset", "20"}}}}, {{"vcodec", "copy"}, {"acodec", "copy"}}, shifted), "");
  // Two streams back to back, the second 20 s later than it should be.
  {
    std::ofstream out(OutPath("jump.ts"), std::ios::binary);
    // Concatenating the bytes of both TS files gives one stream whose timestamps jump forward 20 s
    // halfway through.
    for (const std::string& part : {first, shifted}) {
      std::ifstream in(part, std::ios::binary);
      out << in.rdbuf();
    }
  }
  const std::string out = OutPath("jump.mkv");
  ASSERT_EQ(Convert({{OutPath("jump.ts"), {}}}, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, out), "");
  // About 4 s and 100 frames means the 20 s gap was removed: two 2 s halves at 25 fps.
  EXPECT_NEAR(ReadMediaInfo(out).durationUs / 1e6, 4.0, 0.5);
  EXPECT_NEAR(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 100, 3);
}

TEST_F(TranscodeTest, BitstreamFiltersRunOnWrittenPackets) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "", 2.0));
  const std::string slow = OutPath("slow.mkv");
  // setts doubles every timestamp of the copied packets, so the 2 s clip lasts 4 s in the output.
  ASSERT_EQ(Convert({{input, {}}}, {{"vcodec", "copy"}, {"vbsf", "setts=pts=PTS*2:dts=DTS*2"}}, slow), "");
  EXPECT_NEAR(ReadMediaInfo(slow).durationUs / 1e6, 4.0, 0.2);
  const std::string mpeg4 = MakeMedia(Clip("avi", "mpeg4", "", 1.0));
  // h264_mp4toannexb is applied to MPEG-4 packets and fails; the error names the filter, the
  // stream index and codec copy.
  std::string err = Convert({{mpeg4, {}}}, {{"vcodec", "copy"}, {"vbsf", "h264_mp4toannexb"}}, OutPath("bad.mkv"));
  EXPECT_EQ(err.rfind("h264_mp4toannexb failed for stream 0, codec copy: ", 0), 0u) << err;
}

TEST_F(TranscodeTest, NonAsciiNamesUnderALatin1Locale) {
  // The locale name is copied into a string because the pointer setlocale returns may be
  // overwritten by the next call.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  if (!std::setlocale(LC_CTYPE, "en_US.ISO-8859-1")) GTEST_SKIP() << "scripts/setup generates this locale";
  const std::string input = OutPath("entr\xc3\xa9" "e.mp4");  // "entrée", representable in Latin-1
  std::filesystem::copy_file(MakeMedia(Clip("mp4", "libx264", "aac", 1.0)), input);
  const std::string output = OutPath("sortie-\xe6\x97\xa5\xe6\x9c\xac.avi");  // not representable
  std::string err = Convert({{input, {}}}, {{"vcodec", "mpeg4"}}, output);
  // The locale is restored before any ASSERT below can return early.
  std::setlocale(LC_CTYPE, saved.c_str());
  ASSERT_EQ(err, "");
  ASSERT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(CountDecodedFrames(output, AVMEDIA_TYPE_VIDEO), 25);
  int files = 0;
  // Counts only regular files in the test directory.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2) << "no file under a look-alike name";
}

}  // namespace
}  // namespace quenza::test
