// IDXTEST.COM: the index library's DOS build at work.
//   IDXTEST          runs the scenario on TEST.IDX
//   IDXTEST MISSING  opens NOFILE.IDX, which ends in the fatal report
//   IDXTEST BULK     changes BULK.IDX, which the host built in bulk
#include <string.h>

#include "btree/index.h"
#include "scenario.h"

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "MISSING") == 0) {
    static IndexHandle h;
    index_open("NOFILE.IDX", &h, 1);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "BULK") == 0) {
    change_scenario("BULK.IDX");
    return 0;
  }
  run_scenario("TEST.IDX");
  return 0;
}
