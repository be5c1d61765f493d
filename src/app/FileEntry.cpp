/*
 * Implements the file-list entry helpers: deep copies of watermark lists, a record's effect and
 * crop queries, the column texts, and TFileEntries, which owns each row's record through a
 * unique_ptr and destroys it on Remove or Clear.
 */
#include "app/FileEntry.h"

#include <algorithm>
#include <utility>

namespace quenza {

bool TWmRec::IsShownAt(std::int64_t ptsUs) const {
  // Example: 2,500,000 µs is second 2, so an item with StartSec 0 and EndSec 2 is shown. Division
  // truncates toward zero, so -500,000 µs counts as second 0.
  const std::int64_t t = FrameSecond(ptsUs);
  return StartSec <= t && t <= EndSec;
}

TWatermarkList::TWatermarkList(const TWatermarkList& other) : std::vector<std::unique_ptr<TWmRec>>() {
  reserve(other.size());
  // A null item stays null in the copy, and every other item is copied into a new TWmRec.
  for (const auto& item : other) push_back(item ? std::make_unique<TWmRec>(*item) : nullptr);
}

TWatermarkList& TWatermarkList::operator=(const TWatermarkList& other) {
  if (this != &other) {
    // Copy then swap, so a copy that throws leaves this list unchanged.
    TWatermarkList copy(other);
    swap(copy);
  }
  return *this;
}

bool TlvFilesRecord::HasPictureEffect() const {
  return Brightness != kNeutralBrightness || Contrast != kNeutralContrast ||
         Saturation != kNeutralSaturation || Exposure != kNeutralExposure;
}

TCropBands TlvFilesRecord::CropBands() const {
  // The braces follow TCropBands' order (Top, Bottom, Left, Right), not the order of the record's
  // fields.
  return {std::max(CropTop, 0), std::max(CropBottom, 0), std::max(CropLeft, 0), std::max(CropRight, 0)};
}

TWmRec& TlvFilesRecord::AddWatermark() {
  Watermarks.push_back(std::make_unique<TWmRec>());
  return *Watermarks.back();
}

std::unique_ptr<TlvFilesRecord> MakeFileRecord(std::string sourceFile, std::string destFile,
                                               std::string zoomMode) {
  auto record = std::make_unique<TlvFilesRecord>();
  record->SourceFile = std::move(sourceFile);
  record->DestFile = std::move(destFile);
  record->ZoomMode = std::move(zoomMode);
  return record;
}

std::string LengthColumnText(std::int64_t durationUs) {
  // Integer division truncates, so 59,999,999 µs shows "59".
  return std::to_string(durationUs / 1000000);
}

std::string DestinationColumnText(const std::string& destFile) {
  const auto slash = destFile.find_last_of('/');
  // Only '/' counts as a separator, and a name with none is returned whole.
  return slash == std::string::npos ? destFile : destFile.substr(slash + 1);
}

std::string ProgressColumnText(int percent) { return std::to_string(percent) + "%"; }

std::size_t TFileEntries::Add(std::unique_ptr<TlvFilesRecord> record) {
  Rows_.push_back(std::move(record));
  // The index stays right until a row before it is removed.
  return Rows_.size() - 1;
}

TlvFilesRecord* TFileEntries::At(std::size_t index) {
  return index < Rows_.size() ? Rows_[index].get() : nullptr;
}

const TlvFilesRecord* TFileEntries::At(std::size_t index) const {
  return index < Rows_.size() ? Rows_[index].get() : nullptr;
}

bool TFileEntries::Remove(std::size_t index) {
  if (index >= Rows_.size()) return false;
  Rows_.erase(Rows_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace quenza
