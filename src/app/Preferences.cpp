/*
 * Moves the preferences dialog's values between TSettingsStore and TPreferences. ReadPreferences
 * fills them from the store's getters, and DefaultPreferences gives the fixed set behind Default.
 * WritePreferences turns them back into text keys that are saved in one WriteStrings call.
 */
#include "app/Preferences.h"

namespace quenza {

const char* const kQualityHint =
    "Use Compression Quality to set the compression quality of the \n"
    "JPEG image when writing out a snapshot jpeg image. Higher compression \n"
    "results in a poorer picture quality, but a smaller file size. \n"
    "\n"
    " The higher the Compression Quality value (up to a maximum of 100), \n"
    "the better the image quality, but the larger the file size. \n"
    "The lower the Compression Quality value (to a minimum of 1),\n"
    " the smaller the resulting file size, but at the expense of picture quality.";

TPreferences ReadPreferences(const TSettingsStore& store, const std::string& snapFolder) {
  TPreferences p;
  // The folder is taken from the caller, never from the store.
  p.SnapFolder = snapFolder;
  p.FullSize = store.SnapFullSize();
  p.SmallSize = store.SnapSmallSize();
  p.Bmp = store.SnapBmp();
  p.Jpg = store.SnapJpg();
  p.Quality = store.JpgCmp();
  // The dialog reads the key as "Priority"; names match without regard to case.
  p.Priority = store.Ini().ReadInteger(TSettingsStore::kSection, "Priority", kNormalPriority);
  return p;
}

TPreferences DefaultPreferences(const std::string& folder) {
  TPreferences p;
  p.SnapFolder = folder;
  p.Bmp = true;
  p.Jpg = false;
  p.FullSize = true;
  p.SmallSize = false;
  p.Priority = kNormalPriority;
  p.Quality = kDefaultPreferenceQuality;
  return p;
}

bool WritePreferences(TSettingsStore& store, const TPreferences& values) {
  // Flags are stored as the text "1" or "0".
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  std::vector<std::pair<std::string, std::string>> keys = {
      {"snapOutPutDir", values.SnapFolder.empty() ? std::string(kDefaultVideoFolder) : values.SnapFolder},
      {"snapBmp", flag(values.Bmp)},
      {"snapJpg", flag(values.Jpg)},
      {"snapFullSize", flag(values.FullSize)},
      {"snapSmallSize", flag(values.SmallSize)},
  };
  // A quality of 0 or below is not written, so the stored "jpgCmp" is left as it was.
  if (values.Quality > 0) keys.emplace_back("jpgCmp", std::to_string(values.Quality));
  keys.emplace_back("priority", std::to_string(values.Priority));
  // All keys go in one call, so its result says whether the whole set was saved.
  return store.Ini().WriteStrings(TSettingsStore::kSection, keys);
}

}  // namespace quenza
