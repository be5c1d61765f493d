/*
 * Holds the four built-in output categories with their format names, maps profile codes (category
 * × 100 + position) to those names, and keeps the profile drop-down list as a flat vector of rows.
 * TFormatList::Build fills a TFormatNameTable from the built-in names, then expands each header
 * the settings mark as open. Expand and Collapse later splice a category's format rows in or out
 * right after its header, and they read names only from that table. The free functions read a
 * profile's catalogue and settings sections, each named from its code, into plain structs with
 * per-key defaults.
 */
#include "app/FormatCatalogue.h"

#include <algorithm>
#include <utility>

#include "engine/OptionParse.h"

namespace quenza {

namespace {

struct TBuiltInCategory {
  const char* Name;
  std::vector<const char*> Formats;
};

// Built once on first call as a function-local static and returned by reference. Indexes 0 ..
// kBuiltInCategoryCount - 1 follow the order below, and a format's index in its list is the
// position part of its profile code.
const std::array<TBuiltInCategory, kBuiltInCategoryCount>& BuiltInCategories() {
  static const std::array<TBuiltInCategory, kBuiltInCategoryCount> categories = {{
      {"Microsoft xbox 360",
       {"Microsoft Xbox WMV Video (*.wmv)", "Microsoft Xbox AVI Video (*.avi)",
        "Microsoft Xbox MPEG-4 Video (*.mp4)"}},
      {"General Video formates",
       {"MPEG-1 Video (*.mpg)", "MPEG-2 Video (*.mpg)", "MPEG-4 Video (*.mp4)",
        "H.264/MPEG-4 AVC Video (*.mp4)", "AVI Video (*.avi)", "WMV Video (*.wmv)",
        "Divx Video (*.avi)", "Xvid Video (*.avi)", "DV - NTSC -Digital Video Format (*.dv)",
        "DV - PAL -Digital Video Format (*.dv)"}},
      {"General Audio formates",
       {"MP3 MPEG Layer-3 Audio (*.mp3)", "AAC Advenced Audio Codec (*.aac)",
        "M4A MPEG-4 Audio (*.m4a)", "WMA - Windows Meida Audio (*.wma)",
        "WAV - Waveform Audio (*.wav)", "OGG Vorbis Audio Codec (*.ogg)",
        "AC-3 Audio Codec (*.ac3)"}},
      {"Modern formats",
       {"MP4 H.264 for the web (*.mp4)", "MP4 H.265/HEVC Video (*.mp4)", "WebM VP9 Video (*.webm)",
        "MKV AV1 Video (*.mkv)", "Opus Audio (*.opus)", "FLAC Lossless Audio (*.flac)",
        "MP4 AAC Audio (*.m4a)"}},
  }};
  return categories;
}

bool IsBuiltInCategory(int category) {
  return category >= 0 && category < kBuiltInCategoryCount;
}


}  // namespace

// Code 103 (category 1, position 3) gives section "formatInfo103"; a negative code keeps its sign
// in the name.
std::string ProfileSectionName(int code) { return "formatInfo" + std::to_string(code); }

std::string BuiltInCategoryName(int category) {
  return IsBuiltInCategory(category) ? BuiltInCategories()[category].Name : std::string();
}

std::vector<std::string> BuiltInFormatNames(int category) {
  if (!IsBuiltInCategory(category)) return {};
  const auto& formats = BuiltInCategories()[category].Formats;
  return std::vector<std::string>(formats.begin(), formats.end());
}

// Negative codes are rejected first: -5 would split into category 0 and position -5. Code 205
// splits into category 2 and position 5, the sixth name of that category. A category outside the
// built-in range yields an empty list, so every position falls past its end and the result is
// empty.
std::string BuiltInFormatName(int code) {
  if (code < 0) return std::string();
  const auto& formats = BuiltInFormatNames(CodeCategory(code));
  const int position = CodeEntry(code);
  return position < static_cast<int>(formats.size()) ? formats[static_cast<std::size_t>(position)] : std::string();
}

// Name table

void TFormatNameTable::Clear() {
  for (auto& category : Names_)
    for (auto& name : category) name.clear();
}

// Only positions 0 .. n-1 are overwritten and names at higher positions stay, which is why Build
// clears the whole table first.
void TFormatNameTable::FillBuiltIn(int category) {
  const auto names = BuiltInFormatNames(category);
  for (std::size_t i = 0; i < names.size(); ++i) Set(category, static_cast<int>(i), names[i]);
}

// The table is 51 × 51, so categories and positions 0 .. 50 are stored and anything else is
// dropped silently.
void TFormatNameTable::Set(int category, int position, std::string name) {
  if (category < 0 || category >= kNameTableCategories || position < 0 ||
      position >= kNameTableEntries)
    return;
  Names_[category][position] = std::move(name);
}

const std::string& TFormatNameTable::Name(int category, int position) const {
  // A static empty string lets out-of-range lookups return a reference that stays valid after the
  // call.
  static const std::string empty;
  if (category < 0 || category >= kNameTableCategories || position < 0 ||
      position >= kNameTableEntries)
    return empty;
  return Names_[category][position];
}

// Format list

void TFormatList::Build(const TSettingsStore& settings) {
  // Both are cleared so a rebuild keeps no rows or names from an earlier call.
  Names_.Clear();
  Rows_.clear();
  for (int category = 0; category < kBuiltInCategoryCount; ++category) {
    TFormatRow header;
    header.Text = BuiltInCategoryName(category);
    header.Info.IsCategory = true;
    header.Info.Code = category;
    header.Info.Collapsed = true;
    Rows_.push_back(std::move(header));
    // The names must be in the table before Expand runs, because Expand reads nothing else.
    Names_.FillBuiltIn(category);
    // The header just pushed is the last row, so its formats are appended at the end and the next
    // header follows them. A category missing from the settings counts as collapsed and stays a
    // bare header.
    if (!settings.CategoryCollapsed(category)) Expand(Count() - 1);
  }
}

bool TFormatList::SaveCollapseStates(TSettingsStore& settings) const {
  // Every header is written even after a failure; the result is false if any write failed.
  bool ok = true;
  for (const auto& row : Rows_)
    if (row.Info.IsCategory && !settings.SetCategoryCollapsed(row.Info.Code, row.Info.Collapsed))
      ok = false;
  return ok;
}

int TFormatList::FindRow(const std::string& name) const {
  // Only the argument is trimmed. Header and format rows are compared alike, and the first exact
  // match wins.
  const std::string wanted = Trim(name);
  for (int i = 0; i < Count(); ++i)
    if (Rows_[i].Text == wanted) return i;
  return -1;
}

int TFormatList::FindHeader(int category) const {
  for (int i = 0; i < Count(); ++i)
    if (Rows_[i].Info.IsCategory && Rows_[i].Info.Code == category) return i;
  return -1;
}

int TFormatList::FindFormat(int code) const {
  for (int i = 0; i < Count(); ++i)
    if (Rows_[i].Info.IsFormat && Rows_[i].Info.Code == code) return i;
  return -1;
}

bool TFormatList::Expand(int row) {
  if (row < 0 || row >= Count()) return false;
  TItemInfo& header = Rows_[row].Info;
  if (!header.IsCategory || !header.Collapsed) return false;
  const int category = header.Code;
  std::vector<TFormatRow> formats;
  // Positions stop at kMaxFormatsPerCategory (50), one below the table's 51 entries. Empty names
  // are gaps and are skipped, so each format's code keeps its table position even when earlier
  // positions are empty.
  for (int position = 0; position < kMaxFormatsPerCategory; ++position) {
    const std::string& name = Names_.Name(category, position);
    if (name.empty()) continue;
    TFormatRow format;
    format.Text = name;
    format.Info.IsFormat = true;
    format.Info.Code = ProfileCode(category, position);
    formats.push_back(std::move(format));
  }
  // Set before the insert, because inserting may reallocate Rows_ and leave the header reference
  // dangling.
  header.Collapsed = false;
  Rows_.insert(Rows_.begin() + row + 1, std::make_move_iterator(formats.begin()),
               std::make_move_iterator(formats.end()));
  return true;
}

bool TFormatList::Collapse(int row) {
  if (row < 0 || row >= Count()) return false;
  TItemInfo& header = Rows_[row].Info;
  if (!header.IsCategory || header.Collapsed) return false;
  header.Collapsed = true;
  auto first = Rows_.begin() + row + 1;
  // A category's formats are the contiguous run of format rows right after its header, ending at
  // the next header or at the end of the list.
  auto last = std::find_if(first, Rows_.end(), [](const TFormatRow& r) { return !r.Info.IsFormat; });
  Rows_.erase(first, last);
  return true;
}

bool TFormatList::Toggle(int row) {
  if (row < 0 || row >= Count() || !Rows_[row].Info.IsCategory) return false;
  return Rows_[row].Info.Collapsed ? Expand(row) : Collapse(row);
}

bool TFormatList::SelectProfile(int row, TSettingsStore& settings) const {
  if (row < 0 || row >= Count() || !Rows_[row].Info.IsFormat) return false;
  // Both writes are made before the results are combined, so a failed name write still stores the
  // code.
  const bool nameOk = settings.SetFormatName(Rows_[row].Text);
  const bool codeOk = settings.SetFormatCode(Rows_[row].Info.Code);
  return nameOk && codeOk;
}

int BuiltListHeight(int rows) {
  // With 20-pixel rows, 18 rows give 360 < 380 and so 380. 19 rows give 380, which is not below
  // 380, so 379.
  return rows * kFormatRowHeight < 380 ? (rows + 1) * kFormatRowHeight : 379;
}

// 20 rows give 420; 21 rows would give 440 and are capped at 422.
int DropDownListHeight(int rows) { return std::min(rows * kFormatRowHeight + kFormatRowHeight, 422); }

// 11 rows give 240; 12 rows would give 260 and are capped at 247.
int DropDownBelowListHeight(int rows) { return std::min(rows * kFormatRowHeight + kFormatRowHeight, 247); }

// Choice lists

std::vector<std::string> SplitChoiceList(const std::string& value) {
  std::vector<std::string> items;
  if (value.empty() || value == "null") return items;
  std::size_t start = 0;
  for (;;) {
    // "a,,b" gives "a", "", "b" and "a," gives "a" and "". Blanks around items are kept.
    const std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) {
      items.push_back(value.substr(start));
      return items;
    }
    items.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
}

// Profile sections

TCatalogueProfile ReadCatalogueProfile(const TIniFile& formatFile, int code) {
  const std::string section = ProfileSectionName(code);
  // Each lookup goes through TIniFile::ReadString, which loads and parses the file again under its
  // lock, so the fields come from separate reads.
  auto text = [&](const char* key, const char* def) {
    return formatFile.ReadString(section, key, def);
  };
  auto index = [&](const char* key) { return formatFile.ReadInteger(section, key, 0); };
  TCatalogueProfile p;
  p.Format = text("Format", "null");
  p.FileExt = text("FileExt", "mp4");
  p.VideoSize = text("VideoSize", "null");
  p.VideoBitRate = text("VideoBitRate", "null");
  p.FrameRate = text("FrameRate", "null");
  p.VideoEncoder = text("VideoEncoder", "null");
  p.AudioBitRate = text("AudioBitRate", "null");
  p.SampleRate = text("SampleRate", "null");
  p.AudioEncoder = text("AudioEncoder", "null");
  p.Channel = text("Channel", "null");
  p.Volume = text("Volume", "null");
  p.iVideoSize = index("iVideoSize");
  p.iVideoBitRate = index("iVideoBitRate");
  p.iFrameRate = index("iFrameRate");
  p.iVideoEncoder = index("iVideoEncoder");
  p.iAudioBitRate = index("iAudioBitRate");
  p.iSampleRate = index("iSampleRate");
  p.iAudioEncoder = index("iAudioEncoder");
  p.iChannel = index("iChannel");
  p.iVolume = index("iVolume");
  // Unlike the "null" of the list values above, these three defaults are numbers used as
  // fallbacks.
  p.paraSampleRate = text("paraSampleRate", "44100");
  p.paraAudioBitRate = text("paraAudioBitRate", "128");
  p.paraVideoBitRate = text("paraVideoBitRate", "256");
  p.paraBitExact = text("paraBitExact", "");
  p.paraMaxBitrate = text("paraMaxBitrate", "");
  p.paraBufferSize = text("paraBufferSize", "");
  p.paraLevel = text("paraLevel", "");
  p.paraQscale = text("paraQscale", "");
  p.paraGop = text("paraGop", "");
  p.paraCoder = text("paraCoder", "");
  p.VideoPreset = text("VideoPreset", "");
  p.ExtOptions = text("ExtOptions", "");
  return p;
}

bool TProfileChoices::IsAudioOnly() const { return Trim(paraVideoEncoder).empty(); }

TProfileChoices ReadProfileChoices(const TIniFile& settingsFile, int code) {
  const std::string section = ProfileSectionName(code);
  auto text = [&](const char* key, const char* def) {
    return settingsFile.ReadString(section, key, def);
  };
  TProfileChoices c;
  c.paraVideoSize = text("paraVideoSize", "null");
  c.paraVideoEncoder = text("paraVideoEncoder", "");
  c.paraVideoBitRate = text("paraVideoBitRate", "512");
  c.paraFrameRate = text("paraFrameRate", "29.97");
  c.paraZoom = text("paraZoom", "lbox");
  // paraVideoEncoder must be read before this line because the audio encoder's default depends on
  // it. The default is "libfaac" only when the trimmed video encoder is empty.
  c.paraAudioEncoder = text("paraAudioEncoder", c.IsAudioOnly() ? "libfaac" : "");
  c.paraChannel = text("paraChannel", "2");
  c.paraSampleRate = text("paraSampleRate", "44100");
  c.paraAudioBitRate = text("paraAudioBitRate", "128");
  c.paraVolume = text("paraVolume", "3");
  return c;
}

std::string ReadProfileZoom(const TIniFile& settingsFile, int code) {
  // Uses the same key and default as ReadProfileChoices but does not read the rest of the section.
  return settingsFile.ReadString(ProfileSectionName(code), "paraZoom", "lbox");
}

}  // namespace quenza
