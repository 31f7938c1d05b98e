// The tables zampora-render --template --data reads (CSV and JSON Lines), how one row
// fills the design, and the one row the composer opens with --row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zampora/config_json.h>

#include "config/table_rows.h"

using namespace zampora;
using json = nlohmann::json;

namespace {

// Tests the readers that turn a table into numbered rows, and the filling of a design JSON from
// one row. csvRows and jsonLinesRows each give a reader whose next() yields rows until it runs
// out; each row carries its cells or a fault. fillTemplate puts one row into a design.
// unknownPlaceholders checks a design against column names before any row. designFilledWithRow
// finds a row in a table file by the line it starts on. Row numbers are the file's own line
// numbers, so blank lines and line breaks inside quoted fields leave gaps. Faults are matched as
// substrings of their messages.
struct Read {
  std::size_t number;
  std::vector<std::string> values;  // the cells in column order, when the row is usable
  std::string fault;                // part of the fault's text, when it is not
  std::string column = {};          // the column at fault, if any
};

// One table text, the header csvRows must report, and the rows it must yield in order; an empty
// fault in a Read means that row must be usable.
struct CsvCase {
  const char* name;
  std::string text;
  std::vector<std::string> header;
  std::vector<Read> rows;
};

// Drains the reader until next() gives an empty optional, keeping each row's number, fault and
// column (empty strings when absent) and its cells as strings; get<std::string>() throws on a
// non-string cell, so this suits CSV readers only.
std::vector<Read> readAll(TableReader& table) {
  std::vector<Read> rows;
  while (auto row = table.next()) {
    Read r{row->number, {}, row->fault.value_or(""), row->column.value_or("")};
    for (const auto& [column, cell] : row->cells) r.values.push_back(cell.get<std::string>());
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(CsvTable, ReadsRowsAsWrittenByCommonTools) {
  const CsvCase cases[] = {
      {"plain LF",
       "id,text\n1,Hello\n2,World\n",
       {"id", "text"},
       {{2, {"1", "Hello"}, ""}, {3, {"2", "World"}, ""}}},
      {"CRLF and no final line end",
       "id,text\r\n1,Hello\r\n2,World",
       {"id", "text"},
       {{2, {"1", "Hello"}, ""}, {3, {"2", "World"}, ""}}},
      {"byte-order mark", "\xEF\xBB\xBFid,text\n7,x\n", {"id", "text"}, {{2, {"7", "x"}, ""}}},
      {"quotes hold commas, doubled quotes and line breaks",
       "id,text\n1,\"a, b\"\n2,\"say \"\"hi\"\"\"\n3,\"two\nlines\"\n4,after\n",
       {"id", "text"},
       {{2, {"1", "a, b"}, ""},
        {3, {"2", "say \"hi\""}, ""},
        {4, {"3", "two\nlines"}, ""},
        {6, {"4", "after"}, ""}}},
      {"blank lines are skipped, numbers stay the file's",
       "id,text\n\n1,a\n\r\n2,b\n",
       {"id", "text"},
       {{3, {"1", "a"}, ""}, {5, {"2", "b"}, ""}}},
      {"empty cells", "a,b,c\n,,\n", {"a", "b", "c"}, {{2, {"", "", ""}, ""}}},
      {"UTF-8 text",
       "text\n\xD9\x86\xD9\x88\xD8\xB1\n",
       {"text"},
       {{2, {"\xD9\x86\xD9\x88\xD8\xB1"}, ""}}},
      {"too few and too many fields",
       "a,b\n1\n1,2,3\n4,5\n",
       {"a", "b"},
       {{2, {}, "has 1 fields, the header 2"}, {3, {}, "has 3 fields"}, {4, {"4", "5"}, ""}}},
      {"a stray quote spoils its row only",
       "a,b\n1,x\"y\n2,z\n",
       {"a", "b"},
       {{2, {}, "double quote inside a field"}, {3, {"2", "z"}, ""}}},
      {"text after a closing quote",
       "a,b\n1,\"x\"y\n",
       {"a", "b"},
       {{2, {}, "after a quoted field"}}},
      {"a quote left open", "a,b\n1,\"open\n2,b\n", {"a", "b"}, {{2, {}, "not closed"}}},
      {"not UTF-8", "a,b\n1,caf\xE9\n", {"a", "b"}, {{2, {}, "not UTF-8", "b"}}},
      {"a surrogate in UTF-8 form", "a\n\xED\xA0\x80\n", {"a"}, {{2, {}, "not UTF-8", "a"}}},
      {"a sequence cut at the end", "a\nx\xE2\x82\n", {"a"}, {{2, {}, "not UTF-8", "a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    // csvRows reads the header at once, so columns() is already set before the first next().
    auto table = csvRows(in);
    EXPECT_EQ(table->columns(), c.header);
    const auto rows = readAll(*table);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].number, c.rows[i].number) << "row " << i;
      // An expected fault is only a substring of the message; a faulty row's values are not
      // compared, while a usable row must have no fault at all.
      if (c.rows[i].fault.empty()) {
        EXPECT_EQ(rows[i].fault, "") << "row " << i;
        EXPECT_EQ(rows[i].values, c.rows[i].values) << "row " << i;
      } else {
        EXPECT_NE(rows[i].fault.find(c.rows[i].fault), std::string::npos)
            << "row " << i << ": " << rows[i].fault;
        // The column at fault must match too, and must be empty where the case names none.
        EXPECT_EQ(rows[i].column, c.rows[i].column) << "row " << i;
      }
    }
  }
}

// Problems in the header make csvRows itself throw TableError, before any row is read: empty or
// all-blank input, a name given twice, an empty name, an open quote, text that is not UTF-8.
TEST(CsvTable, RefusesAHeaderItCannotUse) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "no header row"},
      {"\n\n", "no header row"},
      {"id,text,id\n1,a,b\n", "\"id\" is named twice"},
      {"id,,text\n", "column 2 has no name"},
      {"id,\"te\n", "not closed"},
      {"caf\xE9\n", "not UTF-8"},
  };
  for (const auto& [text, why] : cases) {
    std::istringstream in(text);
    try {
      csvRows(in);
      // Reached only when csvRows returned instead of throwing.
      ADD_FAILURE() << "accepted a header that should fail with: " << why;
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
  }
}

TEST(JsonLinesTable, EachLineAnObjectOfColumns) {
  std::istringstream in(
      "{\"id\": 1, \"text\": \"a\"}\n\n[1, 2]\n{\"text\": \nnot json\n  \n{\"image\": "
      "\"x.jpg\"}\n");
  auto table = jsonLinesRows(in);
  EXPECT_TRUE(table->columns().empty());
  std::vector<TableRow> rows;
  while (auto row = table->next()) rows.push_back(*row);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].number, 1u);
  ASSERT_EQ(rows[0].cells.size(), 2u);
  EXPECT_EQ(rows[0].cells[0].first, "id");
  EXPECT_EQ(rows[0].cells[0].second, 1);
  EXPECT_EQ(rows[1].number, 3u);
  EXPECT_NE(rows[1].fault.value_or("").find("expected a JSON object"), std::string::npos);
  EXPECT_EQ(rows[2].number, 4u);
  EXPECT_NE(rows[2].fault.value_or("").find("invalid JSON"), std::string::npos);
  EXPECT_EQ(rows[3].number, 5u);
  EXPECT_TRUE(rows[3].fault.has_value());
  EXPECT_EQ(rows[4].number, 7u);
  EXPECT_FALSE(rows[4].fault.has_value());
}

namespace {

TableRow rowOf(std::vector<std::pair<std::string, json>> cells) {
  TableRow row;
  row.number = 2;
  row.cells = std::move(cells);
  return row;
}

// Every string here holds a placeholder to fill, and {{from}} is doubled braces, which come out as
// the literal {from} rather than naming a column.
const json kDesign = json::parse(R"({
  "text": "Happy birthday, {name}!",
  "reference": "{{from}} {sender}",
  "output": "cards/{id}.jpg",
  "rtl": false,
  "images": [{"imageURL": "bg-{theme}.jpg", "textArea": {"left": 0.1, "top": 0.2, "width": 0.8, "height": 0.5}}]
})");

}  // namespace

TEST(FillTemplate, PlaceholdersAndColumnsNamedLikeKeys) {
  // With no column named like a design key, only placeholders change, including those inside the
  // nested images array.
  const json filled = fillTemplate(
      kDesign,
      rowOf({{"id", "7"}, {"name", "Ada"}, {"sender", "Bo"}, {"theme", "sea"}, {"notes", "x"}}),
      "/data", zampora::isConfigJSONKey);
  EXPECT_EQ(filled["text"], "Happy birthday, Ada!");
  EXPECT_EQ(filled["reference"], "{from} Bo");
  EXPECT_EQ(filled["output"], "cards/7.jpg");
  EXPECT_EQ(filled["images"][0]["imageURL"], "bg-sea.jpg");
  // A column that is no key only feeds placeholders.
  EXPECT_FALSE(filled.contains("notes"));

  // Columns named like keys replace the design's value, typed as the design has it.
  const json replaced = fillTemplate(kDesign,
                                     rowOf({{"id", "8"},
                                            {"name", "x"},
                                            {"sender", "y"},
                                            {"theme", "z"},
                                            {"text", "Own text"},
                                            {"output", "{not a pattern}.png"},
                                            {"rtl", "true"},
                                            {"fit", "false"},
                                            {"image", "pictures/p 1.jpg"}}),
                                     "/data/job", zampora::isConfigJSONKey);
  EXPECT_EQ(replaced["text"], "Own text");
  EXPECT_EQ(replaced["output"], "{not a pattern}.png");  // a row's value is taken as it is
  // The cell "true" becomes a boolean because rtl is one in the design; fit is not in the design
  // at all, yet its "false" also comes out as a boolean.
  EXPECT_EQ(replaced["rtl"], true);
  EXPECT_EQ(replaced["fit"], false);
  // The image column sets the first picture's imageURL; a relative path is joined to the folder
  // passed in (here /data/job), its space kept as it is.
  EXPECT_EQ(replaced["images"][0]["imageURL"], "/data/job/pictures/p 1.jpg");
  EXPECT_EQ(replaced["images"][0]["textArea"]["left"], 0.1);  // the rest of the picture stays

  // JSON Lines rows bring typed values; an image as a URL or absolute path is kept.
  const json typed = fillTemplate(kDesign,
                                  rowOf({{"id", 9},
                                         {"name", "N"},
                                         {"sender", json()},
                                         {"theme", "t"},
                                         {"rtl", true},
                                         {"image", "file:///srv/p.jpg"}}),
                                  "/data", zampora::isConfigJSONKey);
  // A numeric cell fills {id} with its number's text, and a null cell fills {sender} with nothing.
  EXPECT_EQ(typed["output"], "cards/9.jpg");
  EXPECT_EQ(typed["reference"], "{from} ");
  EXPECT_EQ(typed["rtl"], true);
  EXPECT_EQ(typed["images"][0]["imageURL"], "file:///srv/p.jpg");

  // A design without pictures gets one from the image column.
  const json bare = fillTemplate(json{{"text", "t"}, {"output", "o.png"}},
                                 rowOf({{"image", "/p.jpg"}}), "/d", zampora::isConfigJSONKey);
  // With no images in the design, the image column makes one picture holding only imageURL; /p.jpg
  // is absolute, so /d is not put in front of it.
  EXPECT_EQ(bare["images"], json::parse(R"([{"imageURL": "/p.jpg"}])"));
}

// Each failing fill throws FillFault naming the key at fault: the key holding an unknown
// placeholder, a flag given a word other than true or false (whether or not the design has that
// key), or an empty image cell.
TEST(FillTemplate, FaultsNameTheKey) {
  const json design = json{{"text", "{name}"}, {"output", "{id}.jpg"}, {"rtl", false}};
  const struct {
    std::vector<std::pair<std::string, json>> cells;
    const char* key;
    const char* message;
  } cases[] = {
      {{{"id", "1"}}, "text", "{name} names no column"},
      {{{"id", "1"}, {"name", "n"}, {"rtl", "maybe"}}, "rtl", "expected true or false"},
      {{{"id", "1"}, {"name", "n"}, {"fit", "yes please"}}, "fit", "expected true or false"},
      {{{"id", "1"}, {"name", "n"}, {"image", ""}}, "image", "picture's file name"},
  };
  for (const auto& c : cases) {
    try {
      fillTemplate(design, rowOf(c.cells), "/d", zampora::isConfigJSONKey);
      ADD_FAILURE() << "no fault for " << c.key;
    } catch (const FillFault& fault) {
      EXPECT_EQ(fault.key, c.key);
      EXPECT_NE(fault.message.find(c.message), std::string::npos) << fault.message;
    }
  }
  // An empty cell of a flag keeps the design's value.
  const json kept = fillTemplate(design, rowOf({{"id", "1"}, {"name", "n"}, {"rtl", ""}}), "/d",
                                 zampora::isConfigJSONKey);
  EXPECT_EQ(kept["rtl"], false);
}

// Each unknown is listed as its JSON path, array index included, then the placeholder; the list
// follows the design's key order, which for a nlohmann::json object is alphabetical, so images
// comes before reference.
TEST(FillTemplate, UnknownPlaceholdersAreFoundBeforeAnyRow) {
  EXPECT_EQ(unknownPlaceholders(kDesign, {"id", "name", "sender", "theme"}),
            std::vector<std::string>{});
  EXPECT_EQ(unknownPlaceholders(kDesign, {"id", "name"}),
            (std::vector<std::string>{"images[0].imageURL: {theme}", "reference: {sender}"}));
}

namespace {

// A table written to a folder of its own for the case.
class TableFile {
 public:
  // The folder name joins the process id and the file name; the text is written in binary so its
  // line ends reach the reader unchanged.
  TableFile(const std::string& name, const std::string& text)
      : folder_(std::filesystem::temp_directory_path() /
                ("zampora-rows-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary) << text;
    path = folder_ / name;
  }
  // Errors go into ec, so a failed removal does not throw from the destructor.
  ~TableFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::filesystem::path path;

 private:
  std::filesystem::path folder_;
};

// The name and place columns fill all three placeholders; the picture's relative card.jpg is what
// an image column would replace.
const json kCard = json::parse(R"({"text": "Dear {name}", "reference": "{place}",
  "output": "{name}.png", "images": [{"imageURL": "card.jpg"}]})");

}  // namespace

// The composer's --row: the row that starts on the line asked for, filled exactly as a
// batch run fills it, or the reason it cannot be used.
TEST(TemplateRows, OneRowByTheLineItStartsOn) {
  const TableFile csv("rows.csv",
                      "name,place\nAda,Hall\n\"Bo\nBo\",North\n\nCy,South\nDi\n"
                      "Ed,East,extra\nFay,\"West\"\n");
  // Every usable row the batch reader yields is the composer's row of that number.
  std::ifstream in(csv.path, std::ios::binary);
  auto table = tableRows(csv.path, in);
  int usable = 0;
  while (auto row = table->next()) {
    if (row->fault) continue;
    ++usable;
    // fillTemplate gets the table's own folder here, so relative pictures resolve as
    // designFilledWithRow resolves them from the path alone.
    EXPECT_EQ(designFilledWithRow(kCard, csv.path, row->number, zampora::isConfigJSONKey),
              fillTemplate(kCard, *row, csv.path.parent_path(), zampora::isConfigJSONKey))
        << "line " << row->number;
  }
  EXPECT_EQ(usable, 4);
  EXPECT_EQ(designFilledWithRow(kCard, csv.path, 3, zampora::isConfigJSONKey)["text"],
            "Dear Bo\nBo");
  EXPECT_EQ(designFilledWithRow(kCard, csv.path, 9, zampora::isConfigJSONKey)["reference"], "West");

  const TableFile jsonl("rows.jsonl",
                        "{\"name\": \"Jo\", \"place\": \"X\", \"image\": \"p/jo.jpg\"}\n\n"
                        "{\"name\": \"Kim\"}\n");
  const json jo = designFilledWithRow(kCard, jsonl.path, 1, zampora::isConfigJSONKey);
  EXPECT_EQ(jo["text"], "Dear Jo");
  // A row's picture is taken from the table's folder.
  EXPECT_EQ(jo["images"][0]["imageURL"], (jsonl.path.parent_path() / "p/jo.jpg").string());

  const json misnamed = json{{"text", "Dear {nme}"}};
  const struct {
    const char* name;
    const json& design;
    std::filesystem::path table;
    std::size_t line;
    const char* says;
  } faults[] = {
      {"the header", kCard, csv.path, 1,
       "no row starts on line 1 (the first row starts on line 2)"},
      {"inside a quoted field", kCard, csv.path, 4,
       "no row starts on line 4 (rows start on lines 3 and 6)"},
      {"a blank line", kCard, csv.path, 5, "rows start on lines 3 and 6"},
      {"past the end", kCard, csv.path, 12,
       "no row starts on line 12 (the last row starts on line 9)"},
      {"too few fields", kCard, csv.path, 7, "has 1 fields, the header 2"},
      {"too many fields", kCard, csv.path, 8, "has 3 fields"},
      {"a placeholder naming no column", misnamed, csv.path, 2, "text: {nme} names no column"},
      {"a JSON Lines row without the column", kCard, jsonl.path, 3, "{place} names no column"},
      {"no table", kCard, csv.path.parent_path() / "none.csv", 2, "cannot read the table"},
      {"a folder", kCard, csv.path.parent_path(), 2, "it is a folder"},
  };
  for (const auto& c : faults) {
    SCOPED_TRACE(c.name);
    try {
      designFilledWithRow(c.design, c.table, c.line, zampora::isConfigJSONKey);
      ADD_FAILURE() << "no fault";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}
