/*
 * Supplies process-wide support code: it locates the settings and catalogue files, probes whether
 * folders can be written, reads and writes INI files through SimpleIni, and offers typed settings
 * accessors on top. Every TIniFile call loads the whole file afresh under one process-wide mutex.
 * Writes change that fresh copy and save it through a temporary file renamed over the target.
 * TSettingsStore maps named settings to keys with defaults, TFolderRules uses it and a message
 * service to keep output folders usable, and MakeExceptionReport turns a caught exception into a
 * titled message.
 */
#include "app/GlobalUnit.h"

// The packaged header keeps its definitions behind SI_IMPLEMENTATION; no wide-character
// conversion is needed for byte names.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "app/FormatCatalogue.h"
#include "engine/FFmpegException.h"
#include "engine/FFmpegSettings.h"
#include "engine/NumberText.h"
#include "engine/OptionParse.h"

#ifndef QUENZA_VERSION_TEXT
#error "QUENZA_VERSION_TEXT must be defined by the build"
#endif
#ifndef QUENZA_DATA_INSTALL_DIR
#error "QUENZA_DATA_INSTALL_DIR must be defined by the build"
#endif

namespace quenza {

namespace fs = std::filesystem;

namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WithSlash(std::string path) {
  // An empty path stays empty rather than becoming "/".
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string HomeFolder() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  // HOME wins. The effective user's password-database entry is used only when HOME is unset or
  // empty, and an empty result means neither gave a folder.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// Serialises load-modify-save cycles within the process.
std::mutex& IniMutex() {
  static std::mutex m;
  return m;
}

void LoadIni(CSimpleIniA& ini, const std::string& path) {
  ini.SetUnicode(false);
  ini.SetMultiKey(false);
  // With spaces off, saved lines read key=value with no blanks around the sign.
  ini.SetSpaces(false);
  // A missing or unreadable file leaves the object empty.
  ini.LoadFile(path.c_str());
}

bool SaveIni(const CSimpleIniA& ini, const std::string& path) {
  std::string text;
  // Passing false to Save means no UTF-8 signature is written at the top of the file.
  if (ini.Save(text, false) < 0) return false;
  fs::path target(path);
  std::error_code ec;
  // A failure here is ignored; it shows up when the temporary file cannot be opened.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // Write beside the file and rename over it, so a reader never sees half a file.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  {
    // The process id in the temporary name keeps two processes off the same temporary file, since
    // the mutex only orders threads of one process.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // Checking the stream after the flush catches a failed write as well as a failed flush, and
    // the partial temporary file is then removed.
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  // On one filesystem, rename replaces the target in a single step. On failure the temporary file
  // is removed and the old file is left as it was.
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

std::string RightStr(std::string_view text, std::uint16_t n) {
  // "abcdef" with n = 2 gives "ef"; an n at or above the length returns the whole text.
  if (n >= text.size()) return std::string(text);
  return std::string(text.substr(text.size() - n));
}

std::string FormatFileVersion(std::string_view versionText) {
  unsigned parts[4] = {0, 0, 0, 0};
  // Reads up to four dot-separated numbers. A part that is not wholly digits, such as "3a", stays
  // 0, and parts past the fourth are ignored.
  for (int i = 0; i < 4 && !versionText.empty(); ++i) {
    size_t dot = versionText.find('.');
    std::string_view part = versionText.substr(0, dot);
    unsigned v = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec == std::errc() && ptr == part.data() + part.size()) parts[i] = v;
    if (dot == std::string_view::npos) break;
    versionText.remove_prefix(dot + 1);
  }
  return " " + std::to_string(parts[0]) + "." + std::to_string(parts[1]) +
         std::to_string(parts[2]) + std::to_string(parts[3]) + " ";
}

std::string GetFileVersionString() { return FormatFileVersion(QUENZA_VERSION_TEXT); }

bool CanWriteToFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  std::string pattern = WithSlash(folder) + "DAXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp replaces the trailing XXXXXX with a unique suffix and creates the file, so success
  // proves a file can be created there. The file is unlinked at once, and the result also requires
  // that removal to succeed.
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  close(fd);
  return unlink(name.data()) == 0;
}

std::string GetLoginUserName() {
  std::string name;
  // The effective user's password entry comes first, then USER, then LOGNAME, and the result is
  // cut to 253 bytes.
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) name = pw->pw_name;
  if (name.empty()) name = EnvValue("USER");
  if (name.empty()) name = EnvValue("LOGNAME");
  if (name.size() > 253) name.resize(253);
  return name;
}

std::string GetSpecialFolder(TSpecialFolder id) {
  switch (id) {
    case TSpecialFolder::CommonAppData: {
      // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules require.
      std::string base = EnvValue("XDG_CONFIG_HOME");
      if (base.empty() || base.front() != '/') {
        std::string home = HomeFolder();
        // Without a home folder there is no config folder, and callers get an empty path.
        if (home.empty()) return {};
        base = WithSlash(home) + ".config";
      }
      // With XDG_CONFIG_HOME unset and HOME=/home/u, the result is "/home/u/.config/quenza/".
      return WithSlash(base) + "quenza/";
    }
    case TSpecialFolder::UserProfile:
      return WithSlash(HomeFolder());
    case TSpecialFolder::InstalledData:
      return WithSlash(QUENZA_DATA_INSTALL_DIR);
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

std::string UserVideoFolder() {
  std::string home = HomeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home + "/videoconverter";
}

std::string DefaultSettingsFile() {
  std::string folder = GetSpecialFolder(TSpecialFolder::CommonAppData);
  // Empty when there is no config folder; SetSettingsFile then ignores it and keeps the earlier
  // path.
  return folder.empty() ? std::string() : folder + kSettingsFileName;
}

std::string FindInstalledDataFile(const std::string& name) {
  // Installed beside the program (bin/../share/quenza), at the configured prefix, or,
  // for a program run from its build tree, in the source tree.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a binary at /usr/bin/quenza this candidate is /usr/share/quenza/ followed by the name.
    const fs::path beside = exe.parent_path().parent_path() / "share" / "quenza" / name;
    if (fs::is_regular_file(beside, ec)) return beside.string();
  }
  const std::string installed = GetSpecialFolder(TSpecialFolder::InstalledData) + name;
  if (fs::is_regular_file(installed, ec)) return installed;
  const std::string source = std::string(QUENZA_SOURCE_DATA_DIR) + "/" + name;
  if (fs::is_regular_file(source, ec)) return source;
  // When no candidate exists, the configured install path is still returned, so callers get a path
  // that fails to open rather than an empty one.
  return installed;
}

std::string DefaultFormatFile() {
  std::string folder = GetSpecialFolder(TSpecialFolder::CommonAppData);
  if (!folder.empty()) {
    std::error_code ec;
    std::string beside = folder + kFormatFileName;
    // A copy in the user's config folder takes precedence over the installed catalogue.
    if (fs::is_regular_file(beside, ec)) return beside;
  }
  return FindInstalledDataFile(kFormatFileName);
}

// TGlobalObject

void TGlobalObject::InitDefaults() {
  // Each setter ignores values it cannot use, so a failed lookup leaves that field as it was.
  SetSettingsFile(DefaultSettingsFile());
  SetFormatFile(DefaultFormatFile());
  SetAppName(kAppName);
  SetVersion(kInitialVersion);
  SetWebsite(kWebsiteURL);
  SetHelpURL(kHelpURL);
}

void TGlobalObject::SetHelpURL(const std::string& value) {
  if (!value.empty()) HelpURL_ = value;
}
void TGlobalObject::SetAppName(const std::string& value) {
  if (!value.empty()) AppName_ = value;
}
void TGlobalObject::SetVersion(const std::string& value) {
  if (!value.empty()) Version_ = value;
}
void TGlobalObject::SetWebsite(const std::string& value) {
  if (!value.empty()) WebsiteURL_ = value;
}
void TGlobalObject::SetSettingsFile(const std::string& value) {
  // Paths of three characters or fewer, the empty path included, are ignored.
  if (value.size() > 3) SettingsFile_ = value;
}
void TGlobalObject::SetFormatFile(const std::string& value) {
  if (value.size() > 3) FormatFile_ = value;
}

// TIniFile

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::lock_guard lock(IniMutex());
  CSimpleIniA ini;
  LoadIni(ini, Path_);
  // A nullptr default tells a missing key apart from a key whose value is empty.
  return ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::ReadSectionKeys(const std::string& section) const {
  std::lock_guard lock(IniMutex());
  CSimpleIniA ini;
  LoadIni(ini, Path_);
  CSimpleIniA::TNamesDepend keys;
  std::vector<std::string> names;
  if (!ini.GetAllKeys(section.c_str(), keys)) return names;
  // GetAllKeys gives no file order, so sorting by load order returns keys as they appear in the
  // section. A missing section gives an empty list.
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  for (const auto& key : keys) names.emplace_back(key.pItem);
  return names;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::lock_guard lock(IniMutex());
  CSimpleIniA ini;
  LoadIni(ini, Path_);
  const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
  // An empty stored value is returned as it is; def applies only when the key is missing.
  return v ? std::string(v) : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int def) const {
  std::string text = ReadString(section, key, std::string());
  // A missing key reads as empty text and falls back to def, as does text that IntFromText cannot
  // convert. Blanks are trimmed before parsing.
  return IntFromText(Trim(text)).value_or(def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool def) const {
  // Any nonzero integer is true, and text that is not a number gives the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  std::lock_guard lock(IniMutex());
  CSimpleIniA ini;
  LoadIni(ini, Path_);
  // Load, change and save all happen under one lock, so two threads writing different keys do not
  // lose each other's change.
  if (ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) return false;
  return SaveIni(ini, Path_);
}

bool TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  std::lock_guard lock(IniMutex());
  CSimpleIniA ini;
  LoadIni(ini, Path_);
  // A failed SetValue returns before saving, so either all pairs reach the file in one save or
  // none do.
  for (const auto& [key, value] : values)
    if (ini.SetValue(section.c_str(), key.c_str(), value.c_str()) < 0) return false;
  return SaveIni(ini, Path_);
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key,
                            int value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  // Stored as 1 or 0, which ReadBool reads back through ReadInteger.
  return WriteString(section, key, value ? "1" : "0");
}

// TSettingsStore

std::string TSettingsStore::OutPutDir() const {
  return Ini_.ReadString(kSection, "OutPutDir", kDefaultVideoFolder);
}
bool TSettingsStore::SetOutPutDir(const std::string& value) {
  return Ini_.WriteString(kSection, "OutPutDir", value);
}
std::string TSettingsStore::SnapOutPutDir() const {
  return Ini_.ReadString(kSection, "SnapOutPutDir", kDefaultVideoFolder);
}
bool TSettingsStore::SetSnapOutPutDir(const std::string& value) {
  return Ini_.WriteString(kSection, "SnapOutPutDir", value);
}
std::string TSettingsStore::FormatName() const {
  // ValueExists keeps an explicitly stored empty name. Only a missing key falls back to the
  // built-in name of the stored code, which is empty for a code outside the built-in catalogue.
  if (Ini_.ValueExists(kSection, "FormatName")) return Ini_.ReadString(kSection, "FormatName", std::string());
  return BuiltInFormatName(FormatCode());
}
bool TSettingsStore::SetFormatName(const std::string& value) {
  return Ini_.WriteString(kSection, "FormatName", value);
}
int TSettingsStore::FormatCode() const {
  return Ini_.ReadInteger(kSection, "FormatCode", kDefaultFormatCode);
}
bool TSettingsStore::SetFormatCode(int value) {
  return Ini_.WriteInteger(kSection, "FormatCode", value);
}
int TSettingsStore::StoredVolume() const { return Ini_.ReadInteger(kSection, "volume", kDefaultVolume); }
int TSettingsStore::Volume() const {
  int v = StoredVolume();
  // Values outside 0 .. 128 are replaced only in what is shown; StoredVolume still returns the raw
  // value.
  return (v < 0 || v > 128) ? kShownVolumeWhenInvalid : v;
}
bool TSettingsStore::SetVolume(int value) {
  return Ini_.WriteInteger(kSection, "volume", value);
}
bool TSettingsStore::Mute() const { return Ini_.ReadInteger(kSection, "mute", 0) != 0; }
bool TSettingsStore::SetMute(bool value) {
  return Ini_.WriteInteger(kSection, "mute", value ? 1 : 0);
}
int TSettingsStore::Priority() const { return Ini_.ReadInteger(kSection, "priority", 1); }
bool TSettingsStore::SetPriority(int value) {
  return Ini_.WriteInteger(kSection, "priority", value);
}
bool TSettingsStore::SnapFullSize() const {
  return Ini_.ReadInteger(kSection, "snapFullSize", 1) != 0;
}
bool TSettingsStore::SetSnapFullSize(bool value) {
  return Ini_.WriteInteger(kSection, "snapFullSize", value ? 1 : 0);
}
bool TSettingsStore::SnapSmallSize() const {
  return Ini_.ReadInteger(kSection, "snapSmallSize", 1) != 0;
}
bool TSettingsStore::SetSnapSmallSize(bool value) {
  return Ini_.WriteInteger(kSection, "snapSmallSize", value ? 1 : 0);
}
bool TSettingsStore::SnapBmp() const {
  return Ini_.ReadInteger(kSection, "snapBmp", 1) != 0;
}
bool TSettingsStore::SetSnapBmp(bool value) {
  return Ini_.WriteInteger(kSection, "snapBmp", value ? 1 : 0);
}
bool TSettingsStore::SnapJpg() const {
  return Ini_.ReadInteger(kSection, "snapJpg", 1) != 0;
}
bool TSettingsStore::SetSnapJpg(bool value) {
  return Ini_.WriteInteger(kSection, "snapJpg", value ? 1 : 0);
}
int TSettingsStore::JpgCmp() const { return Ini_.ReadInteger(kSection, "jpgCmp", 30); }
bool TSettingsStore::SetJpgCmp(int value) {
  return Ini_.WriteInteger(kSection, "jpgCmp", value);
}
int TSettingsStore::Threads() const {
  const int value = Ini_.ReadInteger(kSection, "threads", 0);
  // An out-of-range count, such as -1 or kMaxCodecThreads + 1, reads as 0.
  return value >= 0 && value <= kMaxCodecThreads ? value : 0;
}
bool TSettingsStore::SetThreads(int value) { return Ini_.WriteInteger(kSection, "threads", value); }
bool TSettingsStore::CategoryCollapsed(int category) const {
  // Keys are category numbers as text, "0" to "3" for the built-in ones, and a missing key means
  // collapsed.
  return Ini_.ReadBool(kListSection, std::to_string(category), true);
}
bool TSettingsStore::SetCategoryCollapsed(int category, bool collapsed) {
  return Ini_.WriteBool(kListSection, std::to_string(category), collapsed);
}

// Folder rules

const char* FolderKeyName(TFolderKey key) {
  return key == TFolderKey::Output ? "OutPutDir" : "SnapOutPutDir";
}

TFolderRules::TFolderRules(TSettingsStore& store, TMessageService& messages,
                           std::string defaultFolder, std::string userFolder)
    : Store_(store),
      Messages_(messages),
      DefaultFolder_(std::move(defaultFolder)),
      UserFolder_(std::move(userFolder)) {}

std::string TFolderRules::Stored(TFolderKey key) const {
  return key == TFolderKey::Output ? Store_.OutPutDir() : Store_.SnapOutPutDir();
}

void TFolderRules::Store(TFolderKey key, const std::string& value) {
  // The write result is not checked, and callers return the folder either way.
  Store_.Ini().WriteString(TSettingsStore::kSection, FolderKeyName(key), value);
}

std::string TFolderRules::CheckStored(TFolderKey key) {
  std::string folder = Stored(key);
  // A stored folder that is missing or cannot be written is replaced by the user folder, both in
  // the settings and in the result.
  if (CanWriteToFolder(folder)) return folder;
  Store(key, UserFolder_);
  return UserFolder_;
}

std::optional<std::string> TFolderRules::Browse(TFolderKey key, const std::string& path) {
  // Paths under four characters are rejected without touching the disk: "/tmp" passes this test
  // and "/mn" does not.
  if (path.size() < 4) {
    Messages_.ShowMessage("Warning", "The path " + path + " is not a valid directory.");
    return std::nullopt;
  }
  if (CanWriteToFolder(path)) {
    Store(key, path);
    return path;
  }
  // For an unwritable folder the warning names the login user, and the user folder is stored and
  // returned instead.
  Messages_.ShowMessage("Warning", "You login as " + Trim(GetLoginUserName()) +
                                       " .You don't have permission to write to directory:" +
                                       path);
  Store(key, UserFolder_);
  return UserFolder_;
}

std::string TFolderRules::PrepareForUse(TFolderKey key, const std::string& folder) {
  std::error_code ec;
  // An existing directory is used as it is. Otherwise creating it, parents included, must succeed
  // and produce a directory.
  if (!folder.empty() && fs::is_directory(folder, ec)) return folder;
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return folder;
  }
  Messages_.ShowMessage("Warning", "Cannot create output directory:" + folder +
                                       ".It will create default directory " +
                                       DefaultFolder_ + "!");
  // The default is stored and used even when it cannot be created; writing into it
  // then fails with its own error.
  fs::create_directories(DefaultFolder_, ec);
  Store(key, DefaultFolder_);
  return DefaultFolder_;
}

std::string TFolderRules::PrepareStoredForUse(TFolderKey key) {
  return PrepareForUse(key, Stored(key));
}

std::string TFolderRules::UsableDefault() const {
  // Checked on each call, so the answer follows the default folder's current permissions.
  return CanWriteToFolder(DefaultFolder_) ? DefaultFolder_ : UserFolder_;
}

// Exception reporter

std::string FinishExceptionMessage(std::string message) {
  // The byte is compared with '.' (46): "Disk full" becomes "Disk full.", while "Done!" and text
  // already ending in '.' stay unchanged. Because of the unsigned cast, bytes of non-ASCII letters
  // count as above 46.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

TExceptionReport MakeExceptionReport(std::exception_ptr error, const std::string& title) {
  TExceptionReport report;
  report.Title = title;
  try {
    // A null pointer throws nothing, so the report keeps its default text and icon.
    if (error) std::rethrow_exception(error);
  } catch (const FFmpegException& e) {
    report.Icon = TExceptionReport::TIcon::Warning;
    report.Text = FinishExceptionMessage(e.what());
  } catch (const std::exception& e) {
    report.Text = FinishExceptionMessage(e.what());
  } catch (...) {
    report.Text = FinishExceptionMessage("Unknown exception");
  }
  return report;
}

}  // namespace quenza
