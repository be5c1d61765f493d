/*
 * Implements the dialog's widget-free checks and the conversions between the settings file and the
 * boxes. The key and leave checks return verdicts or messages that the dialog acts on.
 * RestoreChoices and DefaultChoices give what the boxes select, from the file's section or from
 * the catalogue. SettingsOkWrites gives the ordered key/value list that OK stores, with item texts
 * mapped through the profile mapping functions.
 */
#include "app/SettingsDialogRules.h"

#include <algorithm>

#include "app/ProfileMapping.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"

namespace quenza {

namespace {

bool IsDigit(char32_t key) { return key >= U'0' && key <= U'9'; }

// A side of a frame size made even toward zero; 2 in place of 0.
int EvenSide(int side) {
  // Example: 7 becomes 6, 1 becomes 0 and then 2, and 0 becomes 2.
  const int even = side - side % 2;
  return even == 0 ? 2 : even;
}

bool IsPositiveInteger(const std::string& text) {
  const auto v = IntFromText(text);
  return v && *v > 0;
}

}  // namespace

TKeyVerdict FrameSizeKeyVerdict(const std::string& text, char32_t key) {
  // The text is checked before the key, so any first key gets in, such as the "a" of "as source".
  if (text.empty()) return TKeyVerdict::Accept;
  if (IsDigit(key) || key == kBackspaceKey) return TKeyVerdict::Accept;
  if (key == U'x' && text.find('x') == std::string::npos) return TKeyVerdict::Accept;
  return TKeyVerdict::RefuseWithBeep;
}

TKeyVerdict NumberKeyVerdict(char32_t key) {
  return IsDigit(key) || key == kBackspaceKey ? TKeyVerdict::Accept : TKeyVerdict::RefuseWithMessage;
}

std::string TFrameSizeCheck::CorrectionMessage() const {
  return "Frame Size must be a multiple of 2.\nThe correct value:" + Text;
}

TFrameSizeCheck CheckFrameSizeText(const std::string& text) {
  TFrameSizeCheck check;
  // The text is lower-cased first, so "As Source" is taken too, with anything around those words.
  if (LowerCase(text).find("as source") != std::string::npos) return check;
  // Splitting at the last x leaves any earlier x in the width part.
  const std::size_t x = text.rfind('x');
  check.Result = TFrameSizeCheck::Invalid;
  if (x == std::string::npos) return check;
  const auto w = IntFromText(std::string_view(text).substr(0, x));
  const auto h = IntFromText(std::string_view(text).substr(x + 1));
  // A negative side makes no picture.
  if (!w || !h || *w < 0 || *h < 0) return check;
  // Example: "641x0" is corrected to "640x2"; "640x480" is accepted and Text stays empty.
  if (*w % 2 == 0 && *h % 2 == 0 && *w != 0 && *h != 0) {
    check.Result = TFrameSizeCheck::Accepted;
    return check;
  }
  check.Result = TFrameSizeCheck::Corrected;
  check.Text = std::to_string(EvenSide(*w)) + "x" + std::to_string(EvenSide(*h));
  return check;
}

std::optional<std::string> CheckRateText(TRateBox box, const std::string& text) {
  // This "as source" must match exactly, letter case included, unlike in the frame size check.
  if (text == "as source" || IntFromText(text)) return std::nullopt;
  switch (box) {
    case TRateBox::VideoBitRate:
      return std::string(kVideoBitRateInvalidMessage);
    case TRateBox::AudioBitRate:
      if (DoubleFromText(text)) return std::nullopt;
      return std::string(kAudioBitRateInvalidMessage);
    case TRateBox::SampleRate:
      return std::string(kSampleRateInvalidMessage);
  }
  return std::nullopt;
}

std::optional<int> FallbackItemAfterInvalid(int itemCount) {
  // Item 1 is the second item; with one item or none the box keeps its text.
  if (itemCount > 1) return 1;
  return std::nullopt;
}

TSettingsEnabling SettingsEnabling(const TCatalogueProfile& p) {
  TSettingsEnabling e;
  e.Video = !SplitChoiceList(p.VideoEncoder).empty();
  e.Audio = !SplitChoiceList(p.AudioEncoder).empty();
  e.AudioBitRate = e.Audio && !SplitChoiceList(p.AudioBitRate).empty();
  return e;
}

int ZoomItemOf(const std::string& paraZoom) {
  for (int i = 0; i < kZoomItemCount; ++i)
    if (MapZoomIndex(i) == paraZoom) return i;
  return -1;
}

TSettingsRestore RestoreChoices(const TIniFile& settingsFile, int code, bool restoreTyped) {
  const std::string section = ProfileSectionName(code);
  auto indexOf = [&](const char* key) { return settingsFile.ReadInteger(section, key, 0); };
  // An index that may stand for a typed value.
  auto typed = [&](const char* indexKey, const char* valueKey, const char* def) {
    TBoxRestore r;
    r.Index = indexOf(indexKey);
    // Any negative stored index becomes -1; the typed text is read only on opening, and otherwise
    // the box gets no selection.
    if (r.Index < 0) {
      r.Index = -1;
      if (restoreTyped) r.Text = settingsFile.ReadString(section, valueKey, def);
    }
    return r;
  };
  auto item = [&](const char* indexKey) {
    TBoxRestore r;
    // Indexes below -1 are clamped to -1; a missing key reads as 0, the first item.
    r.Index = std::max(indexOf(indexKey), -1);
    return r;
  };
  TSettingsRestore r;
  r.VideoSize = typed("iVideoSize", "paraVideoSize", "320x240");
  r.VideoBitRate = typed("iVideoBitRate", "paraVideoBitRate", "800");
  r.FrameRate = typed("iFrameRate", "paraFrameRate", "25");
  r.SampleRate = typed("iSampleRate", "paraSampleRate", "44100");
  r.AudioBitRate = typed("iAudioBitRate", "paraAudioBitRate", "96");
  r.VideoEncoder = item("iVideoEncoder");
  r.Channel = item("iChannel");
  r.Volume = item("iVolume");
  r.AudioEncoder = item("iAudioEncoder");
  // An unknown paraZoom gives -1, the value for no zoom item.
  r.Zoom = ZoomItemOf(settingsFile.ReadString(section, "paraZoom", "full"));
  return r;
}

TSettingsRestore DefaultChoices(const TCatalogueProfile& p) {
  auto at = [](int index) { return TBoxRestore{std::max(index, -1), std::nullopt}; };
  TSettingsRestore r;
  r.VideoSize = at(p.iVideoSize);
  r.FrameRate = at(p.iFrameRate);
  r.VideoBitRate = at(p.iVideoBitRate);
  r.VideoEncoder = at(p.iVideoEncoder);
  r.AudioBitRate = at(p.iAudioBitRate);
  r.Channel = at(p.iChannel);
  r.Volume = at(p.iVolume);
  r.SampleRate = at(p.iSampleRate);
  r.AudioEncoder = at(p.iAudioEncoder);
  r.Zoom = 0;
  return r;
}

std::vector<TIniWrite> SettingsOkWrites(const std::string& profileName, const TSettingsChoices& c,
                                        const TCatalogueProfile& catalogue) {
  std::vector<TIniWrite> w;
  auto put = [&w](const char* key, std::string value) { w.push_back({key, std::move(value)}); };
  auto mapped = [&](const char* key, const std::optional<std::string>& value) {
    if (value) put(key, *value);
  };

  put("Description", profileName);
  // Indexes are written as they stand, -1 included for a typed value, which is how RestoreChoices
  // recognises typed text later.
  put("iVideoSize", std::to_string(c.VideoSize.Index));
  put("iVideoBitRate", std::to_string(c.VideoBitRate.Index));
  put("iVideoEncoder", std::to_string(c.VideoEncoder.Index));
  put("iFrameRate", std::to_string(c.FrameRate.Index));
  put("iSampleRate", std::to_string(c.SampleRate.Index));
  put("iAudioBitRate", std::to_string(c.AudioBitRate.Index));
  put("iChannel", std::to_string(c.Channel.Index));
  put("iVolume", std::to_string(c.Volume.Index));
  put("iAudioEncoder", std::to_string(c.AudioEncoder.Index));
  put("paraVideoSize", c.VideoSize.Text);
  put("paraVideoBitRate", c.VideoBitRate.Text);
  put("paraFrameRate", c.FrameRate.Text);
  // mapped writes nothing when the mapping gives no value.
  mapped("paraZoom", MapZoomIndex(c.Zoom));

  mapped("paraVideoEncoder", MapVideoEncoderItem(c.VideoEncoder.Text));
  // The comparison is made in lower case, so "H264" also brings the extras.
  if (LowerCase(c.VideoEncoder.Text) == "h264") {
    // The catalogue's H.264 extras, each copied only when it holds a valid value.
    struct TExtra {
      const char* Key;
      const std::string& Value;
      bool Valid;
    };
    const std::string& coder = catalogue.paraCoder;
    // paraCoder accepts 0, unlike the other numeric extras, which need a value above 0.
    const auto coderValue = IntFromText(coder);
    const TExtra extras[] = {
        {"paraBitExact", catalogue.paraBitExact, LowerCase(catalogue.paraBitExact) == "true"},
        {"paraMaxBitrate", catalogue.paraMaxBitrate, IsPositiveInteger(catalogue.paraMaxBitrate)},
        {"paraBufferSize", catalogue.paraBufferSize, IsPositiveInteger(catalogue.paraBufferSize)},
        {"paraLevel", catalogue.paraLevel, IsPositiveInteger(catalogue.paraLevel)},
        {"paraQscale", catalogue.paraQscale, IsPositiveInteger(catalogue.paraQscale)},
        {"paraGop", catalogue.paraGop, IsPositiveInteger(catalogue.paraGop)},
        {"paraCoder", coder, coderValue && *coderValue >= 0},
    };
    for (const TExtra& e : extras)
      if (!e.Value.empty() && e.Valid) put(e.Key, e.Value);
  }

  put("paraSampleRate", c.SampleRate.Text);
  put("paraAudioBitRate", c.AudioBitRate.Text);
  mapped("paraChannel", MapChannelItem(c.Channel.Text));
  mapped("paraVolume", MapVolumeItem(c.Volume.Text));
  if (const auto encoder = MapAudioEncoderItem(c.AudioEncoder.Text)) {
    put("paraAudioEncoder", *encoder);
    if (LowerCase(c.AudioEncoder.Text) == "gsm") {
      // These come after the earlier paraSampleRate and paraChannel entries in the list, so
      // applying the writes in order ends with 8000 and 1; this happens only when the gsm item has
      // an encoder mapping.
      put("paraSampleRate", "8000");
      put("paraChannel", "1");
    }
  }
  return w;
}

}  // namespace quenza
