#pragma once
// The volumes folders live on: the mount table, the mounted volumes a folder chooser
// offers, and whether a folder lies on a volume that cannot take output (a read-only
// file system or an optical disc). The facts come through TVolumeQueries, so tests can
// describe mounts and devices of their own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenza {

// Shown when a chosen folder lies on a read-only or optical volume.
inline constexpr const char* kOpticalFolderMessage =
    "Output folder cannot be located in CD-ROM.Please select another folder.";

// SCSI peripheral type of CD and DVD drives (sysfs ".../device/type").
inline constexpr int kOpticalDeviceType = 5;

// One mount of /proc/self/mountinfo.
struct TMountEntry {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string MountPoint;  // with the table's escapes (\040 ...) undone
  std::string FsType;
  std::string Source;
  bool ReadOnly = false;  // the mount's own "ro" option
};

// The mounts of mountinfo text, in table order; lines that do not parse are skipped.
std::vector<TMountEntry> ParseMountInfo(std::string_view text);

// The mount that holds an absolute path: the last mount (later ones cover earlier ones)
// whose mount point is the path or one of its leading folders. Null when none is.
const TMountEntry* MountOfPath(const std::vector<TMountEntry>& mounts, const std::string& path);

// Mount points under /media and /run/media (where desktops mount removable volumes), in
// table order, each once.
std::vector<std::string> RemovableVolumeFolders(const std::vector<TMountEntry>& mounts);

class TVolumeQueries {
 public:
  virtual ~TVolumeQueries() = default;
  virtual std::vector<TMountEntry> Mounts() const = 0;
  // statvfs: true when the file system is mounted read-only (ST_RDONLY); nothing when
  // the call fails.
  virtual std::optional<bool> ReadOnlyFileSystem(const std::string& path) const = 0;
  // SCSI peripheral type of the block device (or of the disk of a partition); nothing
  // when the device has none.
  virtual std::optional<int> BlockDeviceType(unsigned major, unsigned minor) const = 0;
};

// /proc/self/mountinfo, statvfs and /sys/dev/block.
class TSystemVolumeQueries : public TVolumeQueries {
 public:
  std::vector<TMountEntry> Mounts() const override;
  std::optional<bool> ReadOnlyFileSystem(const std::string& path) const override;
  std::optional<int> BlockDeviceType(unsigned major, unsigned minor) const override;
};

// One instance for the program.
const TVolumeQueries& SystemVolumeQueries();

enum class TFolderVolume { Writable, ReadOnly, Optical };

// What holds the folder (symbolic links followed): an optical disc (an iso9660 or udf
// file system, or a device of the optical type), else a read-only file system (statvfs;
// the mount's "ro" option when statvfs fails), else a volume that takes files.
TFolderVolume FolderVolumeKind(const std::string& folder, const TVolumeQueries& queries);

// True when a folder chooser refuses the folder as an output folder.
inline bool RefusedAsOutputFolder(const std::string& folder, const TVolumeQueries& queries) {
  return FolderVolumeKind(folder, queries) != TFolderVolume::Writable;
}

}  // namespace quenza
