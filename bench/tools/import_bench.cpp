// qvnbook import against the sqlite3 command line importing the same rows
// into a table with the same two indexes (name and company), each run as a
// separate process: wall time and peak resident memory. The two take turns,
// run after run, so that a busy moment of the machine falls on both; each
// figure is the median of the runs with the spread from the fastest to the
// slowest. The first run of each, with the input not yet read since it was
// written, is reported apart as the cold one.
//
//   tools_import_bench [CONTACTS] [RUNS]    (default 100000 and 7)
//
// It ends with the README's table of these figures (block tools-import), and
// the peak memory of `qvnbook --version`: the program and its libraries
// before any work.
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
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/common/figure_blocks.h"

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

struct Figures {
  Cost cold;
  std::vector<Cost> warm;
  double median() const {
    std::vector<double> s;
    for (const Cost& c : warm) s.push_back(c.seconds);
    return qvn::bench::median(s);
  }
  double fastest() const {
    double best = 1e9;
    for (const Cost& c : warm) best = std::min(best, c.seconds);
    return best;
  }
  double slowest() const {
    double worst = 0;
    for (const Cost& c : warm) worst = std::max(worst, c.seconds);
    return worst;
  }
  double peak_mib() const {
    long peak = cold.peak_kib;
    for (const Cost& c : warm) peak = std::max(peak, c.peak_kib);
    return peak / 1024.0;
  }
};

void print(const char* name, const Figures& f) {
  std::printf("%-30s %8.3f %8.3f %8.3f-%.3f %9.1f\n", name, f.cold.seconds, f.median(), f.fastest(), f.slowest(),
              f.peak_mib());
}

std::vector<std::string> table_row(const std::string& name, const Figures& f, const std::string& goal) {
  using qvn::bench::fixed;
  return {name,
          fixed(f.cold.seconds, 3) + " s",
          fixed(f.median(), 3) + " s",
          fixed(f.fastest(), 3) + "-" + fixed(f.slowest(), 3) + " s",
          fixed(f.peak_mib(), 1) + " MiB",
          goal};
}

void print_readme_figures(const Figures& ours, const Figures& theirs, int count, int runs, double bare_mib) {
  using qvn::bench::fixed;
  qvn::bench::Table table({"", "First run", "Median", "Spread", "Peak memory", "Goal"});
  table.row(table_row("qvnbook import", ours, "at most 1.0 x SQLite's time, 10 MiB"))
      .row(table_row("sqlite3 `.import`, two indexes", theirs, ""));
  qvn::bench::Blocks blocks;
  blocks.text("tools-import", table.markdown() + "\n" + qvn::bench::grouped(count) + " contacts, the median of " +
                                  std::to_string(runs) + " runs after the first. Time ratio of the medians: " +
                                  fixed(ours.median() / theirs.median(), 2) + ". Of qvnbook's peak memory, " +
                                  fixed(bare_mib, 1) +
                                  " MiB is the program and its libraries before any work (`qvnbook --version`).\n");
  std::fflush(stdout);
  blocks.print(std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  char pattern[] = "/tmp/qvnbook-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const fs::path csv = dir / "contacts.csv";
  write_contacts(csv, count);
  const fs::path book = dir / "book";
  const fs::path db = dir / "contacts.db";

  const std::vector<std::string> ours_args = {QVNBOOK_PATH, "import", csv.string(), book.string(), "--force"};
  const std::vector<std::string> theirs_args = {
      "sqlite3", db.string(), ".mode csv", ".import " + csv.string() + " contacts",
      "CREATE INDEX name_order ON contacts(name2, name1)", "CREATE INDEX company_order ON contacts(company)"};
  Figures ours, theirs;
  for (int i = 0; i <= runs; ++i) {
    const Cost a = run(ours_args);
    run({QVNBOOK_PATH, "check", book.string()});
    fs::remove(db);
    const Cost b = run(theirs_args);
    if (i == 0) {
      ours.cold = a;
      theirs.cold = b;
    } else {
      ours.warm.push_back(a);
      theirs.warm.push_back(b);
    }
  }

  std::printf("%d contacts, median of %d alternating runs after a cold one\n", count, runs);
  std::printf("%-30s %8s %8s %13s %9s\n", "", "cold s", "median s", "spread s", "peak MiB");
  print("qvnbook import", ours);
  print("sqlite3 .import, two indexes", theirs);
  std::printf("time ratio (ours / sqlite3), medians: %.2f\n", ours.median() / theirs.median());
  const double bare_mib = static_cast<double>(run({QVNBOOK_PATH, "--version"}).peak_kib) / 1024.0;
  print_readme_figures(ours, theirs, count, runs, bare_mib);
  fs::remove_all(dir);
  return 0;
}
