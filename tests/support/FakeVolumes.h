#pragma once
// Volume facts as a test describes them: a mount table in mountinfo form, statvfs
// answers by folder, and device types by major and minor number.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FolderVolumes.h"

namespace quenza::test {

class TFakeVolumes : public TVolumeQueries {
 public:
  std::vector<TMountEntry> Mounts() const override { return ParseMountInfo(Table); }
  // The answer of the deepest folder given that is the path or holds it.
  std::optional<bool> ReadOnlyFileSystem(const std::string& path) const override {
    std::optional<bool> answer;
    size_t depth = 0;
    for (const auto& [folder, readOnly] : Statvfs)
      if ((path == folder || path.rfind(folder == "/" ? folder : folder + "/", 0) == 0) && folder.size() >= depth) {
        answer = readOnly;
        depth = folder.size();
      }
    return answer;
  }
  std::optional<int> BlockDeviceType(unsigned major, unsigned minor) const override {
    const auto it = DeviceTypes.find({major, minor});
    if (it == DeviceTypes.end()) return std::nullopt;
    return it->second;
  }

  std::string Table;
  std::map<std::string, bool> Statvfs;
  std::map<std::pair<unsigned, unsigned>, int> DeviceTypes;
};

}  // namespace quenza::test
