#include "tools/qvnbook/address_book.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include "btree/check.h"
#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/contact_record_io.h"
#include "tools/qvnbook/index_file.h"
#include "tools/qvnbook/staged_file.h"

namespace qvnbook {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordSize = sizeof(ContactRecord);
// Positions are 32-bit signed values in an index entry.
constexpr std::size_t kMaxRecords = std::numeric_limits<std::int32_t>::max() / kRecordSize;

std::int32_t position_of(std::size_t record) { return static_cast<std::int32_t>(record * kRecordSize); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BookError("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw BookError("cannot write " + path.string());
}

void write_record_at(const fs::path& path, std::size_t record, const ContactRecord& contact) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(static_cast<std::streamoff>(record * kRecordSize));
  io.write(reinterpret_cast<const char*>(&contact), kRecordSize);
  io.close();
  if (!io) throw BookError("cannot write " + path.string());
}

std::string key_for(const ContactRecord& contact, BrowseOrder order) {
  return order == BrowseOrder::name ? name_key(contact) : company_key(contact);
}

struct CheckState {
  std::string file;
  std::vector<std::string>* problems;
  std::vector<KeyedPosition> entries;
};

void on_problem(std::int32_t position, const char* message, void* context) {
  auto* state = static_cast<CheckState*>(context);
  state->problems->push_back(state->file + ", node at " + std::to_string(position) + ": " + message);
}

void on_entry(const IndexEntry* entry, void* context) {
  auto* state = static_cast<CheckState*>(context);
  state->entries.push_back({entry->key, entry->data});
}

}  // namespace

AddressBook::AddressBook(fs::path dir) : dir_(std::move(dir)) {}

void AddressBook::require_book() const {
  for (const char* name : {kDataFile, kNameIndexFile, kCompanyIndexFile}) {
    if (!fs::exists(file(name))) {
      throw BookError(dir_.string() + " holds no address book: " + name + " is missing");
    }
  }
}

void AddressBook::create(const fs::path& dir, const ConfigRecord& config,
                         const std::vector<ContactRecord>& contacts, bool replace) {
  if (contacts.size() > kMaxRecords) throw BookError("too many contacts for one book");
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) throw BookError("cannot make the directory " + dir.string() + ": " + error.message());
  const AddressBook book(dir);
  if (!replace) {
    for (const char* name : {kConfigFile, kDataFile, kNameIndexFile, kCompanyIndexFile}) {
      if (fs::exists(book.file(name))) {
        throw BookError(dir.string() + " already holds an address book (" + name +
                        "); give --force to replace it");
      }
    }
  }

  StagedFile data(book.file(kDataFile), false);
  StagedFile names(book.file(kNameIndexFile), false);
  StagedFile companies(book.file(kCompanyIndexFile), false);
  StagedFile settings(book.file(kConfigFile), false);

  write_file(settings.path(), &config, sizeof config);
  write_file(data.path(), contacts.data(), contacts.size() * kRecordSize);
  for (auto [staged, order] : {std::pair{&names, BrowseOrder::name}, std::pair{&companies, BrowseOrder::company}}) {
    IndexFile index = IndexFile::create(staged->path());
    // An equal key goes in before those already there, so contacts are
    // inserted last first to keep equal keys in the order of the file.
    for (std::size_t i = contacts.size(); i-- > 0;) index.insert(key_for(contacts[i], order), position_of(i));
    index.close();
  }
  data.commit();
  names.commit();
  companies.commit();
  settings.commit();
}

std::vector<ContactRecord> AddressBook::records() const {
  const std::string bytes = read_file(file(kDataFile));
  std::vector<ContactRecord> out(bytes.size() / kRecordSize);
  std::memcpy(out.data(), bytes.data(), out.size() * kRecordSize);
  return out;
}

std::size_t AddressBook::add(const ContactRecord& contact) {
  require_book();
  const auto size = fs::file_size(file(kDataFile));
  if (size % kRecordSize != 0) {
    throw BookError(std::string(kDataFile) + " is " + std::to_string(size) +
                    " bytes long, not a whole number of contacts; run qvnbook check");
  }
  const std::size_t record = size / kRecordSize;
  if (record >= kMaxRecords) throw BookError("the book cannot take another contact");

  StagedFile data(file(kDataFile), true);
  StagedFile names(file(kNameIndexFile), true);
  StagedFile companies(file(kCompanyIndexFile), true);
  {
    std::ofstream out(data.path(), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(&contact), kRecordSize);
    out.close();
    if (!out) throw BookError("cannot write " + data.path().string());
  }
  for (auto [staged, order] : {std::pair{&names, BrowseOrder::name}, std::pair{&companies, BrowseOrder::company}}) {
    IndexFile index = IndexFile::open(staged->path());
    index.insert(key_for(contact, order), position_of(record));
    index.close();
  }
  data.commit();
  names.commit();
  companies.commit();
  return record;
}

void AddressBook::erase(std::size_t record) {
  require_book();
  const auto contacts = records();
  if (record >= contacts.size() || is_erased(contacts[record])) {
    throw BookError("there is no contact with the record number " + std::to_string(record));
  }
  const ContactRecord& contact = contacts[record];

  StagedFile data(file(kDataFile), true);
  StagedFile names(file(kNameIndexFile), true);
  StagedFile companies(file(kCompanyIndexFile), true);
  ContactRecord erased;
  std::memset(&erased, 0, sizeof erased);
  write_record_at(data.path(), record, erased);
  for (auto [staged, order] : {std::pair{&names, BrowseOrder::name}, std::pair{&companies, BrowseOrder::company}}) {
    IndexFile index = IndexFile::open(staged->path());
    if (!index.remove(key_for(contact, order), position_of(record))) {
      throw BookError(staged->target().filename().string() + " has no entry for record " +
                      std::to_string(record) + "; run qvnbook check");
    }
    index.close();
  }
  data.commit();
  names.commit();
  companies.commit();
}

std::vector<BookContact> AddressBook::in_order(BrowseOrder order) const {
  require_book();
  const auto contacts = records();
  const char* name = order == BrowseOrder::name ? kNameIndexFile : kCompanyIndexFile;
  IndexFile index = IndexFile::open(file(name));
  std::vector<BookContact> out;
  for (const KeyedPosition& entry : index.entries()) {
    const auto record = static_cast<std::size_t>(entry.data) / kRecordSize;
    if (entry.data < 0 || entry.data % kRecordSize != 0 || record >= contacts.size()) {
      throw BookError(std::string(name) + ": the entry \"" + entry.key + "\" points at byte " +
                      std::to_string(entry.data) + ", not at a contact; run qvnbook check");
    }
    out.push_back({record, entry.key, contacts[record]});
  }
  return out;
}

std::vector<BookContact> AddressBook::find(const std::string& key) const {
  require_book();
  const auto contacts = records();
  std::vector<BookContact> out;
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    if (is_erased(contacts[i])) continue;
    if (name_key(contacts[i]) == key || company_key(contacts[i]) == key) {
      out.push_back({i, name_key(contacts[i]), contacts[i]});
    }
  }
  return out;
}

std::vector<std::string> AddressBook::check() const {
  std::vector<std::string> problems;

  const fs::path config = file(kConfigFile);
  if (!fs::exists(config)) {
    problems.push_back(std::string(kConfigFile) + " is missing: the dialer will not start");
  } else {
    // The dialer reads the settings in text mode, where a carriage return is
    // dropped and a Ctrl-Z ends the file.
    const std::string bytes = read_file(config);
    if (bytes.size() != sizeof(ConfigRecord)) {
      problems.push_back(std::string(kConfigFile) + " is " + std::to_string(bytes.size()) + " bytes long, not " +
                         std::to_string(sizeof(ConfigRecord)));
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' || bytes[i] == '\x1A') {
        problems.push_back(std::string(kConfigFile) + ": byte " + std::to_string(i) +
                           " is a carriage return or Ctrl-Z, which the dialer does not read as data");
      }
    }
  }

  const fs::path data = file(kDataFile);
  if (!fs::exists(data)) {
    problems.push_back(std::string(kDataFile) + " is missing");
    return problems;
  }
  const auto contacts = records();
  const auto data_size = fs::file_size(data);
  if (data_size % kRecordSize != 0) {
    problems.push_back(std::string(kDataFile) + " is " + std::to_string(data_size) +
                       " bytes long, not a multiple of " + std::to_string(kRecordSize));
  }

  for (auto [name, order] : {std::pair{kNameIndexFile, BrowseOrder::name}, std::pair{kCompanyIndexFile, BrowseOrder::company}}) {
    CheckState state{name, &problems, {}};
    const int faults = index_check(file(name).c_str(), 1, on_problem, on_entry, &state);
    if (faults < 0) {
      problems.push_back(std::string(name) + " is missing or cannot be read");
      continue;
    }
    std::map<std::size_t, int> references;
    for (const KeyedPosition& entry : state.entries) {
      const std::string head = std::string(name) + ": the entry \"" + entry.key + "\" ";
      if (entry.data < 0 || entry.data % kRecordSize != 0) {
        problems.push_back(head + "points at byte " + std::to_string(entry.data) +
                           ", which is not a multiple of " + std::to_string(kRecordSize));
        continue;
      }
      const auto record = static_cast<std::size_t>(entry.data) / kRecordSize;
      if (record >= contacts.size()) {
        problems.push_back(head + "points at byte " + std::to_string(entry.data) + ", past the end of " +
                           kDataFile);
        continue;
      }
      ++references[record];
      if (is_erased(contacts[record])) {
        problems.push_back(head + "points at record " + std::to_string(record) + ", a deleted contact");
        continue;
      }
      const std::string expected = key_for(contacts[record], order);
      if (entry.key != expected) {
        problems.push_back(head + "for record " + std::to_string(record) + " should have the key \"" +
                           expected + "\"");
      }
    }
    for (std::size_t i = 0; i < contacts.size(); ++i) {
      if (is_erased(contacts[i])) continue;
      const int count = references.count(i) ? references[i] : 0;
      if (count == 0) {
        problems.push_back(std::string(name) + " has no entry for record " + std::to_string(i) + " (\"" +
                           key_for(contacts[i], order) + "\"): the dialer cannot reach it");
      } else if (count > 1) {
        problems.push_back(std::string(name) + " has " + std::to_string(count) + " entries for record " +
                           std::to_string(i));
      }
    }
  }
  return problems;
}

}  // namespace qvnbook
