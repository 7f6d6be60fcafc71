// Whole-file reads and durable writes of the book's files on the host, with
// errors as BookError naming the file as the user knows it.
#ifndef QVN_TOOLS_QVNBOOK_HOST_FILE_H
#define QVN_TOOLS_QVNBOOK_HOST_FILE_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace qvnbook {

// The bytes of a regular file; a folder or a device is refused by name.
std::string read_whole_file(const std::filesystem::path& path, const std::string& shown);

// A file opened for writing through its own descriptor, so that its data
// can be made durable before it takes a book file's name.
class OutputFile {
 public:
  enum class Mode { truncate, append, update };
  OutputFile(const std::filesystem::path& path, Mode mode, std::string shown);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(const void* data, std::size_t size);
  void write_at(std::size_t offset, const void* data, std::size_t size);
  // Flushes the data to the disk and closes the file.
  void close_durably();

 private:
  [[noreturn]] void fail(const char* what) const;
  int fd_ = -1;
  std::string shown_;
};

// Makes the file's content durable (for files written by another layer).
void sync_file(const std::filesystem::path& path, const std::string& shown);
// Makes the folder's entries (renames, creations, removals) durable.
void sync_folder(const std::filesystem::path& dir);

}  // namespace qvnbook

#endif
