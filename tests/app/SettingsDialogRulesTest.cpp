// The output settings dialog's rules: keys taken by its editable boxes, the checks on
// leaving a box with the frame size correction, the enabling of the boxes, the choices
// restored from the settings file and every key OK writes, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FormatCatalogue.h"
#include "app/GlobalUnit.h"
#include "app/SettingsDialogRules.h"
#include "support/TempFolder.h"

namespace quenza::test {
namespace {

TEST(SettingsDialogRules, KeysTakenByTheEditableBoxes) {
  struct Case {
    const char* Text;
    char32_t Key;
    TKeyVerdict Verdict;
  };
  // An empty box takes any key here, even a letter or '-'; with digits in it, digits, backspace
  // and one lower-case x are taken, while a second x, a capital X, '*', a non-ASCII digit and a
  // letter after letters get a beep.
  const Case frameSize[] = {
      {"", U'a', TKeyVerdict::Accept},           {"", U'-', TKeyVerdict::Accept},
      {"320", U'5', TKeyVerdict::Accept},        {"320", kBackspaceKey, TKeyVerdict::Accept},
      {"320", U'x', TKeyVerdict::Accept},        {"320x", U'x', TKeyVerdict::RefuseWithBeep},
      {"320", U'X', TKeyVerdict::RefuseWithBeep}, {"320", U'*', TKeyVerdict::RefuseWithBeep},
      {"as", U's', TKeyVerdict::RefuseWithBeep},  {"3", U'\u0663', TKeyVerdict::RefuseWithBeep},
  };
  for (const Case& c : frameSize)
    EXPECT_EQ(FrameSizeKeyVerdict(c.Text, c.Key), c.Verdict) << c.Text << " + " << static_cast<int>(c.Key);

  // Digits and backspace are taken; every other key tried, '.' and '-' included, is refused with a
  // message rather than a beep.
  for (char32_t key : {U'0', U'9', kBackspaceKey}) EXPECT_EQ(NumberKeyVerdict(key), TKeyVerdict::Accept);
  for (char32_t key : {U'a', U'.', U'-', U' ', U'x'})
    EXPECT_EQ(NumberKeyVerdict(key), TKeyVerdict::RefuseWithMessage) << static_cast<int>(key);
}

TEST(SettingsDialogRules, FrameSizeCheckAndCorrection) {
  struct Case {
    const char* Text;
    TFrameSizeCheck::TResult Result;
    const char* Corrected;
  };
  // Width and height must be even: an odd one is rounded down, and one below 2 becomes 2, so
  // 321x240 gives 320x240 and 1x0 gives 2x2. The source phrases are taken in any letter case,
  // "keep as source" too; the separator must be a single lower-case x with no spaces or sign.
  const Case cases[] = {
      {"320x240", TFrameSizeCheck::Accepted, ""},
      {"as source", TFrameSizeCheck::Accepted, ""},
      {"As Source", TFrameSizeCheck::Accepted, ""},
      {"keep as source", TFrameSizeCheck::Accepted, ""},
      {"321x240", TFrameSizeCheck::Corrected, "320x240"},
      {"1x0", TFrameSizeCheck::Corrected, "2x2"},
      {"0x0", TFrameSizeCheck::Corrected, "2x2"},
      {"1920x1081", TFrameSizeCheck::Corrected, "1920x1080"},
      {"320*240", TFrameSizeCheck::Invalid, ""},
      {"", TFrameSizeCheck::Invalid, ""},
      {"x240", TFrameSizeCheck::Invalid, ""},
      {"320x", TFrameSizeCheck::Invalid, ""},
      {"320 x 240", TFrameSizeCheck::Invalid, ""},
      {"320x240x2", TFrameSizeCheck::Invalid, ""},  // split at the last "x"
      {"-320x240", TFrameSizeCheck::Invalid, ""},
      {"320X240", TFrameSizeCheck::Invalid, ""},
  };
  for (const Case& c : cases) {
    const TFrameSizeCheck check = CheckFrameSizeText(c.Text);
    EXPECT_EQ(check.Result, c.Result) << c.Text;
    // The corrected text is compared only when the case expects a correction; accepted and invalid
    // texts set no expectation for it.
    if (c.Result == TFrameSizeCheck::Corrected) EXPECT_EQ(check.Text, c.Corrected) << c.Text;
  }
  // The message puts the rule and the corrected size on two lines, with no space after the colon.
  EXPECT_EQ(CheckFrameSizeText("321x240").CorrectionMessage(),
            "Frame Size must be a multiple of 2.\nThe correct value:320x240");
}

TEST(SettingsDialogRules, RateChecksOnLeavingABox) {
  struct Case {
    TRateBox Box;
    const char* Text;
    const char* Message;  // nullptr: taken
  };
  // Of the three boxes, only the audio bit rate takes a decimal point; "as source" is taken by the
  // audio bit rate and sample rate boxes, while the video bit rate box refuses "As Source". A
  // comma, an empty box or a unit suffix gets the box's own message.
  const Case cases[] = {
      {TRateBox::AudioBitRate, "12.5", nullptr},
      {TRateBox::SampleRate, "12.5", kSampleRateInvalidMessage},
      {TRateBox::VideoBitRate, "12.5", kVideoBitRateInvalidMessage},
      {TRateBox::VideoBitRate, "800", nullptr},
      {TRateBox::SampleRate, "44100", nullptr},
      {TRateBox::AudioBitRate, "as source", nullptr},
      {TRateBox::SampleRate, "as source", nullptr},
      {TRateBox::VideoBitRate, "As Source", kVideoBitRateInvalidMessage},
      {TRateBox::AudioBitRate, "12,5", kAudioBitRateInvalidMessage},
      {TRateBox::AudioBitRate, "", kAudioBitRateInvalidMessage},
      {TRateBox::VideoBitRate, "8k", kVideoBitRateInvalidMessage},
  };
  for (const Case& c : cases) {
    // A taken text yields no message; a refused one yields the box's message, compared as a
    // string.
    const auto message = CheckRateText(c.Box, c.Text);
    if (c.Message)
      EXPECT_EQ(message, std::string(c.Message)) << c.Text;
    else
      EXPECT_FALSE(message) << c.Text << ": " << *message;
  }
  EXPECT_EQ(FallbackItemAfterInvalid(5), 1);
  EXPECT_EQ(FallbackItemAfterInvalid(1), std::nullopt);
  EXPECT_EQ(FallbackItemAfterInvalid(0), std::nullopt);
}

TEST(SettingsDialogRules, BoxesFollowTheirEncoderLists) {
  TTempFolder temp;
  const std::string catalogue = temp.File("format.ini");
  // Each format code reads its own section, formatInfo followed by the code; a list of "null" or
  // an empty one turns off the box that follows it.
  WriteText(catalogue,
            "[formatInfo1]\nVideoEncoder=MPEG-4,Xvid\nAudioEncoder=MP3\nAudioBitRate=as source,128\n"
            "[formatInfo108]\nVideoEncoder=dvvideo\nAudioEncoder=pcm_s16\nAudioBitRate=null\n"
            "[formatInfo200]\nVideoEncoder=null\nAudioEncoder=MP3\nAudioBitRate=as source,128\n"
            "[formatInfo7]\nVideoEncoder=\nAudioEncoder=\n");
  const TIniFile file(catalogue);
  struct Case {
    int Code;
    TSettingsEnabling Enabling;
  };
  // The three flags follow the video encoder, audio encoder and audio bit rate lists: code 108's
  // null bit rates clear only the third, code 200's null video encoders only the first, and code
  // 7's empty lists and the missing code 55 clear all three.
  const Case cases[] = {
      {1, {true, true, true}},
      {108, {true, true, false}},
      {200, {false, true, true}},
      {7, {false, false, false}},
      {55, {false, false, false}},  // no section at all
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsEnabling(ReadCatalogueProfile(file, c.Code)), c.Enabling) << c.Code;
}

TEST(SettingsDialogRules, EarlierChoicesAreRestored) {
  TTempFolder temp;
  TIniFile settings(temp.File("settings.ini"));
  // Nothing stored: the first items, zoom "Full screen".
  TSettingsRestore r = RestoreChoices(settings, 1, true);
  for (const TBoxRestore* b : {&r.VideoSize, &r.VideoBitRate, &r.VideoEncoder, &r.FrameRate, &r.SampleRate,
                               &r.AudioBitRate, &r.Channel, &r.Volume, &r.AudioEncoder})
    EXPECT_EQ(*b, (TBoxRestore{0, std::nullopt}));
  EXPECT_EQ(r.Zoom, 0);

  // An index of -1 marks a typed value, whose text comes from the matching para key.
  WriteText(settings.Path(),
            "[formatInfo1]\niVideoSize=-1\nparaVideoSize=640x352\niVideoBitRate=-1\niFrameRate=-1\n"
            "iSampleRate=-1\nparaSampleRate=22050\niAudioBitRate=-1\nparaAudioBitRate=as source\n"
            "iVideoEncoder=1\niChannel=-1\niVolume=7\niAudioEncoder=-4\nparaZoom=lbox\n");
  r = RestoreChoices(settings, 1, true);
  EXPECT_EQ(r.VideoSize, (TBoxRestore{-1, "640x352"}));
  // With no paraVideoBitRate stored, index -1 brings the default text "800"; the frame rate
  // likewise gets "25".
  EXPECT_EQ(r.VideoBitRate, (TBoxRestore{-1, "800"})) << "the default of a typed value";
  EXPECT_EQ(r.FrameRate, (TBoxRestore{-1, "25"}));
  EXPECT_EQ(r.SampleRate, (TBoxRestore{-1, "22050"}));
  EXPECT_EQ(r.AudioBitRate, (TBoxRestore{-1, "as source"}));
  EXPECT_EQ(r.VideoEncoder, (TBoxRestore{1, std::nullopt}));
  EXPECT_EQ(r.Channel, (TBoxRestore{-1, std::nullopt})) << "not a box that is typed into";
  EXPECT_EQ(r.Volume, (TBoxRestore{7, std::nullopt}));
  // A stored -4 comes back as -1.
  EXPECT_EQ(r.AudioEncoder, (TBoxRestore{-1, std::nullopt}));
  EXPECT_EQ(r.Zoom, 1);

  // Another profile chosen in the dialog: typed values are not restored.
  r = RestoreChoices(settings, 1, false);
  EXPECT_EQ(r.VideoSize, (TBoxRestore{-1, std::nullopt}));
  EXPECT_EQ(r.SampleRate, (TBoxRestore{-1, std::nullopt}));
  EXPECT_EQ(r.VideoEncoder, (TBoxRestore{1, std::nullopt}));

  struct Zoom {
    const char* Stored;
    int Item;
  };
  // Only the exact lower-case words "full", "lbox" and "pan" map to items 0–2; anything else,
  // "Full" included, gives -1. Each file holds only a formatInfo3 section, so profile 3 reads its
  // own section.
  for (const Zoom& z : {Zoom{"full", 0}, Zoom{"lbox", 1}, Zoom{"pan", 2}, Zoom{"center", -1}, Zoom{"Full", -1}}) {
    WriteText(settings.Path(), std::string("[formatInfo3]\nparaZoom=") + z.Stored + "\n");
    EXPECT_EQ(RestoreChoices(settings, 3, true).Zoom, z.Item) << z.Stored;
  }
}

TEST(SettingsDialogRules, DefaultSelectsTheCatalogueDefaults) {
  TCatalogueProfile p;
  p.iVideoSize = 2;
  p.iVideoBitRate = 5;
  p.iFrameRate = 3;
  p.iVideoEncoder = 1;
  p.iAudioBitRate = 4;
  p.iSampleRate = 3;
  p.iAudioEncoder = 0;
  p.iChannel = 2;
  p.iVolume = 3;
  // The catalogue's default indexes pass straight through, zoom is item 0 and no typed text is
  // set.
  const TSettingsRestore r = DefaultChoices(p);
  EXPECT_EQ(r.VideoSize.Index, 2);
  EXPECT_EQ(r.VideoBitRate.Index, 5);
  EXPECT_EQ(r.FrameRate.Index, 3);
  EXPECT_EQ(r.VideoEncoder.Index, 1);
  EXPECT_EQ(r.AudioBitRate.Index, 4);
  EXPECT_EQ(r.SampleRate.Index, 3);
  EXPECT_EQ(r.AudioEncoder.Index, 0);
  EXPECT_EQ(r.Channel.Index, 2);
  EXPECT_EQ(r.Volume.Index, 3);
  EXPECT_EQ(r.Zoom, 0);
  EXPECT_FALSE(r.VideoSize.Text);
}

// Index -1 with a text stands for a typed value, as with the video size and audio bit rate here;
// the other texts are the chosen items' labels.
TSettingsChoices XboxMp4Choices() {
  TSettingsChoices c;
  c.VideoSize = {-1, "640x352"};
  c.VideoBitRate = {5, "1500"};
  c.VideoEncoder = {0, "H264"};
  c.FrameRate = {3, "29.97"};
  c.SampleRate = {4, "48000"};
  c.AudioBitRate = {-1, "12.5"};
  c.Channel = {2, "stereo 2 channels"};
  c.Volume = {5, "150%"};
  c.AudioEncoder = {0, "AAC"};
  c.Zoom = 2;
  return c;
}

TEST(SettingsDialogRules, OkWritesEveryKeyInOrder) {
  TCatalogueProfile p;
  p.paraBitExact = "true";
  p.paraMaxBitrate = "10000000";
  p.paraBufferSize = "2000000";
  p.paraLevel = "41";
  p.paraQscale = "0";  // not above 0: not copied
  p.paraGop = "250";
  p.paraCoder = "0";
  // Description comes first, then every index key, then the para values in a fixed order; zoom 2
  // is written as "pan", H264 as libx264, the channel label as 2, 150% as 384 and AAC as libfaac.
  // The H.264 extras follow the video encoder, and paraQscale is missing because 0 is not above 0.
  const std::vector<TIniWrite> expected = {
      {"Description", "Microsoft Xbox MPEG-4 Video (*.mp4)"},
      {"iVideoSize", "-1"},
      {"iVideoBitRate", "5"},
      {"iVideoEncoder", "0"},
      {"iFrameRate", "3"},
      {"iSampleRate", "4"},
      {"iAudioBitRate", "-1"},
      {"iChannel", "2"},
      {"iVolume", "5"},
      {"iAudioEncoder", "0"},
      {"paraVideoSize", "640x352"},
      {"paraVideoBitRate", "1500"},
      {"paraFrameRate", "29.97"},
      {"paraZoom", "pan"},
      {"paraVideoEncoder", "libx264"},
      {"paraBitExact", "true"},
      {"paraMaxBitrate", "10000000"},
      {"paraBufferSize", "2000000"},
      {"paraLevel", "41"},
      {"paraGop", "250"},
      {"paraCoder", "0"},
      {"paraSampleRate", "48000"},
      {"paraAudioBitRate", "12.5"},
      {"paraChannel", "2"},
      {"paraVolume", "384"},
      {"paraAudioEncoder", "libfaac"},
  };
  EXPECT_EQ(SettingsOkWrites("Microsoft Xbox MPEG-4 Video (*.mp4)", XboxMp4Choices(), p), expected);
}

TEST(SettingsDialogRules, OkMappingsAndWhatTheyLeaveAlone) {
  // GSM: its own sample rate and channel after every other key.
  TSettingsChoices c = XboxMp4Choices();
  c.VideoEncoder = {1, "MPEG-4"};
  c.AudioEncoder = {3, "GSM"};
  std::vector<TIniWrite> w = SettingsOkWrites("x", c, TCatalogueProfile{});
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(std::vector<TIniWrite>(w.end() - 3, w.end()),
            (std::vector<TIniWrite>{{"paraAudioEncoder", "libgsm"}, {"paraSampleRate", "8000"}, {"paraChannel", "1"}}));
  // It captures w by reference, so each later count sees whatever list w holds at that moment.
  auto count = [&w](const char* key) {
    int n = 0;
    for (const TIniWrite& e : w) n += e.Key == key;
    return n;
  };
  EXPECT_EQ(count("paraBitExact"), 0) << "extras belong to H.264 only";

  // Items without a mapping, no zoom and no encoder leave their keys alone.
  c.VideoEncoder = {0, "theora"};
  c.Channel = {-1, ""};
  c.Volume = {0, "33%"};
  c.AudioEncoder = {-1, ""};
  c.Zoom = -1;
  w = SettingsOkWrites("x", c, TCatalogueProfile{});
  for (const char* key : {"paraVideoEncoder", "paraChannel", "paraVolume", "paraAudioEncoder", "paraZoom"})
    EXPECT_EQ(count(key), 0) << key;
  // iChannel is written even though its para value is left alone, and only once.
  EXPECT_EQ(count("iChannel"), 1);

  // The H.264 extras' validity, each alone.
  struct Extra {
    const char* Key;
    const char* Value;
    bool Copied;
  };
  // Each extra is checked alone in a fresh profile: "TRUE" counts as true but "yes" does not; the
  // max bit rate needs a positive number; the coder takes 0 but not -1, unlike the qscale, which
  // must be above 0; an empty GOP is not copied.
  const Extra extras[] = {{"paraBitExact", "TRUE", true}, {"paraBitExact", "yes", false},
                          {"paraMaxBitrate", "0", false}, {"paraMaxBitrate", "5x", false},
                          {"paraLevel", "31", true},      {"paraQscale", "2", true},
                          {"paraCoder", "0", true},       {"paraCoder", "-1", false},
                          {"paraGop", "", false}};
  c = XboxMp4Choices();
  for (const Extra& e : extras) {
    TCatalogueProfile p;
    // The conditional picks which profile member to assign by key; any key not named earlier lands
    // in paraGop.
    const std::string key = e.Key;
    (key == "paraBitExact" ? p.paraBitExact
     : key == "paraMaxBitrate" ? p.paraMaxBitrate
     : key == "paraLevel" ? p.paraLevel
     : key == "paraQscale" ? p.paraQscale
     : key == "paraCoder" ? p.paraCoder
                          : p.paraGop) = e.Value;
    w = SettingsOkWrites("x", c, p);
    // XboxMp4Choices picks H264, so only each extra's own rule decides whether it is written.
    EXPECT_EQ(count(e.Key), e.Copied ? 1 : 0) << e.Key << "=" << e.Value;
  }
}

}  // namespace
}  // namespace quenza::test
