// quenza-convert --engine as a user runs it: exit codes, messages, files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestMedia.h"

// Runs the quenza-convert executable as a child process in its --engine mode and checks what a
// user sees: the exit status, the text on standard error and the files left in a folder of the
// test's own. The fixture gives each test a fresh folder. Start spawns the program with standard
// error sent to a file there and standard output discarded, and Wait reaps it and reads that file
// back, so Run is the two in sequence. Interrupt tests call Start, poll the output file, send
// SIGINT and then call Wait themselves. PeakThreads reaps the child itself, so Wait is not called
// after it.
extern char** environ;

namespace quenza::test {
namespace {

// Outcome of one run: the exit code, or 128 plus the signal number when the program was killed,
// and everything it wrote to standard error.
struct Result {
  int status = -1;  // exit code
  std::string err;  // stderr
};

class CliEngine : public ::testing::Test {
 protected:
  // The folder is named after the test and the process id so that tests in different processes do
  // not share files. It is emptied first in case an earlier run was interrupted before TearDown.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quenza-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Starts quenza-convert with args; stderr goes to a file.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string exe = QUENZA_CONVERT_EXE;
    argv.push_back(exe.data());
    // posix_spawn wants non-const char pointers, so the arguments are copied into strings owned
    // here; the copy lives until the function returns, after the spawn call.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string errFile = (dir_ / "stderr.txt").string();
    // Descriptor 2 is reopened on stderr.txt and truncated at every start, so the next Wait reads
    // only this run's messages.
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard output is discarded; these tests look only at standard error and files.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // A failed spawn is recorded as a test failure without ending the test, since ASSERT macros
    // cannot be used in a function that returns a value; pid then stays -1.
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  // Must follow the Start it belongs to with no other Start in between, since every run writes the
  // same stderr.txt.
  Result Wait(pid_t pid) {
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    // Follows the shell's convention: a normal exit gives its code and a signal gives 128 plus its
    // number, so SIGINT (2) becomes the 130 the interrupt tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(dir_ / "stderr.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
  }
  Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
  std::string Out(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// Describes a short source clip of H.264 video and AAC audio in MP4; MakeMedia turns it into a
// file path.
MediaSpec Clip(double seconds) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.duration = seconds;
  return s;
}

// For each container, codecs are passed with -O NAME=VALUE and the output is read back. Codec
// names are compared as the demuxer reports them, so libmp3lame is checked as mp3, libx264 as h264
// and flv as flv1.
TEST_F(CliEngine, ConvertsToEveryCommonContainer) {
  const std::string in = MakeMedia(Clip(1.0));
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char* video;
    const char* audio;
  };
  // The mkv case spells the option name in upper case and must still give h264. The mp3 case drops
  // video with vn=1 and expects no video stream, marked by an empty name. The last case passes
  // fractional aspect and qscale values.
  const Case cases[] = {
      {"a.avi", {"-O", "vcodec=mpeg4", "-O", "acodec=libmp3lame"}, "mpeg4", "mp3"},
      {"a.mkv", {"-O", "VCODEC=libx264", "-O", "acodec=aac"}, "h264", "aac"},
      {"a.mpg", {"-O", "vcodec=mpeg1video", "-O", "acodec=mp2"}, "mpeg1video", "mp2"},
      {"a.wmv", {"-O", "vcodec=wmv2", "-O", "acodec=wmav2"}, "wmv2", "wmav2"},
      {"a.flv", {"-O", "vcodec=flv", "-O", "acodec=libmp3lame"}, "flv1", "mp3"},
      {"a.mov", {"-O", "vcodec=libx264", "-O", "acodec=aac"}, "h264", "aac"},
      {"a.mp3", {"-O", "vn=1", "-O", "acodec=libmp3lame"}, "", "mp3"},
      {"reals.avi", {"-O", "vcodec=mpeg4", "-O", "aspect=1.5", "-O", "qscale=2.5", "-O", "acodec=libmp3lame"},
       "mpeg4", "mp3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--engine", in};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", Out(c.file)});
    Result r = Run(args);
    ASSERT_EQ(r.status, 0) << c.file << "\n" << r.err;
    // A successful run ends with a report on standard error containing video:, even in the
    // audio-only case.
    EXPECT_NE(r.err.find("video:"), std::string::npos) << "final report";
    MediaInfo info = ReadMediaInfo(Out(c.file));
    // An empty expected video name, tested by its first character, means the output must have no
    // video stream at all.
    if (*c.video) {
      ASSERT_NE(info.Find(AVMEDIA_TYPE_VIDEO), nullptr) << c.file;
      EXPECT_EQ(info.Find(AVMEDIA_TYPE_VIDEO)->codecName, c.video) << c.file;
    } else {
      EXPECT_EQ(info.Count(AVMEDIA_TYPE_VIDEO), 0) << c.file;
    }
    ASSERT_NE(info.Find(AVMEDIA_TYPE_AUDIO), nullptr) << c.file;
    EXPECT_EQ(info.Find(AVMEDIA_TYPE_AUDIO)->codecName, c.audio) << c.file;
  }
}

// Usage errors must exit with 2 and errors found while setting up the conversion with 1; each
// case's message must appear on standard error.
TEST_F(CliEngine, ExitCodesAndMessages) {
  const std::string in = MakeMedia(Clip(1.0));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string out = Out("x.avi");
  // Every case that gets as far as naming an output uses this one path, and the loop checks that
  // no failing case leaves a file there.
  const Case cases[] = {
      {{"--engine"}, 2, "no input file"},
      {{"--engine", in}, 2, "no output file"},
      {{"--engine", in, "-O"}, 2, "-O needs NAME=VALUE"},
      {{"--engine", in, "--frobnicate", "-o", out}, 2, "unknown argument '--frobnicate'"},
      {{"--nonsense"}, 2, "Usage:"},
      {{"--engine", in, "-O", "threads=2", "-o", out}, 1, "TODO: option - threads"},
      {{"--engine", in, "-O", "qscale=0", "-o", out}, 1, "qscale must be > 0.0 and <= 255"},
      {{"--engine", in, "-O", "aspect=4:0", "-o", out}, 1, "Incorrect aspect ratio specification."},
      {{"--engine", in, "-O", "aspect=1,5", "-o", out}, 1, "Incorrect aspect ratio specification."},
      {{"--engine", in, "-O", "vtag=abc", "-o", out}, 1, "video tag parameter must be 4 chars"},
      {{"--engine", in, "-O", "padtop=4", "-o", out}, 1, "Please use vfilters=pad"},
      {{"--engine", in, "-O", "target=xyz", "-o", out}, 1, "Unknown target type"},
      {{"--engine", in, "-O", "vpre=nonesuch", "-o", out}, 1, "Preset \"nonesuch\" not found"},
      {{"--engine", "-I", "f=nosuchformat", in, "-o", out}, 1, "Unknown input format: \"nosuchformat\""},
      {{"--engine", Out("missing.mp4"), "-o", out}, 1, Out("missing.mp4") + ": No such file or directory"},
      {{"--engine", in, "-O", "vcodec=nonesuch", "-o", out}, 1, "new_video_stream fail: Unknown encoder 'nonesuch'"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A failure must never leave a partial output behind, whatever stage it failed at.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
  }
}

// The most threads a running quenza-convert had, sampled until it ends.
int PeakThreads(pid_t pid) {
  int peak = 0;
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return at once: 0 while the child runs, and nonzero once it has ended
    // (reaping it) or on error, which ends the sampling.
    if (waitpid(pid, &status, WNOHANG) != 0) return peak;
    int n = 0;
    std::error_code ec;
    // Each entry of /proc/PID/task is one thread on Linux. Errors such as the folder vanishing as
    // the process exits end the count quietly through ec instead of throwing.
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
    peak = std::max(peak, n);
    // Threads that live for less than the 20 ms interval can be missed, so the comparison relies
    // on codec threads that last the whole conversion.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs the same conversion with --threads 1 and --threads 6 and compares the peak thread counts.
// Rate emulation (re=1) stretches the 2-second clip to real time, giving the sampler time to see
// the threads.
TEST_F(CliEngine, ThreadsOptionReachesTheCodecs) {
  const std::string in = MakeMedia(Clip(2.0));
  int peak[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::string out = Out("t" + std::to_string(i) + ".avi");
    pid_t pid = Start({"--engine", "-I", "re=1", in, "-O", "vcodec=mpeg4", "-O", "acodec=libmp3lame", "--threads",
                       i == 0 ? "1" : "6", "-o", out});
    peak[i] = PeakThreads(pid);
    // Whatever the thread count, the output must hold all 50 video frames.
    EXPECT_EQ(CountDecodedFrames(out, AVMEDIA_TYPE_VIDEO), 50);
  }
  // Six threads each for the H.264 decoder and the MPEG-4 encoder instead of one.
  EXPECT_GE(peak[1], peak[0] + 5) << peak[0] << " against " << peak[1];
  // Out-of-range (65), negative, non-numeric and empty values must all be refused as usage errors
  // with exit code 2.
  for (const char* bad : {"65", "-1", "x", ""}) {
    Result r = Run({"--engine", in, "--threads", bad, "-o", Out("bad.avi")});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--threads needs a number from 0 (automatic) to 64"), std::string::npos) << r.err;
  }
}

// A 20-second 640x480 clip, converted at real-time rate and interrupted once more than 64 KiB of
// output exists or after 30 seconds.
TEST_F(CliEngine, InterruptStopsCleanly) {
  MediaSpec spec = Clip(20.0);
  spec.width = 640;
  spec.height = 480;
  const std::string in = MakeMedia(spec);
  const std::string out = Out("stopped.mkv");
  pid_t pid = Start({"--engine", "-I", "re=1", in, "-O", "vcodec=mpeg4", "-O", "acodec=aac", "-o", out});
  // Rate emulation keeps it running in real time; stop it once media has reached the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::error_code ec;
  // exists is tested first, so file_size is only asked about a file that is there; ec keeps both
  // calls from throwing while the file is being created.
  while (std::chrono::steady_clock::now() < deadline &&
         !(std::filesystem::exists(out, ec) && std::filesystem::file_size(out, ec) > 64 * 1024))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGINT);
  Result r = Wait(pid);
  // 130 is 128 plus SIGINT: the program must end through the interrupt, not by finishing or
  // crashing.
  EXPECT_EQ(r.status, 130) << r.err;
  MediaInfo info = ReadMediaInfo(out);  // readable: trailer written
  // Between 0.2 s and 19 s of the 20 s source: some media reached the file and the conversion did
  // stop early.
  EXPECT_GT(info.durationUs, 200000);
  EXPECT_LT(info.durationUs, 19000000);
}

// The batch form writes each output under a temporary name: an output replaces a file of
// its name only once it converted, and two inputs of the same name do not write one file
// at once (the second is refused).
TEST_F(CliEngine, BatchOutputsTakeTheirNamesWhenConverted) {
  const std::string clip = MakeMedia(Clip(1.0));
  const std::filesystem::path out = dir_ / "out";
  std::filesystem::create_directories(dir_ / "a");
  std::filesystem::create_directories(dir_ / "b");
  // Both talk.mp4 copies map to out/talk.mkv, and out/song.mkv already exists, holding text that
  // is not media.
  std::filesystem::copy_file(clip, dir_ / "a/talk.mp4");
  std::filesystem::copy_file(clip, dir_ / "b/talk.mp4");
  std::filesystem::copy_file(clip, dir_ / "song.mp4");
  std::filesystem::create_directories(out);
  {
    std::ofstream old(out / "song.mkv");
    old << "an older file";
  }
  // With two jobs running at once, the second talk.mp4 must be refused rather than race the first
  // for one name; exit code 1 reports that one input failed.
  Result r = Run({"--engine", "--jobs", "2", "--output-dir", out.string(), "--format", "mkv", "-O", "vcodec=mpeg4",
                  "-O", "acodec=mp2", Out("a/talk.mp4"), Out("b/talk.mp4"), Out("song.mp4")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(Out("b/talk.mp4") + ": Output file '" + (out / "talk.mkv").string() + "' is the output of '" +
                       Out("a/talk.mp4") + "' already"),
            std::string::npos)
      << r.err;
  std::vector<std::string> names;
  // The listing must hold exactly the two finished names, so no temporary file may be left behind.
  for (const auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"song.mkv", "talk.mkv"}));
  for (const char* name : {"song.mkv", "talk.mkv"}) {
    // A duration near 1 s shows that song.mkv was replaced by the conversion, since the old text
    // would not read as media.
    EXPECT_NEAR(static_cast<double>(ReadMediaInfo((out / name).string()).durationUs) / 1e6, 1.0, 0.2) << name;
  }

  // Ctrl-C while the second of three converts: the first is whole, the file that was
  // under the second's name is untouched, nothing else is left.
  MediaSpec slow = Clip(6.0);
  slow.width = 640;
  slow.height = 480;
  const std::string slowClip = MakeMedia(slow);
  const std::filesystem::path stop = dir_ / "stop";
  std::filesystem::create_directories(stop);
  for (const char* name : {"s1", "s2", "s3"}) std::filesystem::copy_file(slowClip, dir_ / (std::string(name) + ".mp4"));
  {
    std::ofstream old(stop / "s2.mkv");
    old << "an older file";
  }
  // One job keeps the three inputs in order, and the veryslow preset makes s2 take long enough to
  // be caught.
  const pid_t pid =
      Start({"--engine", "--jobs", "1", "--output-dir", stop.string(), "--format", "mkv", "-O", "vcodec=libx264", "-O",
             "preset=veryslow", "-O", "acodec=mp2", Out("s1.mp4"), Out("s2.mp4"), Out("s3.mp4")});
  // True once s1.mkv exists and s2.mkv.part has content. The !ec check is needed because on error
  // file_size returns the largest uintmax_t, which would pass the > 0 test.
  const auto converting = [&] {
    std::error_code ec;
    return std::filesystem::exists(stop / "s1.mkv", ec) && std::filesystem::file_size(stop / "s2.mkv.part", ec) > 0 &&
           !ec;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!converting() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(converting());
  kill(pid, SIGINT);
  r = Wait(pid);
  EXPECT_EQ(r.status, 130) << r.err;
  names.clear();
  for (const auto& e : std::filesystem::directory_iterator(stop)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the finished s1.mkv and the untouched older s2.mkv remain: no s2.mkv.part and nothing for
  // s3.
  EXPECT_EQ(names, (std::vector<std::string>{"s1.mkv", "s2.mkv"}));
  EXPECT_NEAR(static_cast<double>(ReadMediaInfo((stop / "s1.mkv").string()).durationUs) / 1e6, 6.0, 0.2);
  std::ifstream kept(stop / "s2.mkv");
  std::stringstream text;
  text << kept.rdbuf();
  // The older file under the interrupted output's name keeps its exact contents.
  EXPECT_EQ(text.str(), "an older file");
}

// Ctrl-C at the very start: the output is either absent or a file that opens (an empty Matroska
// file, header without packets, would not). Several moments around the opening of the output.
TEST_F(CliEngine, InterruptAtStartLeavesNoBrokenFile) {
  const std::string in = MakeMedia(Clip(20.0));
  // Each delay moves the interrupt later relative to the moment the output file first appears,
  // polled every millisecond.
  for (int delayMs : {0, 5, 20, 60}) {
    const std::string out = Out("early" + std::to_string(delayMs) + ".mkv");
    pid_t pid = Start({"--engine", "-I", "re=1", in, "-O", "vcodec=mpeg4", "-O", "acodec=aac", "-o", out});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code ec;
    // The 20-second deadline keeps a run that never creates its output from hanging the test; the
    // interrupt is sent either way.
    while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(out, ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(pid, SIGINT);
    Result r = Wait(pid);
    EXPECT_EQ(r.status, 130) << delayMs << r.err;
    // No file is acceptable; a file that exists must read as media with at least one stream, and
    // ReadMediaInfo must not throw on it.
    if (std::filesystem::exists(out)) {
      EXPECT_NO_THROW({
        MediaInfo info = ReadMediaInfo(out);
        EXPECT_FALSE(info.streams.empty());
      }) << delayMs;
    }
  }
}

}  // namespace
}  // namespace quenza::test
