// quenza-play as scripts run it: --headless --json on generated files, exit codes,
// snapshots, pause and steps.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/JsonCheck.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"

namespace quenza::test {
namespace {

// The first position is reported with the first picture shown, while the sound clock
// already runs. Under ThreadSanitizer decoding that picture takes several times longer.
#ifdef QUENZA_TSAN_BUILD
constexpr int64_t kFirstPositionBelowUs = 500000;
#else
constexpr int64_t kFirstPositionBelowUs = 100000;
#endif

using ::testing::HasSubstr;

struct TRun {
  int Status = -1;
  std::vector<std::string> Lines;
  std::string Err;
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs quenza-play with the arguments (already quoted as needed) and an environment prefix.
TRun Play(const std::string& args, const std::string& env = "") {
  TTempFolder temp("quenza-play-test");
  const std::string err = temp.File("err.txt");
  const std::string command = env + " " + Quote(QUENZA_PLAY_EXE) + " " + args + " 2>" + Quote(err);
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::string out;
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
  std::ifstream in(err);
  std::stringstream ss;
  ss << in.rdbuf();
  run.Err = ss.str();
  return run;
}

// The number after "key": in a JSON line (its whole part), INT64_MIN when absent.
int64_t Number(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return INT64_MIN;
  return static_cast<int64_t>(std::strtod(line.c_str() + at + tag.size(), nullptr));
}

int CountLines(const TRun& run, const std::string& text) {
  int n = 0;
  for (const std::string& l : run.Lines) n += l == text;
  return n;
}

std::vector<int64_t> Positions(const TRun& run) {
  std::vector<int64_t> p;
  for (const std::string& l : run.Lines)
    if (l.rfind("{\"event\":\"position\"", 0) == 0) p.push_back(Number(l, "pts_us"));
  return p;
}

MediaSpec Spec(const std::string& container, double duration = 2.0) {
  MediaSpec s;
  s.container = container;
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.duration = duration;
  return s;
}

TEST(PlayCli, PlaysGeneratedFilesToTheEnd) {
  MediaSpec mkv = Spec("matroska");
  mkv.audioTracks = 2;
  mkv.subtitleCodec = "ass";
  MediaSpec ts = Spec("mpegts");
  ts.startTime = 1.4;
  MediaSpec mp3;
  mp3.container = "mp3";
  mp3.audioCodec = "libmp3lame";
  mp3.duration = 2.0;
  MediaSpec vfr = Spec("matroska");
  vfr.variableFrameRate = true;
  struct Case {
    const char* name;
    MediaSpec spec;
    int frames;  // 0: no video
  } cases[] = {{"mp4", Spec("mp4"), 50}, {"mkv", mkv, 50}, {"ts", ts, 50}, {"mp3", mp3, 0}, {"vfr", vfr, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Play("--headless --json " + Quote(MakeMedia(c.spec)));
    ASSERT_EQ(run.Status, 0) << run.Err;
    ASSERT_GE(run.Lines.size(), 5u);
    for (const std::string& line : run.Lines) EXPECT_TRUE(IsJson(line)) << line;
    const std::string& open = run.Lines.front();
    ASSERT_EQ(open.rfind("{\"event\":\"open\"", 0), 0u) << open;
    const int64_t duration = Number(open, "duration_us");
    EXPECT_NEAR(duration, 2000000, 60000);
    EXPECT_EQ(Number(open, "width"), c.frames ? 320 : -1);
    EXPECT_EQ(run.Lines[1], "{\"event\":\"state\",\"state\":\"psPlay\"}");
    EXPECT_EQ(CountLines(run, "{\"event\":\"state\",\"state\":\"psEnd\"}"), 1);
    EXPECT_EQ(CountLines(run, "{\"event\":\"state\",\"state\":\"psStop\"}"), 1);
    const std::vector<int64_t> positions = Positions(run);
    ASSERT_GT(positions.size(), 10u);
    EXPECT_EQ(positions.back(), duration);
    EXPECT_LT(positions.front(), kFirstPositionBelowUs);
    const std::string& summary = run.Lines.back();
    ASSERT_EQ(summary.rfind("{\"event\":\"summary\"", 0), 0u) << summary;
    const int64_t shown = Number(summary, "shown"), dropped = Number(summary, "dropped");
    if (c.frames) {
      EXPECT_EQ(shown + dropped, c.frames);
      EXPECT_GT(shown, c.frames / 2);  // drops depend on the machine's load
    } else {
      EXPECT_EQ(shown, 0);
    }
    EXPECT_GT(Number(summary, "wall_s") + 1, 2);
  }
}

TEST(PlayCli, ErrorsAndUsage) {
  TTempFolder temp;
  const TRun missing = Play("--headless --json " + Quote(temp.File("missing.mp4")));
  EXPECT_EQ(missing.Status, 1);
  EXPECT_THAT(missing.Err, HasSubstr(temp.File("missing.mp4") + ": No such file or directory"));
  ASSERT_EQ(missing.Lines.size(), 1u);
  EXPECT_EQ(missing.Lines[0],
            "{\"event\":\"error\",\"message\":\"" + temp.File("missing.mp4") + ": No such file or directory\"}");
  // A name that is not UTF-8: the line is UTF-8 JSON and gives the bytes back.
  const std::string odd = temp.File("gone\xff\xfe.mp4");
  const TRun bytes = Play("--headless --json " + Quote(odd));
  EXPECT_EQ(bytes.Status, 1);
  ASSERT_EQ(bytes.Lines.size(), 1u);
  EXPECT_TRUE(IsJson(bytes.Lines[0])) << bytes.Lines[0];
  EXPECT_TRUE(IsUtf8(bytes.Lines[0])) << bytes.Lines[0];
  const QByteArray message = QByteArray::fromStdString(odd + ": No such file or directory");
  EXPECT_THAT(bytes.Lines[0], HasSubstr(",\"message_base64\":\"" + message.toBase64().toStdString() + "\"}"));
  for (const char* args : {"", "--headless", "--volume 200 x.mp4", "--step two x.mp4", "--seek -1 x.mp4",
                           "--frobnicate x.mp4", "a.mp4 b.mp4", "x.mp4 --snapshot"}) {
    const TRun run = Play(args);
    EXPECT_EQ(run.Status, 2) << args;
    EXPECT_THAT(run.Err, HasSubstr("usage: quenza-play")) << args;
  }
}

TEST(PlayCli, PausesStepsAndWritesTheSnapshotWithoutADisplayServer) {
  TTempFolder temp;
  const std::string file = MakeMedia(Spec("mp4", 3.0));
  const std::string bmp = temp.File("shot.bmp");
  // No display server and no Qt platform: the headless player needs neither.
  const TRun run = Play("--headless --json --pause-at 1 --step 3 --volume 40 --snapshot " + Quote(bmp) + " " +
                            Quote(file),
                        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
  ASSERT_EQ(run.Status, 0) << run.Err;
  // psPause may be replaced by psStep when the event thread has not taken it yet.
  EXPECT_EQ(CountLines(run, "{\"event\":\"state\",\"state\":\"psStep\"}"), 1);
  EXPECT_EQ(CountLines(run, "{\"event\":\"state\",\"state\":\"psEnd\"}"), 0);
  const std::vector<int64_t> positions = Positions(run);
  ASSERT_FALSE(positions.empty());
  EXPECT_GE(positions.back(), 1000000);
  EXPECT_LT(positions.back(), 1500000);
  QImage shot(QString::fromStdString(bmp));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QSize(320, 240));
  EXPECT_GT(qGreen(shot.pixel(5, 5)), 200);  // the counter's white marker
}

TEST(PlayCli, SeeksBeforePlaying) {
  MediaSpec spec = Spec("mp4", 3.0);
  spec.gopSize = 25;
  const TRun run = Play("--headless --json --seek 2 --mute " + Quote(MakeMedia(spec)));
  ASSERT_EQ(run.Status, 0) << run.Err;
  const std::vector<int64_t> positions = Positions(run);
  ASSERT_GT(positions.size(), 5u);
  // After the seek the positions start near 2 s (those before it are of the first pictures).
  int64_t afterSeek = -1;
  for (size_t i = 1; i < positions.size(); ++i)
    if (positions[i] > 1900000 && positions[i - 1] < 500000) afterSeek = positions[i];
  const bool seekedFirst = positions.front() > 1900000;
  EXPECT_TRUE(afterSeek > 0 || seekedFirst);
  const std::string& summary = run.Lines.back();
  EXPECT_LT(Number(summary, "shown"), 40);
}

}  // namespace
}  // namespace quenza::test
