// SENDEN, IMPORT and REIMPORT: the actions that move data between the
// buffer and files.
//
// SENDEN writes one send job per file into QP's AUTOEXEC directory (a text
// file becomes the job's body with the text macros replaced; a binary file
// is copied into the send-file directory or named as it is). IMPORT writes
// files as new messages into the output, in front of the current message.
// REIMPORT names a file that replaces the current message's body when the
// message is rewritten.
//
// Every job and copy takes the next file number of context.host. The files
// a pattern sent or imported are listed in the action results (files_sent,
// files_imported) for the detailed report, " *Fehler*" appended to an entry
// that could not be used.
//
// A file name that holds pattern variables ($0 to $9, taken from the
// message) is used only when the variable values stay inside the
// directory the pattern's own text names: a value with a path separator or
// a drive colon, or one that forms a "." or ".." component, makes the name
// unusable (reported like a file that cannot be opened).
#pragma once

#include <cstdint>
#include <string_view>

class File;
class StrArray;
struct CurrentMessage;
struct FilterContext;
struct PatternRecord;

// Number of text macros ($DATUM ... $9).
inline constexpr int kTemplateMacroCount = 36;

// Empties `out`, then appends for every name in order either every file a
// DOS wildcard search finds for it (read-only, hidden and system files
// included), each as the name's drive and directory followed by the found
// name, or, when nothing is found, the name unchanged.
void ExpandFileList(const StrArray& names, StrArray& out);

// The SENDEN action of an acting pattern on `message`, or of an AMENDE
// pattern at the end of the run (then `message` is empty).
void SendFiles(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);

// How many send jobs the last SendFiles wrote: the entries of its file
// list that carry no failure mark.
int SentJobCount(StrArray& files_sent);

// The IMPORT action: one new message per file, written at the output's
// current position.
void ImportFiles(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);

// The REIMPORT action: stores the file (REIMPORT value, else the pattern's
// first export) and its length as the replacement body of the current
// message. A second one for the same message draws warning 44; the first
// stays.
void PrepareReimport(FilterContext& context, PatternRecord& pattern);

// Computes the 36 macro values from `message`, the pattern's variables and
// the clock, into context.template_values. At the end of the run (no
// current message) the message-based values are empty.
void ComputeTemplateValues(FilterContext& context, CurrentMessage& message, const PatternRecord& pattern);

// Writes `line` to `stream` with every macro replaced by its value (the
// first name in table order that fits right after a "$"; other "$" stay),
// CR and LF left out, then CR (when with_cr) and LF. A write error stops
// the run with message 5.
void ExpandTemplateLine(FilterContext& context, std::string_view line, File& stream,
                        bool with_cr);
