/*
 * Writes the snapshot pictures to disk. Write takes the stored settings unless it is given some,
 * asks the folder rules for the snapshot folder, then walks a fixed table of four files (full and
 * small, each as BMP and as JPEG). Each wanted file is encoded in memory and its bytes go to
 * WriteWhole. Every attempt is recorded in the result as written or failed, and once all four are
 * tried the failures are gathered into one warning message.
 */
#include "app/Snapshot.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include "app/JpegCodec.h"

namespace quenza {

namespace {

// Writes data beside path and renames it into place; false with the reason in error.
bool WriteWhole(const std::string& path, const QByteArray& data, std::string& error) {
  // QSaveFile writes to a temporary file and renames it over the target only on commit; returning
  // without commit drops the temporary, so an older file at path stays as it was.
  QSaveFile file(QFile::decodeName(QByteArray::fromStdString(path)));
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString().toStdString();
    return false;
  }
  // A short write counts as a failure just as a failed commit does; either way the reason comes
  // from the file's error string.
  if (file.write(data) != data.size() || !file.commit()) {
    error = file.errorString().toStdString();
    return false;
  }
  return true;
}

// Fills data through a QBuffer, so the encoded bytes land in the caller's array.
bool EncodeBmp(const QImage& picture, QByteArray& data, std::string& error) {
  // 24 bits per pixel, as the pictures have no alpha.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  QBuffer buffer(&data);
  if (rgb.isNull() || !buffer.open(QIODevice::WriteOnly) || !rgb.save(&buffer, "BMP")) {
    error = "Cannot encode the picture as BMP";
    return false;
  }
  return true;
}

}  // namespace

TSnapshotSettings TSnapshotSettings::Read(const TSettingsStore& store) {
  TSnapshotSettings s;
  s.FullSize = store.SnapFullSize();
  s.SmallSize = store.SnapSmallSize();
  s.Bmp = store.SnapBmp();
  s.Jpg = store.SnapJpg();
  s.Quality = store.JpgCmp();
  return s;
}

TSnapshotResult TSnapshotWriter::Write(const QImage& full, const QImage& small) {
  return Write(full, small, TSnapshotSettings::Read(Store_));
}

TSnapshotResult TSnapshotWriter::Write(const QImage& full, const QImage& small, const TSnapshotSettings& settings) {
  TSnapshotResult result;
  // A null full picture returns an empty result: no folder is prepared, nothing is written and no
  // message is shown.
  if (full.isNull()) return result;
  result.Folder = Rules_.PrepareStoredForUse(TFolderKey::Snapshot);
  // The folder must end in '/' so that each file name can simply be appended.
  if (result.Folder.empty() || result.Folder.back() != '/') result.Folder += '/';

  struct TFile {
    const char* Name;
    const QImage* Picture;
    bool Jpeg;
    bool Wanted;
  };
  const TFile files[] = {
      {kSnapshotFullBmp, &full, false, settings.FullSize && settings.Bmp},
      {kSnapshotSmallBmp, &small, false, settings.SmallSize && settings.Bmp},
      {kSnapshotFullJpg, &full, true, settings.FullSize && settings.Jpg},
      {kSnapshotSmallJpg, &small, true, settings.SmallSize && settings.Jpg},
  };
  for (const TFile& f : files) {
    if (!f.Wanted) continue;
    const std::string path = result.Folder + f.Name;
    std::string error;
    QByteArray data;
    bool ok;
    // A null small picture reaches this point, so each wanted small file is reported as failed
    // while the full ones may still be written.
    if (f.Picture->isNull()) {
      error = "no picture";
      ok = false;
    } else if (f.Jpeg) {
      std::vector<unsigned char> jpeg;
      ok = EncodeJpeg(*f.Picture, settings.Quality, jpeg, error);
      if (ok) data = QByteArray(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    } else {
      ok = EncodeBmp(*f.Picture, data, error);
    }
    if (ok) ok = WriteWhole(path, data, error);
    if (ok) result.Written.push_back(path);
    else result.Failed.push_back(path + ": " + error);
  }
  // All failures go into a single message, one "path: reason" per line after the heading.
  if (!result.Failed.empty()) {
    std::string text = "Cannot save the snapshot:";
    for (const std::string& f : result.Failed) text += "\n" + f;
    Messages_.ShowMessage("Warning", text);
  }
  return result;
}

}  // namespace quenza
