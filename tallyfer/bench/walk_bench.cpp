// Times the project size walk on one folder: prints "<bytes> <seconds>" for the
// fastest of the given number of runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tallyfer/project_service.h"
#include "testing.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
  double best = 1e9;
  long long total = 0;
  try {
    for (int i = 0; i < runs; ++i) {
      auto start = std::chrono::steady_clock::now();
      total = tallyfer::FolderSize(argv[1]);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (took.count() < best) best = took.count();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::printf("%lld %.4f\n", total, best);
  return 0;
}
