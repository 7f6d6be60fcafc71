#include "tools/qvnbook/address_book.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "btree/check.h"
#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"
#include "tools/qvnbook/contact_record_io.h"
#include "tools/qvnbook/host_file.h"
#include "tools/qvnbook/index_build.h"
#include "tools/qvnbook/index_file.h"

namespace qvnbook {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordSize = sizeof(ContactRecord);
// Positions are 32-bit signed values in an index entry.
constexpr std::size_t kMaxRecords = std::numeric_limits<std::int32_t>::max() / kRecordSize;

std::int32_t position_of(std::size_t record) { return static_cast<std::int32_t>(record * kRecordSize); }

std::string key_for(const ContactRecord& contact, BrowseOrder order) {
  return order == BrowseOrder::name ? name_key(contact) : company_key(contact);
}

const char* index_name(BrowseOrder order) { return order == BrowseOrder::name ? kNameIndexFile : kCompanyIndexFile; }

constexpr BrowseOrder kOrders[] = {BrowseOrder::name, BrowseOrder::company};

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

fs::file_type type_of(const fs::path& path) {
  std::error_code error;
  return fs::status(path, error).type();
}

// Builds one index from the contacts of a QUORV.DAT (a staged copy), read
// back a block at a time, so that only one index's keys are ever held.
void build_index_from(const fs::path& data, BrowseOrder order, const fs::path& index) {
  InputFile in(data, kDataFile);
  KeyTable keys;
  keys.reserve(in.size() / kRecordSize);
  std::vector<ContactRecord> block(256);
  std::size_t record = 0;
  while (true) {
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(block.data());
    while (got < block.size() * kRecordSize) {
      const std::size_t n = in.read(bytes + got, block.size() * kRecordSize - got);
      if (n == 0) break;
      got += n;
    }
    for (std::size_t i = 0; i < got / kRecordSize; ++i, ++record) {
      if (!is_erased(block[i])) keys.add(key_for(block[i], order), position_of(record));
    }
    if (got < block.size() * kRecordSize) break;
  }
  keys.sort();
  build_index(index, index_name(order), keys);
}

}  // namespace

AddressBook::AddressBook(fs::path dir, StepHook hook) : dir_(std::move(dir)), hook_(std::move(hook)) {}

void AddressBook::require_book() const {
  for (const char* name : {kDataFile, kNameIndexFile, kCompanyIndexFile}) {
    const fs::file_type type = type_of(file(name));
    if (type == fs::file_type::not_found) {
      throw BookError(dir_.string() + " holds no address book: " + name + " is missing");
    }
    if (type != fs::file_type::regular) throw BookError(std::string(name) + " is not a regular file");
  }
}

std::unique_ptr<BookLock> AddressBook::lock_for_reading() const {
  if (type_of(dir_) != fs::file_type::directory) {
    throw BookError(dir_.string() + " holds no address book: it is not a folder");
  }
  auto lock = std::make_unique<BookLock>(dir_, BookLock::Kind::shared);
  if (!needs_recovery(dir_)) return lock;
  lock.reset();
  lock = std::make_unique<BookLock>(dir_, BookLock::Kind::exclusive);
  try {
    recover_book(dir_);
  } catch (const BookError&) {
    // Without write access a reader can still read a book whose last change
    // was never marked as made: its files are all the old ones.
    if (fs::exists(dir_ / kCommitMark)) throw;
  }
  return lock;
}

std::unique_ptr<BookLock> AddressBook::lock_for_change() const {
  auto lock = std::make_unique<BookLock>(dir_, BookLock::Kind::exclusive);
  recover_book(dir_);
  return lock;
}

std::size_t AddressBook::create(const ConfigRecord& config, const std::vector<ContactRecord>& contacts, bool replace) {
  std::size_t next = 0;
  return create(
      config,
      [&](ContactRecord& out) {
        if (next == contacts.size()) return false;
        out = contacts[next++];
        return true;
      },
      replace);
}

std::size_t AddressBook::create(const ConfigRecord& config, const ContactProducer& contacts, bool replace,
                                const std::optional<std::string>& country) {
  std::error_code error;
  fs::create_directories(dir_, error);
  if (error) throw BookError("cannot make the folder " + dir_.string() + ": " + error.message());
  const auto lock = lock_for_change();
  if (!replace) {
    for (const char* name : kBookFiles) {
      if (type_of(file(name)) != fs::file_type::not_found) {
        throw BookError(dir_.string() + " already holds an address book (" + name + "); give --force to replace it");
      }
    }
  }

  BookChange change(dir_, hook_);
  const fs::path data = change.stage(kDataFile, false);
  const fs::path names = change.stage(kNameIndexFile, false);
  const fs::path companies = change.stage(kCompanyIndexFile, false);
  const fs::path settings = change.stage(kConfigFile, false);

  {
    OutputFile out(settings, OutputFile::Mode::truncate, kConfigFile);
    out.write(&config, sizeof config);
    out.close_durably();
  }
  if (country) {
    OutputFile out(change.stage(kCountryFile, false), OutputFile::Mode::truncate, kCountryFile);
    const std::string line = *country + "\n";
    out.write(line.data(), line.size());
    out.close_durably();
  }
  std::size_t count = 0;
  {
    OutputFile out(data, OutputFile::Mode::truncate, kDataFile);
    // Records go out in blocks, so that the book is never held whole.
    std::vector<ContactRecord> block;
    block.reserve(256);
    ContactRecord contact;
    while (contacts(contact)) {
      if (count == kMaxRecords) throw BookError("too many contacts for one book");
      block.push_back(contact);
      ++count;
      if (block.size() == block.capacity()) {
        out.write(block.data(), block.size() * kRecordSize);
        block.clear();
        // The disk writes as the import goes on, so that the commit's wait
        // for it is short: every 8 MiB or so.
        if (count % (256 * 64) == 0) out.start_writeback();
      }
    }
    out.write(block.data(), block.size() * kRecordSize);
    // The commit makes it durable; the disk writes it while the indexes are built.
    out.close_writing_back();
  }
  build_index_from(data, BrowseOrder::name, names);
  build_index_from(data, BrowseOrder::company, companies);
  change.commit();
  return count;
}

std::size_t AddressBook::compact() {
  const auto lock = lock_for_change();
  require_book();
  const auto contacts = read_records();
  BookChange change(dir_, hook_);
  std::size_t kept = 0;
  const fs::path data = change.stage(kDataFile, false);
  {
    OutputFile out(data, OutputFile::Mode::truncate, kDataFile);
    for (const ContactRecord& contact : contacts) {
      if (is_erased(contact)) continue;
      out.write(&contact, kRecordSize);
      ++kept;
    }
    out.close_durably();
  }
  build_index_from(data, BrowseOrder::name, change.stage(kNameIndexFile, false));
  build_index_from(data, BrowseOrder::company, change.stage(kCompanyIndexFile, false));
  change.commit();
  return contacts.size() - kept;
}

ConfigRecord AddressBook::read_config() const {
  std::string bytes = read_whole_file(file(kConfigFile), kConfigFile);
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::erase(bytes, '\r');
  ConfigRecord record = config_default;
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  return record;
}

ConfigRecord AddressBook::config() const {
  const auto lock = lock_for_reading();
  return read_config();
}

ConfigRecord AddressBook::update_config(const std::function<ConfigRecord(const ConfigRecord&)>& change_of) {
  const auto lock = lock_for_change();
  require_book();
  const ConfigRecord before = read_config();
  const ConfigRecord after = change_of(before);
  if (std::memcmp(&before, &after, sizeof before) == 0) return after;
  BookChange change(dir_, hook_);
  OutputFile out(change.stage(kConfigFile, false), OutputFile::Mode::truncate, kConfigFile);
  out.write(&after, sizeof after);
  out.close_durably();
  change.commit();
  return after;
}

std::optional<std::string> AddressBook::saved_country() const {
  if (type_of(file(kCountryFile)) != fs::file_type::regular) return std::nullopt;
  std::string text = read_whole_file(file(kCountryFile), kCountryFile);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == ' '; }),
             text.end());
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<ContactRecord> AddressBook::read_records() const {
  const std::string bytes = read_whole_file(file(kDataFile), kDataFile);
  std::vector<ContactRecord> out(bytes.size() / kRecordSize);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * kRecordSize);
  return out;
}

std::vector<ContactRecord> AddressBook::records() const {
  const auto lock = lock_for_reading();
  require_book();
  return read_records();
}

std::size_t AddressBook::add(const ContactRecord& contact) {
  const auto lock = lock_for_change();
  require_book();
  const auto size = fs::file_size(file(kDataFile));
  if (size % kRecordSize != 0) {
    throw BookError(std::string(kDataFile) + " is " + std::to_string(size) +
                    " bytes long, not a whole number of contacts; run qvnbook check");
  }
  const std::size_t record = size / kRecordSize;
  if (record >= kMaxRecords) throw BookError("the book cannot take another contact");

  BookChange change(dir_, hook_);
  {
    OutputFile out(change.stage(kDataFile, true), OutputFile::Mode::append, kDataFile);
    out.write(&contact, kRecordSize);
    out.close_durably();
  }
  for (BrowseOrder order : kOrders) {
    IndexFile index = IndexFile::open(change.stage(index_name(order), true), index_name(order));
    index.insert(key_for(contact, order), position_of(record));
    index.close();
  }
  change.commit();
  return record;
}

void AddressBook::erase(std::size_t record) {
  erase([&](const std::vector<ContactRecord>& contacts) {
    if (record >= contacts.size() || is_erased(contacts[record])) {
      throw BookError("there is no contact with the record number " + std::to_string(record));
    }
    return BookContact{record, name_key(contacts[record]), contacts[record]};
  });
}

BookContact AddressBook::erase(const std::function<BookContact(const std::vector<ContactRecord>&)>& choose) {
  const auto lock = lock_for_change();
  require_book();
  const auto contacts = read_records();
  const BookContact chosen = choose(contacts);
  const std::size_t record = chosen.record;
  if (record >= contacts.size() || is_erased(contacts[record])) {
    throw BookError("there is no contact with the record number " + std::to_string(record));
  }
  const ContactRecord& contact = contacts[record];

  BookChange change(dir_, hook_);
  {
    ContactRecord erased;
    std::memset(&erased, 0, sizeof erased);
    OutputFile out(change.stage(kDataFile, true), OutputFile::Mode::update, kDataFile);
    out.write_at(record * kRecordSize, &erased, sizeof erased);
    out.close_durably();
  }
  for (BrowseOrder order : kOrders) {
    IndexFile index = IndexFile::open(change.stage(index_name(order), true), index_name(order));
    if (!index.remove(key_for(contact, order), position_of(record))) {
      throw BookError(std::string(index_name(order)) + " has no entry for record " + std::to_string(record) +
                      "; run qvnbook check");
    }
    index.close();
  }
  change.commit();
  return chosen;
}

std::vector<BookContact> AddressBook::in_order(BrowseOrder order) const {
  const auto lock = lock_for_reading();
  require_book();
  const auto contacts = read_records();
  const char* name = index_name(order);
  std::vector<BookContact> out;
  for (const KeyedPosition& entry : read_index_entries(file(name), name)) {
    const auto record = static_cast<std::size_t>(entry.data) / kRecordSize;
    if (entry.data < 0 || entry.data % kRecordSize != 0 || record >= contacts.size()) {
      throw BookError(std::string(name) + ": the entry " + in_quotes(entry.key) + " points at byte " +
                      std::to_string(entry.data) + ", not at a contact; run qvnbook check");
    }
    out.push_back({record, entry.key, contacts[record]});
  }
  return out;
}

std::vector<BookContact> AddressBook::find(const std::string& key) const {
  const auto lock = lock_for_reading();
  require_book();
  const auto contacts = read_records();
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
  const auto lock = lock_for_reading();
  std::vector<std::string> problems;

  const fs::path config = file(kConfigFile);
  if (type_of(config) == fs::file_type::not_found) {
    problems.push_back(std::string(kConfigFile) + " is missing: the dialer will not start");
  } else {
    try {
      // The dialer reads the settings in text mode, where a carriage return
      // is dropped and a Ctrl-Z ends the file.
      const std::string bytes = read_whole_file(config, kConfigFile);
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
    } catch (const BookError& e) {
      problems.push_back(e.what());
    }
  }

  const fs::path data = file(kDataFile);
  if (type_of(data) == fs::file_type::not_found) {
    problems.push_back(std::string(kDataFile) + " is missing");
    return problems;
  }
  std::vector<ContactRecord> contacts;
  try {
    contacts = read_records();
  } catch (const BookError& e) {
    problems.push_back(e.what());
    return problems;
  }
  const auto data_size = fs::file_size(data);
  if (data_size % kRecordSize != 0) {
    problems.push_back(std::string(kDataFile) + " is " + std::to_string(data_size) + " bytes long, not a multiple of " +
                       std::to_string(kRecordSize));
  }

  for (BrowseOrder order : kOrders) {
    const char* name = index_name(order);
    CheckState state{name, &problems, {}};
    if (type_of(file(name)) != fs::file_type::regular) {
      problems.push_back(std::string(name) + " is missing or not a regular file");
      continue;
    }
    const int faults = index_check(file(name).c_str(), 1, on_problem, on_entry, &state);
    if (faults < 0) {
      problems.push_back(std::string(name) + " cannot be read");
      continue;
    }
    std::map<std::size_t, int> references;
    for (const KeyedPosition& entry : state.entries) {
      const std::string head = std::string(name) + ": the entry " + in_quotes(entry.key) + " ";
      if (entry.data < 0 || entry.data % kRecordSize != 0) {
        problems.push_back(head + "points at byte " + std::to_string(entry.data) + ", which is not a multiple of " +
                           std::to_string(kRecordSize));
        continue;
      }
      const auto record = static_cast<std::size_t>(entry.data) / kRecordSize;
      if (record >= contacts.size()) {
        problems.push_back(head + "points at byte " + std::to_string(entry.data) + ", past the end of " + kDataFile);
        continue;
      }
      ++references[record];
      if (is_erased(contacts[record])) {
        problems.push_back(head + "points at record " + std::to_string(record) + ", a deleted contact");
        continue;
      }
      const std::string expected = key_for(contacts[record], order);
      if (entry.key != expected) {
        problems.push_back(head + "for record " + std::to_string(record) + " should have the key " +
                           in_quotes(expected));
      }
    }
    for (std::size_t i = 0; i < contacts.size(); ++i) {
      if (is_erased(contacts[i])) continue;
      const auto found = references.find(i);
      const int count = found == references.end() ? 0 : found->second;
      if (count == 0) {
        problems.push_back(std::string(name) + " has no entry for record " + std::to_string(i) + " (" +
                           in_quotes(key_for(contacts[i], order)) + "): the dialer cannot reach it");
      } else if (count > 1) {
        problems.push_back(std::string(name) + " has " + std::to_string(count) + " entries for record " +
                           std::to_string(i));
      }
    }
  }
  return problems;
}

}  // namespace qvnbook
