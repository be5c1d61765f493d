#pragma once
// What the preferences dialog (TfrmPreference) edits: the snapshot folder, sizes,
// formats and JPEG quality, and the priority of the conversion workers, with how they
// are read, what Default offers and how OK writes them.

#include <array>
#include <string>

#include "app/GlobalUnit.h"

namespace quenza {

// The hint of the quality spin box, eight lines (the fourth empty).
extern const char* const kQualityHint;

// The items of the priority group, by their stored index.
inline constexpr std::array<const char*, 4> kPriorityItems = {"Idle", "Normal", "Lower", "Lowest"};

inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 100;
inline constexpr int kDefaultPreferenceQuality = 20;  // what Default offers
inline constexpr int kNormalPriority = 1;

struct TPreferences {
  std::string SnapFolder;
  bool FullSize = true;
  bool SmallSize = true;
  bool Bmp = true;
  bool Jpg = true;
  int Quality = 30;
  int Priority = kNormalPriority;  // an item of kPriorityItems; -1: none

  bool operator==(const TPreferences&) const = default;
};

// The stored values; the folder is given (the caller has applied the start-up folder rule).
TPreferences ReadPreferences(const TSettingsStore& store, const std::string& snapFolder);

// What Default shows: the given folder, BMP and full size only, quality 20, priority
// Normal.
TPreferences DefaultPreferences(const std::string& folder);

// OK: "snapOutPutDir" (the default folder when the folder is empty), "snapBmp",
// "snapJpg", "snapFullSize", "snapSmallSize" as 1 or 0, "jpgCmp" when above 0 and
// "priority", in one save. False when the file cannot be written.
bool WritePreferences(TSettingsStore& store, const TPreferences& values);

// The state a box of a pair that cannot both be off ends in after a click left it
// `checked` while the other box is `otherChecked`: a click that would leave both off
// checks it again.
constexpr bool PairBoxAfterClick(bool checked, bool otherChecked) { return checked || !otherChecked; }

}  // namespace quenza
