/*
 * Builds the file information panel's texts from two probes: counts says which streams exist, and
 * values gives their details and the report text. Helpers turn one value each into its shown form.
 * They give an empty text, or "N/A" for a negative duration, when a value is missing, and with no
 * video stream every text stays empty.
 */
#include "app/FileInfoTexts.h"

#include <cmath>
#include <string_view>

#include "app/PathText.h"
#include "engine/NumberText.h"

namespace quenza {

namespace {

constexpr size_t kShortenFrom = 46;  // characters
constexpr size_t kKeptCharacters = 40;

}  // namespace

std::string ShortSourceName(const std::string& path) {
  // Names under 46 code points are kept as they are. Longer ones go to ShortenedPath with both
  // limits and get two trailing spaces.
  if (CodePointCount(path) < kShortenFrom) return path;
  return ShortenedPath(path, kShortenFrom, kKeptCharacters) + "  ";
}

std::string DurationSecondsText(int64_t microseconds) {
  if (microseconds < 0) return "N/A";
  // Milliseconds are zero-padded to 3 digits: 1,234,567 µs gives "1.234 Second", and 5,000 µs
  // gives "0.005 Second".
  return FormatC("%lld.%.3lld Second", static_cast<long long>(microseconds / 1000000),
                 static_cast<long long>(microseconds / 1000 % 1000));
}

std::string AudioFormatFromReport(const std::string& report, int streamIndex) {
  const std::string head = "Stream #" + std::to_string(streamIndex);
  const std::string_view marker = "Audio: ";
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string_view line(report.data() + start, end - start);
    start = end + 1;
    // The '\r' of a CRLF line is dropped so it cannot end up in a codec name that has no comma
    // after it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "Stream #1" but not "Stream #12".
    if (line.rfind(head, 0) != 0 || (line.size() > head.size() && line[head.size()] >= '0' && line[head.size()] <= '9'))
      continue;
    // Example: "Stream #1:0: Audio: aac, 44100 Hz" with index 1 gives "aac", the text up to the
    // first comma.
    const size_t audio = line.find(marker, head.size());
    if (audio == std::string_view::npos) continue;
    std::string_view codec = line.substr(audio + marker.size());
    return std::string(codec.substr(0, codec.find(',')));
  }
  return {};
}

std::string FrameRateText(int num, int den) {
  if (num <= 0 || den <= 0) return {};
  // Trailing zeros and a bare point are trimmed, so 30000/1001 shows "29.97" and 25/1 shows "25".
  std::string text = FixedToText(static_cast<double>(num) / den, 3);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string TotalFramesText(const TVideoStreamInfo& video, int64_t fileDurationUs) {
  if (video.FrameCount > 0) return std::to_string(video.FrameCount);
  // A negative stream duration counts as unknown, and the file's duration is used instead.
  // Example: 10 s at 25/1 rounds to 250 frames.
  const int64_t duration = video.DurationUS >= 0 ? video.DurationUS : fileDurationUs;
  if (duration < 0 || video.FrameRateNum <= 0 || video.FrameRateDen <= 0) return {};
  const double frames = static_cast<double>(duration) / 1e6 * video.FrameRateNum / video.FrameRateDen;
  return std::to_string(std::llround(frames));
}

TFileInfoTexts ReadFileInfoTexts(TCustomAVProbe& counts, TCustomAVProbe& values, const std::string& sourceFile) {
  TFileInfoTexts texts;
  if (counts.VideoStreamCount() <= 0) return texts;
  texts.SourceName = ShortSourceName(sourceFile);
  TFileStreamInfo file;
  values.GetFileStreamInfo(file);
  texts.FileLength = DurationSecondsText(file.Duration);
  texts.Format = values.FormatName();

  const int video = counts.FirstVideoStream();
  TVideoStreamInfo v;
  // The video texts are filled only when counts says the stream is video and values reads its
  // details.
  if (counts.IsVideoStream(video) && values.GetVideoStreamInfo(video, v)) {
    texts.Resolution = std::to_string(v.Width) + "x" + std::to_string(v.Height);
    texts.BitRate = std::to_string(v.BitRate);
    texts.FrameRate = FrameRateText(v.FrameRateNum, v.FrameRateDen);
    texts.TotalFrame = TotalFramesText(v, file.Duration);
  }

  const int audio = counts.FirstAudioStream();
  TAudioStreamInfo a;
  // A negative audio index means no audio texts are filled.
  if (audio >= 0 && counts.IsAudioStream(audio) && values.GetAudioStreamInfo(audio, a)) {
    texts.AudioBitRate = std::to_string(a.BitRate);
    texts.SampleRate = std::to_string(a.SampleRate);
    texts.Channel = std::to_string(a.Channels);
    texts.AudioFormat = AudioFormatFromReport(values.GetInfoText(), audio);
  }
  return texts;
}

}  // namespace quenza
