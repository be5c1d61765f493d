// The mount table, the volumes a folder chooser offers and the refusal of folders on
// read-only and optical volumes, with mounts and devices described by a fake.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/FolderVolumes.h"
#include "support/FakeVolumes.h"
#include "support/TempFolder.h"

namespace quenza {
namespace {

namespace fs = std::filesystem;
using test::TFakeVolumes;

// Lines as the kernel writes them: blanks in names as \040.
constexpr const char* kMountInfo =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "25 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "40 22 11:0 / /media/ann/Holiday\\040DVD ro,nosuid,nodev,relatime shared:30 - udf /dev/sr0 ro,utf8\n"
    "41 22 11:1 / /run/media/bob/DISC ro,nosuid shared:31 - iso9660 /dev/sr1 ro\n"
    "42 22 8:17 / /media/ann/STICK rw,nosuid shared:32 - vfat /dev/sdb1 rw\n"
    "43 22 8:33 / /mnt/backup ro,relatime - ext4 /dev/sdc1 ro\n"
    "44 22 8:49 / /media/ann/BLURAY rw - ext4 /dev/sdd1 rw\n"
    "not a mount line\n"
    "45 22 8:2 /home /home rw,relatime shared:1 - ext4 /dev/sda2 rw\n";

// The table has nine lines but yields eight entries because the line without the " - " separator
// is skipped. That is why index 7 is /home. "\040" in a mount point is decoded to a blank. Major
// and minor come from the "8:2" field, and ReadOnly is taken from the mount options before the
// separator.
TEST(app_FolderVolumes, MountTableIsParsedWithItsEscapes) {
  const std::vector<TMountEntry> mounts = ParseMountInfo(kMountInfo);
  ASSERT_EQ(mounts.size(), 8u);
  EXPECT_EQ(mounts[0].MountPoint, "/");
  EXPECT_EQ(mounts[0].FsType, "ext4");
  EXPECT_EQ(mounts[0].Major, 8u);
  EXPECT_EQ(mounts[0].Minor, 2u);
  EXPECT_FALSE(mounts[0].ReadOnly) << "\"errors=remount-ro\" is no read-only option";
  EXPECT_EQ(mounts[2].MountPoint, "/media/ann/Holiday DVD");
  EXPECT_EQ(mounts[2].FsType, "udf");
  EXPECT_EQ(mounts[2].Source, "/dev/sr0");
  EXPECT_TRUE(mounts[2].ReadOnly);
  // A mount whose root is a subfolder ("/home" of /dev/sda2) is still listed under its own mount
  // point.
  EXPECT_EQ(mounts[7].MountPoint, "/home");
}

// MountOfPath picks the longest mount point that matches whole path components. So
// "/media/ann/STICKER" falls back to "/" rather than matching "/media/ann/STICK".
TEST(app_FolderVolumes, PathsBelongToTheirDeepestMount) {
  const std::vector<TMountEntry> mounts = ParseMountInfo(kMountInfo);
  const struct {
    const char* path;
    const char* mountPoint;
  } cases[] = {
      {"/", "/"},
      {"/usr/share", "/"},
      {"/home/ann/Videos", "/home"},
      {"/media/ann/Holiday DVD", "/media/ann/Holiday DVD"},
      {"/media/ann/Holiday DVD/VIDEO_TS", "/media/ann/Holiday DVD"},
      {"/media/ann/Holiday DVDs", "/"},  // only a whole folder name counts
      {"/media/ann/STICKER", "/"},
  };
  for (const auto& c : cases) {
    const TMountEntry* m = MountOfPath(mounts, c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->MountPoint, c.mountPoint) << c.path;
  }
  // An empty table gives no mount at all, not "/".
  EXPECT_EQ(MountOfPath({}, "/home"), nullptr);
}

TEST(app_FolderVolumes, RemovableVolumesAreTheMountsUnderMediaAndRunMedia) {
  // Only mounts under /media and /run/media count, in table order. /mnt/backup, /proc and the
  // system mounts are left out.
  EXPECT_EQ(RemovableVolumeFolders(ParseMountInfo(kMountInfo)),
            (std::vector<std::string>{"/media/ann/Holiday DVD", "/run/media/bob/DISC", "/media/ann/STICK",
                                      "/media/ann/BLURAY"}));
}

TEST(app_FolderVolumes, ReadOnlyAndOpticalVolumesAreRefused) {
  // The fake answers from the fields set here: the mount table text, a statvfs read-only flag per
  // mount point, and a block device type per major/minor pair.
  TFakeVolumes volumes;
  volumes.Table = kMountInfo;
  volumes.Statvfs = {{"/", false}, {"/home", false}, {"/media/ann/STICK", false}, {"/media/ann/BLURAY", false},
                     {"/mnt/backup", true}};
  // 8:49 is given the same device type as the two optical drives 11:0 and 11:1. That is why the
  // ext4 BLURAY mount is judged Optical although its file system is not udf or iso9660.
  volumes.DeviceTypes = {{{11, 0}, 5}, {{11, 1}, 5}, {{8, 49}, 5}, {{8, 17}, 0}, {{8, 2}, 0}};
  const struct {
    const char* folder;
    TFolderVolume kind;
  } cases[] = {
      {"/home/ann/Videos", TFolderVolume::Writable},
      {"/media/ann/STICK/clips", TFolderVolume::Writable},
      {"/media/ann/Holiday DVD/VIDEO_TS", TFolderVolume::Optical},  // udf
      {"/run/media/bob/DISC", TFolderVolume::Optical},              // iso9660
      {"/media/ann/BLURAY/BDMV", TFolderVolume::Optical},           // a rewritable disc: the drive's type
      {"/mnt/backup/2023", TFolderVolume::ReadOnly},                // statvfs says ST_RDONLY
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderVolumeKind(c.folder, volumes), c.kind) << c.folder;
    // Every kind other than Writable is refused as an output folder.
    EXPECT_EQ(RefusedAsOutputFolder(c.folder, volumes), c.kind != TFolderVolume::Writable) << c.folder;
  }
  // Without an answer from statvfs the mount's own option decides.
  volumes.Statvfs.clear();
  EXPECT_EQ(FolderVolumeKind("/mnt/backup/2023", volumes), TFolderVolume::ReadOnly);
  EXPECT_EQ(FolderVolumeKind("/home/ann/Videos/new", volumes), TFolderVolume::Writable);
}

TEST(app_FolderVolumes, SymbolicLinksAreJudgedByTheirTarget) {
  test::TTempFolder temp;
  const std::string disc = temp.File("disc");
  fs::create_directories(disc + "/VIDEO_TS");
  fs::create_directory_symlink(disc, temp.File("link"));
  TFakeVolumes volumes;
  volumes.Table = "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                  "60 22 11:0 / " + fs::canonical(disc).string() + " ro - iso9660 /dev/sr0 ro\n";
  EXPECT_EQ(FolderVolumeKind(temp.File("link") + "/VIDEO_TS", volumes), TFolderVolume::Optical);
  // The temporary folder itself is not under the disc mount, so it falls to "/" and is Writable.
  EXPECT_EQ(FolderVolumeKind(temp.Path(), volumes), TFolderVolume::Writable);
}

TEST(app_FolderVolumes, TheSystemAnswersForItsOwnFolders) {
  // These checks run against the real mount table and statvfs of the machine running the tests.
  const TVolumeQueries& system = SystemVolumeQueries();
  const std::vector<TMountEntry> mounts = system.Mounts();
  ASSERT_FALSE(mounts.empty());
  EXPECT_NE(MountOfPath(mounts, "/"), nullptr);
  test::TTempFolder temp;
  EXPECT_EQ(system.ReadOnlyFileSystem(temp.Path()), std::optional<bool>(false));
  // statvfs on a path that does not exist gives no answer rather than false.
  EXPECT_EQ(system.ReadOnlyFileSystem(temp.File("missing")), std::nullopt);
  EXPECT_EQ(FolderVolumeKind(temp.Path(), system), TFolderVolume::Writable);
  const TMountEntry* proc = MountOfPath(mounts, "/proc");
  ASSERT_NE(proc, nullptr);
  // proc is a virtual file system, so its major/minor name no block device, and the query returns
  // nullopt.
  EXPECT_EQ(system.BlockDeviceType(proc->Major, proc->Minor), std::nullopt) << "proc has no block device";
}

}  // namespace
}  // namespace quenza
