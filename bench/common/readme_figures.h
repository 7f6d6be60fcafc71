// The README's figures, printed by the benchmark that measures them.
//
// A benchmark that owns a table of README.md ends with
//
//   int main(int argc, char** argv) {
//     return qvn::bench::run_benchmarks(argc, argv, [](const qvn::bench::Results& r, qvn::bench::Blocks& out) {
//       out.table("popup", qvn::bench::Table({"Medium", "Swap in"}).row({"EMS", grouped(r.counter("BM_Ems",
//       "swap_in"))}));
//     });
//   }
//
// instead of BENCHMARK_MAIN(): the benchmarks run and print as the console
// reporter shows them, then each table comes out as a block of Markdown
// between the lines
//
//   <!-- figures:popup -->
//   ...
//   <!-- /figures:popup -->
//
// which scripts/readme-figures.sh puts in place of README.md's block of the
// same name. The blocks are made from the finished runs only; when a run they
// name is missing (left out by --benchmark_filter, or failed) no block is
// printed, standard error says which run, and the README keeps its figures.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/common/figure_blocks.h"

namespace qvn::bench {

// One finished run (one repetition, or an aggregate such as the median).
struct RunFigures {
  double real_seconds = 0;  // per iteration
  double cpu_seconds = 0;   // per iteration
  std::map<std::string, double, std::less<>> counters;

  double counter(std::string_view name) const {
    const auto it = counters.find(name);
    if (it == counters.end()) throw MissingRun("no counter " + std::string(name));
    return it->second;
  }
};

// The finished runs by name: the function's name, "/" and its arguments if it
// has any ("BM_Idle/3"; not the "iterations:" or "repeats:" parts), and for an
// aggregate of repetitions "_" and the statistic ("BM_Idle/3_median").
class Results {
 public:
  void add(const benchmark::BenchmarkReporter::Run& run) {
    std::string name = run.run_name.function_name;
    if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) name += "_" + run.aggregate_name;
    if (run.error_occurred) {
      failed_.push_back(name + ": " + run.error_message);
      return;
    }
    RunFigures figures;
    const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
    figures.real_seconds = run.GetAdjustedRealTime() / unit;
    figures.cpu_seconds = run.GetAdjustedCPUTime() / unit;
    for (const auto& [key, value] : run.counters) figures.counters.emplace(key, value.value);
    runs_[name].push_back(std::move(figures));
  }

  // The last repetition of the run (or the aggregate).
  const RunFigures& run(std::string_view name) const { return repetitions(name).back(); }
  double counter(std::string_view name, std::string_view counter) const { return run(name).counter(counter); }

  // Every repetition of the run, in order.
  const std::vector<RunFigures>& repetitions(std::string_view name) const {
    const auto it = runs_.find(name);
    if (it == runs_.end()) throw MissingRun("no finished run " + std::string(name));
    return it->second;
  }

  // One value of every repetition: results.values("BM_X", &RunFigures::cpu_seconds).
  std::vector<double> values(std::string_view name, double RunFigures::*field) const {
    std::vector<double> out;
    for (const auto& r : repetitions(name)) out.push_back(r.*field);
    return out;
  }
  std::vector<double> values(std::string_view name, std::string_view counter) const {
    std::vector<double> out;
    for (const auto& r : repetitions(name)) out.push_back(r.counter(counter));
    return out;
  }

  const std::vector<std::string>& failed() const { return failed_; }

 private:
  std::map<std::string, std::vector<RunFigures>, std::less<>> runs_;
  std::vector<std::string> failed_;
};

// Passes every run on to the console and keeps the finished ones.
class CollectingReporter final : public benchmark::ConsoleReporter {
 public:
  explicit CollectingReporter(Results& results)
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None), results_(results) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) results_.add(r);
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  Results& results_;
};

using FigureMaker = std::function<void(const Results&, Blocks&)>;

// Runs the benchmarks the command line selects, then prints the blocks that
// make_figures builds from their results. Exit status 1 when a run failed
// (standard error says which), else 0; a run left out by the command line
// only leaves the blocks out.
inline int run_benchmarks(int argc, char** argv, const FigureMaker& make_figures) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Results results;
  CollectingReporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& f : results.failed()) std::cerr << "failed: " << f << "\n";
  Blocks blocks;
  try {
    make_figures(results, blocks);
  } catch (const MissingRun& e) {
    std::cout.flush();
    std::cerr << "README figures not printed: " << e.what() << "\n";
    return results.failed().empty() ? 0 : 1;
  }
  std::cout.flush();
  blocks.print(std::cout);
  std::cout.flush();
  return results.failed().empty() ? 0 : 1;
}

}  // namespace qvn::bench
