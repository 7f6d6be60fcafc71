// A change of a book is whole or absent, whatever ends the run that makes it;
// runs that change one book take turns; a read-only book can be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/file.h>

#include "btree/file_host.h"
#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/host_file.h"
#include "test_support.h"
#include "tools/qvnbook/address_book.h"
#include "tools/qvnbook/book_change.h"

namespace qvnbook {
namespace {

using testing::file_bytes;
using testing::record;
using testing::run;
using testing::ScratchDir;

namespace fs = std::filesystem;

const char* const kCsv =
    "name1,name2,company,number1\n"
    "Lena,Okafor,,555-0301\n"
    ",,Harbor Light Taxi,555-0221\n"
    "Bruno,Baptiste,Bluefinch Bakery,5550123\n"
    "Ada,Quill,Quill Maps,5551234\n";

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = file_bytes(entry.path());
  }
  return files;
}

// Runs body in a child process and gives its wait status.
int in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 99;
    try {
      status = body();
    } catch (...) {
    }
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

struct Operation {
  const char* name;
  std::function<void(AddressBook&)> apply;
};

const Operation kOperations[] = {
    {"add",
     [](AddressBook& book) {
       book.add(record({{Field::name1, "Zoe"}, {Field::name2, "Zimmerman"}}));
     }},
    {"delete", [](AddressBook& book) { book.erase(2); }},
    {"import --force",
     [](AddressBook& book) {
       book.create(config_default, {record({{Field::company, "Umbra Lighting"}})}, true);
     }},
};

class BookChangeSafety : public ::testing::Test {
 protected:
  // A book of four contacts in a folder of its own.
  fs::path make_book(const ScratchDir& dir, const std::string& name) {
    const fs::path book = dir.path() / name;
    const auto result = run({"import", dir.write("c.csv", kCsv), book.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return book;
  }
  ScratchDir dir_;
};

TEST_F(BookChangeSafety, AChangeKilledAtAnyStepOfItsCommitIsUndoneOrFinishedByTheNextRun) {
  for (const Operation& operation : kOperations) {
    SCOPED_TRACE(operation.name);
    // The steps of this operation's commit, and the book it makes.
    const fs::path reference = make_book(dir_, std::string("reference-") + operation.name);
    const auto before = snapshot(reference);
    std::vector<std::string> steps;
    AddressBook recorder(reference, [&](const std::string& step) { steps.push_back(step); });
    operation.apply(recorder);
    const auto after = snapshot(reference);
    ASSERT_GE(steps.size(), 4u);
    ASSERT_NE(before, after);

    for (std::size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE(steps[k]);
      const fs::path book = make_book(dir_, std::string(operation.name) + "-" + std::to_string(k));
      const int status = in_child([&] {
        AddressBook doomed(book, [&](const std::string& step) {
          if (step == steps[k]) raise(SIGKILL);
        });
        operation.apply(doomed);
        return 0;
      });
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

      // Any run that opens the book first makes it whole again.
      EXPECT_EQ(AddressBook(book).check(), std::vector<std::string>{});
      EXPECT_EQ(snapshot(book), k == 0 ? before : after);
    }
  }
}

TEST_F(BookChangeSafety, ParallelAddsTakeTurnsAndEachGetsItsOwnRecord) {
  const fs::path book = make_book(dir_, "book");
  constexpr int kRuns = 20;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      const auto result = run({"add", book.string(), "--name1", "Runner" + std::to_string(i)});
      _exit(result.status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const AddressBook reread(book);
  EXPECT_EQ(reread.check(), std::vector<std::string>{});
  std::set<std::string> names;
  for (const auto& c : reread.in_order(BrowseOrder::name)) names.insert(c.contact.name1);
  EXPECT_EQ(names.size(), 4u + kRuns);
  EXPECT_EQ(reread.records().size(), 4u + kRuns);
  EXPECT_FALSE(fs::exists(book / kCommitMark));
}

TEST_F(BookChangeSafety, AReadOnlyBookListsShowsAndChecks) {
  const fs::path book = make_book(dir_, "book");
  for (const auto& entry : fs::directory_iterator(book)) fs::permissions(entry.path(), fs::perms(0444));
  fs::permissions(book, fs::perms(0555));
  fs::permissions(dir_.path(), fs::perms(0755));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", book.string()},
                                               {"show", book.string(), "quill,ada"},
                                               {"check", book.string()}}) {
    SCOPED_TRACE(args[0]);
    const int status = in_child([&] {
      // Root may write to any file: read as a user that may not.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 98;
      return run(args).status;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  fs::permissions(book, fs::perms(0755));
}

TEST_F(BookChangeSafety, AFailedChangeLeavesNoStagedFileAndNamesTheBooksFile) {
  const struct {
    const char* fault;
    std::function<void()> inject;  // in the child, before the add
    const char* named;
  } cases[] = {
      {"a copy cut short by a full disk",
       [] {
         // The copy of QUORV.DAT (four contacts, 2144 bytes) meets the limit.
         signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{1500, 1500};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "cannot copy QUORV.DAT"},
      {"the index library's fatal exit on a write error",
       [] { index_io_fault = [](char op, int16_t, int32_t) { return op == 'w' ? 1 : 0; }; },
       "QUORV.IDX: the index library stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const fs::path book = make_book(dir_, "book");
    const auto before = snapshot(book);
    const std::string err_file = (dir_.path() / "err.txt").string();
    const int status = in_child([&] {
      c.inject();
      const auto result = run({"add", book.string(), "--name1", "Zoe"});
      std::ofstream(err_file) << result.err;
      return result.status;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = file_bytes(err_file);
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_EQ(err.find(".new"), std::string::npos) << err;
    EXPECT_EQ(snapshot(book), before);
    fs::remove_all(book);
  }
}

// Whether another run could take the book's lock at this moment, shared.
bool lock_is_free(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST_F(BookChangeSafety, AChangeChoosesWhatItChangesUnderItsOwnExclusiveLock) {
  // Chosen under a lock of its own, the contact named could be moved by a
  // compact between the choice and the deletion, and another one deleted.
  const fs::path book = make_book(dir_, "book");
  AddressBook address_book(book);
  bool free_while_choosing = true;
  const BookContact deleted = address_book.erase([&](const std::vector<ContactRecord>& contacts) {
    free_while_choosing = lock_is_free(book);
    return BookContact{3, name_key(contacts[3]), contacts[3]};
  });
  EXPECT_FALSE(free_while_choosing);
  EXPECT_EQ(deleted.key, "QUILL,ADA");

  free_while_choosing = true;
  address_book.update_config([&](const ConfigRecord& before) {
    free_while_choosing = lock_is_free(book);
    ConfigRecord after = before;
    after.order[0] = 'C';
    return after;
  });
  EXPECT_FALSE(free_while_choosing);
  EXPECT_EQ(address_book.config().order[0], 'C');
  EXPECT_TRUE(lock_is_free(book));
}

TEST(HostFile, ACopyOntoAFullDiskSaysTheDiskIsFull) {
  ScratchDir dir;
  const std::string from = dir.write("QUORV.DAT", std::string(100000, 'x'));
  try {
    copy_file(from, "/dev/full", "QUORV.DAT");
    ADD_FAILURE() << "copied";
  } catch (const BookError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot copy QUORV.DAT: disk full", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace qvnbook
