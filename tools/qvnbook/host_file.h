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

// A regular file opened for reading, a block at a time; a folder or a device
// is refused by name.
class InputFile {
 public:
  InputFile(const std::filesystem::path& path, std::string shown);
  InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_(other.size_), shown_(std::move(other.shown_)) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();
  // Up to size bytes; 0 at the end.
  std::size_t read(char* buffer, std::size_t size);
  std::size_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
  std::string shown_;
};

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
  // Sets what is written so far on its way to the disk, not waited for.
  void start_writeback();
  // Closes the file with its data on the way to the disk but not waited
  // for, for a file that a later sync_file makes durable: the disk then
  // writes it while the run goes on.
  void close_writing_back();

 private:
  [[noreturn]] void fail(const char* what) const;
  int fd_ = -1;
  std::string shown_;
};

// Copies a file whole and makes the copy durable. Errors name the file as
// shown; a full disk says so.
void copy_file(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& shown);

// Makes the file's content durable (for files written by another layer).
void sync_file(const std::filesystem::path& path, const std::string& shown);
// Makes the folder's entries (renames, creations, removals) durable.
void sync_folder(const std::filesystem::path& dir);

}  // namespace qvnbook

#endif
