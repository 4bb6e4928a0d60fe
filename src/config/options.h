// The reader shared by every keyword=value file: the program's
// configuration, QP's configuration and the pattern files.
//
// A caller declares the keys it accepts in an OptionList, each with a type
// code and the variable that receives the value, and then lets
// ReadOptionFile store the values of one file (or of one section of it, up
// to a line "end") directly into those variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a value is converted and what the target of an entry must be.
enum OptionType : uint8_t {
  kOptionNumber = 1,      // int16_t: decimal number, empty gives 0
  kOptionLowerText = 2,   // OptionalText: lower-cased, trailing blanks removed
  kOptionText = 4,        // OptionalText: trailing blanks removed
  kOptionFlag = 8,        // bool: j J y Y 1 / n N 0, empty gives 1
  kOptionLowerList = 16,  // StrArray: lower-cased, appended, may repeat
  kOptionList = 32,       // StrArray: appended, may repeat
};

// Where a stored value came from: the physical line that holds its key
// (the first one of a continued line) and that line's text.
struct OptionSource {
  int32_t line = 0;
  std::string text;
};

// One declared key. The key text is the caller's constant and is not
// copied; it must outlive the list.
struct OptionEntry {
  const char* key = nullptr;
  uint8_t type = 0;
  bool seen = false;  // assigned during the current call of the reader
  void* target = nullptr;
  // With OptionList::keep_sources: one per value stored by the current
  // call of the reader, in order.
  std::vector<OptionSource> sources;
};

// The declared keys of one kind of file, in declaration order.
//
// Text targets (types 2 and 4) hold their own copy of the value, so a value
// stays valid after the list is released.
struct OptionList {
  bool report_unknown = false;  // an undeclared key is an error
  bool quiet = false;           // print nothing; only return failure
  bool keep_sources = false;    // note where each value came from
  std::vector<OptionEntry> entries;
};

// Appends a key. The target's type must match the type code (see
// OptionType); a code outside the table is an internal error when the key
// is read.
void AddOption(OptionList& list, const char* key, int type, void* target);

// Reads `file_name` from byte `start` to the end of the file (or a Ctrl-Z)
// or to the first line "end", storing every declared key's value.
//
// line_counter, when given, holds the number of the line before the first
// line read and receives the number of the last line read. next_offset,
// when given, receives the start of the next section, or 0 when nothing but
// empty and comment lines follows. Returns false after the reader's own
// message (unless the list is quiet) when the file cannot be opened or holds
// an unknown key (with report_unknown), a repeated key or a bad number or
// yes/no value; values stored from earlier lines stay in their targets.
bool ReadOptionFile(std::string_view file_name, int32_t start, int32_t* next_offset,
                    int32_t* line_counter, OptionList& list);

// Releases all entries; the targets keep their values.
void FreeOptionList(OptionList& list);
