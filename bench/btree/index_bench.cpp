// The index library on 100,000 keys beside SQLite doing the same work, in two
// schemas: a rowid table with an index on the key (each row found costs a
// second tree walk) and a covering one (WITHOUT ROWID, primary key on key and
// data: one tree, as the library's); each once with SQLite's page cache held
// to the library's 8 KiB (1024-byte pages, 8 of them) and once with its
// defaults.
//
//   build-*/bench/btree/btree_bench [--benchmark_filter=...]
//
// It ends with the README's table of these figures (block btree-index).
//
// Counters: reads per operation (node reads that reach the file for the
// index library; page-cache misses for SQLite).
//
// Every benchmark runs several times (7 unless --benchmark_repetitions says
// otherwise), the runs of all of them shuffled together, so that a busy
// machine slows the library and SQLite alike; each reports the median of its
// runs and their spread (the largest less the smallest, in the same unit).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/common/readme_figures.h"
#include "btree/file_host.h"
#include "btree/index.h"

namespace {

constexpr int kKeys = 100000;

// Name-like keys: upper-case words of 4 to 20 letters, some repeated, as an
// address book's surnames are.
const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::mt19937 rng(1);
    std::vector<std::string> out;
    out.reserve(kKeys);
    for (int i = 0; i < kKeys; i++) {
      if (i > 0 && rng() % 8 == 0) {
        out.push_back(out[rng() % out.size()]);
        continue;
      }
      int length = 4 + static_cast<int>(rng() % 17);
      std::string key;
      for (int j = 0; j < length; j++) key.push_back(static_cast<char>('A' + rng() % 26));
      out.push_back(key);
    }
    return out;
  }();
  return k;
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvnbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// ---- The index library ----------------------------------------------------------

void build_index(const std::string& path) {
  IndexHandle h;
  index_create(path.c_str(), &h, 1);
  const auto& k = keys();
  for (int i = 0; i < kKeys; i++) {
    IndexEntry e;
    index_make_entry(&e, k[i].c_str(), i * 536);
    index_insert(&e, &h);
  }
  index_close(&h);
}

const std::string& built_index() {
  static const std::string path = [] {
    std::string p = scratch().file("QUORV.IDX");
    build_index(p);
    return p;
  }();
  return path;
}

void reads_per_op(benchmark::State& state, int64_t reads_before, int64_t ops) {
  state.counters["reads/op"] =
      benchmark::Counter(static_cast<double>(index_io_counters.reads - reads_before) / static_cast<double>(ops));
}

void BM_Index_Build(benchmark::State& state) {
  std::string path = scratch().file("BUILD.IDX");
  int64_t before = index_io_counters.reads;
  int64_t writes = index_io_counters.writes;
  for (auto _ : state) build_index(path);
  int64_t ops = state.iterations() * kKeys;
  reads_per_op(state, before, ops);
  state.counters["writes/op"] =
      benchmark::Counter(static_cast<double>(index_io_counters.writes - writes) / static_cast<double>(ops));
  state.SetItemsProcessed(ops);
}

template <bool OneLetter>
void BM_Index_Find(benchmark::State& state) {
  IndexHandle h;
  index_open(built_index().c_str(), &h, 1);
  std::mt19937 rng(2);
  const auto& k = keys();
  int64_t before = index_io_counters.reads;
  int found = 0;
  for (auto _ : state) {
    IndexEntry e;
    if (OneLetter) {
      char letter[2] = {static_cast<char>('A' + rng() % 26), 0};
      index_make_entry(&e, letter, 0);
      found += index_find_ge(&e, &h) >= 0;
    } else {
      index_make_entry(&e, k[rng() % kKeys].c_str(), 0);
      found += index_find(&e, &h);
    }
  }
  benchmark::DoNotOptimize(found);
  reads_per_op(state, before, state.iterations());
  state.SetItemsProcessed(state.iterations());
  index_close(&h);
}

template <bool Forward>
void BM_Index_Scan(benchmark::State& state) {
  IndexHandle h;
  index_open(built_index().c_str(), &h, 1);
  int64_t before = index_io_counters.reads;
  int64_t steps = 0;
  for (auto _ : state) {
    IndexEntry e;
    if (Forward) {
      index_before_first(&h);
      while (index_next(&e, &h) == 1) steps++;
    } else {
      index_after_last(&h);
      while (index_prev(&e, &h) == 1) steps++;
    }
  }
  if (steps != state.iterations() * kKeys) state.SkipWithError("scan missed entries");
  reads_per_op(state, before, steps);
  state.SetItemsProcessed(steps);
  index_close(&h);
}

// ---- SQLite ------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path, bool small_cache) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    if (small_cache) exec("PRAGMA page_size=1024; PRAGMA cache_size=8;");
    // The index library neither journals nor syncs.
    exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;");
  }
  ~Sqlite() { sqlite3_close(db); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(text);
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    return s;
  }
  int64_t misses() {
    int current = 0;
    int high = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &current, &high, 0);
    return current;
  }
};

void build_table(const std::string& path, bool small_cache, bool covering) {
  std::remove(path.c_str());
  Sqlite s(path, small_cache);
  s.exec(covering ? "CREATE TABLE contacts(key TEXT, data INTEGER, PRIMARY KEY(key, data)) WITHOUT ROWID;"
                  : "CREATE TABLE contacts(key TEXT, data INTEGER); CREATE INDEX by_key ON contacts(key);");
  s.exec("BEGIN");
  sqlite3_stmt* insert = s.prepare("INSERT INTO contacts VALUES(?, ?)");
  const auto& k = keys();
  for (int i = 0; i < kKeys; i++) {
    sqlite3_bind_text(insert, 1, k[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, i * 536);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  s.exec("COMMIT");
}

template <bool Small, bool Covering>
const std::string& built_table() {
  static const std::string path = [] {
    std::string p = scratch().file(std::string(Small ? "small" : "default") + (Covering ? "-covering" : "") + ".db");
    build_table(p, Small, Covering);
    return p;
  }();
  return path;
}

template <bool Small, bool Covering>
void BM_Sqlite_Build(benchmark::State& state) {
  std::string path = scratch().file("build.db");
  for (auto _ : state) build_table(path, Small, Covering);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

template <bool Small, bool Covering, bool OneLetter>
void BM_Sqlite_Find(benchmark::State& state) {
  Sqlite s(built_table<Small, Covering>(), Small);
  sqlite3_stmt* q = s.prepare(OneLetter ? "SELECT key, data FROM contacts WHERE key >= ?1 ORDER BY key LIMIT 1"
                                        : "SELECT key, data FROM contacts WHERE key = ?1 ORDER BY key LIMIT 1");
  std::mt19937 rng(2);
  const auto& k = keys();
  int64_t before = s.misses();
  int found = 0;
  for (auto _ : state) {
    std::string key = OneLetter ? std::string(1, static_cast<char>('A' + rng() % 26)) : k[rng() % kKeys];
    sqlite3_bind_text(q, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    found += sqlite3_step(q) == SQLITE_ROW;
    sqlite3_reset(q);
  }
  benchmark::DoNotOptimize(found);
  state.counters["reads/op"] =
      benchmark::Counter(static_cast<double>(s.misses() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(q);
}

template <bool Small, bool Covering, bool Forward>
void BM_Sqlite_Scan(benchmark::State& state) {
  Sqlite s(built_table<Small, Covering>(), Small);
  sqlite3_stmt* q = s.prepare(Forward ? "SELECT key, data FROM contacts ORDER BY key"
                                      : "SELECT key, data FROM contacts ORDER BY key DESC");
  int64_t before = s.misses();
  int64_t steps = 0;
  for (auto _ : state) {
    while (sqlite3_step(q) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(q, 0));
      steps++;
    }
    sqlite3_reset(q);
  }
  if (steps != state.iterations() * kKeys) state.SkipWithError("scan missed rows");
  state.counters["reads/op"] =
      benchmark::Counter(static_cast<double>(s.misses() - before) / static_cast<double>(steps));
  state.SetItemsProcessed(steps);
  sqlite3_finalize(q);
}

}  // namespace

namespace {

double spread(const std::vector<double>& v) {
  if (v.empty()) return 0;
  auto [low, high] = std::minmax_element(v.begin(), v.end());
  return *high - *low;
}

}  // namespace

#define QVN_RUNS ->ComputeStatistics("spread", spread)
#define QVN_SQLITE_BENCHMARKS(op, fn, unit, ...)                                                       \
  BENCHMARK(fn<true, false __VA_OPT__(, ) __VA_ARGS__>)->Name("BM_Sqlite8K_" op) unit QVN_RUNS;        \
  BENCHMARK(fn<true, true __VA_OPT__(, ) __VA_ARGS__>)->Name("BM_Sqlite8KCovering_" op) unit QVN_RUNS; \
  BENCHMARK(fn<false, false __VA_OPT__(, ) __VA_ARGS__>)->Name("BM_SqliteDefault_" op) unit QVN_RUNS;  \
  BENCHMARK(fn<false, true __VA_OPT__(, ) __VA_ARGS__>)->Name("BM_SqliteDefaultCovering_" op) unit QVN_RUNS

BENCHMARK(BM_Index_Build)->Unit(benchmark::kMillisecond)->Iterations(1) QVN_RUNS;
QVN_SQLITE_BENCHMARKS("Build", BM_Sqlite_Build, ->Unit(benchmark::kMillisecond)->Iterations(1));

BENCHMARK(BM_Index_Find<true>)->Name("BM_Index_FindLetter") QVN_RUNS;
QVN_SQLITE_BENCHMARKS("FindLetter", BM_Sqlite_Find, , true);

BENCHMARK(BM_Index_Find<false>)->Name("BM_Index_FindKey") QVN_RUNS;
QVN_SQLITE_BENCHMARKS("FindKey", BM_Sqlite_Find, , false);

BENCHMARK(BM_Index_Scan<true>)->Name("BM_Index_ScanForward")->Unit(benchmark::kMillisecond) QVN_RUNS;
QVN_SQLITE_BENCHMARKS("ScanForward", BM_Sqlite_Scan, ->Unit(benchmark::kMillisecond), true);

BENCHMARK(BM_Index_Scan<false>)->Name("BM_Index_ScanBack")->Unit(benchmark::kMillisecond) QVN_RUNS;
QVN_SQLITE_BENCHMARKS("ScanBack", BM_Sqlite_Scan, ->Unit(benchmark::kMillisecond), false);

namespace {

using qvn::bench::fixed;
using qvn::bench::Results;
using qvn::bench::significant;

struct Operation {
  const char* name;  // as the benchmarks are named: BM_Index_<name>, BM_Sqlite8K_<name>, ...
  const char* label;
  double unit;  // seconds of the unit the library's time is written in
  const char* unit_name;
};

constexpr Operation kOperations[] = {
    {"Build", "Build by inserts", 1e-3, "ms"},       {"FindLetter", "One-letter find", 1e-6, "µs"},
    {"FindKey", "Full-key find", 1e-6, "µs"},        {"ScanForward", "Scan forward", 1e-3, "ms"},
    {"ScanBack", "Scan back", 1e-3, "ms"},
};
constexpr const char* kSqlite[] = {"Sqlite8K", "Sqlite8KCovering", "SqliteDefault", "SqliteDefaultCovering"};
constexpr double kGoal = 1.5;  // SQLite's time over ours, covering schema, 8 KiB of cache

double cpu(const Results& r, const std::string& run) { return r.run(run).cpu_seconds; }

// A time written with one more decimal below 10 of its unit: 750 ms, 4.8 µs.
std::string in_unit(double seconds, const Operation& op) {
  const double v = seconds / op.unit;
  return fixed(v, v >= 100 ? 0 : 1);
}

void readme_figures(const Results& r, qvn::bench::Blocks& out) {
  qvn::bench::Table table({"Operation", "Library", "rowid, 8 KiB", "covering, 8 KiB", "rowid, default",
                           "covering, default", "Node reads per operation (SQLite covering, 8 KiB)"});
  int met = 0;
  std::string sqlite_spreads;
  for (const Operation& op : kOperations) {
    const std::string ours = std::string("BM_Index_") + op.name;
    const double our_time = cpu(r, ours + "_median");
    std::vector<std::string> row = {op.label, in_unit(our_time, op) + " " + op.unit_name + " (spread " +
                                                  in_unit(cpu(r, ours + "_spread"), op) + " " + op.unit_name + ")"};
    for (const char* engine : kSqlite) row.push_back(significant(cpu(r, std::string("BM_") + engine + "_" + op.name + "_median") / our_time));
    const std::string covering = std::string("BM_Sqlite8KCovering_") + op.name;
    met += cpu(r, covering + "_median") / our_time >= kGoal;
    const auto& median_run = r.run(ours + "_median");
    if (std::string_view(op.name) == "Build")
      row.push_back(fixed(median_run.counter("reads/op"), 2) + " reads, " + fixed(median_run.counter("writes/op"), 2) +
                    " writes");
    else
      row.push_back(fixed(median_run.counter("reads/op"), 2) + " (" +
                    fixed(r.counter(covering + "_median", "reads/op"), 2) + ")");
    table.row(std::move(row));
    sqlite_spreads += std::string(sqlite_spreads.empty() ? "" : ", ") + op.label + " " +
                      in_unit(cpu(r, covering + "_spread"), op) + " " + op.unit_name;
  }
  double load = 0;
  const std::string goal = static_cast<std::size_t>(met) == std::size(kOperations) ? "holds for every operation"
                           : "holds for " + std::to_string(met) + " of the " +
                                 std::to_string(std::size(kOperations)) + " operations";
  out.text("btree-index",
           table.markdown() + "\nThe goal, at least " + fixed(kGoal, 1) +
               " at equal cache in the covering schema, " + goal + ". SQLite's spreads (covering, 8 KiB): " +
               sqlite_spreads + ". Load average of the machine at the end: " +
               (getloadavg(&load, 1) == 1 ? fixed(load, 1) : std::string("unknown")) + ".\n");
}

}  // namespace

// The repetitions, their shuffling and the aggregates-only report are
// defaults that the command line can override.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                            "--benchmark_report_aggregates_only=true"};
  for (auto& d : defaults) args.insert(args.begin() + 1, d.data());
  return qvn::bench::run_benchmarks(static_cast<int>(args.size()), args.data(), readme_figures);
}
