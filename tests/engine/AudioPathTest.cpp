#include <cmath>

#include "TranscodeFixture.h"

namespace quenza::test {
namespace {

using AudioPath = TranscodeTest;

MediaSpec Wav(int rate, int channels, double seconds, AVSampleFormat fmt = AV_SAMPLE_FMT_NONE) {
  MediaSpec s = TranscodeTest::Clip("wav", "", fmt == AV_SAMPLE_FMT_FLT ? "pcm_f32le" : "pcm_s16le", seconds);
  s.sampleRate = rate;
  s.channels = channels;
  s.sampleFormat = fmt;
  return s;
}

TEST_F(AudioPath, RatesChannelsAndFormats) {
  struct Case {
    const char* name;
    MediaSpec in;
    Options options;
    int rate, channels;
    const char* sampleFormat;
    int64_t samples;
  };
  const Case cases[] = {
      {"48k to 44.1k", Wav(48000, 2, 2.0), {{"ar", "44100"}}, 44100, 2, "s16", 88200},
      {"mono to stereo", Wav(44100, 1, 1.0), {{"ac", "2"}}, 44100, 2, "s16", 44100},
      {"float to 16-bit", Wav(44100, 2, 1.0, AV_SAMPLE_FMT_FLT), {{"acodec", "pcm_s16le"}}, 44100, 2, "s16", 44100},
  };
  for (const Case& c : cases) {
    const std::string out = OutPath(std::string(c.name) + ".wav");
    ASSERT_EQ(Convert({{MakeMedia(c.in), {}}}, c.options, out), "") << c.name;
    AudioStats st = MeasureAudio(out);
    EXPECT_EQ(st.sampleRate, c.rate) << c.name;
    ASSERT_EQ(static_cast<int>(st.channelRms.size()), c.channels) << c.name;
    EXPECT_EQ(ReadMediaInfo(out).Find(AVMEDIA_TYPE_AUDIO)->sampleFormat, c.sampleFormat) << c.name;
    EXPECT_NEAR(static_cast<double>(st.samples), static_cast<double>(c.samples), c.samples * 0.002 + 64) << c.name;
    for (double rms : st.channelRms) EXPECT_NEAR(rms, kToneRms, kToneRms * 0.1) << c.name;
  }
  // Mono to stereo puts the tone in both channels.
  AudioStats st = MeasureAudio(OutPath("mono to stereo.wav"));
  EXPECT_NEAR(st.channelFrequency[0], ToneFrequency(0, 0, 1), 5);
  EXPECT_NEAR(st.channelFrequency[1], ToneFrequency(0, 0, 1), 5);
}

// An encoder that cannot take the source's channels gets the most it can take below
// them: surround into MP3 or MP2 becomes stereo, not mono.
TEST_F(AudioPath, SurroundIntoAStereoEncoderIsDownmixedToStereo) {
  struct Case {
    int channels;
    const char* file;
  };
  for (const Case& c : {Case{6, "surround.mp3"}, Case{8, "surround.mp2"}, Case{4, "quad.mp3"}}) {
    const std::string out = OutPath(c.file);
    ASSERT_EQ(Convert({{MakeMedia(Wav(48000, c.channels, 1.0)), {}}}, {}, out), "") << c.file;
    const AudioStats st = MeasureAudio(out);
    ASSERT_EQ(st.channelRms.size(), 2u) << c.file << " from " << c.channels << " channels";
    for (double rms : st.channelRms) EXPECT_GT(rms, 0.3 * kToneRms) << c.file;
  }
}

TEST_F(AudioPath, SyncMethodOneFillsALateStart) {
  MediaSpec spec = Clip("matroska", "libx264", "aac", 2.0);
  spec.audioStartDelay = 1.0;
  const std::string input = MakeMedia(spec);
  const std::string plain = OutPath("plain.wav"), synced = OutPath("synced.wav");
  ASSERT_EQ(Convert({{input, {}}}, {{"vn", "1"}}, plain), "");
  TCustomFFmpeg engine;
  ASSERT_EQ(Prepare(engine, {{input, {}}}, {{"vn", "1"}, {"async", "1"}, {"v", "3"}}, synced), "");
  engine.Transcode();
  engine.ReleaseFiles(false);
  const int64_t a = CountDecodedSamples(plain), b = CountDecodedSamples(synced);
  EXPECT_NEAR(static_cast<double>(b - a), 44100.0, 1100.0);
  bool logged = false;
  for (const LogLine& l : host.Lines())
    logged |= l.level == llVerbose && l.text.rfind("adding ", 0) == 0 &&
              l.text.find(" audio samples of silence") != std::string::npos;
  EXPECT_TRUE(logged);
  // The first second of the synced file is silent, the tone follows.
  // Mean square per tenth of a second.
  std::vector<double> power(40, 0.0);
  std::vector<int> count(40, 0);
  int64_t position = 0;
  ForEachDecodedFrame(synced, AVMEDIA_TYPE_AUDIO, 0, [&](const AVFrame* f) {
    const int16_t* s = reinterpret_cast<const int16_t*>(f->data[0]);
    for (int i = 0; i < f->nb_samples; ++i, ++position) {
      const size_t slot = static_cast<size_t>(position / 4410);
      if (slot >= power.size()) continue;
      power[slot] += (s[2 * i] / 32768.0) * (s[2 * i] / 32768.0);
      count[slot]++;
    }
  });
  for (int slot : {1, 5, 9}) EXPECT_LT(std::sqrt(power[slot] / count[slot]), 0.001) << "silence, slot " << slot;
  for (int slot : {12, 20, 28}) EXPECT_NEAR(std::sqrt(power[slot] / count[slot]), kToneRms, kToneRms * 0.15) << slot;
}

// An input opened at a start time: the seek lands on the key frame before it (here the
// first frame), and the sound decoded from there up to the start is cut off like the
// pictures, so both begin at 0 with the picture at the start and last the recording
// time. Kept, that sound had negative times and the muxer moved everything later.
TEST_F(AudioPath, AnInputStartTimeCutsTheSoundBeforeIt) {
  const std::string input = MakeMedia(Clip("mp4", "libx264", "aac", 4.0));
  for (const char* name : {"cut.avi", "cut.mp4"}) {
    const std::string out = OutPath(name);
    const bool avi = std::string(name) == "cut.avi";
    const Options outOptions = avi ? Options{{"t", "1"}, {"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}
                                   : Options{{"t", "1"}, {"vcodec", "libx264"}, {"acodec", "aac"}};
    ASSERT_EQ(Convert({{input, {{"ss", "2"}}}}, outOptions, out), "") << name;
    const MediaInfo info = ReadMediaInfo(out);
    const StreamInfo* video = info.Find(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* audio = info.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio) << name;
    EXPECT_NEAR(video->startTime, 0.0, 0.05) << name;
    EXPECT_NEAR(video->duration, 1.0, 0.1) << name;
    EXPECT_NEAR(audio->startTime, 0.0, 0.05) << name;
    EXPECT_NEAR(audio->duration, 1.0, 0.1) << name;
    EXPECT_NEAR(static_cast<double>(CountDecodedSamples(out)), 44100.0, 2500.0) << name;
    const std::vector<int> counters = ReadFrameCounters(out);
    ASSERT_FALSE(counters.empty()) << name;
    EXPECT_NEAR(counters.front(), 50, 1) << name << ": the picture at 2 s comes first";
  }
}

TEST_F(AudioPath, VolumeScalesSamples) {
  const std::string input = MakeMedia(Wav(44100, 2, 1.0));
  const std::string half = OutPath("half.wav");
  ASSERT_EQ(Convert({{input, {}}}, {{"vol", "128"}}, half), "");
  EXPECT_NEAR(MeasureRms(half), kToneRms / 2, kToneRms * 0.02);
}

}  // namespace
}  // namespace quenza::test
