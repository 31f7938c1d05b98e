/*
 * Turns a table into rows and fills a JSON design with one of them. A reader, chosen by tableRows
 * from the file's extension, hands out TableRow values one at a time. A row that cannot be used
 * carries a fault instead of throwing, so a batch can go on, while TableError is kept for a table
 * that cannot be read at all. fillTemplate copies the design, replaces placeholders in every
 * string, then lets some columns override keys with typed values; designFilledWithRow chains these
 * for one row and turns every fault into TableError.
 */
#include "config/table_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

namespace zampora {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Strict check: each lead byte fixes how many continuation bytes follow and the least code point
// that length may hold, so overlong forms, surrogates and values past U+10FFFF fail. Example: E2
// 82 AC gives 2, then 0x82, then (0x82<<6)|0x2C = 0x20AC, which is at least 0x800 and is kept.
bool validUTF8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    unsigned min;
    unsigned code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut short by the end of the string fails.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The header is read in the constructor, so a table without a usable one throws before any row is
// asked for; columns_ then fixes how many fields each record must have.
class CsvRows final : public TableReader {
 public:
  explicit CsvRows(std::istream& in) : in_(in) {
    // A byte-order mark, as spreadsheets write before UTF-8 text.
    if (in_.peek() == 0xEF) {
      char bom[3] = {};
      in_.read(bom, 3);
      // Not the mark: rewind so the first byte is read as text; a stream that cannot seek back
      // ends here.
      if (in_.gcount() != 3 || bom[1] != '\xBB' || bom[2] != '\xBF') {
        in_.clear();
        in_.seekg(0);
        if (!in_) throw TableError("a byte-order mark that is not UTF-8's, and cannot go back");
      }
    }
    std::optional<Record> header;
    // Blank lines before the header are passed over, so the header's line number may be above 1.
    while ((header = read()) && header->blank) {
    }
    if (!header) throw TableError("no header row (the first row names the columns)");
    if (header->fault) {
      throw TableError("line " + std::to_string(header->line) + " (header): " + *header->fault);
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < header->fields.size(); ++i) {
      const std::string& name = header->fields[i];
      if (name.empty()) {
        throw TableError("line " + std::to_string(header->line) + " (header): column " +
                         std::to_string(i + 1) + " has no name");
      }
      if (!validUTF8(name)) {
        throw TableError("line " + std::to_string(header->line) + " (header): column " +
                         std::to_string(i + 1) + ": not UTF-8 text");
      }
      if (!seen.insert(name).second) {
        throw TableError("line " + std::to_string(header->line) + " (header): the column \"" +
                         name + "\" is named twice");
      }
    }
    columns_ = std::move(header->fields);
  }

  // Bad quoting, a wrong field count or non-UTF-8 text come back in the row; only a read error of
  // the stream throws.
  std::optional<TableRow> next() override {
    std::optional<Record> record;
    while ((record = read()) && record->blank) {
    }
    if (!record) return std::nullopt;
    TableRow row;
    row.number = record->line;
    if (record->fault) {
      row.fault = *record->fault;
      return row;
    }
    if (record->fields.size() != columns_.size()) {
      row.fault = "has " + std::to_string(record->fields.size()) + " fields, the header " +
                  std::to_string(columns_.size());
      return row;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!validUTF8(record->fields[i])) {
        row.column = columns_[i];
        row.fault = "not UTF-8 text (save the table as UTF-8)";
        return row;
      }
      // Every CSV cell stays a JSON string; typedCell later turns it into a number, flag or
      // structure by the design's value.
      row.cells.emplace_back(columns_[i], json(std::move(record->fields[i])));
    }
    return row;
  }

  const std::vector<std::string>& columns() const override { return columns_; }

 private:
  struct Record {
    std::vector<std::string> fields;
    std::size_t line = 0;
    std::optional<std::string> fault;
    bool blank = false;
  };

  // One record, which may span lines inside quotes; none at the end of the input. A fault
  // is kept and the rest of the record still read, so the next one starts where it should.
  std::optional<Record> read() {
    int c = in_.get();
    if (c == std::char_traits<char>::eof()) {
      if (in_.bad())
        throw TableError("cannot read the table: " + std::string(std::strerror(errno)));
      return std::nullopt;
    }
    Record record;
    // A record is numbered by the line it starts on; line_ keeps counting line breaks inside
    // quotes, so the next record gets its true line.
    record.line = line_;
    std::string field;
    bool inQuotes = false;   // inside a quoted field
    bool wasQuoted = false;  // the field began with a quote
    bool closed = false;     // its closing quote has been read
    auto fault = [&](std::string what) {
      if (!record.fault) record.fault = std::move(what);
    };
    auto endField = [&] {
      record.fields.push_back(std::move(field));
      field.clear();
      inQuotes = wasQuoted = closed = false;
    };
    for (;; c = in_.get()) {
      if (c == std::char_traits<char>::eof()) {
        if (in_.bad()) {
          throw TableError("cannot read the table: " + std::string(std::strerror(errno)));
        }
        if (inQuotes) {
          fault("a quoted field is not closed before the end of the table");
        }
        endField();
        break;
      }
      if (inQuotes) {
        if (c == '"') {
          // Inside quotes a doubled quote stands for one quote, and a single one closes the field.
          if (in_.peek() == '"') {
            in_.get();
            field += '"';
          } else {
            inQuotes = false;
            closed = true;
          }
        } else {
          if (c == '\n') ++line_;
          field += static_cast<char>(c);
        }
        continue;
      }
      if (c == ',') {
        endField();
      } else if (c == '\n' || c == '\r') {
        // CRLF is taken as one line end, and a lone CR also ends a record.
        if (c == '\r' && in_.peek() == '\n') in_.get();
        ++line_;
        endField();
        break;
      } else if (c == '"') {
        // A quote opens a quoted field only as the field's first character.
        if (field.empty() && !wasQuoted) {
          inQuotes = wasQuoted = true;
        } else {
          fault(
              "a double quote inside a field that does not begin with one (quote the whole "
              "field and double the quote: \"\"\"\")");
          field += '"';
        }
      } else {
        if (closed) fault("text after a quoted field's closing quote");
        field += static_cast<char>(c);
      }
    }
    // An empty line, or one holding only "", is blank; a line of just a comma has two fields, so
    // it is checked against the header.
    record.blank = record.fields.size() == 1 && record.fields[0].empty() && !record.fault;
    return record;
  }

  std::istream& in_;
  std::size_t line_ = 1;
  std::vector<std::string> columns_;
};

// Each non-blank line is one row naming its own columns as keys, so rows may differ and no header
// is read.
class JsonLinesRows final : public TableReader {
 public:
  explicit JsonLinesRows(std::istream& in) : in_(in) {}

  std::optional<TableRow> next() override {
    for (std::string text; std::getline(in_, text);) {
      // Every line read is counted, blank ones too, so a row's number is its line in the file.
      ++line_;
      if (std::all_of(text.begin(), text.end(),
                      [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; })) {
        continue;
      }
      TableRow row;
      row.number = line_;
      json value;
      try {
        value = json::parse(text);
      } catch (const json::exception& e) {
        row.fault = std::string("invalid JSON: ") + e.what();
        return row;
      }
      if (!value.is_object()) {
        row.fault = "expected a JSON object of column names and values";
        return row;
      }
      // Cells follow the order nlohmann::json keeps keys, sorted by key for the default json type,
      // not the order written.
      for (auto& [key, cell] : value.items()) row.cells.emplace_back(key, cell);
      return row;
    }
    if (in_.bad()) throw TableError("cannot read the table: " + std::string(std::strerror(errno)));
    return std::nullopt;
  }

  // Always empty, so designFilledWithRow skips its up-front placeholder check for JSON Lines.
  const std::vector<std::string>& columns() const override { return none_; }

 private:
  std::istream& in_;
  std::size_t line_ = 0;
  std::vector<std::string> none_;
};

// Every string of `value`, with the key path it sits at ("images[0].imageURL").
void eachString(json& value, const std::string& path,
                const std::function<void(json&, const std::string&)>& visit) {
  // Array elements add [i] to the path and object members .key, with no dot before the first key.
  if (value.is_string()) {
    visit(value, path);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      eachString(member, path.empty() ? key : path + "." + key, visit);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      eachString(value[i], path + "[" + std::to_string(i) + "]", visit);
    }
  }
}

// `text` with each "{name}" replaced by lookup(name); "{{" and "}}" are braces. A "{" that
// no "}" closes is kept as it is.
std::string substitute(const std::string& text,
                       const std::function<std::string(const std::string&)>& lookup) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled brace gives one brace and skips both: "{{a}}" becomes "{a}" with no lookup.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '{') {
      const std::size_t end = text.find_first_of("{}", i + 1);
      // A placeholder needs a non-empty name closed before any other opening brace: in "{a{b}" the
      // first brace is kept and {b} looked up; "{}" stays.
      if (end != std::string::npos && text[end] == '}' && end > i + 1) {
        out += lookup(text.substr(i + 1, end - i - 1));
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// A cell's text as the value of a key whose design value is `like`.
json typedCell(const std::string& key, const std::string& text, const json& like) {
  // fit, rtl and containerApp are always read as flags, whatever the design holds for them.
  const bool flag = like.is_boolean() || key == "fit" || key == "rtl" || key == "containerApp";
  if (flag) {
    if (text == "true" || text == "TRUE" || text == "1") return true;
    if (text == "false" || text == "FALSE" || text == "0") return false;
    throw FillFault{key, "expected true or false, found \"" + text + "\""};
  }
  if (like.is_number()) {
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The whole text must be the number: "12px" stops strtod at 'p' and fails, as do an empty text
    // and a value too large for a double.
    if (text.empty() || *end != '\0' || errno == ERANGE) {
      throw FillFault{key, "expected a number, found \"" + text + "\""};
    }
    return number;
  }
  if (like.is_object() || like.is_array()) {
    try {
      return json::parse(text);
    } catch (const json::exception& e) {
      throw FillFault{key, std::string("expected JSON as in the design: ") + e.what()};
    }
  }
  // A text key, or one the design lacks (like is null), keeps the cell's text.
  return text;
}

// A JSON string without its quotes, null as nothing, anything else in JSON form, so 3 gives "3".
std::string cellText(const json& cell) {
  if (cell.is_string()) return cell.get<std::string>();
  if (cell.is_null()) return "";
  return cell.dump();
}

}  // namespace

std::unique_ptr<TableReader> csvRows(std::istream& in) { return std::make_unique<CsvRows>(in); }

std::unique_ptr<TableReader> jsonLinesRows(std::istream& in) {
  return std::make_unique<JsonLinesRows>(in);
}

json fillTemplate(const json& design, const TableRow& row, const fs::path& dataFolder,
                  bool (*isKey)(std::string_view)) {
  json out = design;
  // Placeholders are replaced first, so the overrides below are taken as written and never
  // searched for braces.
  eachString(out, "", [&](json& value, const std::string& path) {
    value = substitute(value.get<std::string>(), [&](const std::string& name) {
      for (const auto& [column, cell] : row.cells) {
        if (column == name) return cellText(cell);
      }
      // The path names where the placeholder sits, such as "images[0].imageURL".
      throw FillFault{path, "{" + name + "} names no column of this row"};
    });
  });
  for (const auto& [column, cell] : row.cells) {
    if (column == "image") {
      if (!cell.is_string() || cell.get<std::string>().empty()) {
        throw FillFault{"image", "expected the picture's file name"};
      }
      fs::path picture = cell.get<std::string>();
      // A text with "://" is used as it is; other relative paths are joined to dataFolder.
      const bool url = cell.get<std::string>().find("://") != std::string::npos;
      if (!url && picture.is_relative()) picture = dataFolder / picture;
      // The array and its first entry are made when missing, so an image column works even for a
      // design without pictures.
      json& images = out["images"];
      if (!images.is_array()) images = json::array();
      if (images.empty()) images.push_back(json::object());
      if (!images[0].is_object()) images[0] = json::object();
      images[0]["imageURL"] = url ? cell.get<std::string>() : picture.string();
    } else if (column == "output" || column == "fit" || isKey(column)) {
      // A missing key gives a null like, so the cell stays text unless the key is a flag.
      const json like = out.contains(column) ? out[column] : json();
      if (cell.is_string()) {
        const std::string text = cell.get<std::string>();
        // An empty cell of a number or a flag leaves the design's value; of a text it is an
        // empty text.
        if (text.empty() && (like.is_boolean() || like.is_number() || like.is_structured())) {
          continue;
        }
        out[column] = typedCell(column, text, like);
      } else {
        out[column] = cell;
      }
    }
  }
  return out;
}

std::unique_ptr<TableReader> tableRows(const fs::path& file, std::istream& in) {
  const std::string ext = file.extension().string();
  return ext == ".jsonl" || ext == ".ndjson" ? jsonLinesRows(in) : csvRows(in);
}

json designFilledWithRow(const json& design, const fs::path& table, std::size_t line,
                         bool (*isKey)(std::string_view)) {
  std::error_code ec;
  if (fs::is_directory(table, ec)) throw TableError("cannot read the table: it is a folder");
  std::ifstream in(table, std::ios::binary);
  if (!in) throw TableError("cannot read the table: " + std::string(std::strerror(errno)));
  const auto rows = tableRows(table, in);
  // Only CSV knows its columns up front, so only there are unknown placeholders reported for the
  // whole table at once.
  if (!rows->columns().empty()) {
    const auto unknown = unknownPlaceholders(design, rows->columns());
    if (!unknown.empty()) {
      std::string names;
      for (const auto& u : unknown) names += (names.empty() ? "" : ", ") + u;
      throw TableError("the design's " + names + " names no column of the table (write {{ and }} " +
                       "for braces)");
    }
  }
  std::size_t first = 0, before = 0;
  while (auto row = rows->next()) {
    if (!first) first = row->number;
    if (row->number < line) {
      before = row->number;
      continue;
    }
    if (row->number > line) {
      // Rows are known by the line they start on, as a batch run reports them; a line
      // inside a quoted field, a blank line or the header starts none.
      throw TableError("no row starts on line " + std::to_string(line) + " (" +
                       (before ? "rows start on lines " + std::to_string(before) + " and "
                               : "the first row starts on line ") +
                       std::to_string(row->number) + ")");
    }
    if (row->fault) throw TableError((row->column ? *row->column + ": " : "") + *row->fault);
    try {
      return fillTemplate(design, *row, fs::absolute(table, ec).parent_path(), isKey);
    } catch (const FillFault& fault) {
      throw TableError((fault.key.empty() ? "" : fault.key + ": ") + fault.message);
    }
  }
  // Either no rows at all, or line lies past the last row, whose number before holds.
  if (!first) throw TableError("the table has no rows");
  throw TableError("no row starts on line " + std::to_string(line) +
                   " (the last row starts on line " + std::to_string(before) + ")");
}

std::vector<std::string> unknownPlaceholders(const json& design,
                                             const std::vector<std::string>& columns) {
  std::vector<std::string> unknown;
  // eachString needs a mutable json, so it walks a copy; the substituted text is dropped, names
  // are only recorded, and escaped braces are never looked up.
  json copy = design;
  eachString(copy, "", [&](json& value, const std::string& path) {
    substitute(value.get<std::string>(), [&](const std::string& name) {
      if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
        unknown.push_back(path + ": {" + name + "}");
      }
      return std::string();
    });
  });
  return unknown;
}

}  // namespace zampora
