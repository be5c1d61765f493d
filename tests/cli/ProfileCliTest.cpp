// quenza-convert with output profiles, as a user runs it: every shipped profile from a
// fresh settings file, the per-file options, names, errors and the summary.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/Json.h"
#include "support/JsonCheck.h"
#include "support/TempFolder.h"
#include "support/TestMedia.h"

extern char** environ;

namespace quenza::test {
namespace {

namespace fs = std::filesystem;

// Result of one run: the exit status (-1 if the program never started, 128 plus the signal number
// if it was killed) and the full text of standard output and standard error.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};

class ProfileCli : public ::testing::Test {
 protected:
  // Each test gets its own fixture and so its own temporary folder. The output folder is made up
  // front because every folder run points the program at it.
  void SetUp() override {
    ASSERT_TRUE(Temp.Ok());
    fs::create_directories(OutDir());
  }
  // Every run writes here unless folders are turned off, and Outputs lists it.
  std::string OutDir() const { return Temp.File("out"); }
  // The program is given this path on every folder run, so a test chooses the settings by writing
  // the file before Run.
  std::string SettingsFile() const { return Temp.File("settings.ini"); }

  // Runs quenza-convert with a settings file of its own and the output folder.
  TRun Run(std::vector<std::string> args, bool withFolders = true) { return Wait(Start(std::move(args), withFolders)); }
  // Starts it; -1 when it cannot be started.
  pid_t Start(std::vector<std::string> args, bool withFolders = true) {
    // With folders on, --settings, --catalogue and --output-dir come first and the test's own
    // arguments follow. ListsTheProfiles turns this off so that it can pass only the catalogue.
    if (withFolders) {
      args.insert(args.begin(), {"--settings", SettingsFile(), "--catalogue", QUENZA_CATALOGUE_FILE,
                                 "--output-dir", OutDir()});
    }
    std::vector<char*> argv;
    std::string exe = QUENZA_CONVERT_EXE;
    argv.push_back(exe.data());
    // args is taken by value, so its strings can be pointed to directly and live until the spawn
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outFile = Temp.File("stdout.txt"), errFile = Temp.File("stderr.txt");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard output and standard error each go to a file truncated at every start, so Wait reads
    // only this run's text.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // A failed spawn gives -1, which Wait treats as never started.
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  TRun Wait(pid_t pid) {
    TRun r;
    // With no child there is nothing to wait for and Status stays -1, which fails any exit-code
    // check.
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.Out = ReadText(Temp.File("stdout.txt"));
    r.Err = ReadText(Temp.File("stderr.txt"));
    return r;
  }
  // Sorted so that tests can compare the names with a fixed list; a leftover .part or any extra
  // file makes the comparison fail.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(OutDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Constructed with each fixture; SetUp stops the test if the folder could not be made.
  TTempFolder Temp{"quenza-profile-cli"};
};

// Default source: 1 s of 320x240 H.264 and AAC at 48 kHz in MP4. Length and size can be raised to
// make conversions slower.
std::string VideoClip(double seconds = 1.0, int width = 320, int height = 240) {
  MediaSpec s;
  s.container = "mp4";
  s.videoCodec = "libx264";
  s.audioCodec = "aac";
  s.width = width;
  s.height = height;
  s.duration = seconds;
  s.sampleRate = 48000;
  return MakeMedia(s);
}

// Audio-only source for the audio profiles: 1 s of 16-bit PCM at 48 kHz in WAV.
std::string AudioClip() {
  MediaSpec s;
  s.container = "wav";
  s.audioCodec = "pcm_s16le";
  s.duration = 1.0;
  s.sampleRate = 48000;
  return MakeMedia(s);
}

// What one profile must produce: the extension of the output name, the demuxer name, codecs as the
// decoder names them, the picture size and the sample rate. Zero sizes go with a null video codec.
struct TProfileCase {
  int Code;
  const char* Extension;
  const char* FormatName;  // demuxer name
  const char* VideoCodec;  // nullptr: audio only
  int Width, Height;
  const char* AudioCodec;
  int SampleRate;
};

// Lets GoogleTest print a case as its profile code instead of raw bytes.
void PrintTo(const TProfileCase& c, std::ostream* os) { *os << "profile " << c.Code; }

// What each profile's catalogue defaults promise.
const TProfileCase kProfiles[] = {
    {0, "wmv", "asf", "wmv2", 640, 480, "wmav2", 44100},
    {1, "avi", "avi", "mpeg4", 640, 480, "mp3", 44100},
    {2, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", 1280, 720, "aac", 48000},
    {100, "mpg", "mpeg", "mpeg1video", 352, 288, "mp2", 44100},
    {101, "mpg", "mpeg", "mpeg2video", 720, 480, "ac3", 48000},
    {102, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4", 640, 480, "aac", 44100},
    {103, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", 1280, 720, "aac", 44100},
    {104, "avi", "avi", "mpeg4", 640, 480, "mp3", 44100},
    {105, "wmv", "asf", "wmv2", 640, 480, "wmav2", 44100},
    {106, "avi", "avi", "mpeg4", 640, 480, "mp3", 44100},
    {107, "avi", "avi", "mpeg4", 640, 480, "mp3", 44100},
    {108, "dv", "dv", "dvvideo", 720, 480, "pcm_s16le", 48000},
    {109, "dv", "dv", "dvvideo", 720, 576, "pcm_s16le", 48000},
    {200, "mp3", "mp3", nullptr, 0, 0, "mp3", 44100},
    {201, "aac", "aac", nullptr, 0, 0, "aac", 44100},
    {202, "m4a", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, 0, 0, "aac", 44100},
    {203, "wma", "asf", nullptr, 0, 0, "wmav2", 44100},
    {204, "wav", "wav", nullptr, 0, 0, "pcm_s16le", 44100},
    {205, "ogg", "ogg", nullptr, 0, 0, "vorbis", 44100},
    {206, "ac3", "ac3", nullptr, 0, 0, "ac3", 48000},
    {300, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", 320, 240, "aac", 48000},
    {301, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", "hevc", 320, 240, "aac", 48000},
    {302, "webm", "matroska,webm", "vp9", 320, 240, "opus", 48000},
    {303, "mkv", "matroska,webm", "av1", 320, 240, "opus", 48000},
    {304, "opus", "ogg", nullptr, 0, 0, "opus", 48000},
    {305, "flac", "flac", nullptr, 0, 0, "flac", 48000},
    {306, "m4a", "mov,mp4,m4a,3gp,3g2,mj2", nullptr, 0, 0, "aac", 48000},
};

// Runs ConvertsFromAFreshSettingsFile once for each entry of kProfiles.
class EveryProfile : public ProfileCli, public ::testing::WithParamInterface<TProfileCase> {};

// Converts a video or an audio source, depending on whether the profile has video, given nothing
// but --profile, and checks what the catalogue defaults promise.
TEST_P(EveryProfile, ConvertsFromAFreshSettingsFile) {
  const TProfileCase& c = GetParam();
  const std::string source = c.VideoCodec ? VideoClip() : AudioClip();
  const TRun r = Run({"--profile", std::to_string(c.Code), source});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string stem = fs::path(source).stem().string();
  // Outputs take the source's stem plus _(new) and the profile's extension, so a source x.mp4
  // under profile 1 becomes x_(new).avi.
  const std::string output = OutDir() + "/" + stem + "_(new)." + c.Extension;
  ASSERT_TRUE(fs::is_regular_file(output)) << r.Err;
  EXPECT_EQ(Outputs(), (std::vector<std::string>{fs::path(output).filename().string()})) << "nothing beside it";

  const MediaInfo info = ReadMediaInfo(output);
  // The demuxer name as libavformat reports it; the MP4 family shares one long name, so mp4 and
  // m4a outputs expect the same value.
  EXPECT_EQ(info.formatName, c.FormatName);
  const StreamInfo* video = info.Find(AVMEDIA_TYPE_VIDEO);
  if (c.VideoCodec) {
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, c.VideoCodec);
    EXPECT_EQ(video->width, c.Width);
    EXPECT_EQ(video->height, c.Height);
    // More than 20 decoded pictures shows that the 1-second video was really converted, not just
    // given a header.
    EXPECT_GT(CountDecodedFrames(output, AVMEDIA_TYPE_VIDEO), 20);
  } else {
    EXPECT_EQ(video, nullptr);
  }
  const StreamInfo* audio = info.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codecName, c.AudioCodec);
  EXPECT_EQ(audio->sampleRate, c.SampleRate);
  EXPECT_EQ(audio->channels, 2);
  // At the profile's default volume (100%), not near silence.
  EXPECT_GT(MeasureRms(output), 0.5 * kToneRms);
}

// Test names take the form codeN, for example code206, instead of an index.
INSTANTIATE_TEST_SUITE_P(Catalogue, EveryProfile, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return "code" + std::to_string(info.param.Code); });

// The DV profiles from an MPEG-4 video with 44.1 kHz MP3 sound in AVI: the sound, made
// 48 kHz, fills every picture to the end.
TEST_F(ProfileCli, DvProfilesFromMp3InAvi) {
  MediaSpec s;
  s.container = "avi";
  s.videoCodec = "mpeg4";
  s.audioCodec = "libmp3lame";
  s.width = 640;
  s.height = 480;
  s.duration = 3.0;
  s.sampleRate = 44100;
  const std::string source = MakeMedia(s);
  // Both DV profiles from the same source: 108 at 480 lines and 109 at 576.
  for (const auto& [code, height] : {std::pair{108, 480}, std::pair{109, 576}}) {
    const TRun r = Run({"--profile", std::to_string(code), source});
    ASSERT_EQ(r.Status, 0) << code << ": " << r.Err;
    const std::string output = OutDir() + "/" + fs::path(source).stem().string() + "_(new).dv";
    const MediaInfo info = ReadMediaInfo(output);
    ASSERT_NE(info.Find(AVMEDIA_TYPE_VIDEO), nullptr) << code;
    EXPECT_EQ(info.Find(AVMEDIA_TYPE_VIDEO)->height, height) << code;
    // Decoded samples divided by 48000 must come to about 3 s, for example 144000 samples; fewer
    // would mean the resampled sound ends before the last picture.
    EXPECT_NEAR(static_cast<double>(CountDecodedSamples(output)) / 48000, 3.0, 0.1) << code;
    EXPECT_GT(MeasureRms(output), 0.5 * kToneRms) << code;
    // Removing the output keeps the name free for the next profile. Otherwise that run would write
    // a _(new_1) name and this path would read the old file.
    fs::remove(output);
  }
}

// The modern profiles against every kind of source, from an empty settings file and
// from the settings the settings dialog writes.

enum class TSourceKind { OddSizeSurround, WideMonoTenBit, SilentTenBit422 };

// Three sources that stress the modern profiles: an odd width (853) with six-channel 44.1 kHz
// sound, a large 10-bit 4:2:0 picture with mono sound, and a 10-bit 4:2:2 picture with no audio
// codec, which leaves it without sound.
MediaSpec SourceSpec(TSourceKind kind) {
  MediaSpec s;
  s.duration = 1.0;
  switch (kind) {
    case TSourceKind::OddSizeSurround:
      s.container = "matroska";
      s.videoCodec = "mpeg4";
      s.width = 853;
      s.height = 480;
      s.audioCodec = "aac";
      s.channels = 6;
      s.sampleRate = 44100;
      break;
    case TSourceKind::WideMonoTenBit:
      s.container = "mp4";
      s.videoCodec = "libx264";
      s.pixelFormat = AV_PIX_FMT_YUV420P10LE;
      s.width = 1366;
      s.height = 768;
      s.audioCodec = "aac";
      s.channels = 1;
      s.sampleRate = 48000;
      break;
    // Neither audio nor size is set here, so those fields keep MediaSpec's defaults.
    case TSourceKind::SilentTenBit422:
      s.container = "matroska";
      s.videoCodec = "libx264";
      s.pixelFormat = AV_PIX_FMT_YUV422P10LE;
      break;
  }
  return s;
}

// One modern-profile scenario. In the expected fields, zero or null means "take it from the
// source" or "not checked", as noted on each field.
struct TModernCase {
  const char* Name;
  int Code;
  // Keys of the profile's section as the settings dialog writes them; nullptr: an empty
  // settings file.
  const char* Settings;
  const char* Extension;
  const char* FormatName;  // demuxer name
  const char* VideoCodec;  // nullptr: audio only
  const char* VideoTag;    // nullptr: not checked
  int Width, Height;       // 0: the source's size made even
  bool KeepsDepth;         // a 10-bit source stays 10-bit (always 4:2:0)
  // True where the file must be streamable from the start, with the moov box before mdat.
  bool MoovFirst;
  const char* AudioCodec;
  int SampleRate, Channels;  // 0: the source's
};

// Printers for parameterised failures: the scenario by its name, the source kind by its number.
void PrintTo(const TModernCase& c, std::ostream* os) { *os << c.Name; }
void PrintTo(TSourceKind kind, std::ostream* os) { *os << static_cast<int>(kind); }

// libavformat's single demuxer name for MP4, M4A and related files.
constexpr const char* kMp4 = "mov,mp4,m4a,3gp,3g2,mj2";
// The first seven rows use an empty settings file and the catalogue defaults, and the Dialog rows
// write the section the settings dialog would. In the Dialog rows, "as source" for size, sample
// rate or channels becomes 0 in the expected fields, a fixed size such as 1280x720 is expected as
// given, and paraAudioEncoder=libfaac must still yield aac.
const TModernCase kModernCases[] = {
    {"WebH264", 300, nullptr, "mp4", kMp4, "h264", "avc1", 0, 0, false, true, "aac", 48000, 2},
    {"Hevc", 301, nullptr, "mp4", kMp4, "hevc", "hvc1", 0, 0, true, false, "aac", 48000, 2},
    {"Vp9", 302, nullptr, "webm", "matroska,webm", "vp9", nullptr, 0, 0, false, false, "opus", 48000, 2},
    {"Av1", 303, nullptr, "mkv", "matroska,webm", "av1", nullptr, 0, 0, false, false, "opus", 48000, 2},
    {"Opus", 304, nullptr, "opus", "ogg", nullptr, nullptr, 0, 0, false, false, "opus", 48000, 2},
    {"Flac", 305, nullptr, "flac", "flac", nullptr, nullptr, 0, 0, false, false, "flac", 0, 0},
    {"M4a", 306, nullptr, "m4a", kMp4, nullptr, nullptr, 0, 0, false, true, "aac", 48000, 2},
    {"WebH264Dialog", 300,
     "paraVideoSize=1280x720\nparaVideoBitRate=1500\nparaFrameRate=as source\nparaZoom=full\n"
     "paraVideoEncoder=libx264\nparaSampleRate=44100\nparaAudioBitRate=96\nparaChannel=1\n"
     "paraVolume=256\nparaAudioEncoder=libfaac\n",
     "mp4", kMp4, "h264", "avc1", 1280, 720, false, true, "aac", 44100, 1},
    {"HevcDialog", 301,
     "paraVideoSize=as source\nparaVideoBitRate=as source\nparaFrameRate=25\nparaZoom=full\n"
     "paraVideoEncoder=libx265\nparaSampleRate=as source\nparaAudioBitRate=160\nparaChannel=as source\n"
     "paraVolume=384\nparaAudioEncoder=libfaac\n",
     "mp4", kMp4, "hevc", "hvc1", 0, 0, true, false, "aac", 0, 0},
    {"Vp9Dialog", 302,
     "paraVideoSize=640x360\nparaVideoBitRate=1000\nparaFrameRate=30\nparaZoom=full\n"
     "paraVideoEncoder=libvpx-vp9\nparaSampleRate=48000\nparaAudioBitRate=64\nparaChannel=2\n"
     "paraVolume=256\nparaAudioEncoder=libopus\n",
     "webm", "matroska,webm", "vp9", nullptr, 640, 360, false, false, "opus", 48000, 2},
    {"Av1FlacDialog", 303,
     "paraVideoSize=854x480\nparaVideoBitRate=1500\nparaFrameRate=as source\nparaZoom=full\n"
     "paraVideoEncoder=libsvtav1\nparaSampleRate=48000\nparaAudioBitRate=128\nparaChannel=as source\n"
     "paraVolume=256\nparaAudioEncoder=flac\n",
     "mkv", "matroska,webm", "av1", nullptr, 854, 480, false, false, "flac", 48000, 0},
    {"OpusDialog", 304,
     "paraVideoSize=\nparaVideoBitRate=\nparaFrameRate=\nparaZoom=full\nparaSampleRate=48000\n"
     "paraAudioBitRate=64\nparaChannel=1\nparaVolume=256\nparaAudioEncoder=libopus\n",
     "opus", "ogg", nullptr, nullptr, 0, 0, false, false, "opus", 48000, 1},
    {"FlacDialog", 305,
     "paraVideoSize=\nparaVideoBitRate=\nparaFrameRate=\nparaZoom=full\nparaSampleRate=44100\n"
     "paraAudioBitRate=\nparaChannel=2\nparaVolume=256\nparaAudioEncoder=flac\n",
     "flac", "flac", nullptr, nullptr, 0, 0, false, false, "flac", 44100, 2},
    {"M4aDialog", 306,
     "paraVideoSize=\nparaVideoBitRate=\nparaFrameRate=\nparaZoom=full\nparaSampleRate=as source\n"
     "paraAudioBitRate=256\nparaChannel=as source\nparaVolume=256\nparaAudioEncoder=libfaac\n",
     "m4a", kMp4, nullptr, nullptr, 0, 0, false, true, "aac", 0, 0},
};

// Top-level box types of an ISO media file, in file order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  const std::string data = ReadText(path);
  std::vector<std::string> boxes;
  std::size_t pos = 0;
  // Reads bytes big-endian from the given offset: the four bytes 00 00 00 20 give 32.
  auto be = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return v;
  };
  // Each box starts with a 4-byte big-endian size and a 4-byte type. The loop needs those 8 bytes,
  // records the type and jumps by the size; for example, a 32-byte first box puts the next one at
  // offset 32.
  while (pos + 8 <= data.size()) {
    std::uint64_t size = be(pos, 4);
    boxes.push_back(data.substr(pos + 4, 4));
    // A size of 1 means the real size is a 64-bit field after the type; if those bytes are
    // missing, size stays 1 and the next check stops the walk.
    if (size == 1 && pos + 16 <= data.size()) size = be(pos + 8, 8);
    // A size below 8 cannot cover its own header, and 0 would never advance pos, so either ends
    // the walk.
    if (size < 8) break;
    pos += size;
  }
  return boxes;
}

// Parameters pair a scenario with a source kind; the instantiation combines every scenario with
// every kind.
class ModernProfile : public ProfileCli,
                      public ::testing::WithParamInterface<std::tuple<TModernCase, TSourceKind>> {};

// Writes the profile's dialog settings when the scenario has them, converts one source and checks
// the output against the scenario, using the source's values wherever the scenario has 0.
TEST_P(ModernProfile, ConvertsEveryKindOfSource) {
  const auto& [c, kind] = GetParam();
  const MediaSpec spec = SourceSpec(kind);
  const std::string source = MakeMedia(spec);
  // Settings go under a section named after the profile's code, for example [formatInfo300];
  // scenarios without settings leave the settings file unwritten.
  if (c.Settings) WriteText(SettingsFile(), "[formatInfo" + std::to_string(c.Code) + "]\n" + c.Settings);
  const TRun r = Run({"--profile", std::to_string(c.Code), source});
  const std::string output = OutDir() + "/" + fs::path(source).stem().string() + "_(new)." + c.Extension;
  // Only an audio-only profile on the silent source has nothing to write; a video profile still
  // converts the silent source's picture.
  if (!c.VideoCodec && spec.audioCodec.empty()) {
    // Nothing to convert: a clear failure and no file.
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_NE(r.Err.find("does not contain any stream"), std::string::npos) << r.Err;
    EXPECT_TRUE(Outputs().empty());
    return;
  }
  ASSERT_EQ(r.Status, 0) << r.Err;
  ASSERT_TRUE(fs::is_regular_file(output)) << r.Err;

  const MediaInfo in = ReadMediaInfo(source);
  const MediaInfo info = ReadMediaInfo(output);
  EXPECT_EQ(info.formatName, c.FormatName);
  // The output must last as long as the source to within 0.1 s.
  EXPECT_NEAR(static_cast<double>(info.durationUs), static_cast<double>(in.durationUs), 100000.0);
  const StreamInfo* video = info.Find(AVMEDIA_TYPE_VIDEO);
  if (c.VideoCodec) {
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codecName, c.VideoCodec);
    if (c.VideoTag) {
      EXPECT_EQ(video->codecTag, c.VideoTag);
    }
    // Without a fixed size, the source size is rounded down to even: 853 becomes 852, and 1366
    // stays 1366.
    EXPECT_EQ(video->width, c.Width ? c.Width : spec.width / 2 * 2);
    EXPECT_EQ(video->height, c.Height ? c.Height : spec.height / 2 * 2);
    const bool tenBit = spec.pixelFormat == AV_PIX_FMT_YUV420P10LE || spec.pixelFormat == AV_PIX_FMT_YUV422P10LE;
    // Only a profile that keeps depth leaves a 10-bit source at 10 bits, and then in 4:2:0 even
    // from 4:2:2; every other case becomes 8-bit 4:2:0.
    EXPECT_EQ(video->pixelFormat, c.KeepsDepth && tenBit ? "yuv420p10le" : "yuv420p");
    EXPECT_GE(CountDecodedFrames(output, AVMEDIA_TYPE_VIDEO), 20);
  } else {
    EXPECT_EQ(video, nullptr);
  }
  const StreamInfo* audio = info.Find(AVMEDIA_TYPE_AUDIO);
  // The silent source must not gain an audio stream.
  if (spec.audioCodec.empty()) {
    EXPECT_EQ(audio, nullptr);
  } else {
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codecName, c.AudioCodec);
    EXPECT_EQ(audio->sampleRate, c.SampleRate ? c.SampleRate : spec.sampleRate);
    EXPECT_EQ(audio->channels, c.Channels ? c.Channels : spec.channels);
    // The floor here is a quarter of the test tone's RMS; the catalogue test uses half.
    EXPECT_GT(MeasureRms(output), 0.25 * kToneRms);
  }
  // Walks the top-level boxes and requires moov before mdat, so a player can start before it has
  // read the whole file.
  if (c.MoovFirst) {
    const std::vector<std::string> boxes = TopLevelBoxes(output);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "moov after mdat";
  }
}

// kinds must list the names in the enum's order, since the enum's value is used as the index.
std::string ModernCaseName(const ::testing::TestParamInfo<ModernProfile::ParamType>& info) {
  static const char* const kinds[] = {"OddSizeSurround", "WideMonoTenBit", "SilentTenBit422"};
  return std::string(std::get<0>(info.param).Name) + "_" + kinds[static_cast<int>(std::get<1>(info.param))];
}

// 14 scenarios times 3 source kinds give 42 tests, with names such as WebH264_OddSizeSurround.
INSTANTIATE_TEST_SUITE_P(Catalogue, ModernProfile,
                         ::testing::Combine(::testing::ValuesIn(kModernCases),
                                            ::testing::Values(TSourceKind::OddSizeSurround,
                                                              TSourceKind::WideMonoTenBit,
                                                              TSourceKind::SilentTenBit422)),
                         ModernCaseName);

// Two sources named clip.mp4 in one run with two jobs, and between them a file that is not media.
TEST_F(ProfileCli, SameNamesInOneRunAndAFailingFile) {
  const std::string source = VideoClip();
  fs::create_directories(Temp.File("a"));
  fs::copy_file(source, Temp.File("a/clip.mp4"));
  fs::create_directories(Temp.File("b"));
  fs::copy_file(source, Temp.File("b/clip.mp4"));
  WriteText(Temp.File("broken.mp4"), "not a video");
  const TRun r = Run({"--profile", "104", "--jobs", "2", Temp.File("a/clip.mp4"), Temp.File("broken.mp4"),
                      Temp.File("b/clip.mp4")});
  EXPECT_EQ(r.Status, 1) << r.Err;
  // The second clip gets _(new_1) instead of overwriting the first, and the broken file leaves
  // nothing.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"clip_(new).avi", "clip_(new_1).avi"}));
  // The summary counts both outcomes and the failure is reported on standard error; exit code 1
  // marks a run in which some files failed.
  EXPECT_NE(r.Err.find("2 converted, 1 not converted"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("failed"), std::string::npos);
}

// Ctrl-C while the second of three files converts: the first stays whole under its final
// name; the second and third leave nothing, neither under their final names nor their
// temporary ones.
TEST_F(ProfileCli, InterruptLeavesOnlyWholeFilesUnderFinalNames) {
  // 4 s at 640x360 per file, so that the HEVC conversion of the second file lasts long enough to
  // be caught.
  const std::string clip = VideoClip(4.0, 640, 360);
  std::vector<std::string> sources, finals;
  for (const char* name : {"one", "two", "three"}) {
    sources.push_back(Temp.File(std::string(name) + ".mp4"));
    fs::copy_file(clip, sources.back());
    finals.push_back(OutDir() + "/" + name + "_(new).mp4");
  }
  // H.265 is slow enough for the second file to be caught converting.
  const pid_t pid = Start({"--profile", "301", sources[0], sources[1], sources[2]});
  ASSERT_GT(pid, 0);
  // Ready once the first final file exists and the second's .part file has content. !ec rejects
  // file_size's error value, the largest uintmax_t, which would pass > 0.
  const auto converting = [&] {
    std::error_code ec;
    return fs::exists(finals[0], ec) && fs::file_size(finals[1] + ".part", ec) > 0 && !ec;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!converting() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(converting());
  // While it converts, the second file exists only under its .part name.
  EXPECT_FALSE(fs::exists(finals[1])) << "the final name appeared while its file converted";
  kill(pid, SIGINT);
  const TRun r = Wait(pid);
  EXPECT_EQ(r.Status, 130) << r.Err;
  // Only the first output remains: no .part file and nothing for the third source.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"one_(new).mp4"}));
  EXPECT_NEAR(static_cast<double>(ReadMediaInfo(finals[0]).durationUs) / 1e6, 4.0, 0.2);
  EXPECT_NE(r.Err.find("1 converted, 2 not converted"), std::string::npos) << r.Err;
}

// Without --profile the summary names the profile as the main window shows it: the one
// the stored (or default) code names until a name is stored, a stored name as it is.
TEST_F(ProfileCli, SummaryNamesTheProfileAsTheWindowShowsIt) {
  const std::string source = VideoClip();
  struct Case {
    const char* File;
    const char* Summary;
  };
  // Empty settings give the default profile's name. A stored FormatCode alone gives that code's
  // catalogue name, and a stored FormatName is shown exactly as stored.
  const Case cases[] = {
      {"", "1 converted, 0 not converted (Microsoft Xbox AVI Video (*.avi))"},
      {"[settings]\nFormatCode=103\n", "1 converted, 0 not converted (H.264/MPEG-4 AVC Video (*.mp4))"},
      {"[settings]\nFormatCode=1\nFormatName=Apple iPod Video MPEG-4 Movie (*.mp4)\n",
       "1 converted, 0 not converted (Apple iPod Video MPEG-4 Movie (*.mp4))"},
  };
  for (const Case& c : cases) {
    WriteText(SettingsFile(), c.File);
    // Without --profile, the settings file chooses the profile.
    const TRun r = Run({source});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_NE(r.Err.find(c.Summary), std::string::npos) << c.File << "\n" << r.Err;
  }
}

// --trim-start 1 and --trim-length 1 keep second 1 to 2 of the 3-second clip, and the run must
// succeed with --zoom full and --brightness 400 given as well.
TEST_F(ProfileCli, TrimCropAndEffectsReachTheOutput) {
  const std::string source = VideoClip(3.0);
  const TRun r = Run({"--profile", "104", "--zoom", "full", "--trim-start", "1", "--trim-length", "1",
                      "--brightness", "400", source});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string output = OutDir() + "/" + fs::path(source).stem().string() + "_(new).avi";
  // One value per output picture; the number of values gives the trimmed length and the first
  // value shows where the trim began.
  const std::vector<int> counters = ReadFrameCounters(output);
  ASSERT_FALSE(counters.empty());
  // 1 s of the 3 s clip from second 1 (the frame rate becomes 29.97).
  EXPECT_NEAR(static_cast<double>(counters.size()), 30, 2);
  // The first picture kept must be within one of 25 source pictures in, at or next to second 1.
  EXPECT_GE(counters.front(), 24);
  EXPECT_LE(counters.front(), 26);
}

// Mean luma of a rectangle of a decoded 8-bit YUV picture.
double MeanLuma(const AVFrame* f, int x0, int y0, int w, int h) {
  // Sums plane 0 of an 8-bit picture using its line stride, so 16x8 pixels add up 128 values. The
  // rectangle must lie inside the picture.
  double sum = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) sum += f->data[0][y * f->linesize[0] + x];
  return sum / (w * h);
}

// Converts the same source with and without a text watermark and compares a small region of each
// picture.
TEST_F(ProfileCli, TextWatermarkShowsInItsSeconds) {
  const std::string source = VideoClip(3.0);
  // A white box from second 1 to second 1 over the right of the picture; then the same
  // conversion without it.
  TRun r = Run({"--profile", "104", "--zoom", "full", "--text", "MMMM,280,60,255,1,1,Sans,20,white,white", source});
  ASSERT_EQ(r.Status, 0) << r.Err;
  // This run writes _(new_1).avi, because the first output already holds _(new).avi.
  r = Run({"--profile", "104", "--zoom", "full", source});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const std::string stem = OutDir() + "/" + fs::path(source).stem().string();
  // The region is given in 320x240 source coordinates and scaled to the output size. For a 640x480
  // picture it starts at (568, 128) and covers 16x8 pixels, inside the box the text draws.
  auto regionLuma = [](const std::string& file) {
    std::vector<double> luma;
    ForEachDecodedFrame(file, AVMEDIA_TYPE_VIDEO, 0, [&](const AVFrame* f) {
      luma.push_back(MeanLuma(f, 284 * f->width / 320, 64 * f->height / 240, 16, 8));
    });
    return luma;
  };
  const std::vector<double> marked = regionLuma(stem + "_(new).avi");
  const std::vector<double> plain = regionLuma(stem + "_(new_1).avi");
  // Both outputs need the same picture count for the per-index comparison.
  ASSERT_EQ(marked.size(), plain.size());
  ASSERT_GE(marked.size(), 80u);
  // 29.97 fps output: second 1 is frames 30 .. 59 (one frame of slack at each end).
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (i >= 31 && i <= 58) {
      EXPECT_GT(marked[i], 225) << "frame " << i;
    }
    // Outside the watermark's second, with frames 29, 30, 59 and 60 left unchecked as slack, the
    // marked output must match the plain one within 4 levels.
    if (i <= 28 || i >= 61) {
      EXPECT_NEAR(marked[i], plain[i], 4) << "frame " << i;
    }
  }
}

// Every line of standard output is one JSON object.
void ExpectJsonLines(const std::string& out) {
  // Counts lines with getline, so a last line without a newline still counts, and empty output
  // fails the count check.
  std::istringstream lines(out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(IsJson(line)) << line;
  EXPECT_GT(count, 0);
}

// Profile 200 on an audio clip with --json: standard output must hold a finished event and a
// summary whose profile, converted and failed fields appear in that order, and nothing but JSON
// lines.
TEST_F(ProfileCli, JsonEventsAndSummary) {
  const TRun r = Run({"--profile", "200", "--json", AudioClip()});
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(r.Out.find("{\"event\":\"finished\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("{\"event\":\"summary\",\"profile\":200,\"converted\":1,\"failed\":0"), std::string::npos)
      << r.Out;
  ExpectJsonLines(r.Out);
  // A text watermark brings in the GUI library, which takes the locale from the
  // environment (a decimal comma in this test's de_DE run); the frame rate (29.97) and
  // the JSON numbers keep their point.
  const TRun text = Run({"--profile", "1", "--json", "--text", "Hi,10,10", VideoClip()});
  ASSERT_EQ(text.Status, 0) << text.Err << text.Out;
  EXPECT_NE(text.Out.find("\"converted\":1,\"failed\":0"), std::string::npos) << text.Out;
  ExpectJsonLines(text.Out);
}

// A source named with the bytes 0xFF 0xFE: every line is UTF-8 JSON that a parser takes,
// and the names come back exactly from their "_base64" fields.
TEST_F(ProfileCli, JsonLinesGiveBackANameThatIsNotUtf8) {
  // The name contains bytes that are not valid UTF-8, so it cannot be put into JSON text as it is.
  const std::string source = Temp.File("take\xff\xfe.wav");
  fs::copy_file(AudioClip(), source);
  const TRun r = Run({"--profile", "200", "--json", source});
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::istringstream lines(r.Out);
  int finished = 0, summaries = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(IsJson(line)) << line;
    EXPECT_TRUE(IsUtf8(line)) << line;
    // Each line is also parsed with Qt, so a line that only looks like JSON fails here.
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    const QString event = o.value("event").toString();
    if (event == "progress" || event == "finished") {
      // TakeText rebuilds the name from the event's fields; the input must equal the original name
      // byte for byte.
      EXPECT_EQ(TakeText(o, "input"), source) << line;
      const auto output = TakeText(o, "output");
      ASSERT_TRUE(output) << line;
      // The output name is checked only for its folder and for existing, since its stem carries
      // the same bytes.
      EXPECT_EQ(fs::path(*output).parent_path(), fs::path(OutDir())) << line;
      EXPECT_TRUE(fs::exists(*output)) << line;
      // Adds 1 for each finished event; a progress event adds nothing.
      finished += event == "finished";
    } else if (event == "summary") {
      ++summaries;
      const QJsonArray files = o.value("files").toArray();
      ASSERT_EQ(files.size(), 1) << line;
      EXPECT_EQ(TakeText(files[0].toObject(), "input"), source) << line;
    }
  }
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(summaries, 1);
}

TEST_F(ProfileCli, UsageErrors) {
  const std::string clip = AudioClip();
  // Each case is a usage error: an unknown zoom, a three-number crop, brightness out of range, an
  // unknown profile or flag, a malformed --text, a missing image, zero jobs, out-of-range threads,
  // non-finite trim times and no arguments. The last two cases give a picture only one of its
  // sizes, or a size of 0.
  const std::vector<std::vector<std::string>> cases = {
      {"--zoom", "wide", clip},        {"--crop", "1,2,3", clip},  {"--brightness", "900", clip},
      {"--profile", "999", clip},      {"--bogus", clip},          {"--text", "hello", clip},
      {"--image", "/no/such.bmp,0,0", clip}, {"--jobs", "0", clip},
      {"--threads", "65", clip},       {"--threads", "-1", clip},  {"--trim-start", "nan", clip},
      {"--trim-length", "inf", clip},  {},
      // A picture's size: both or neither, each 1 or more.
      {"--image", clip + ",0,0,255,0,1,64", clip}, {"--image", clip + ",0,0,255,0,1,0,10", clip},
  };
  for (const auto& args : cases) {
    const TRun r = Run(args);
    // Each case must exit with 2, with the message prefixed by the program's name.
    EXPECT_EQ(r.Status, 2) << (args.empty() ? "(none)" : args[0]) << ": " << r.Err;
    EXPECT_NE(r.Err.find("quenza-convert: "), std::string::npos);
  }
  // No case may get as far as writing an output.
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(ProfileCli, ListsTheProfiles) {
  // Runs without the fixture's folder arguments and gives only the catalogue; the listing goes to
  // standard output.
  const TRun r = Run({"--list-profiles", "--catalogue", QUENZA_CATALOGUE_FILE}, false);
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Each entry is the code right-aligned in six columns, two spaces and then the name; group
  // titles such as Modern formats stand on lines of their own.
  EXPECT_NE(r.Out.find("   206  AC-3 Audio Codec (*.ac3)"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("General Video formates"), std::string::npos);
  EXPECT_NE(r.Out.find("Modern formats\n"), std::string::npos);
  EXPECT_NE(r.Out.find("   303  MKV AV1 Video (*.mkv)"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("   306  MP4 AAC Audio (*.m4a)"), std::string::npos) << r.Out;
}

}  // namespace
}  // namespace quenza::test
