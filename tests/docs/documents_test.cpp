// The user documents REFERENZ.DOC and SORTWERK.DOC against the lists the
// program itself holds: the option letters, the configuration keys, the
// header keys, the pattern keywords and the message table. A list that
// changes in the code without the documents (or the other way round)
// fails here and names the item.
//
// The message table and the key table are read through the product's own
// interfaces. The option letters, the configuration keys and the pattern
// keywords live in tables private to their modules; they are read from the
// source text of those tables, so that no interface exists only for this
// test.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/messages.h"
#include "run/key_table.h"
#include "util/cp437.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Document(const char* name) {
  return ReadText(std::string(SORTWERK_SOURCE_DIR) + "/docs/" + name);
}

std::string Source(const char* path) {
  return ReadText(std::string(SORTWERK_SOURCE_DIR) + "/" + path);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of the chapter whose heading is `title` (after its number): a
// heading is a line followed by a line of "=" only. The chapter ends at
// the next heading.
std::vector<std::string> Chapter(const std::string& document, const std::string& title) {
  std::vector<std::string> lines = Lines(document);
  auto is_underline = [](const std::string& line) {
    return line.size() >= 3 && line.find_first_not_of('=') == std::string::npos;
  };
  static const std::regex kNumbered(R"(^\d+\.\s+(.*)$)");
  std::vector<std::string> chapter;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool heading = i + 1 < lines.size() && is_underline(lines[i + 1]);
    if (heading) {
      std::smatch m;
      std::string name = std::regex_match(lines[i], m, kNumbered) ? m[1].str() : lines[i];
      if (inside) break;
      inside = name == title;
      ++i;
      continue;
    }
    if (inside) chapter.push_back(lines[i]);
  }
  EXPECT_FALSE(chapter.empty()) << "no chapter \"" << title << "\"";
  return chapter;
}

size_t Indent(const std::string& line) {
  size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// Every first capture of `pattern` over the whole source text.
std::set<std::string> SourceItems(const std::string& source, const std::regex& pattern) {
  std::set<std::string> items;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    items.insert((*it)[1].str());
  }
  return items;
}

// Entries of a chapter: lines indented by at most two blanks that begin
// with `entry`; every capture of `token` on such a line is one item.
std::set<std::string> DocumentItems(const std::vector<std::string>& chapter,
                                    const std::regex& entry, const std::regex& token) {
  std::set<std::string> items;
  for (const std::string& line : chapter) {
    if (Indent(line) > 2) continue;
    std::string rest = line.substr(Indent(line));
    if (!std::regex_search(rest, entry, std::regex_constants::match_continuous)) continue;
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), token);
         it != std::sregex_iterator(); ++it) {
      items.insert((*it)[1].str());
    }
  }
  return items;
}

void ExpectSameItems(const std::set<std::string>& code, const std::set<std::string>& document,
                     const std::string& what) {
  for (const std::string& item : code) {
    EXPECT_TRUE(document.count(item)) << what << ": \"" << item << "\" is not documented";
  }
  for (const std::string& item : document) {
    EXPECT_TRUE(code.count(item)) << what << ": \"" << item
                                  << "\" is documented but unknown to the program";
  }
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct DocumentCase {
  const char* document;
  const char* options;
  const char* settings;
  const char* keys;
  const char* keywords;
};

// The chapter titles of the two documents.
const DocumentCase kDocuments[] = {
    {"REFERENZ.DOC", "Optionen", "Konfigurationsdatei SORTWERK.CFG", "Kennungen",
     "Musterkennungen"},
    {"SORTWERK.DOC", "Optionen", "Konfigurationsdatei SORTWERK.CFG", "Kennungen",
     "Musterkennungen"},
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.document; }

class DocumentListTest : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentListTest, ListsEveryOptionLetter) {
  std::set<std::string> code = SourceItems(
      Source("src/app/command_line.cpp"), std::regex(R"((?:Flag|Text|Special)\('(.)')"));
  ASSERT_GE(code.size(), 29u) << "the letter table was not found in command_line.cpp";
  std::set<std::string> doc =
      DocumentItems(Chapter(Document(GetParam().document), GetParam().options),
                    std::regex(R"(-[A-Za-z@])"), std::regex(R"(^-([A-Za-z@]))"));
  ExpectSameItems(code, doc, std::string(GetParam().document) + " option");
}

TEST_P(DocumentListTest, ListsEveryConfigurationKey) {
  std::set<std::string> code = SourceItems(Source("src/config/program_config.cpp"),
                                           std::regex(R"re(AddOption\(o, "([a-z]+)")re"));
  ASSERT_GE(code.size(), 29u) << "the settings were not found in program_config.cpp";
  std::set<std::string> doc =
      DocumentItems(Chapter(Document(GetParam().document), GetParam().settings),
                    std::regex(R"([a-z]+=)"), std::regex(R"(^([a-z]+)=)"));
  ExpectSameItems(code, doc, std::string(GetParam().document) + " setting");
}

TEST_P(DocumentListTest, ListsEveryHeaderKeyAndPseudoHeader) {
  KeyTable table;
  table.AddBuiltinKeys();
  std::set<std::string> code;
  for (int key = 0; key < table.Count(); ++key) {
    if (key == kKeyPlaceholder) continue;  // its name cannot be typed
    code.insert(table.Name(key));
  }
  std::vector<std::string> chapter = Chapter(Document(GetParam().document), GetParam().keys);
  // Every key appears as a word of the chapter; every word that starts an
  // entry (at the start of a line or after a gap of two blanks) and is
  // written in capitals is a key.
  static const std::regex kWord(R"((^|[^A-Z0-9_-])([A-Z][A-Z0-9_-]+)(?=$|[^A-Za-z0-9_.-]))");
  static const std::regex kEntryWord(R"((^ {0,2}|  )([A-Z][A-Z0-9_-]+)(?= ))");
  std::set<std::string> words;
  std::set<std::string> entries;
  for (const std::string& line : chapter) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kWord);
         it != std::sregex_iterator(); ++it) {
      words.insert((*it)[2].str());
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kEntryWord);
         it != std::sregex_iterator(); ++it) {
      entries.insert((*it)[2].str());
    }
  }
  for (const std::string& key : code) {
    EXPECT_TRUE(words.count(key)) << GetParam().document << ": key " << key
                                  << " is not documented";
  }
  for (const std::string& entry : entries) {
    EXPECT_TRUE(code.count(entry)) << GetParam().document << ": \"" << entry
                                   << "\" is documented as a key but unknown to the program";
  }
}

TEST_P(DocumentListTest, ListsEveryPatternKeyword) {
  std::string source = Source("src/pattern/pattern_file.cpp");
  std::set<std::string> code;
  for (const std::string& keyword :
       SourceItems(source, std::regex(R"re(AddOption\(list, "([a-z0-9-]+)")re"))) {
    code.insert(Upper(keyword));
  }
  // VAR0 to VAR9 are registered from their own table.
  for (const std::string& keyword : SourceItems(source, std::regex(R"re("(var[0-9])")re"))) {
    code.insert(Upper(keyword));
  }
  ASSERT_EQ(code.size(), 52u) << "the keyword table was not found in pattern_file.cpp";
  std::set<std::string> doc =
      DocumentItems(Chapter(Document(GetParam().document), GetParam().keywords),
                    std::regex(R"([A-Z][A-Z0-9-]*=)"),
                    std::regex(R"((?:^| )([A-Z][A-Z0-9-]*)=)"));
  ExpectSameItems(code, doc, std::string(GetParam().document) + " keyword");
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentListTest, testing::ValuesIn(kDocuments),
                         [](const testing::TestParamInfo<DocumentCase>& info) {
                           return std::string(info.param.document).substr(0, 8);
                         });

// The manual page has an entry (".B \-x" or ".BI \-x ...") for every option
// letter of the program and for no other.
TEST(ManualPageTest, ListsEveryOptionLetter) {
  std::set<std::string> code = SourceItems(
      Source("src/app/command_line.cpp"), std::regex(R"((?:Flag|Text|Special)\('(.)')"));
  ASSERT_GE(code.size(), 29u) << "the letter table was not found in command_line.cpp";
  std::set<std::string> page;
  static const std::regex kEntry(R"(^\.BI? \\-([A-Za-z@]))");
  for (const std::string& line : Lines(Document("sortwerk.1"))) {
    std::smatch m;
    if (std::regex_search(line, m, kEntry)) page.insert(m[1].str());
  }
  ExpectSameItems(code, page, "sortwerk.1 option");
}

// In the full description every pattern keyword has an entry of its own
// (a line that starts with the keyword and "=") that names the checks made
// when the pattern is loaded and shows an example.
TEST(KeywordChapterTest, EveryEntryNamesItsChecksAndAnExample) {
  std::vector<std::string> chapter = Chapter(Document("SORTWERK.DOC"), "Musterkennungen");
  static const std::regex kEntry(R"(^([A-Z][A-Z0-9-]*)=)");
  std::string name;
  std::string entry;
  int entries = 0;
  auto check = [&] {
    if (name.empty()) return;
    ++entries;
    EXPECT_NE(entry.find("Prüfung"), std::string::npos) << name << " names no checks";
    EXPECT_NE(entry.find("Beispiel"), std::string::npos) << name << " shows no example";
  };
  for (const std::string& line : chapter) {
    std::smatch m;
    if (std::regex_search(line, m, kEntry)) {
      check();
      name = m[1].str();
      entry.clear();
    } else if (!line.empty() && line[0] != ' ') {
      check();  // a sub-heading ends the entry before it
      name.clear();
    }
    entry += line + "\n";
  }
  check();
  EXPECT_EQ(entries, 43) << "one entry per keyword, VAR0 to VAR9 together";
}

// Whether `document` at `pos` holds `text`, where each "%s" or "%.1s" of
// the text stands for a placeholder "<...>" of the document.
bool MatchesMessage(const std::string& document, size_t pos, const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "%s") == 0 || text.compare(i, 4, "%.1s") == 0) {
      if (pos >= document.size() || document[pos] != '<') return false;
      size_t close = document.find('>', pos);
      if (close == std::string::npos || document.find('\n', pos) < close) return false;
      pos = close + 1;
      i += text[i + 1] == 's' ? 2 : 4;
      continue;
    }
    if (pos >= document.size() || document[pos] != text[i]) return false;
    ++pos;
    ++i;
  }
  return true;
}

TEST(MessageChapterTest, ExplainsEveryMessageWithItsText) {
  std::string document = Document("SORTWERK.DOC");
  std::vector<std::string> chapter = Chapter(document, "Meldungen");
  std::string text;
  for (const std::string& line : chapter) text += line + "\n";

  std::set<int> documented;
  static const std::regex kEntry(R"(^\[(\d+)\] )");
  for (const std::string& line : chapter) {
    std::smatch m;
    if (std::regex_search(line, m, kEntry)) {
      int number = std::stoi(m[1].str());
      EXPECT_FALSE(documented.count(number)) << "message " << number << " is explained twice";
      documented.insert(number);
      EXPECT_LT(number, kMessageCount) << "message " << number << " is not in the table";
    }
  }

  const std::set<int> kHidden = {15, 74, 103};
  for (int number = 1; number < kMessageCount; ++number) {
    std::string head = "\n[" + std::to_string(number) + "] ";
    size_t at = text.find(head);
    if (at == std::string::npos && text.compare(0, head.size() - 1, head.substr(1)) == 0) at = 0;
    ASSERT_NE(at, std::string::npos) << "message " << number << " is not explained";
    size_t start = at + head.size();
    if (kHidden.count(number)) continue;
    std::string expected = Cp437ToUtf8(MessageText(number));
    if (number == 1) expected = expected.substr(0, expected.find('\n'));  // the usage text
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == ' ')) {
      expected.pop_back();
    }
    if (expected.empty()) continue;
    EXPECT_TRUE(MatchesMessage(text, start, expected))
        << "message " << number << " is not quoted as the program shows it:\n"
        << expected << "\nthe document has:\n"
        << text.substr(start, expected.size() + 20);
    // After the text: an explanation, indented, before the next entry.
    size_t end = text.find("\n[", start);
    std::string entry = text.substr(start, end == std::string::npos ? std::string::npos
                                                                     : end - start);
    EXPECT_NE(entry.find("\n    "), std::string::npos)
        << "message " << number << " has no explanation";
  }
}

}  // namespace
