/*
 * Answers whether a folder can take output by combining the mount table, statvfs and sysfs device
 * types behind TVolumeQueries. ParseMountInfo turns mountinfo text into TMountEntry records.
 * MountOfPath picks the mount holding a path, and FolderVolumeKind checks that mount's file system
 * type and device type before asking statvfs. The system implementation reads /proc/self/mountinfo
 * on each Mounts call, and SystemVolumeQueries shares one instance of it.
 */
#include "app/FolderVolumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/NumberText.h"

namespace quenza {

namespace fs = std::filesystem;

namespace {

// Only spaces separate fields. Runs of spaces collapse and no field is empty; names cannot break
// fields because their blanks are escaped.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The table writes blanks, tabs, new lines and backslashes in names as \ooo.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Decodes three octal digits: "\040" gives 0*64+4*8+0 = 32, a space. A backslash not followed
    // by three octal digits is copied as it is.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view digits = text.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Matches whole comma-separated options, so "ro" is found in "ro,nosuid" but not in
// "errors=remount-ro".
bool HasOption(std::string_view options, std::string_view name) {
  size_t start = 0;
  while (start <= options.size()) {
    const size_t comma = options.find(',', start);
    const std::string_view option = options.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (option == name) return true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

// The path is the mount point or lies below it.
bool Below(const std::string& path, const std::string& mountPoint) {
  // The root mount holds every absolute path. The character after the prefix must be '/', so
  // "/media/usbx" is not below "/media/usb".
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

bool IsOpticalFileSystem(const std::string& type) { return type == "iso9660" || type == "udf"; }

std::optional<int> ReadDeviceType(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  // Only the first line of the sysfs file is parsed.
  if (!in || !std::getline(in, text)) return std::nullopt;
  return IntFromText(text);
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  std::vector<TMountEntry> mounts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = SplitBlanks(text.substr(start, end - start));
    start = end + 1;
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    // A line needs the six fixed fields before the "-" separator and at least a type and a source
    // after it. Example: "25 1 8:17 / /media/usb rw,nosuid - vfat /dev/sdb1 rw" gives device 8:17,
    // mount point /media/usb, type vfat and source /dev/sdb1.
    if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    const std::string_view device = f[2];
    const size_t colon = device.find(':');
    const auto major = colon == std::string_view::npos ? std::nullopt : IntFromText(device.substr(0, colon));
    const auto minor = colon == std::string_view::npos ? std::nullopt : IntFromText(device.substr(colon + 1));
    // Negative numbers are rejected before the cast to unsigned.
    if (!major || !minor || *major < 0 || *minor < 0) continue;
    TMountEntry m;
    m.Major = static_cast<unsigned>(*major);
    m.Minor = static_cast<unsigned>(*minor);
    m.MountPoint = Unescape(f[4]);
    m.ReadOnly = HasOption(f[5], "ro");
    m.FsType = Unescape(dash[1]);
    m.Source = Unescape(dash[2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

const TMountEntry* MountOfPath(const std::vector<TMountEntry>& mounts, const std::string& path) {
  // A later mount on the same or a deeper point hides what lies below it.
  const TMountEntry* best = nullptr;
  for (const TMountEntry& m : mounts)
    if (Below(path, m.MountPoint) && (!best || m.MountPoint.size() >= best->MountPoint.size())) best = &m;
  return best;
}

std::vector<std::string> RemovableVolumeFolders(const std::vector<TMountEntry>& mounts) {
  std::vector<std::string> folders;
  for (const TMountEntry& m : mounts) {
    const std::string& p = m.MountPoint;
    // The length checks require a name after the prefix, so "/media/" and "/run/media/" themselves
    // are not listed.
    const bool removable = (p.rfind("/media/", 0) == 0 && p.size() > 7) || (p.rfind("/run/media/", 0) == 0 && p.size() > 11);
    if (removable && std::find(folders.begin(), folders.end(), p) == folders.end()) folders.push_back(p);
  }
  return folders;
}

std::vector<TMountEntry> TSystemVolumeQueries::Mounts() const {
  // If the table cannot be opened, no text is copied and the result has no mounts.
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

std::optional<bool> TSystemVolumeQueries::ReadOnlyFileSystem(const std::string& path) const {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return (info.f_flag & ST_RDONLY) != 0;
}

std::optional<int> TSystemVolumeQueries::BlockDeviceType(unsigned major, unsigned minor) const {
  // /sys/dev/block/M:N leads to the device; a partition's disk is the folder above it.
  std::error_code ec;
  // canonical follows the /sys/dev/block link to the device's folder. If the partition's own
  // folder has no type file, the parent folder, its disk, is read.
  const fs::path device =
      fs::canonical(fs::path("/sys/dev/block") / (std::to_string(major) + ":" + std::to_string(minor)), ec);
  if (ec) return std::nullopt;
  if (auto type = ReadDeviceType(device / "device" / "type")) return type;
  return ReadDeviceType(device.parent_path() / "device" / "type");
}

const TVolumeQueries& SystemVolumeQueries() {
  // A function-local static, built once on first use; C++ makes that first initialization
  // thread-safe.
  static const TSystemVolumeQueries queries;
  return queries;
}

TFolderVolume FolderVolumeKind(const std::string& folder, const TVolumeQueries& queries) {
  std::error_code ec;
  // Symbolic links in the existing part of the path are resolved, and a failure falls back to the
  // folder's purely lexical form. Trailing slashes are then cut so "/media/usb/" matches the mount
  // point "/media/usb".
  fs::path resolved = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) resolved = fs::path(folder).lexically_normal();
  std::string path = resolved.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  const std::vector<TMountEntry> mounts = queries.Mounts();
  const TMountEntry* mount = MountOfPath(mounts, path);
  if (mount) {
    if (IsOpticalFileSystem(mount->FsType)) return TFolderVolume::Optical;
    // Major 0 is an unnamed device on Linux (virtual file systems), so no sysfs lookup is made for
    // it.
    if (mount->Major != 0 && queries.BlockDeviceType(mount->Major, mount->Minor) == kOpticalDeviceType)
      return TFolderVolume::Optical;
  }
  // statvfs's answer wins; the mount's own "ro" option is used only when statvfs fails, and
  // Writable when no mount is found either.
  if (const auto readOnly = queries.ReadOnlyFileSystem(path)) return *readOnly ? TFolderVolume::ReadOnly : TFolderVolume::Writable;
  return mount && mount->ReadOnly ? TFolderVolume::ReadOnly : TFolderVolume::Writable;
}

}  // namespace quenza
