// qvnbook import against the sqlite3 command line importing the same rows
// into a table with the same two indexes (name and company), each run as a
// separate process: wall time and peak resident memory, best of three.
//
//   tools_import_bench [CONTACTS]    (default 100000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Cost {
  double seconds = 0;
  long peak_kib = 0;
};

Cost run(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return {took.count(), usage.ru_maxrss};
}

std::string word(std::mt19937& random, int syllables) {
  static const char* const kSyllables[] = {"an",  "ber", "cor", "da",  "el",  "fin", "gar", "hol",  "is",
                                           "jon", "ka",  "lem", "mar", "nor", "ol",  "pet", "quin", "ros",
                                           "sal", "tor", "ul",  "ven", "wil", "xan", "yor", "zel"};
  std::string w;
  for (int i = 0; i < syllables; ++i) w += kSyllables[random() % 26];
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

void write_contacts(const fs::path& file, int count) {
  std::mt19937 random(12);
  std::ofstream out(file, std::ios::binary);
  out << "name1,name2,company,number1,label1,number2,label2,notes\n";
  for (int i = 0; i < count; ++i) {
    out << word(random, 2) << ',' << word(random, 3) << ',';
    if (random() % 3 == 0) out << word(random, 2) << " & " << word(random, 2);
    out << ",212 555-" << 1000 + random() % 9000 << ",Work,";
    if (random() % 2 == 0)
      out << "1 800 555-" << 1000 + random() % 9000 << ",Cell";
    else
      out << ",";
    out << ",Met at the " << word(random, 2) << " fair; call after " << 1 + random() % 12 << " pm\n";
  }
}

Cost best_of_three(const std::vector<std::string>& args, const std::function<void()>& before) {
  Cost best{1e9, 0};
  for (int i = 0; i < 3; ++i) {
    before();
    const Cost c = run(args);
    if (c.seconds < best.seconds) best.seconds = c.seconds;
    best.peak_kib = std::max(best.peak_kib, c.peak_kib);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  char pattern[] = "/tmp/qvnbook-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const fs::path csv = dir / "contacts.csv";
  write_contacts(csv, count);
  const fs::path book = dir / "book";
  const fs::path db = dir / "contacts.db";

  const Cost ours = best_of_three({QVNBOOK_PATH, "import", csv.string(), book.string(), "--force"}, [] {});
  run({QVNBOOK_PATH, "check", book.string()});
  const Cost theirs = best_of_three(
      {"sqlite3", db.string(), ".mode csv", ".import " + csv.string() + " contacts",
       "CREATE INDEX name_order ON contacts(name2, name1)", "CREATE INDEX company_order ON contacts(company)"},
      [&] { fs::remove(db); });

  std::printf("%d contacts, best of three\n", count);
  std::printf("%-34s %8s %10s\n", "", "seconds", "peak MiB");
  std::printf("%-34s %8.3f %10.1f\n", "qvnbook import", ours.seconds, ours.peak_kib / 1024.0);
  std::printf("%-34s %8.3f %10.1f\n", "sqlite3 .import, two indexes", theirs.seconds, theirs.peak_kib / 1024.0);
  std::printf("time ratio (ours / sqlite3): %.2f\n", ours.seconds / theirs.seconds);
  fs::remove_all(dir);
  return 0;
}
