// A seeded run of random adds, edits and deletes typed into QVNEDIT, with
// the book compared with a model of its contacts and checked by the host
// tool after every batch: the index updates (splits, merges, borrows,
// equal keys) that the screens drive must keep the book sound.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "tests/editor/editor_pc.h"
#include "tests/tools/test_support.h"
#include "tools/qvnbook/contact_record_io.h"

namespace qvn::test {
namespace {

// What a list row shows of a contact: its name and its company.
using Shown = std::pair<std::string, std::string>;

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
  return s;
}

Shown shown(const std::string& name1, const std::string& name2, const std::string& company) {
  return {name1.empty() ? name2 : name2.empty() ? name1 : name1 + " " + name2, company};
}

std::multiset<Shown> book_contents(const qvnbook::AddressBook& book) {
  std::multiset<Shown> out;
  for (const auto& c : book.in_order(qvnbook::BrowseOrder::name)) {
    out.insert(shown(trimmed(qvnbook::record_text(c.contact.name1)), trimmed(qvnbook::record_text(c.contact.name2)),
                     trimmed(qvnbook::record_text(c.contact.company))));
  }
  return out;
}

class RandomEdits {
 public:
  explicit RandomEdits(unsigned seed) : random_(seed) {}

  // A word of a few letters from a small alphabet, so that keys repeat and
  // share long prefixes.
  std::string word(int min, int max) {
    static const char letters[] = "ABCDEFGHKLMNRSTZ";
    std::string w;
    const int n = pick(min, max);
    for (int i = 0; i < n; ++i) w += letters[pick(0, sizeof letters - 2)];
    return w;
  }
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  // Keys that move the chosen row somewhere.
  std::string wander() {
    static const char* moves[] = {"{Down}", "{Up}", "{PgDn}", "{PgUp}", "{Home}", "{End}"};
    std::string keys;
    for (int i = pick(1, 6); i > 0; --i)
      keys += pick(0, 4) == 0 ? std::string(1, static_cast<char>('A' + pick(0, 25))) : moves[pick(0, 5)];
    return keys;
  }

 private:
  std::mt19937 random_;
};

std::string backspaces(std::size_t n) {
  std::string keys;
  for (std::size_t i = 0; i < n; ++i) keys += "{Backspace}";
  return keys;
}

TEST(EditorRandomRun, SeededEditsKeepTheBookSoundAndEqualToTheModel) {
  constexpr int kBatches = 8;
  constexpr int kPerBatch = 25;
  constexpr int kFirstContacts = 300;  // a tree of two levels, a dozen leaves in each index
  RandomEdits r(19);
  EditorPc e({.sample_book = false});
  {
    std::vector<ContactRecord> first;
    for (int i = 0; i < kFirstContacts; ++i) {
      using qvnbook::Field;
      first.push_back(qvnbook::testing::record(
          {{Field::name1, r.word(1, 6)}, {Field::name2, r.word(1, 8)}, {Field::company, r.pick(0, 2) ? r.word(2, 10) : ""}}));
    }
    e.book().create(config_default, first, false);
  }
  std::multiset<Shown> model = book_contents(e.book());
  e.start();
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int step = 0; step < kPerBatch; ++step) {
      const int what = r.pick(0, 99);
      if (what < 45 || model.empty()) {
        const std::string name1 = r.pick(0, 3) ? r.word(1, 6) : "";
        const std::string name2 = r.word(1, 8);
        const std::string company = r.pick(0, 2) ? r.word(2, 10) : "";
        e.type("{Ins}" + name1 + "{Tab}" + name2 + "{Tab}" + company + "{F10}");
        model.insert(shown(name1, name2, company));
        continue;
      }
      e.type(r.wander());
      const std::string row = e.pc().row_text(*[&] {
        for (int y = 3; y <= 21; ++y)
          if (e.pc().attr(2, y) == 0x30) return std::optional<int>(y);
        return std::optional<int>(3);
      }());
      const Shown chosen{trimmed(row.substr(2, 27)), trimmed(row.substr(30, 23))};
      const auto at = model.find(chosen);
      ASSERT_NE(at, model.end()) << "batch " << batch << " step " << step << ": the row " << row;
      if (what < 70) {
        // A new company: the company index moves the contact.
        const std::string company = r.word(2, 10);
        e.type("{Enter}{Tab}{Tab}{End}" + backspaces(45) + company + "{F10}");
        Shown changed = *at;
        changed.second = company;
        model.erase(at);
        model.insert(changed);
      } else {
        e.type("{Del}y");
        model.erase(at);
      }
    }
    SCOPED_TRACE("after batch " + std::to_string(batch));
    EXPECT_EQ(e.book().check(), std::vector<std::string>{});
    EXPECT_EQ(book_contents(e.book()), model);
    if (HasFailure()) break;
  }
  EXPECT_EQ(e.quit(), 0);
}

}  // namespace
}  // namespace qvn::test
