#pragma once
// Rules of the output settings dialog that need no widget: which keys its editable
// boxes take, the checks made when a box is left (with the frame size correction),
// which boxes are enabled, the choices restored from the settings file, and the keys
// OK writes into the profile's section, in order.

#include <optional>
#include <string>
#include <vector>

#include "app/FormatCatalogue.h"

namespace quenza {

// Messages of the dialog.
inline constexpr const char* kEnterNumericalMessage = "Please enter numerical.";
inline constexpr const char* kFrameSizeInvalidMessage = "Frame Size is not a valid value!";
inline constexpr const char* kVideoBitRateInvalidMessage = "Video BitRate is not a valid value!";
inline constexpr const char* kAudioBitRateInvalidMessage = "Audio BitRate is not a valid value!";
inline constexpr const char* kSampleRateInvalidMessage = "Audio SampleRate is not a valid value!";
inline constexpr const char* kFrameSizeCorrectionTitle = "Input Error!";

// --- Keys typed into the editable boxes ---

inline constexpr char32_t kBackspaceKey = 0x08;

enum class TKeyVerdict { Accept, RefuseWithBeep, RefuseWithMessage };

// The frame size box: an empty box takes any key; otherwise digits and backspace are
// taken, "x" only while the text holds none, and everything else is refused with a beep.
TKeyVerdict FrameSizeKeyVerdict(const std::string& text, char32_t key);
// The bit rate and sample rate boxes: digits and backspace; anything else is refused
// with kEnterNumericalMessage and a beep.
TKeyVerdict NumberKeyVerdict(char32_t key);

// --- Checks when a box is left ---

// The frame size box: text containing "as source" (any letter case) is taken; so is
// "WxH" with both sides even and above 0. A side that is odd or 0 is corrected (odd
// toward zero, 0 to 2); text without "x", with a side that is no integer or below 0 is
// not valid.
struct TFrameSizeCheck {
  enum TResult { Accepted, Invalid, Corrected };
  TResult Result = Accepted;
  std::string Text;  // the corrected text
  // "Frame Size must be a multiple of 2.\nThe correct value:" followed by Text.
  std::string CorrectionMessage() const;
};
TFrameSizeCheck CheckFrameSizeText(const std::string& text);

enum class TRateBox { VideoBitRate, AudioBitRate, SampleRate };
// Nothing when the text is taken, else the message to show: an integer or exactly "as
// source"; the audio bit rate also takes a decimal number ("12.5").
std::optional<std::string> CheckRateText(TRateBox box, const std::string& text);

// The item a box falls back to after an invalid text: item 1 when the list has more
// than one item, else nothing (the text stays).
std::optional<int> FallbackItemAfterInvalid(int itemCount);

// --- Enabling ---

// The video boxes (size, bit rate, encoder, frame rate, zoom) follow the video encoder
// list, the audio boxes (sample rate, bit rate, encoder, channel, volume) the audio
// encoder list; the audio bit rate box also needs a list of its own. Disabled boxes
// show their text in grey.
struct TSettingsEnabling {
  bool Video = false;
  bool Audio = false;
  bool AudioBitRate = false;
  bool operator==(const TSettingsEnabling&) const = default;
};
TSettingsEnabling SettingsEnabling(const TCatalogueProfile& profile);

// --- The boxes ---

// What a box holds: the selected item's index and the box's text; a typed text that is
// no item has the index -1.
struct TBoxChoice {
  int Index = -1;
  std::string Text;
  bool operator==(const TBoxChoice&) const = default;
};

struct TSettingsChoices {
  TBoxChoice VideoSize, VideoBitRate, VideoEncoder, FrameRate, SampleRate, AudioBitRate, Channel, Volume,
      AudioEncoder;
  int Zoom = 0;  // 0 "Full screen", 1 "Letterbox", 2 "Pan and Scan"; -1 none
};

// The zoom box's items.
inline constexpr const char* kZoomItems[] = {"Full screen", "Letterbox", "Pan and Scan"};
inline constexpr int kZoomItemCount = 3;

// The zoom item for "paraZoom": "full" 0, "lbox" 1, "pan" 2; -1 for "center" (the
// box has no such item) and anything else.
int ZoomItemOf(const std::string& paraZoom);

// What the boxes select when the dialog opens (restoreTyped) or when another profile
// is chosen in it: the indexes stored in the profile's section of the settings file
// (default 0). On opening, a negative index of the size, bit rates, frame rate and
// sample rate stands for a typed value, which Text then holds ("paraVideoSize" ...,
// with their defaults "320x240", "800", "25", "44100", "96"); otherwise a negative
// index leaves its box without a selection. Zoom follows "paraZoom" (default "full").
struct TBoxRestore {
  int Index = -1;
  std::optional<std::string> Text;  // a typed value to show (Index is then -1)
  bool operator==(const TBoxRestore&) const = default;
};
struct TSettingsRestore {
  TBoxRestore VideoSize, VideoBitRate, VideoEncoder, FrameRate, SampleRate, AudioBitRate, Channel, Volume,
      AudioEncoder;
  int Zoom = 0;
};
TSettingsRestore RestoreChoices(const TIniFile& settingsFile, int code, bool restoreTyped);

// Default: the catalogue's default items ("iVideoSize" ... of the profile's section),
// zoom "Full screen".
TSettingsRestore DefaultChoices(const TCatalogueProfile& profile);

// --- OK ---

struct TIniWrite {
  std::string Key;
  std::string Value;
  bool operator==(const TIniWrite&) const = default;
};

// Every key OK writes into the profile's section, in order: "Description", the nine
// indexes, the typed values, zoom, video encoder (with the catalogue's H.264 extras
// when the item is "h264"), sample rate, audio bit rate, channel, volume and audio
// encoder ("gsm" adds "paraSampleRate" = "8000" and "paraChannel" = "1" after it). A
// mapped value whose item has no mapping is not written.
std::vector<TIniWrite> SettingsOkWrites(const std::string& profileName, const TSettingsChoices& choices,
                                        const TCatalogueProfile& catalogue);

}  // namespace quenza
