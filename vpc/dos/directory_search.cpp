#include "vpc/dos/directory_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace qvn::vpc::dos {

Status DirectorySearch::find_first(std::uint32_t at, const std::string& spec, std::uint8_t attributes) {
  auto res = files_.resolve(spec.empty() ? "*.*" : spec, true);
  if (!res.ok()) return res.error == DosError::kFileNotFound ? DosError::kNoMoreFiles : res.error;
  if (res.value.name.empty()) return DosError::kNoMoreFiles;
  auto it = std::find(folders_.begin(), folders_.end(), res.value.host_dir);
  const auto id = static_cast<std::size_t>(it - folders_.begin());
  if (it == folders_.end()) folders_.push_back(res.value.host_dir);
  const std::string p11 = fcb_form(res.value.name);
  memory_.fill(at, dta::kSize, 0);
  memory_.write8(at + dta::kDriveFlags, static_cast<std::uint8_t>(dta::kValid | res.value.path.drive));
  for (std::uint32_t i = 0; i < 11; ++i) memory_.write8(at + dta::kPattern + i, static_cast<std::uint8_t>(p11[i]));
  memory_.write8(at + dta::kSearchAttributes, attributes);
  memory_.write16(at + dta::kNextEntry, 0);
  memory_.write16(at + dta::kFolder, static_cast<std::uint16_t>(id));
  // DOS also remembers whether the folder is a root: "." and ".." only exist elsewhere.
  memory_.write8(at + dta::kNotRoot, res.value.path.parts.size() > 1 ? 1 : 0);
  if (!fill(at)) return DosError::kFileNotFound;
  return ok();
}

Status DirectorySearch::find_next(std::uint32_t at) {
  if (!(memory_.read8(at + dta::kDriveFlags) & dta::kValid) || !fill(at)) return DosError::kNoMoreFiles;
  return ok();
}

void DirectorySearch::find_device(std::uint32_t at, const std::string& name) {
  memory_.fill(at, dta::kSize, 0);
  // Without the valid bit a find-next ends at once.
  memory_.write8(at + dta::kDriveFlags, static_cast<std::uint8_t>(files_.current_drive()));
  memory_.write8(at + dta::kAttributes, attr::kDevice);
  memory_.write_asciz(at + dta::kName, name.substr(0, 8));
}

bool DirectorySearch::fill(std::uint32_t at) {
  const std::uint16_t id = memory_.read16(at + dta::kFolder);
  if (id >= folders_.size()) return false;
  std::string p11;
  for (std::uint32_t i = 0; i < 11; ++i) p11.push_back(static_cast<char>(memory_.read8(at + dta::kPattern + i)));
  const std::uint8_t want = memory_.read8(at + dta::kSearchAttributes);
  std::vector<DirEntry> entries;
  if (memory_.read8(at + dta::kNotRoot)) {
    // "." and ".." carry the folder's own time, as DOS gives them.
    DirEntry dot;
    dot.dos_name = ".";
    dot.attributes = attr::kDirectory;
    struct stat st {};
    if (::stat(folders_[id].c_str(), &st) == 0) {
      std::tm tm{};
      const std::time_t t = st.st_mtime;
      localtime_r(&t, &tm);
      dot.dos_date = dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
      dot.dos_time = dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    DirEntry dotdot = dot;
    dotdot.dos_name = "..";
    entries.push_back(dot);
    entries.push_back(dotdot);
  }
  auto listed = files_.list(folders_[id]);
  entries.insert(entries.end(), listed.begin(), listed.end());
  std::uint16_t index = memory_.read16(at + dta::kNextEntry);
  for (; index < entries.size(); ++index) {
    const DirEntry& e = entries[index];
    if (want == attr::kVolume) break;
    if (e.attributes & (attr::kHidden | attr::kSystem | attr::kDirectory) & ~want) continue;
    const std::string n11 =
        e.dos_name[0] == '.' ? (e.dos_name + std::string(11 - e.dos_name.size(), ' ')) : fcb_form(e.dos_name);
    if (!fcb_match(p11, n11)) continue;
    memory_.write16(at + dta::kNextEntry, static_cast<std::uint16_t>(index + 1));
    memory_.write8(at + dta::kAttributes, e.attributes);
    memory_.write16(at + dta::kTime, e.dos_time);
    memory_.write16(at + dta::kDate, e.dos_date);
    memory_.write32(at + dta::kFileSize, e.size);
    memory_.fill(at + dta::kName, 13, 0);
    memory_.write_asciz(at + dta::kName, e.dos_name);
    return true;
  }
  memory_.write16(at + dta::kNextEntry, static_cast<std::uint16_t>(entries.size()));
  return false;
}

}  // namespace qvn::vpc::dos
