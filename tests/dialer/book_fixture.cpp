#include "tests/dialer/book_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "btree/index.h"

namespace qvn::test {
namespace {

template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim_right(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

void write_bytes(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_index(const std::filesystem::path& path, const std::vector<std::pair<std::string, int32_t>>& keys) {
  IndexHandle handle{};
  index_create(path.string().c_str(), &handle, 1);
  for (const auto& [key, data] : keys) {
    IndexEntry entry{};
    entry.data = data;
    std::strncpy(entry.key, key.c_str(), INDEX_KEY_MAX);
    index_insert(&entry, &handle);
  }
  index_close(&handle);
}

}  // namespace

ContactRecord make_record(const FixtureContact& c) {
  ContactRecord r{};
  put_text(r.name1, c.name1);
  put_text(r.name2, c.name2);
  put_text(r.company, c.company);
  for (int i = 0; i < CONTACT_NUMBERS; ++i) {
    std::string number = c.numbers[i];
    number.resize(CONTACT_NUMBER_CHARS, ' ');
    put_text(r.number[i], number);
    put_text(r.label[i], c.labels[i]);
    put_text(r.ext[i], c.extensions[i]);
    put_text(r.pre[i], c.predial[i]);
    put_text(r.post[i], c.postdial[i]);
  }
  put_text(r.notes, c.notes);
  return r;
}

ConfigRecord default_config() { return config_default; }

AddressBook& AddressBook::add(FixtureContact contact) {
  contacts_.push_back(std::move(contact));
  return *this;
}

AddressBook& AddressBook::company_order() {
  config_.order[0] = 'C';
  return *this;
}

AddressBook& AddressBook::config(const ConfigRecord& record) {
  config_ = record;
  return *this;
}

void AddressBook::write(const std::filesystem::path& dir, BookFiles files) const {
  std::filesystem::create_directories(dir);
  std::vector<ContactRecord> records;
  std::vector<std::pair<std::string, int32_t>> by_name, by_company;
  for (std::size_t i = 0; i < contacts_.size(); ++i) {
    const FixtureContact& c = contacts_[i];
    records.push_back(make_record(c));
    auto position = static_cast<int32_t>(i * sizeof(ContactRecord));
    std::string name_key = c.name_key.empty() ? upper(trim_right(c.name1) + " " + c.name2) : c.name_key;
    std::string company_key = c.company_key.empty() ? upper(c.company) : c.company_key;
    by_name.emplace_back(name_key, position);
    by_company.emplace_back(company_key, position);
  }
  if (files.config) write_bytes(dir / "QUORV.CFG", &config_, sizeof config_);
  if (files.data) write_bytes(dir / "QUORV.DAT", records.data(), records.size() * sizeof(ContactRecord));
  if (files.name_index) write_index(dir / "QUORV.IDX", by_name);
  if (files.company_index) write_index(dir / "QUORV.CDX", by_company);
}

AddressBook generated_book(int n) {
  AddressBook book;
  for (int i = 0; i < n; ++i) {
    FixtureContact c;
    std::string surname(4, 'A');
    int v = i;
    for (int k = 3; k >= 0; --k) {
      surname[static_cast<std::size_t>(k)] = static_cast<char>('A' + v % 26);
      v /= 26;
    }
    // Spread the first letters over the alphabet.
    surname[0] = static_cast<char>('A' + (i * 26) / std::max(n, 1));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", i % 10000);
    c.name1 = surname;
    c.name2 = std::string("Contact ") + digits;
    c.company = "Company " + surname;
    c.numbers[0] = std::string("1  555  ") + "      " + "55" + digits + " ";
    c.notes = "Generated contact number " + std::string(digits) + " for a large book.";
    book.add(std::move(c));
  }
  return book;
}

}  // namespace qvn::test
