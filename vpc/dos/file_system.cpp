#include "vpc/dos/file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <system_error>

namespace qvn::vpc::dos {

namespace fs = std::filesystem;

namespace {

bool name_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  static const std::string extra = "!#$%&'()-@^_`{}~";
  return extra.find(static_cast<char>(c)) != std::string::npos;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// The characters of a long name that may stand in an alias: upper case,
// blanks and dots dropped, anything DOS does not allow made '_'.
std::string alias_part(const std::string& text, std::size_t width) {
  std::string out;
  for (char ch : text) {
    if (out.size() == width) break;
    const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c == ' ' || c == '.') continue;
    out.push_back(name_char(c) ? static_cast<char>(c) : '_');
  }
  return out;
}

}  // namespace

std::optional<std::string> dos_name_of(const std::string& host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return std::nullopt;
  const std::string u = upper(host_name);
  const auto dot = u.find('.');
  const std::string base = u.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : u.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  if (dot != std::string::npos && ext.empty()) return std::nullopt;
  for (char c : base + ext)
    if (!name_char(static_cast<unsigned char>(c))) return std::nullopt;
  return u;
}

std::optional<std::string> normalise_component(const std::string& component, bool wildcards) {
  std::string u = upper(component);
  while (!u.empty() && u.back() == ' ') u.pop_back();
  const auto dot = u.find('.');
  std::string base = u.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : u.substr(dot + 1);
  if (ext.find('.') != std::string::npos) return std::nullopt;
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  if (base.empty()) return std::nullopt;
  for (char c : base + ext) {
    const auto uc = static_cast<unsigned char>(c);
    if (wildcards && (c == '*' || c == '?')) continue;
    if (!name_char(uc)) return std::nullopt;
  }
  return ext.empty() ? base : base + "." + ext;
}

std::string fcb_form(const std::string& name) {
  std::string out(11, ' ');
  const auto dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto put = [&](const std::string& part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (std::size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = part[i];
    }
  };
  put(base, 0, 8);
  put(ext, 8, 3);
  return out;
}

bool fcb_match(const std::string& pattern11, const std::string& name11) {
  for (std::size_t i = 0; i < 11; ++i)
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  return true;
}

std::string DosPath::text() const {
  std::string s(1, static_cast<char>('A' + drive));
  s += ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

std::uint16_t dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((std::clamp(year, 1980, 2107) - 1980) << 9) | (month << 5) | day);
}
std::uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

FileSystem::FileSystem(std::vector<std::pair<char, fs::path>> drives) {
  bool first = true;
  for (auto& [letter, folder] : drives) {
    const int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (d < 0 || d >= 26) continue;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    roots_[d] = root;
    cwd_[d] = {};
    if (first) current_ = d;
    first = false;
  }
}

bool FileSystem::drive_exists(int drive) const { return roots_.count(drive) != 0; }

int FileSystem::last_drive() const {
  int last = 5;
  for (auto& [d, r] : roots_) last = std::max(last, d + 1);
  return last;
}

const fs::path* FileSystem::root(int drive) const {
  auto it = roots_.find(drive);
  return it == roots_.end() ? nullptr : &it->second;
}

Status FileSystem::set_current_drive(int drive) {
  if (!drive_exists(drive)) return DosError::kInvalidDrive;
  current_ = drive;
  return ok();
}

Result<std::string> FileSystem::current_directory(int drive) const {
  auto it = cwd_.find(drive);
  if (it == cwd_.end()) return DosError::kInvalidDrive;
  std::string s;
  for (std::size_t i = 0; i < it->second.size(); ++i) {
    if (i) s += '\\';
    s += it->second[i];
  }
  return s;
}

Result<DosPath> FileSystem::parse(const std::string& text, bool wildcards) const {
  DosPath out;
  std::string rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    const int c = std::toupper(static_cast<unsigned char>(rest[0]));
    if (c < 'A' || c > 'Z') return DosError::kInvalidDrive;
    out.drive = c - 'A';
    rest = rest.substr(2);
  } else {
    out.drive = current_;
  }
  if (!drive_exists(out.drive)) return DosError::kInvalidDrive;
  for (char& c : rest)
    if (c == '/') c = '\\';
  if (!rest.empty() && rest[0] == '\\') {
    rest = rest.substr(1);
  } else {
    out.parts = cwd_.at(out.drive);
  }
  if (rest.empty()) return out;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const auto end = rest.find('\\', start);
    const std::string piece = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const bool last = end == std::string::npos;
    if (piece.empty()) {
      // A trailing backslash names the folder itself; "\\" inside a path is an error.
      if (last && start != 0) break;
      return DosError::kPathNotFound;
    }
    if (piece == ".") {
    } else if (piece == "..") {
      if (out.parts.empty()) return DosError::kPathNotFound;
      out.parts.pop_back();
    } else {
      auto norm = normalise_component(piece, wildcards && last);
      if (!norm) return last ? DosError::kFileNotFound : DosError::kPathNotFound;
      out.parts.push_back(*norm);
    }
    if (last) break;
    start = end + 1;
  }
  return out;
}

bool FileSystem::inside(int drive, const fs::path& host) const {
  const fs::path* r = root(drive);
  if (r == nullptr) return false;
  std::error_code ec;
  const fs::path canon = fs::weakly_canonical(host, ec);
  if (ec) return false;
  auto rel = canon.lexically_relative(*r);
  if (rel.empty()) return false;
  const std::string first = rel.begin()->string();
  return first != "..";
}

std::string FileSystem::alias_for(const fs::path& host, const std::set<std::string>& taken) const {
  const std::string key = host.string();
  if (auto it = aliases_.find(key); it != aliases_.end()) return it->second;
  const std::string name = host.filename().string();
  const auto dot = name.find_last_of('.');
  const std::string base = alias_part(name.substr(0, dot == 0 ? std::string::npos : dot), 6);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : alias_part(name.substr(dot + 1), 3);
  std::set<std::string>& used = folder_aliases_[host.parent_path().string()];
  for (int n = 1;; ++n) {
    const std::string tail = "~" + std::to_string(n);
    const std::string alias =
        (base.empty() ? "_" : base).substr(0, 8 - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
    if (taken.count(alias) || used.count(alias)) continue;
    used.insert(alias);
    aliases_[key] = alias;
    return alias;
  }
}

std::vector<DirEntry> FileSystem::list(const fs::path& host_dir) const {
  std::vector<DirEntry> out;
  std::vector<std::pair<fs::path, bool>> long_names;  // host entries that need an alias, and whether a folder
  std::error_code ec;
  for (fs::directory_iterator it(host_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (is_link(p)) continue;
    const std::string host_name = p.filename().string();
    // Names that start with a dot are hidden on the host; DOS does not see them.
    if (host_name.empty() || host_name[0] == '.') continue;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    const bool dir = S_ISDIR(st.st_mode);
    if (!dir && !S_ISREG(st.st_mode)) continue;
    auto name = dos_name_of(host_name);
    DirEntry e;
    e.dos_name = name.value_or("");
    e.host = p;
    e.attributes = attributes_of(p);
    e.size = dir ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(st.st_size, 0xFFFFFFFFu));
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    e.dos_date = dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    e.dos_time = dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
    out.push_back(std::move(e));
  }
  // Long names get aliases in host name order, each kept for the whole run.
  std::set<std::string> taken;
  for (const DirEntry& e : out)
    if (!e.dos_name.empty()) taken.insert(e.dos_name);
  std::vector<DirEntry*> need;
  for (DirEntry& e : out)
    if (e.dos_name.empty()) need.push_back(&e);
  std::sort(need.begin(), need.end(), [](const DirEntry* a, const DirEntry* b) { return a->host < b->host; });
  for (DirEntry* e : need) e->dos_name = alias_for(e->host, taken);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.dos_name != b.dos_name ? a.dos_name < b.dos_name : a.host.filename() < b.host.filename();
  });
  // Two host names that differ only in case are one DOS name: the first counts.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const DirEntry& a, const DirEntry& b) { return a.dos_name == b.dos_name; }),
            out.end());
  return out;
}

Result<fs::path> FileSystem::resolve_directory(const DosPath& path) const {
  const fs::path* r = root(path.drive);
  if (r == nullptr) return DosError::kInvalidDrive;
  fs::path at = *r;
  for (const std::string& part : path.parts) {
    const auto entries = list(at);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.dos_name == part; });
    if (it == entries.end() || !(it->attributes & attr::kDirectory)) return DosError::kPathNotFound;
    at = it->host;
  }
  if (!inside(path.drive, at) && at != *r) return DosError::kPathNotFound;
  return at;
}

Result<Resolved> FileSystem::resolve(const std::string& dos_path, bool wildcards) const {
  auto parsed = parse(dos_path, wildcards);
  if (!parsed.ok()) return parsed.error;
  Resolved out;
  out.path = parsed.value;
  DosPath dir = parsed.value;
  if (!dir.parts.empty()) {
    out.name = dir.parts.back();
    dir.parts.pop_back();
  }
  auto host_dir = resolve_directory(dir);
  if (!host_dir.ok()) return host_dir.error;
  out.host_dir = host_dir.value;
  if (out.name.empty()) {
    out.existing = out.host_dir;
    out.is_directory = true;
    return out;
  }
  if (out.name.find_first_of("*?") == std::string::npos) {
    for (const DirEntry& e : list(out.host_dir)) {
      if (e.dos_name != out.name) continue;
      if (!inside(out.path.drive, e.host)) return DosError::kAccessDenied;
      out.existing = e.host;
      out.is_directory = (e.attributes & attr::kDirectory) != 0;
      break;
    }
  }
  return out;
}

std::uint8_t FileSystem::attributes_of(const fs::path& host) const {
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return 0;
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= attr::kDirectory;
  if (!(st.st_mode & S_IWUSR)) a |= attr::kReadOnly;
  auto it = extra_attributes_.find(host.string());
  if (it != extra_attributes_.end()) {
    a |= it->second;
  } else if (!S_ISDIR(st.st_mode)) {
    a |= attr::kArchive;
  }
  return a;
}

void FileSystem::set_archive(const fs::path& host) {
  auto it = extra_attributes_.find(host.string());
  if (it != extra_attributes_.end()) it->second |= attr::kArchive;
}

Result<std::uint8_t> FileSystem::get_attributes(const std::string& dos_path) const {
  auto r = resolve(dos_path);
  if (!r.ok()) return r.error;
  if (!r.value.existing || r.value.name.empty()) return DosError::kFileNotFound;
  return attributes_of(*r.value.existing);
}

Status FileSystem::set_attributes(const std::string& dos_path, std::uint8_t attributes) {
  auto r = resolve(dos_path);
  if (!r.ok()) return r.error;
  if (!r.value.existing || r.value.name.empty()) return DosError::kFileNotFound;
  if (attributes & (attr::kVolume | attr::kDirectory)) return DosError::kAccessDenied;
  const fs::path& host = *r.value.existing;
  if (r.value.is_directory) return DosError::kAccessDenied;
  std::error_code ec;
  fs::permissions(host, fs::perms::owner_write,
                  (attributes & attr::kReadOnly) ? fs::perm_options::remove : fs::perm_options::add, ec);
  if (ec) return DosError::kAccessDenied;
  extra_attributes_[host.string()] = attributes & (attr::kHidden | attr::kSystem | attr::kArchive);
  return ok();
}

Status FileSystem::remove(const std::string& dos_path) {
  auto r = resolve(dos_path);
  if (!r.ok()) return r.error;
  if (!r.value.existing || r.value.name.empty()) return DosError::kFileNotFound;
  if (r.value.is_directory) return DosError::kAccessDenied;
  if (attributes_of(*r.value.existing) & attr::kReadOnly) return DosError::kAccessDenied;
  struct stat st {};
  if (::lstat(r.value.existing->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return DosError::kAccessDenied;
  if (::unlink(r.value.existing->c_str()) != 0) return DosError::kAccessDenied;
  extra_attributes_.erase(r.value.existing->string());
  return ok();
}

Status FileSystem::make_directory(const std::string& dos_path) {
  auto r = resolve(dos_path);
  if (!r.ok()) return r.error;
  if (r.value.name.empty() || r.value.existing) return DosError::kAccessDenied;
  std::error_code ec;
  if (!fs::create_directory(r.value.host_dir / r.value.name, ec)) return DosError::kAccessDenied;
  return ok();
}

Status FileSystem::remove_directory(const std::string& dos_path) {
  auto r = resolve(dos_path);
  if (!r.ok()) return r.error;
  if (r.value.name.empty()) return DosError::kAccessDenied;
  if (!r.value.existing || !r.value.is_directory) return DosError::kPathNotFound;
  // The current folder of any drive cannot go.
  auto cur = cwd_.find(r.value.path.drive);
  if (cur != cwd_.end() && cur->second.size() >= r.value.path.parts.size() &&
      std::equal(r.value.path.parts.begin(), r.value.path.parts.end(), cur->second.begin()))
    return DosError::kCurrentDirectory;
  std::error_code ec;
  if (!fs::is_empty(*r.value.existing, ec) || ec) return DosError::kAccessDenied;
  if (!fs::remove(*r.value.existing, ec)) return DosError::kAccessDenied;
  return ok();
}

Status FileSystem::rename(const std::string& from, const std::string& to) {
  auto a = resolve(from);
  if (!a.ok()) return a.error;
  auto b = resolve(to);
  if (!b.ok()) return b.error;
  if (!a.value.existing || a.value.name.empty()) return DosError::kFileNotFound;
  if (a.value.path.drive != b.value.path.drive) return DosError::kNotSameDevice;
  if (b.value.existing || b.value.name.empty()) return DosError::kAccessDenied;
  // The new name must be free on the host too: an entry DOS does not list
  // (a link, a FIFO, a name in another case) is never replaced.
  const fs::path target = b.value.host_dir / b.value.name;
  if (::renameat2(AT_FDCWD, a.value.existing->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return DosError::kAccessDenied;
  auto extra = extra_attributes_.extract(a.value.existing->string());
  if (!extra.empty()) {
    extra.key() = target.string();
    extra_attributes_.insert(std::move(extra));
  }
  return ok();
}

Status FileSystem::change_directory(const std::string& dos_path) {
  auto p = parse(dos_path);
  if (!p.ok()) return p.error == DosError::kFileNotFound ? DosError::kPathNotFound : p.error;
  auto dir = resolve_directory(p.value);
  if (!dir.ok()) return dir.error;
  cwd_[p.value.drive] = p.value.parts;
  return ok();
}

}  // namespace qvn::vpc::dos
