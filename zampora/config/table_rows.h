#pragma once

// One design filled from the rows of a table (CSV with a header row, or JSON Lines): a
// picture per row in zampora-render --template T.json --data ROWS, or the one row a user
// opens in the composer (zampora-composer T.json --row ROWS:LINE) to fix it by hand.

#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zampora {

// A table that cannot be read at all (no header, a header that names a column twice...).
class TableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A row, or the one thing that keeps it from being used. `number` is where it starts in the
// file: the line number, which for a CSV file is also the row a spreadsheet shows (the
// header is row 1).
struct TableRow {
  std::size_t number = 0;
  std::vector<std::pair<std::string, nlohmann::json>> cells;  // in column order
  std::optional<std::string> column;  // the column at fault, when there is one
  std::optional<std::string> fault;
};

// Reads rows one at a time, never the whole table.
class TableReader {
 public:
  virtual ~TableReader() = default;
  // The next row; none at the end. Blank lines are skipped.
  virtual std::optional<TableRow> next() = 0;
  // The columns every row has (a CSV file's header); empty for JSON Lines, whose rows each
  // name their own.
  virtual const std::vector<std::string>& columns() const = 0;
};

// CSV (RFC 4180: fields in double quotes may hold commas, line breaks and doubled quotes;
// CRLF or LF line ends; UTF-8, with or without a byte-order mark). Throws TableError when
// the header cannot be read.
std::unique_ptr<TableReader> csvRows(std::istream& in);
// JSON Lines: one JSON object per line, its keys the columns.
std::unique_ptr<TableReader> jsonLinesRows(std::istream& in);

// The rows of the table in `file`, read as its name says: JSON Lines for .jsonl and
// .ndjson, CSV otherwise. Throws TableError when the header cannot be read.
std::unique_ptr<TableReader> tableRows(const std::filesystem::path& file, std::istream& in);

// A row's fault while it is filled into the template.
struct FillFault {
  std::string key;
  std::string message;
};

// Fills the design with one row: every "{column}" in the design's texts (any string value,
// at any depth) becomes the row's value ("{{" and "}}" stand for braces); a column named
// like a configuration key (`isKey`), or "output", "fit" or "image" (the first picture's
// file), replaces that key for the row. Relative picture paths of the row are taken from
// `dataFolder`. Throws FillFault.
nlohmann::json fillTemplate(const nlohmann::json& design, const TableRow& row,
                            const std::filesystem::path& dataFolder,
                            bool (*isKey)(std::string_view));

// The placeholders of the design that name none of `columns`, as "key: {name}" texts; for a
// CSV table these are faults of the design itself, found before any row is drawn.
std::vector<std::string> unknownPlaceholders(const nlohmann::json& design,
                                             const std::vector<std::string>& columns);

// The design filled with the row of `table` that starts on line `line` (the number a batch
// run reports it under), checked as a batch run checks it. Throws TableError saying what
// keeps that row from being used: the table cannot be read, a placeholder names no column,
// no row starts on that line, or the row's own fault.
nlohmann::json designFilledWithRow(const nlohmann::json& design, const std::filesystem::path& table,
                                   std::size_t line, bool (*isKey)(std::string_view));

}  // namespace zampora
