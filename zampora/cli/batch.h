#pragma once

// zampora-render --batch: many pictures from one list, in one process, on all cores.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "composition.h"

namespace zampora::cli {

struct BatchOptions {
  std::filesystem::path list;     // one configuration per line (JSON Lines); "-": standard input
  std::filesystem::path outDir;   // every line's "output" is a name inside it
  unsigned jobs = 0;              // pictures at once; 0: one per core
  bool fit = false;               // lines without a "fit" key fit their text when true
  std::optional<double> quality;  // JPEG quality for every JPEG output
  // With a design (a configuration file, --template), `list` is a table (--data: CSV, or
  // JSON Lines when it ends in .jsonl) whose every row fills the design for one picture.
  std::optional<std::filesystem::path> design;
};

// Renders every line of the list. Each line is a configuration as zampora-render reads
// from a file (the same keys, relative paths taken from the list's folder) plus "output"
// and, optionally, "fit". The list is read once, a line at a time, while `jobs` threads
// draw and write the pictures, so it may come from a pipe; lines from standard input take
// relative paths from the current folder. A bad line is reported on standard error with its
// line number and the others still render; an output name is resolved beneath OUTDIR
// without following symbolic links. A progress bar goes to standard error when it is a
// terminal. Returns the exit status: 0 when every line rendered, 1 otherwise (a bad line,
// or a read error of the list).
int runBatch(const BatchOptions& options);

}  // namespace zampora::cli
