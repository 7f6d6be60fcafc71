// Small address books for the dialer's tests, written with the index library:
// QUORV.DAT with the contacts in the order given, QUORV.IDX keyed by name and
// QUORV.CDX keyed by company, and QUORV.CFG.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialer/config_record.h"
#include "dialer/contact_record.h"

namespace qvn::test {

struct FixtureContact {
  std::string name1;                                   // first name part, up to 14 characters
  std::string name2;                                   // second name part, up to 33 characters
  std::string company;                                 // up to 210 characters
  std::array<std::string, CONTACT_NUMBERS> numbers{};  // 21 positions, padded with blanks
  std::array<std::string, CONTACT_NUMBERS> labels{};
  std::array<std::string, CONTACT_NUMBERS> extensions{};
  std::array<std::string, CONTACT_NUMBERS> predial{};
  std::array<std::string, CONTACT_NUMBERS> postdial{};
  std::string notes;
  // Index keys; when empty, the upper-cased "name1 name2" and company.
  std::string name_key;
  std::string company_key;
};

ContactRecord make_record(const FixtureContact& contact);
ConfigRecord default_config();

struct BookFiles {
  bool config = true;
  bool data = true;
  bool name_index = true;
  bool company_index = true;
};

class AddressBook {
 public:
  AddressBook() : config_(default_config()) {}
  AddressBook& add(FixtureContact contact);
  AddressBook& company_order();
  AddressBook& config(const ConfigRecord& record);
  // Writes the files into dir (created when missing); every contact is in
  // both indexes.
  void write(const std::filesystem::path& dir, BookFiles files = {}) const;
  const std::vector<FixtureContact>& contacts() const { return contacts_; }

 private:
  std::vector<FixtureContact> contacts_;
  ConfigRecord config_;
};

// A book of n generated contacts with names "AAAA 0000" upward (keys spread
// over the alphabet), for benchmarks and long walks.
AddressBook generated_book(int n);

}  // namespace qvn::test
