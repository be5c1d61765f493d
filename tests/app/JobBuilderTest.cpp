/*
 * Tests the job builder, which turns a file-list entry, a profile code, a format catalogue and the
 * per-profile settings into the engine's output and input options. The fixture writes the
 * catalogue and the settings into a temporary folder. Build resets the options, applies the
 * entry's crop and then calls BuildProfileOptions, in the same order the real task uses. Questions
 * and messages go to a scripted and a recording fake, so tests can see what was asked and shown.
 * The tests that load the FFmpeg libraries also apply the options to an engine, to check where
 * each value ends up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/pixfmt.h>
}

#include "app/JobBuilder.h"
#include "app/OutputFiles.h"
#include "app/ProfileMapping.h"
#include "engine/FFmpeg.h"
#include "media/FFmpegLoader.h"
#include "support/TempFolder.h"
#include "support/ThreadLocale.h"

namespace quenza {
namespace {

namespace fs = std::filesystem;
using test::TTempFolder;
using test::WriteText;

// Keeps each message as "title: text", so tests can count and compare the warnings shown.
class TRecordingMessages : public TMessageService {
 public:
  void ShowMessage(const std::string& title, const std::string& text) override {
    Messages.push_back(title + ": " + text);
  }
  std::vector<std::string> Messages;
};

// Returns the preset Answer to every yes/no question and logs it in the same "title: text" form.
class TScriptedQuestions : public TQuestionService {
 public:
  bool AskYesNo(const std::string& title, const std::string& text) override {
    Asked.push_back(title + ": " + text);
    return Answer;
  }
  bool Answer = true;
  std::vector<std::string> Asked;
};

// A catalogue and settings file in a temporary folder, and a builder on them.
class JobBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.Ok());
    fs::create_directories(OutDir());
    // The output folder must exist and be stored before any test asks for an output name.
    Settings.SetOutPutDir(OutDir());
  }
  std::string OutDir() const { return Temp.File("out"); }
  void Catalogue(const std::string& text) { WriteText(Temp.File("format.ini"), text); }
  // Writes keys into the profile's own section, as the settings dialog saves them. Keys from
  // earlier calls stay, so a loop only has to rewrite the keys that change.
  void Choices(int code, const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [k, v] : keys) Settings.Ini().WriteString(ProfileSectionName(code), k, v);
  }
  // Builds the options of one entry for the profile, as AddEntryTask does.
  void Build(int code, const TSourceValues& src, const TlvFilesRecord& entry) {
    // Out and In are reset so values from the previous case cannot leak in. The entry's crop is
    // copied into Out before BuildProfileOptions, which may change it again.
    Out = TOutputOptions{};
    In = TInputOptions{};
    SetEntryCrop(entry, Out);
    Builder.BuildProfileOptions(entry, code, Out, src, In);
  }

  // Members are built in declaration order, so the temporary folder exists before the settings,
  // catalogue and folder rules use its paths. The builder comes last because it is constructed
  // from them.
  TTempFolder Temp{"quenza-jobs"};
  TSettingsStore Settings{Temp.File("settings.ini")};
  TIniFile Format{Temp.File("format.ini")};
  TRecordingMessages Messages;
  TScriptedQuestions Questions;
  TFolderRules Folders{Settings, Messages, Temp.File("default"), Temp.File("user")};
  TJobBuilder Builder{Settings, Format, Folders, Questions};
  TOutputOptions Out;
  TInputOptions In;
};

// A source with one video stream of the given size, with fixed bit rates, 4:2:0 8-bit pixels and
// 48 kHz audio. Tests change single fields as needed.
TSourceValues Video(int w, int h) {
  TSourceValues v;
  v.VideoStreamCount = 1;
  v.Width = w;
  v.Height = h;
  v.VideoBitRate = 2000000;
  v.PixelFormat = AV_PIX_FMT_YUV420P;
  v.SampleRate = 48000;
  v.AudioBitRate = 128000;
  return v;
}

TEST_F(JobBuilderTest, ZoomModesFitTheFrame) {
  Catalogue("[formatInfo104]\nFormat=avi\nFileExt=avi\n");
  struct TCase {
    const char* Zoom;
    int SrcW, SrcH;
    const char* Size;
    int CropTop, CropBottom, CropLeft, CropRight;  // entry
    const char* FrameSize;
    const char* Aspect;
    const char* Filters;
    int OutTop, OutBottom, OutLeft, OutRight;
  };
  // In the first row, 1280x720 into 320x240 scales to 320x180 and pads (240-180)/2 = 30 lines
  // above. In the "pan" row, (1920/1080 - 4/3) * 1920 = 853.3 truncates to 853, and each side
  // crops 426.
  const TCase cases[] = {
      {"lbox", 1280, 720, "320x240", 0, 0, 0, 0, "320x180", "320:180", "pad=320:240:0:30", 0, 0, 0, 0},
      // The chain crops the source; the output's own bands stay off (no second crop).
      {"lbox", 1280, 720, "320x240", 0, 0, 8, 0, "", "320:180", "crop=1272:720:8:0,scale=320:180,pad=320:240:0:30", 0, 0, 0, 0},
      {"lbox", 640, 480, "640x360", 0, 0, 0, 0, "480x360", "480:360", "pad=640:360:80:0", 0, 0, 0, 0},
      {"lbox", 640, 480, "320x240", 0, 0, 0, 0, "320x240", "320:240", "pad=320:240:0:0", 0, 0, 0, 0},
      {"lbox", 320, 240, "640x360", 0, 0, 0, 0, "480x360", "480:360", "pad=640:360:80:0", 0, 0, 0, 0},
      {"lbox", 640, 480, "640x480", 0, 0, 0, 0, "640x480", "640:480", "pad=640:480:0:0", 0, 0, 0, 0},
      {"pan", 1920, 1080, "640x480", 0, 0, 0, 0, "640x480", "640:480", "", 0, 0, 426, 426},
      {"pan", 1920, 1080, "640x480", 0, 0, 10, 10, "640x480", "640:480", "", 10, 0, 0, 0},
      {"pan", 640, 480, "320x240", 0, 0, 0, 0, "320x240", "320:240", "", 0, 0, 0, 0},
      {"center", 1280, 720, "320x240", 0, 0, 0, 0, "320x240", "320:240", "pad=320:240:0:30:black", 0, 0, 0, 0},
      {"center", 640, 480, "640x360", 0, 0, 0, 0, "480x360", "640:360", "pad=800:480:80:0:black", 0, 0, 0, 0},
      {"full", 1280, 720, "320x240", 0, 0, 0, 0, "320x240", "320:240", "", 0, 0, 0, 0},
      {"full", 1280, 720, "320x240", 4, 6, 8, 10, "320x240", "320:240", "", 4, 6, 8, 10},
      {"unknown", 1280, 720, "320x240", 0, 0, 0, 0, "", "", "", 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Zoom) + " " + std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + " -> " +
                 c.Size + " crop " + std::to_string(c.CropLeft));
    // Size and encoder are rewritten for each case. The other keys of profile 104 are never set
    // here.
    Choices(104, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", c.Size}});
    TlvFilesRecord entry;
    entry.ZoomMode = c.Zoom;
    entry.CropTop = c.CropTop;
    entry.CropBottom = c.CropBottom;
    entry.CropLeft = c.CropLeft;
    entry.CropRight = c.CropRight;
    // The "pan" row with a crop keeps the entry's top crop in the output (other axis).
    if (std::string(c.Zoom) == "pan" && c.CropLeft == 10) entry.CropTop = 10;
    Build(104, Video(c.SrcW, c.SrcH), entry);
    EXPECT_EQ(Out.FrameSize, c.FrameSize);
    EXPECT_EQ(Out.FrameAspectRatio, c.Aspect);
    EXPECT_EQ(Out.VideoFilters, c.Filters);
    if (std::string(c.Zoom) == "pan" && c.CropLeft == 10) {
      // R/S = 1900/1070 > 4/3: a = trunc((1900/1070 - 4/3) * 1900) = 843, c = 421 + 10 -> 430.
      EXPECT_EQ(Out.CropLeft, 430);
      EXPECT_EQ(Out.CropRight, 430);
      EXPECT_EQ(Out.CropTop, 10);
      continue;
    }
    EXPECT_EQ(Out.CropTop, c.OutTop);
    EXPECT_EQ(Out.CropBottom, c.OutBottom);
    EXPECT_EQ(Out.CropLeft, c.OutLeft);
    EXPECT_EQ(Out.CropRight, c.OutRight);
  }
}

// A negative crop side cuts nothing in any zoom mode: the options are those of the same
// entry with 0 on that side. (Taken as it stands, "lbox" would ask the crop filter for
// a rectangle wider than the source, which fails the conversion.)
TEST_F(JobBuilderTest, NegativeCropSidesCutNothing) {
  // Each stored crop with negative sides is built next to its clamped twin, and the two option
  // sets must match field by field.
  Catalogue("[formatInfo104]\nFormat=avi\nFileExt=avi\n");
  Choices(104, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "320x240"}});
  struct TCrop {
    int Top, Bottom, Left, Right;
  };
  struct TCase {
    TCrop Stored, Same;
  };
  const TCase cases[] = {
      {{-2, -4, -8, -6}, {0, 0, 0, 0}},
      {{0, 0, -8, 8}, {0, 0, 0, 8}},
      {{-10, 10, 0, 0}, {0, 10, 0, 0}},
  };
  auto entryWith = [](const char* zoom, const TCrop& c) {
    TlvFilesRecord entry;
    entry.ZoomMode = zoom;
    entry.CropTop = c.Top;
    entry.CropBottom = c.Bottom;
    entry.CropLeft = c.Left;
    entry.CropRight = c.Right;
    return entry;
  };
  for (const char* zoom : {"full", "lbox", "pan", "center"}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(zoom) + " " + std::to_string(c.Stored.Top) + "," + std::to_string(c.Stored.Bottom) +
                   "," + std::to_string(c.Stored.Left) + "," + std::to_string(c.Stored.Right));
      Build(104, Video(1280, 720), entryWith(zoom, c.Same));
      // The options of the clamped entry are copied out before Out is rebuilt from the stored
      // entry.
      const TOutputOptions expected = Out;
      Build(104, Video(1280, 720), entryWith(zoom, c.Stored));
      EXPECT_EQ(Out.FrameSize, expected.FrameSize);
      EXPECT_EQ(Out.FrameAspectRatio, expected.FrameAspectRatio);
      EXPECT_EQ(Out.VideoFilters, expected.VideoFilters);
      EXPECT_EQ(Out.CropTop, expected.CropTop);
      EXPECT_EQ(Out.CropBottom, expected.CropBottom);
      EXPECT_EQ(Out.CropLeft, expected.CropLeft);
      EXPECT_EQ(Out.CropRight, expected.CropRight);
      EXPECT_GE(std::min({Out.CropTop, Out.CropBottom, Out.CropLeft, Out.CropRight}), 0);
    }
  }
  // The "lbox" chain crops only what the entry cuts away.
  Build(104, Video(1280, 720), entryWith("lbox", {0, 0, -8, 8}));
  // Only the right side cuts 8 columns: 1280 - 8 = 1272 wide, with x offset 0 because the negative
  // left side is treated as 0.
  EXPECT_EQ(Out.VideoFilters, "crop=1272:720:0:0,scale=320:180,pad=320:240:0:30");
}

TEST_F(JobBuilderTest, FrameSizeChoices) {
  Catalogue("[formatInfo104]\nFormat=avi\n");
  struct TCase {
    const char* Encoder;
    const char* Size;
    bool Answer;
    const char* FrameSize;  // zoom "full"
    bool Asks;
  };
  // A size that cannot be read asks the bad-size question. "Yes" gives 320x240, and "no" keeps the
  // source's 1280x720. For h263 the typed size is replaced as the rows show, with no question
  // asked.
  const TCase cases[] = {
      {"mpeg4", "as source", true, "1280x720", false},
      {"mpeg4", "640x480", true, "640x480", false},
      {"mpeg4", "abcx480", true, "1280x480", false},  // a side that is no integer keeps the source's
      {"mpeg4", "640", true, "320x240", true},
      {"mpeg4", "x480", true, "320x240", true},
      {"mpeg4", "640x", false, "1280x720", true},
      {"mpeg4", "null", false, "1280x720", true},
      {"h263", "400x300", true, "704x576", false},
      {"h263", "352x288", true, "352x288", false},
      {"h263", "300x200", true, "352x288", false},
      {"h263", "170x100", true, "170x100", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Encoder) + " " + c.Size);
    Choices(104, {{"paraVideoEncoder", c.Encoder}, {"paraVideoSize", c.Size}});
    Questions.Asked.clear();
    Questions.Answer = c.Answer;
    TlvFilesRecord entry;
    entry.ZoomMode = "full";
    Build(104, Video(1280, 720), entry);
    EXPECT_EQ(Out.FrameSize, c.FrameSize);
    ASSERT_EQ(Questions.Asked.size(), c.Asks ? 1u : 0u);
    if (c.Asks) {
      // The question is asked under the "Warning" title with the builder's fixed text.
      EXPECT_EQ(Questions.Asked[0], std::string("Warning: ") + kBadVideoSizeQuestion);
    }
  }
}

TEST(InProfileRangeTest, RangeOfTheChoiceList) {
  struct TCase {
    const char* List;
    TRangeKind Kind;
    double Value;
    bool InRange;
  };
  // Bit rates in the lists are in kbit/s and are compared with values in bit/s: 128 matches
  // 128000, and the low end of 256 rejects 255000. A leading "as source" is matched without regard
  // to letter case.
  const TCase cases[] = {
      {"as source,8000,44100,48000", TRangeKind::SampleRate, 32000, true},
      {"as source,8000,44100,48000", TRangeKind::SampleRate, 8000, true},
      {"as source,8000,44100,48000", TRangeKind::SampleRate, 48000, true},
      {"as source,8000,44100,48000", TRangeKind::SampleRate, 96000, false},
      {"as source,44100,48000", TRangeKind::SampleRate, 32000, false},
      {"AS SOURCE,44100", TRangeKind::SampleRate, 44100, true},  // low = high = 44100
      {"22050,32000,44100", TRangeKind::SampleRate, 32000, true},
      {"22050,44100", TRangeKind::SampleRate, 44100, false},  // one comma: high = low
      {"44100", TRangeKind::SampleRate, 44100, false},  // no comma
      {",44100", TRangeKind::SampleRate, 44100, false},  // comma first
      {"null", TRangeKind::SampleRate, 44100, false},
      {"as source,64,96,128,192", TRangeKind::AudioBitRate, 128000, true},  // kbit/s
      {"as source,64,96,128,192", TRangeKind::AudioBitRate, 256000, false},
      {"as source,256,3000", TRangeKind::VideoBitRate, 2999000, true},
      {"as source,256,3000", TRangeKind::VideoBitRate, 255000, false},
  };
  for (const TCase& c : cases) {
    TCatalogueProfile p;
    // One list is stored in all three fields, so each Kind reads the same list.
    p.SampleRate = p.AudioBitRate = p.VideoBitRate = c.List;
    EXPECT_EQ(InProfileRange(c.Kind, p, c.Value), c.InRange) << c.List << " " << c.Value;
  }
}

TEST_F(JobBuilderTest, AsSourceValuesKeptInRangeElseFallback) {
  struct TCase {
    const char* SampleRates;
    const char* Fallback;  // catalogue paraSampleRate, empty = missing
    int Expected;
  };
  // The source rate of 32000 lies within 8000..48000 and is kept. Outside 44100..48000, the
  // catalogue's paraSampleRate is used when given; without one, the result here is 44100. A
  // fallback of "as source" gives -1, meaning no rate is set.
  const TCase cases[] = {
      {"as source,8000,44100,48000", "", 32000},
      {"as source,44100,48000", "", 44100},
      {"as source,44100,48000", "22050", 22050},
      {"as source,44100,48000", "as source", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.SampleRates) + " / " + c.Fallback);
    std::string text = "[formatInfo104]\nFormat=avi\nSampleRate=" + std::string(c.SampleRates) + "\n";
    if (*c.Fallback) text += "paraSampleRate=" + std::string(c.Fallback) + "\n";
    Catalogue(text);
    Choices(104, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "as source"}, {"paraSampleRate", "as source"},
                  {"paraAudioEncoder", "libmp3lame"}});
    TSourceValues src = Video(640, 480);
    src.SampleRate = 32000;
    Build(104, src, TlvFilesRecord{});
    EXPECT_EQ(Out.AudioSampleRate, c.Expected);
  }
}

TEST_F(JobBuilderTest, BitRatesFrameRateAndAudioSettings) {
  Catalogue("[formatInfo104]\nFormat=avi\nVideoBitRate=as source,256,3000\nAudioBitRate=as source,64,192\n"
            "paraVideoBitRate=800\n");
  Choices(104, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "as source"}, {"paraVideoBitRate", "1500"},
                {"paraFrameRate", "29.97"}, {"paraAudioEncoder", "libamr_nb"}, {"paraChannel", "1"},
                {"paraVolume", "512"}, {"paraAudioBitRate", "96.5"}});
  Build(104, Video(640, 480), TlvFilesRecord{});
  EXPECT_EQ(Out.VideoCodec, "mpeg4");
  EXPECT_EQ(Out.FileFormat, "avi");
  // 1500 kbit/s becomes 1500000, and "96.5" becomes 96500, so fractional kbit/s are accepted. The
  // encoder item libamr_nb is passed on as libopencore_amrnb.
  EXPECT_EQ(Out.VideoBitrate, 1500000);
  EXPECT_EQ(Out.FrameRate, "29.97");
  EXPECT_EQ(Out.AudioCodec, "libopencore_amrnb");
  EXPECT_EQ(Out.AudioChannels, 1);
  EXPECT_EQ(Out.AudioVolume, 512);
  EXPECT_EQ(Out.AudioBitrate, 96500);

  // "as source": the source's bit rate when in range, else the catalogue's fallback.
  Choices(104, {{"paraVideoBitRate", "as source"}, {"paraFrameRate", "as source"}, {"paraVolume", "256"},
                {"paraAudioEncoder", ""}, {"paraAudioBitRate", "as source"}});
  TSourceValues src = Video(640, 480);
  src.VideoBitRate = 9000000;
  src.AudioBitRate = 128000;
  Build(104, src, TlvFilesRecord{});
  EXPECT_EQ(Out.VideoBitrate, 800000);
  EXPECT_EQ(Out.FrameRate, "");
  EXPECT_EQ(Out.AudioVolume, -1);
  EXPECT_TRUE(Out.DisableAudio);
  EXPECT_EQ(Out.AudioBitrate, 128000);

  // A volume that is no integer stops the start.
  Choices(104, {{"paraVolume", "loud"}});
  // A bad volume is reported by throwing EConvertError, not by falling back to a default.
  EXPECT_THROW(Build(104, src, TlvFilesRecord{}), EConvertError);
}

// Settings written in a locale that writes numbers with a comma read back the same in the
// "C" locale and the other way round, and the job's numbers reach the engine alike.
TEST_F(JobBuilderTest, SettingsReadTheSameInEveryLocale) {
  TMediaProcessScope scope;
  // The libraries are needed because each read ends by applying the options to a real engine.
  ASSERT_TRUE(FFLoader().LoadLibraries(ConverterLibraries));
  Catalogue("[formatInfo104]\nFormat=avi\nVideoBitRate=as source,256,3000\nAudioBitRate=as source,64,192\n");
  struct TRead {
    std::string File;
    std::string FrameRate;
    int VideoBitrate = 0, AudioBitrate = 0, Volume = 0;
    AVRational EngineRate{0, 1};
  };
  // The settings file is removed first, so each direction starts from nothing. The writer locale
  // is held in its own scope and is gone before the reader locale is set.
  auto writeThenRead = [&](const char* writer, const char* reader) {
    TRead r;
    fs::remove(Settings.Ini().Path());
    {
      test::TThreadLocale w(writer);
      EXPECT_TRUE(w.Ok()) << writer << " is not installed (scripts/setup generates it)";
      Settings.SetOutPutDir(OutDir());
      Settings.SetVolume(100);
      Choices(104, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "as source"}, {"paraVideoBitRate", "1500"},
                    {"paraFrameRate", "29.97"}, {"paraAudioBitRate", "96.5"}});
    }
    test::TThreadLocale rd(reader);
    EXPECT_TRUE(rd.Ok()) << reader << " is not installed (scripts/setup generates it)";
    r.File = test::ReadText(Settings.Ini().Path());
    r.Volume = Settings.Volume();
    Build(104, Video(640, 480), TlvFilesRecord{});
    r.FrameRate = Out.FrameRate;
    r.VideoBitrate = Out.VideoBitrate;
    r.AudioBitrate = Out.AudioBitrate;
    TCustomFFmpeg engine;
    engine.Reset();
    TPendingOptions pending;
    // Here the frame rate string is turned into the engine's rational. It must give 2997/100
    // whichever locale is active.
    EXPECT_NO_THROW(ApplyOutputOptionsBefore(engine, Out, Temp.File("out.avi"), pending));
    r.EngineRate = engine.Settings().frame_rate;
    return r;
  };
  const TRead there = writeThenRead(test::kCommaLocale, "C");
  const TRead back = writeThenRead("C", test::kCommaLocale);
  for (const TRead* r : {&there, &back}) {
    EXPECT_NE(r->File.find("paraFrameRate=29.97\n"), std::string::npos) << r->File;
    EXPECT_NE(r->File.find("paraAudioBitRate=96.5\n"), std::string::npos) << r->File;
    EXPECT_EQ(r->Volume, 100);
    EXPECT_EQ(r->FrameRate, "29.97");
    EXPECT_EQ(r->VideoBitrate, 1500000);
    EXPECT_EQ(r->AudioBitrate, 96500);
    EXPECT_EQ(av_cmp_q(r->EngineRate, AVRational{2997, 100}), 0) << r->EngineRate.num << "/" << r->EngineRate.den;
  }
  // Both runs write the same bytes, so the writing locale does not show in the file.
  EXPECT_EQ(there.File, back.File);
}

TEST_F(JobBuilderTest, TargetsAndPresetsFollowTheFormat) {
  Catalogue("[formatInfo0]\nFormat=pal-dvd\n[formatInfo1]\nFormat=PSP\n[formatInfo2]\nFormat=ntsc-vcd\n");
  Choices(0, {{"paraVideoEncoder", "mpeg2video"}, {"paraVideoSize", "720x576"}});
  // The format names of codes 0 and 2 select the target type and norm values checked below. The
  // PSP format selects an encoder preset instead.
  Build(0, Video(720, 576), TlvFilesRecord{});
  EXPECT_EQ(Out.TargetType, 3);
  EXPECT_EQ(Out.TargetNorm, 1);
  EXPECT_EQ(Out.VideoCodec, "mpeg2video");

  Choices(1, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", "as source"}});
  Build(1, Video(480, 272), TlvFilesRecord{});
  EXPECT_EQ(Out.VideoPreset, "libx264-psp");
  // The file format keeps the catalogue's letter case.
  EXPECT_EQ(Out.FileFormat, "PSP");  // as written in the catalogue

  Choices(2, {{"paraVideoEncoder", "mov"}, {"paraVideoSize", "352x240"}});
  TlvFilesRecord full;
  full.ZoomMode = "full";
  Build(2, Video(352, 240), full);
  EXPECT_EQ(Out.TargetType, 1);
  EXPECT_EQ(Out.TargetNorm, 2);
  EXPECT_EQ(Out.VideoCodec, "");  // the container's default encoder
  EXPECT_EQ(Out.FrameAspectRatio, "352:240");
}

TEST_F(JobBuilderTest, AudioOnlyProfileAndSilentSource) {
  // An audio-only profile ignores the video size it is given. Video and subtitles are disabled,
  // and the input side gets "vn=1".
  Catalogue("[formatInfo206]\nFormat=AC3\nFileExt=ac3\n");
  Choices(206, {{"paraAudioEncoder", "ac3"}, {"paraSampleRate", "48000"}, {"paraVideoSize", "640x480"}});
  TlvFilesRecord entry;
  entry.ZoomMode = "lbox";
  Build(206, Video(640, 480), entry);
  EXPECT_EQ(Out.AudioCodec, "ac3");
  EXPECT_EQ(Out.FileFormat, "ac3");
  EXPECT_EQ(Out.AudioSampleRate, 48000);
  EXPECT_EQ(In.ExtOptions, "vn=1");
  EXPECT_TRUE(Out.DisableVideo);
  EXPECT_TRUE(Out.DisableSubtitle);
  EXPECT_EQ(Out.FrameSize, "");
  EXPECT_EQ(Out.VideoCodec, "");
  EXPECT_EQ(Out.VideoFilters, "");

  // A video profile on a source without video: no video settings at all.
  Catalogue("[formatInfo104]\nFormat=avi\n");
  Choices(104, {{"paraVideoEncoder", "mpeg4"}, {"paraVideoSize", "640x480"}, {"paraAudioEncoder", "libmp3lame"}});
  // No VideoStreamCount means no video stream, so even a video profile sets no video size, codec
  // or bit rate, and the video bit rate is -1.
  TSourceValues silent;
  silent.SampleRate = 44100;
  Build(104, silent, entry);
  EXPECT_TRUE(Out.DisableVideo);
  EXPECT_EQ(Out.FrameSize, "");
  EXPECT_EQ(Out.VideoBitrate, -1);
  EXPECT_EQ(Out.AudioCodec, "libmp3lame");
}

TEST_F(JobBuilderTest, NeverSavedProfileUsesTheCatalogueDefaults) {
  // With no saved settings, the i* keys index the lists from 0. iAudioBitRate=3 picks 192 after
  // "as source", 64 and 128. iSampleRate=1 picks 22050, iChannel=1 picks mono, and iVolume=1 picks
  // 100%.
  Catalogue(
      "[formatInfo200]\nFormat=mp3\nFileExt=mp3\nVideoEncoder=null\n"
      "AudioBitRate=as source,64,128,192\niAudioBitRate=3\n"
      "SampleRate=as source,22050,44100\niSampleRate=1\n"
      "AudioEncoder=AAC,MP3\niAudioEncoder=1\n"
      "Channel=as source,mono 1 channel,stereo 2 channels\niChannel=1\n"
      "Volume=50%,100%\niVolume=1\n"
      "[formatInfo203]\nFormat=wav\nAudioEncoder=pcm_s16,GSM\niAudioEncoder=1\nVolume=null\n");
  Build(200, Video(640, 480), TlvFilesRecord{});
  EXPECT_EQ(Out.AudioCodec, "libmp3lame");  // not "libfaac"
  EXPECT_EQ(Out.AudioVolume, -1);           // 100% = unchanged, not 3/256
  EXPECT_EQ(Out.AudioBitrate, 192000);
  EXPECT_EQ(Out.AudioSampleRate, 22050);
  EXPECT_EQ(Out.AudioChannels, 1);

  // GSM brings its own rate and channel; a profile without a volume list keeps the level.
  Build(203, Video(640, 480), TlvFilesRecord{});
  EXPECT_EQ(Out.AudioCodec, "libgsm");
  EXPECT_EQ(Out.AudioSampleRate, 8000);
  EXPECT_EQ(Out.AudioChannels, 1);
  EXPECT_EQ(Out.AudioVolume, -1);

  // Once the settings dialog saved the profile, its values count, defaults and all.
  Choices(200, {{"PARAVOLUME", "128"}});
  Build(200, Video(640, 480), TlvFilesRecord{});
  EXPECT_EQ(Out.AudioCodec, "libfaac");
  EXPECT_EQ(Out.AudioVolume, 128);
}

TEST_F(JobBuilderTest, OutputNamesNeverCollide) {
  WriteText(OutDir() + "/clip_(new).mp4", "x");
  WriteText(OutDir() + "/clip_(new_1).mp4", "x");
  // _(new) and _(new_1) already exist on disk, so the next free suffix is _2.
  EXPECT_EQ(Builder.MakeOutputName("/videos/clip.avi", ".mp4"), OutDir() + "/clip_(new_2).mp4");
  // A second source of the same name in the same run gets the next free name.
  EXPECT_EQ(Builder.MakeOutputName("/other/clip.mkv", ".mp4"), OutDir() + "/clip_(new_3).mp4");
  // Names handed out earlier in the run count as taken, even though no file was written. BeginRun
  // forgets them, so "movie_(new)" is free again.
  EXPECT_EQ(Builder.MakeOutputName("/other/movie.mkv", ".mp4"), OutDir() + "/movie_(new).mp4");
  Builder.BeginRun();
  EXPECT_EQ(Builder.MakeOutputName("/other/movie.mkv", ".mp4"), OutDir() + "/movie_(new).mp4");
  // The temporary of a file still being written (or left by an interrupted run) holds
  // its name too.
  WriteText(OutDir() + "/talk_(new).mp4.part", "x");
  // The ".part" file holds the plain name, so the next suffix is chosen.
  EXPECT_EQ(Builder.MakeOutputName("/videos/talk.mkv", ".mp4"), OutDir() + "/talk_(new_1).mp4");
  EXPECT_EQ(PartialOutputName(OutDir() + "/talk_(new_1).mp4"), OutDir() + "/talk_(new_1).mp4.part");

  // An output folder that cannot be made falls back to the default folder, created.
  WriteText(Temp.File("blocker"), "x");
  // A regular file stands where a folder is needed, so the folder cannot be made. Exactly one
  // message is shown, and the name goes to the default folder, which is then created.
  Builder.SetOutputFolder(Temp.File("blocker") + "/sub");
  const std::string name = Builder.MakeOutputName("/videos/clip.avi", ".avi");
  EXPECT_EQ(name, Temp.File("default") + "/clip_(new).avi");
  EXPECT_TRUE(fs::is_directory(Temp.File("default")));
  EXPECT_EQ(Messages.Messages.size(), 1u);
}

// A file written under its temporary name gets the muxer of its final extension.
TEST(OutputFilesTest, MuxerOfTheFinalName) {
  // The muxer follows the extension of the final name. A ".part" name or a name with no extension
  // gives none.
  const std::pair<const char*, const char*> cases[] = {
      {"/o/a_(new).mp4", "mp4"},   {"/o/a_(new).m4a", "ipod"}, {"/o/a_(new).mkv", "matroska"},
      {"/o/a_(new).wmv", "asf"},   {"/o/a_(new).mpg", "mpeg"}, {"/o/a_(new).webm", "webm"},
      {"/o/a_(new).opus", "opus"}, {"/o/a_(new).part", ""},    {"/o/a_(new)", ""},
  };
  for (const auto& [name, muxer] : cases) EXPECT_EQ(MuxerForFile(name), muxer) << name;
}

TEST_F(JobBuilderTest, CodecThreadsFromTheSettingsOrTheCommandLine) {
  struct Case {
    const char* stored;  // nullptr: no key
    int expected;
  };
  // Stored values from 0 to 64 are taken. 65, negative numbers and non-integers read as 0, as does
  // a missing key.
  const Case cases[] = {{nullptr, 0}, {"2", 2}, {"0", 0}, {"64", 64}, {"65", 0}, {"-1", 0}, {"two", 0}};
  for (const Case& c : cases) {
    if (c.stored) Settings.Ini().WriteString("settings", "threads", c.stored);
    EXPECT_EQ(Settings.Threads(), c.expected) << (c.stored ? c.stored : "none");
    EXPECT_EQ(Builder.CodecThreads(), c.expected) << (c.stored ? c.stored : "none");
  }
  ASSERT_TRUE(Settings.SetThreads(3));
  EXPECT_EQ(Builder.CodecThreads(), 3);
  // A value set from the command line takes precedence over the stored one.
  Builder.SetCodecThreads(1);
  EXPECT_EQ(Builder.CodecThreads(), 1) << "the command line wins";
}

TEST_F(JobBuilderTest, OddFrameSidesBecomeEven) {
  Catalogue("[formatInfo300]\nFormat=mp4\n");
  struct TCase {
    const char* Zoom;
    int SrcW, SrcH;
    const char* Size;
    const char* FrameSize;
    const char* Filters;
  };
  // Odd sides are rounded down to even (853 to 852, 641x361 to 640x360), while 1x1 becomes 2x2. In
  // the last row, 641 becomes 640, 1280x720 fits as 640x360, and the pad is (480-360)/2 = 60.
  const TCase cases[] = {
      {"lbox", 853, 480, "as source", "852x480", "pad=852:480:0:0"},
      {"full", 853, 480, "as source", "852x480", ""},
      {"full", 1366, 768, "as source", "1366x768", ""},
      {"full", 641, 361, "as source", "640x360", ""},
      {"full", 1, 1, "as source", "2x2", ""},
      {"full", 1280, 720, "321x241", "320x240", ""},  // a size typed into the settings file
      {"lbox", 1280, 720, "641x480", "640x360", "pad=640:480:0:60"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Zoom) + " " + std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + " -> " + c.Size);
    Choices(300, {{"paraVideoEncoder", "libx264"}, {"paraVideoSize", c.Size}});
    TlvFilesRecord entry;
    entry.ZoomMode = c.Zoom;
    Build(300, Video(c.SrcW, c.SrcH), entry);
    EXPECT_EQ(Out.FrameSize, c.FrameSize);
    EXPECT_EQ(Out.VideoFilters, c.Filters);
  }
}

TEST_F(JobBuilderTest, ModernEncodersWithTheProfilesPresetsAndOptions) {
  Catalogue(
      "[formatInfo300]\nFormat=mp4\nVideoPreset=none\nExtOptions=f=mp4<CRLF>movflags=+faststart\n"
      "[formatInfo301]\nFormat=mp4\nExtOptions=vtag=hvc1\n"
      "[formatInfo302]\nFormat=webm\nVideoPreset=my-vp9.ffpreset\nExtOptions=row-mt=1\n"
      "[formatInfo303]\nFormat=matroska\nExtOptions=preset=8<CRLF>pix_fmt=yuv420p\n"
      "[formatInfo304]\nFormat=opus\nFileExt=opus\nExtOptions=application=audio\n");
  struct TCase {
    int Code;
    const char* Encoder;
    const char* VideoCodec;
    const char* Preset;
    const char* Options;
    const char* FileFormat;
  };
  // libx265 and libsvtav1 add pix_fmt=yuv420p after the profile's own options, joined by "<CRLF>".
  // libaom-av1 is not mapped to an engine name, so the video codec stays empty.
  const TCase cases[] = {
      {300, "libx264", "libx264", "", "f=mp4<CRLF>movflags=+faststart", ""},
      {301, "libx265", "libx265", "", "vtag=hvc1<CRLF>pix_fmt=yuv420p", ""},
      {302, "libvpx-vp9", "libvpx-vp9", "my-vp9.ffpreset", "row-mt=1", ""},
      {303, "libsvtav1", "libsvtav1", "", "preset=8<CRLF>pix_fmt=yuv420p", ""},
      {303, "libaom-av1", "", "", "preset=8<CRLF>pix_fmt=yuv420p", ""},  // no row: the container's default
      {304, "", "", "", "application=audio", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " " + c.Encoder);
    Choices(c.Code, {{"paraVideoEncoder", c.Encoder}, {"paraVideoSize", "as source"}, {"paraAudioEncoder", "libopus"}});
    Build(c.Code, Video(640, 360), TlvFilesRecord{});
    EXPECT_EQ(Out.VideoCodec, c.VideoCodec);
    EXPECT_EQ(Out.VideoPreset, c.Preset);
    EXPECT_EQ(Out.ExtOptions, c.Options);
    EXPECT_EQ(Out.FileFormat, c.FileFormat);
    EXPECT_EQ(Out.AudioCodec, "libopus");
  }
  // The options end up in the lines the converter applies.
  Build(300, Video(640, 360), TlvFilesRecord{});
  // The options are split at "<CRLF>" and at the first '=' of each line.
  EXPECT_EQ(ParseExtOptions(Out.ExtOptions),
            (TOptionLines{{"f", "mp4"}, {"movflags", "+faststart"}}));
}

// The shipped catalogue's engine options of the modern profiles, applied as the converter
// applies them, land with the encoder or muxer that knows them (names no library knows
// would be dropped without a word).
TEST(ShippedCatalogueTest, ModernProfileOptionsReachTheirEncodersAndMuxers) {
  TMediaProcessScope scope;
  ASSERT_TRUE(FFLoader().LoadLibraries(ConverterLibraries));
  TTempFolder temp{"quenza-shipped"};
  ASSERT_TRUE(temp.Ok());
  TSettingsStore settings(temp.File("settings.ini"));
  settings.SetOutPutDir(temp.File("out"));
  // The catalogue that ships with the program is read, so these cases break if its options change.
  const TIniFile catalogue(QUENZA_CATALOGUE_FILE);
  TRecordingMessages messages;
  TScriptedQuestions questions;
  TFolderRules folders(settings, messages, temp.File("default"), temp.File("user"));
  TJobBuilder builder(settings, catalogue, folders, questions);
  struct TCase {
    int Code;
    std::vector<std::pair<const char*, const char*>> Encoder;  // video encoder's own options
    std::vector<std::pair<const char*, const char*>> Muxer;
  };
  const TCase cases[] = {
      {300, {}, {{"movflags", "+faststart"}}},
      {301, {{"x265-params", "log-level=error"}}, {}},
      {302, {{"row-mt", "1"}, {"speed", "5"}}, {}},
      {303, {{"preset", "8"}}, {}},
      {306, {}, {{"movflags", "+faststart"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    TOutputOptions out;
    TInputOptions in;
    builder.BuildProfileOptions(TlvFilesRecord{}, c.Code, out, Video(640, 360), in);
    TCustomFFmpeg engine;
    engine.Reset();
    TPendingOptions pending;
    ASSERT_NO_THROW(ApplyOutputOptionsBefore(engine, out, temp.File("out.x"), pending));
    for (const auto& [name, value] : c.Encoder) {
      // The check reads the video encoder's private options dictionary, where only options that
      // encoder knows are expected to land.
      const AVDictionaryEntry* e = av_dict_get(engine.EncoderPrivateOptions(mkVideo).get(), name, nullptr, 0);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_STREQ(e->value, value) << name;
    }
    for (const auto& [name, value] : c.Muxer) {
      // Container options such as movflags must reach the muxer's private options instead.
      const AVDictionaryEntry* e = av_dict_get(engine.FormatPrivateOptions().get(), name, nullptr, 0);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_STREQ(e->value, value) << name;
    }
  }
}

TEST_F(JobBuilderTest, HevcIsFourTwoZeroAtTheSourcesDepth) {
  Catalogue("[formatInfo301]\nFormat=mp4\n[formatInfo103]\nFormat=mp4\nExtOptions=pix_fmt=yuv444p\n");
  struct TCase {
    int Code;
    AVPixelFormat Source;
    const char* Options;
  };
  // For 8-bit sources and RGB, libx265 output is yuv420p. Sources deeper than 8 bits get
  // yuv420p10le, and an unknown format adds nothing. The profile's own pix_fmt in 103 replaces the
  // added one.
  const TCase cases[] = {
      {301, AV_PIX_FMT_YUV420P, "pix_fmt=yuv420p"},
      {301, AV_PIX_FMT_YUV444P, "pix_fmt=yuv420p"},
      {301, AV_PIX_FMT_RGB24, "pix_fmt=yuv420p"},
      {301, AV_PIX_FMT_YUV420P10LE, "pix_fmt=yuv420p10le"},
      {301, AV_PIX_FMT_YUV422P10LE, "pix_fmt=yuv420p10le"},
      {301, AV_PIX_FMT_YUV444P12LE, "pix_fmt=yuv420p10le"},
      {301, AV_PIX_FMT_NONE, ""},                          // unknown: the engine decides
      {103, AV_PIX_FMT_YUV420P10LE, "pix_fmt=yuv444p"},   // the profile's own choice stands
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " " + std::to_string(c.Source));
    Choices(c.Code, {{"paraVideoEncoder", "libx265"}, {"paraVideoSize", "as source"}});
    TSourceValues src = Video(640, 360);
    src.PixelFormat = c.Source;
    Build(c.Code, src, TlvFilesRecord{});
    EXPECT_EQ(Out.ExtOptions, c.Options);
  }
}

TEST(ProfileMappingTest, SettingsDialogItemsMapToEngineNames) {
  struct TCase {
    const char* Item;
    const char* Video;  // nullptr: no mapping
    const char* Audio;
  };
  // Items must match exactly, including a trailing blank: "pcm_mulaw " maps and "pcm_mulaw" does
  // not. Lower-case "hevc" has no mapping.
  const TCase cases[] = {
      {"MPEG-4", "mpeg4", nullptr}, {"Xvid", "libxvid", nullptr}, {"H264", "libx264", nullptr},
      {"WMV2", "wmv2", nullptr},    {"MP3", nullptr, "libmp3lame"}, {"AAC", nullptr, "libfaac"},
      {"AC-3", nullptr, "ac3"},     {"wma2", nullptr, "wmav2"},     {"pcm_s16", nullptr, "pcm_s16le"},
      {"pcm_mulaw ", nullptr, "pcm_mulaw"}, {"pcm_mulaw", nullptr, nullptr}, {"divx", nullptr, nullptr},
      {"H265", "libx265", nullptr}, {"VP9", "libvpx-vp9", nullptr}, {"AV1", "libsvtav1", nullptr},
      {"Opus", nullptr, "libopus"}, {"FLAC", nullptr, "flac"},      {"hevc", nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    auto v = MapVideoEncoderItem(c.Item);
    auto a = MapAudioEncoderItem(c.Item);
    EXPECT_EQ(v.value_or("-"), c.Video ? c.Video : "-") << c.Item;
    EXPECT_EQ(a.value_or("-"), c.Audio ? c.Audio : "-") << c.Item;
  }
  // Volume percentages scale to 256 = 100%, so 25% is 64 and 400% is 1024. 110% is not among the
  // accepted items.
  EXPECT_EQ(MapVolumeItem("100%").value_or("-"), "256");
  EXPECT_EQ(MapVolumeItem("25%").value_or("-"), "64");
  EXPECT_EQ(MapVolumeItem("400%").value_or("-"), "1024");
  EXPECT_FALSE(MapVolumeItem("110%"));
  EXPECT_EQ(MapChannelItem("mono 1 channel").value_or("-"), "1");
  // Channel items are matched with their letter case, so "Mono" fails.
  EXPECT_FALSE(MapChannelItem("Mono 1 channel"));
  EXPECT_EQ(MapZoomIndex(3).value_or("-"), "center");
  // Zoom indexes run from 0 to 3, and 3 is "center"; 4 has no mode.
  EXPECT_FALSE(MapZoomIndex(4));
}

}  // namespace
}  // namespace quenza
