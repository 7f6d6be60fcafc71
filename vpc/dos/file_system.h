// Drives that map to host folders, and the DOS view of their files.
//
// A DOS path is resolved one component at a time against the host folder of
// its drive: every component must match, case-insensitively, a host entry
// whose name is a valid 8.3 name, or the alias of a longer name. Aliases are
// made as DOS programs expect them ("contacts list.csv" is CONTAC~1.CSV):
// six characters of the name, ~ and a number, three of the extension; each
// stays the same for the whole run. Symbolic links, names that start with a
// dot, and entries that are neither files nor folders do not exist for DOS. "." and ".." are taken apart on the DOS
// side and never climb above the drive's root, so no guest path reaches a host file outside the drive's folder.
//
// The read-only attribute is the host file's owner write permission, so that
// a file made read-only on the host is read-only for DOS and the other way
// round. Hidden, system and archive live in a table of the kernel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vpc/dos/dos_error.h"

namespace qvn::vpc::dos {

namespace attr {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolume = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
inline constexpr std::uint8_t kDevice = 0x40;  // of the entry DOS makes up for a device name
}  // namespace attr

// The DOS name of a host entry (upper case 8.3), or nothing when it has none.
std::optional<std::string> dos_name_of(const std::string& host_name);
// A guest-supplied name component made DOS-like: upper case, the base name
// cut to 8 and the extension to 3 characters. Nothing when it holds a
// character DOS does not allow in names (wildcards only when allowed).
std::optional<std::string> normalise_component(const std::string& component, bool wildcards);
// The 11-character blank-padded form of a name or pattern ('*' fills with '?').
std::string fcb_form(const std::string& name);
bool fcb_match(const std::string& pattern11, const std::string& name11);

struct DosPath {
  int drive = 0;                   // 0 = A:
  std::vector<std::string> parts;  // upper case components from the root
  std::string text() const;        // "C:\DIR\FILE"
};

struct DirEntry {
  std::string dos_name;
  std::filesystem::path host;
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
};

// A path whose directory exists; the last component may or may not.
struct Resolved {
  DosPath path;
  std::filesystem::path host_dir;
  std::string name;                               // last component, DOS form ("" for a root)
  std::optional<std::filesystem::path> existing;  // the host entry when it exists
  bool is_directory = false;                      // the existing entry is a folder
};

class FileSystem {
 public:
  explicit FileSystem(std::vector<std::pair<char, std::filesystem::path>> drives);

  int current_drive() const { return current_; }
  Status set_current_drive(int drive);
  bool drive_exists(int drive) const;
  int last_drive() const;  // the number of drive letters DOS reports (at least 5)
  // The current folder of a drive without drive letter and leading backslash.
  Result<std::string> current_directory(int drive) const;
  Status change_directory(const std::string& dos_path);

  // Makes a guest path absolute (drive, current folder, "." and "..").
  Result<DosPath> parse(const std::string& dos_path, bool wildcards = false) const;
  // Resolves every component but the last, which is looked up.
  Result<Resolved> resolve(const std::string& dos_path, bool wildcards = false) const;
  Result<std::filesystem::path> resolve_directory(const DosPath& path) const;

  // The entries of a host folder as DOS sees them, in name order.
  std::vector<DirEntry> list(const std::filesystem::path& host_dir) const;

  Result<std::uint8_t> get_attributes(const std::string& dos_path) const;
  Status set_attributes(const std::string& dos_path, std::uint8_t attributes);
  std::uint8_t attributes_of(const std::filesystem::path& host) const;
  void set_archive(const std::filesystem::path& host);

  Status remove(const std::string& dos_path);
  Status make_directory(const std::string& dos_path);
  Status remove_directory(const std::string& dos_path);
  Status rename(const std::string& from, const std::string& to);

  const std::filesystem::path* root(int drive) const;

 private:
  // The alias of a long host name; taken holds the folder's 8.3 names.
  std::string alias_for(const std::filesystem::path& host, const std::set<std::string>& taken) const;
  // Checks that a host path lies inside the drive's folder.
  bool inside(int drive, const std::filesystem::path& host) const;

  std::map<int, std::filesystem::path> roots_;
  std::map<int, std::vector<std::string>> cwd_;
  std::map<std::string, std::uint8_t> extra_attributes_;  // hidden, system, archive by host path
  int current_ = 2;
  mutable std::map<std::string, std::string> aliases_;                   // by host path
  mutable std::map<std::string, std::set<std::string>> folder_aliases_;  // given out, by host folder
};

std::uint16_t dos_date(int year, int month, int day);
std::uint16_t dos_time(int hour, int minute, int second);

}  // namespace qvn::vpc::dos
