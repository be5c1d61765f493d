#pragma once
// Snapshot files: a full-size and a small picture written as Snapshot_full.bmp,
// Snapshot_small.bmp, Snapshot_full.jpg and Snapshot_small.jpg into the snapshot folder,
// as the settings "snapFullSize", "snapSmallSize", "snapBmp", "snapJpg" and "jpgCmp"
// say. Each file is written beside its final name and renamed into place, so an older
// snapshot is replaced whole or kept; a file that cannot be written is reported.

#include <QImage>
#include <string>
#include <vector>

#include "app/GlobalUnit.h"

namespace quenza {

inline constexpr const char* kSnapshotFullBmp = "Snapshot_full.bmp";
inline constexpr const char* kSnapshotSmallBmp = "Snapshot_small.bmp";
inline constexpr const char* kSnapshotFullJpg = "Snapshot_full.jpg";
inline constexpr const char* kSnapshotSmallJpg = "Snapshot_small.jpg";

struct TSnapshotSettings {
  bool FullSize = true;
  bool SmallSize = true;
  bool Bmp = true;
  bool Jpg = true;
  int Quality = 30;  // JPEG quality, 1..100

  static TSnapshotSettings Read(const TSettingsStore& store);
};

struct TSnapshotResult {
  std::string Folder;                // the folder used, with a trailing '/'
  std::vector<std::string> Written;  // full paths, in the order of the file table
  std::vector<std::string> Failed;   // "path: reason"
  bool Ok() const { return Failed.empty(); }
};

class TSnapshotWriter {
 public:
  // Folder failures follow the folder rules; write failures are shown through messages
  // (title "Warning").
  TSnapshotWriter(TSettingsStore& store, TFolderRules& rules, TMessageService& messages)
      : Store_(store), Rules_(rules), Messages_(messages) {}

  // Writes the enabled files of full and small with the stored settings into the stored
  // snapshot folder (created when missing). Nothing happens for a null full picture.
  TSnapshotResult Write(const QImage& full, const QImage& small);
  // The same with the given settings.
  TSnapshotResult Write(const QImage& full, const QImage& small, const TSnapshotSettings& settings);

 private:
  TSettingsStore& Store_;
  TFolderRules& Rules_;
  TMessageService& Messages_;
};

}  // namespace quenza
