// The dialer's files in one directory, made and changed together.
//
// QUORV.DAT has no header: contact i, counted from 0, is the ContactRecord
// at byte 536 x i. New contacts go at the end. A deleted contact's record is
// overwritten with zero bytes and left in place, referenced by no index, so
// that every other contact keeps its position; a live record never has zero
// bytes all through, since its number fields hold blanks.
//
// QUORV.IDX and QUORV.CDX index every live contact once, by its name key and
// by its company key (contact_record_io.h), each entry's data being the
// contact's byte position. QUORV.CFG is one ConfigRecord.
#ifndef QVN_TOOLS_QVNBOOK_ADDRESS_BOOK_H
#define QVN_TOOLS_QVNBOOK_ADDRESS_BOOK_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialer/config_record.h"
#include "dialer/contact_record.h"
#include "tools/qvnbook/book_change.h"
#include "tools/qvnbook/book_files.h"
#include "tools/qvnbook/contact_view.h"

namespace qvnbook {

struct BookContact {
  std::size_t record = 0;  // the contact's number in QUORV.DAT, from 0
  std::string key;         // the key under which the index holds it
  ContactRecord contact{};
};

// Gives the next contact of a new book, false after the last.
using ContactProducer = std::function<bool(ContactRecord& next)>;

// Every operation takes the book's lock (book_change.h) for its whole
// length, after finishing or undoing a change that an earlier run left cut
// off; reads need no write access to the files.
class AddressBook {
 public:
  explicit AddressBook(std::filesystem::path dir, StepHook hook = {});

  // Writes a new book: all four files, or none of them when something fails.
  // An existing book is replaced only with replace set. Gives the number of
  // contacts written.
  // A country given saves it with the book (QUORV.CTY).
  std::size_t create(const ConfigRecord& config, const ContactProducer& contacts, bool replace,
                     const std::optional<std::string>& country = std::nullopt);
  std::size_t create(const ConfigRecord& config, const std::vector<ContactRecord>& contacts, bool replace);

  std::size_t add(const ContactRecord& contact);
  // Deletes the contact that choose picks from every record of QUORV.DAT,
  // read under the same exclusive lock as the change, so that no other
  // run can move the contacts between the choice and the deletion.
  BookContact erase(const std::function<BookContact(const std::vector<ContactRecord>&)>& choose);
  void erase(std::size_t record);
  // Writes QUORV.DAT anew with only the live contacts and rebuilds both
  // indexes; gives the number of deleted records dropped.
  std::size_t compact();

  // QUORV.CFG as the dialer reads it (text mode: carriage returns dropped,
  // Ctrl-Z ends it, the built-in defaults past its end), and its change.
  ConfigRecord config() const;
  // Changes QUORV.CFG to what change makes of it, read and written under
  // one exclusive lock; gives the new settings.
  ConfigRecord update_config(const std::function<ConfigRecord(const ConfigRecord&)>& change);

  // The country saved with the book by an import's --country.
  std::optional<std::string> saved_country() const;

  // Every record of QUORV.DAT, the deleted ones included.
  std::vector<ContactRecord> records() const;
  // The contacts in the order of an index, as the dialer browses them.
  std::vector<BookContact> in_order(BrowseOrder order) const;
  // The live contacts whose name key or company key is the key.
  std::vector<BookContact> find(const std::string& key) const;

  // Every place where the indexes break a tree rule or disagree with
  // QUORV.DAT, one sentence each; empty for a sound book.
  std::vector<std::string> check() const;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path file(const char* name) const { return dir_ / name; }
  void require_book() const;
  // The lock for reading, with an unfinished change dealt with first.
  std::unique_ptr<BookLock> lock_for_reading() const;
  std::unique_ptr<BookLock> lock_for_change() const;
  std::vector<ContactRecord> read_records() const;
  ConfigRecord read_config() const;

  std::filesystem::path dir_;
  StepHook hook_;
};

}  // namespace qvnbook

#endif
