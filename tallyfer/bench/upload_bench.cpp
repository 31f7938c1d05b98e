// Times packing and sending one project: prints one line per run,
// "<project bytes> <archive bytes> <seconds> <MB/s of project data> <CPU seconds>" (the
// CPU time of this process, its compression threads included), then the median rate.
//   tallyfer_upload_bench FOLDER LOCATION [RUNS]
// LOCATION is an upload address (TALLYFER_CA_FILE names the certificate to trust), or
// "-" to pack only, the archive going nowhere.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tallyfer/upload.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FOLDER LOCATION|- [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string location = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  tallyfer::UploadSettings settings;
  settings.program = "tallyfer-bench";
  if (const char* ca = std::getenv("TALLYFER_CA_FILE")) settings.caFile = ca;
  std::vector<double> rates;
  try {
    for (int i = 0; i < runs; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = CpuSeconds();
      std::int64_t project = 0, archive = 0;
      if (location == "-") {
        tallyfer::PackSettings pack;
        pack.projectName = "bench";
        pack.program = settings.program;
        const auto summary = tallyfer::PackProject(
            folder, pack,
            [&archive](const char*, std::size_t n) { archive += static_cast<std::int64_t>(n); });
        project = summary.totalSize;
      } else {
        const auto result = tallyfer::Upload(folder, location, settings, {});
        project = result.summary.totalSize;
        archive = result.bytes;
      }
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      const double rate = static_cast<double>(project) / 1e6 / took.count();
      rates.push_back(rate);
      std::printf("%lld %lld %.3f %.1f %.2f\n", static_cast<long long>(project),
                  static_cast<long long>(archive), took.count(), rate, CpuSeconds() - cpuStart);
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::sort(rates.begin(), rates.end());
  std::printf("median %.1f MB/s\n", rates[rates.size() / 2]);
  return 0;
}
