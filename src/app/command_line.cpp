// SWKOPT, the two passes over the option letters, settling and checks.
#include "app/command_line.h"

#include <cstdlib>
#include <limits>

#include "run/messages.h"
#include "batch/child_runner.h"
#include "config/program_config.h"
#include "platform/console.h"
#include "platform/dry_run.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "util/cp437.h"

namespace {

// Anything but kNone makes the letter swallow the rest of its word, so only kNone letters can be
// followed by more letters in one group.
enum class Argument { kNone, kOptional, kRequired };

enum class Action {
  kFlag,         // a setting of 0 or 1
  kText,         // a text setting; negated: none
  kErrorWait,    // -e[digits]
  kKeep,         // -k[file]
  kLog,          // -l / -L
  kReport,       // -v / -V
  kConfigFile,   // -n: handled by the first pass
  kBuffer,       // -u
  kDryRun,       // -P[number or MID]
};

// One row of the option table. Only kFlag rows set `flag` and only kText rows set `text`. The
// other actions leave both null, and ApplyLetter names their settings itself.
struct OptionLetter {
  char letter;
  Action action;
  Argument argument;
  bool Settings::*flag;
  OptionalText Settings::*text;
  bool only_when_acted;  // -L, -V
};

constexpr OptionLetter Flag(char letter, bool Settings::*flag) {
  return {letter, Action::kFlag, Argument::kNone, flag, nullptr, false};
}
constexpr OptionLetter Text(char letter, Argument argument, OptionalText Settings::*text) {
  return {letter, Action::kText, argument, nullptr, text, false};
}
constexpr OptionLetter Special(char letter, Action action, Argument argument, bool acted = false) {
  return {letter, action, argument, nullptr, nullptr, acted};
}

// Letters are case-sensitive: -l and -L share one action and differ only in only_when_acted, while
// -p and -P are unrelated.
constexpr OptionLetter kLetters[] = {
    Flag('a', &Settings::abort),
    Flag('b', &Settings::delre),
    Flag('c', &Settings::check),
    Flag('d', &Settings::checkdisc),
    Special('e', Action::kErrorWait, Argument::kOptional),
    Flag('f', &Settings::followup),
    Flag('g', &Settings::ignoresig),
    Text('h', Argument::kRequired, &Settings::prefix),
    Flag('i', &Settings::init),
    Text('j', Argument::kRequired, &Settings::domain),
    Special('k', Action::kKeep, Argument::kOptional),
    Special('l', Action::kLog, Argument::kOptional, false),
    Special('L', Action::kLog, Argument::kOptional, true),
    Flag('m', &Settings::savemem),
    Special('n', Action::kConfigFile, Argument::kOptional),
    Flag('o', &Settings::verbose),
    Flag('p', &Settings::verbosescreen),
    Special('P', Action::kDryRun, Argument::kOptional),
    Flag('q', &Settings::quiet),
    Text('r', Argument::kRequired, &Settings::qpdir),
    Text('s', Argument::kRequired, &Settings::server),
    Text('t', Argument::kOptional, &Settings::tmpdir),
    Special('u', Action::kBuffer, Argument::kRequired),
    Special('v', Action::kReport, Argument::kOptional, false),
    Special('V', Action::kReport, Argument::kOptional, true),
    Flag('w', &Settings::selectoutput),
    Flag('x', &Settings::nokop),
    Flag('y', &Settings::keepmails),
    Text('z', Argument::kRequired, &Settings::quote),
    Text('@', Argument::kOptional, &Settings::workdir),
};

const OptionLetter* FindLetter(char letter) {
  for (const auto& entry : kLetters) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

bool IsOptionWord(const char* word) { return word != nullptr && word[0] == '-'; }

// True for an empty text as well. -e relies on that to accept a missing number, while
// StartProbelauf has to rule out the empty text itself.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits as a number of seconds; more than fit in 32 bits is the largest.
int32_t SecondsOf(std::string_view digits) {
  // 64 bits wide, because the limit is tested only after the multiplication. The value never
  // exceeds the 32-bit maximum before a step, so ten times it plus a digit still fits.
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(value);
}

// Walks the letters of one option word: for each letter, whether it is
// negated and, for a letter that takes an argument, the rest of the word.
template <typename Visit>
void WalkLetters(std::string_view word, Visit visit) {
  // For "-b!cnFOO.CFG" the visits are b plain, c negated, then n with "FOO.CFG" as its rest. A
  // word that is just "-" gives no visit.
  size_t i = 1;  // after the '-'
  while (i < word.size()) {
    bool negated = false;
    if (word[i] == '!') {
      negated = true;
      // A "!" at the end of the word has no letter to negate and is dropped without a visit.
      if (++i >= word.size()) return;
    }
    char letter = word[i++];
    // An unknown letter is still visited, with a null entry. The first pass ignores it, and
    // ApplyLetter turns it into the stop.
    const OptionLetter* entry = FindLetter(letter);
    if (entry != nullptr && entry->argument != Argument::kNone) {
      // The rest is consumed even when the letter is negated: in "-!lb" the b is text belonging to
      // l, not a second option.
      visit(letter, entry, negated, word.substr(i));
      return;  // the argument ends the group
    }
    visit(letter, entry, negated, std::string_view());
  }
}

std::string LetterText(char letter) { return std::string(1, letter); }

void ApplyLetter(FilterContext& context, std::string_view word, char letter,
                 const OptionLetter* entry, bool negated, std::string_view rest,
                 OptionalText& buffer) {
  Settings& settings = context.settings;
  // The switch below dereferences entry, so this branch depends on ReportStop not returning.
  if (entry == nullptr) {
    // The usage alone does not say which letter was wrong.
    std::string hint = "Unbekannte Option: -" + LetterText(letter);
    // With a single letter the word would only repeat the option already named, so it is added for
    // longer groups only.
    if (word.size() > 2) hint += " (in '" + std::string(word) + "')";
    ConsoleHintLine(hint);
    ReportStop(context, kMsgUsage);
  }
  // A negated letter needs no argument, since it only clears its setting: -!r is complete, -r
  // alone is not.
  if (!negated && entry->argument == Argument::kRequired && rest.empty()) {
    ReportStop(context, kMsgMissingArgument, LetterText(letter).c_str());
  }
  switch (entry->action) {
    case Action::kFlag:
      settings.*(entry->flag) = !negated;
      break;
    case Action::kText:
      if (negated) {
        (settings.*(entry->text)).reset();
      } else {
        // An optional argument left out is stored as an empty string, which is not the same as no
        // value. An empty workdir, for example, later becomes the current directory, while an
        // unset one falls back to qpdir.
        settings.*(entry->text) = std::string(rest);
      }
      break;
    case Action::kErrorWait:
      if (negated) {
        // -2 is the stored form of "unset", which SettleErrorWait turns into no wait. A bare -e
        // stores 0 instead and ends up waiting for a key.
        settings.error_wait = -2;
      } else if (!AllDigits(rest)) {
        ReportStop(context, kMsgNumberArgument | kPatternLocation, LetterText(letter).c_str());
      } else {
        settings.error_wait = SecondsOf(rest);
      }
      break;
    case Action::kKeep:
      settings.keep = !negated;
      if (negated) {
        settings.keep_file.reset();
      } else {
        // A bare -k stores an empty name here. SettleSettings removes it, leaving a run that keeps
        // the buffer and has no result file.
        settings.keep_file = std::string(rest);
      }
      break;
    case Action::kLog:
      if (negated) {
        settings.log.reset();
      } else {
        settings.log = std::string(rest);
        // Set together with the text, so the last of -l and -L decides. The negated form leaves it
        // alone, as it has no meaning without a log.
        settings.log_only_when_acted = entry->only_when_acted;
      }
      break;
    case Action::kReport:
      if (negated) {
        settings.verbosemail.reset();
      } else {
        settings.verbosemail = std::string(rest);
        settings.report_only_when_acted = entry->only_when_acted;
      }
      break;
    case Action::kDryRun:
      settings.probelauf = !negated;
      // A bare -P clears an earlier pick, so the dry run covers every message again.
      if (negated || rest.empty()) {
        settings.probelauf_message.reset();
      } else {
        settings.probelauf_message = std::string(rest);
      }
      break;
    case Action::kConfigFile:
      break;  // read before any option took effect
    case Action::kBuffer:
      if (negated) {
        buffer.reset();
      } else {
        buffer = std::string(rest);
      }
      break;
  }
}

// Follows the style already used in the path. A path with no slash at all, such as "C:", gets a
// backslash.
char SeparatorFor(std::string_view path) {
  return path.find('/') != std::string_view::npos ? '/' : '\\';
}

}  // namespace

StrArray SplitCommandWords(std::string_view text) {
  StrArray words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    // Quotes only switch the grouping and do not end a word: a"b c"d gives the single word "ab
    // cd", and "" alone gives an empty word. A quote left open runs to the end of the text.
    while (i < text.size()) {
      char c = text[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t run = 0;
        // The whole run must be counted first, because its meaning depends on what follows. Three
        // backslashes and a quote give one backslash and a literal quote. Two and a quote give one
        // backslash, and the quote is left for the next turn to switch grouping.
        while (i < text.size() && text[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < text.size() && text[i] == '"') {
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    words.Add(word);
  }
  return words;
}

StrArray MergeArguments(FilterContext& context, int argc, const char* const* argv,
                        const char* swkopt) {
  StrArray arguments;
  // Slot 0 is always filled, because both passes over the list start at index 1.
  arguments.Add(argc > 0 && argv[0] != nullptr ? argv[0] : "sortwerk");
  if (swkopt != nullptr) {
    std::string_view text = swkopt;
    if (text.size() > kSwkoptMaxLength) ReportStop(context, kMsgSwkoptTooLong);
    StrArray words = SplitCommandWords(text);
    // These words come before the real arguments. ApplyOptions lets later letters overwrite
    // earlier ones, so the command line wins over SWKOPT.
    for (int i = 0; i < words.GetSize(); ++i) arguments.Add(words.GetAt(i));
  }
  for (int i = 1; i < argc; ++i) arguments.Add(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

// Only reads the words and changes no setting, so it can run before the configuration is loaded.
// ApplyOptions later walks the same list again and skips n.
void CollectConfigFiles(StrArray& arguments, StrArray& files, StrArray& excluded) {
  for (int i = 1; i < arguments.GetSize(); ++i) {
    const char* word = arguments.GetAt(i);
    if (!IsOptionWord(word)) continue;
    WalkLetters(word, [&](char letter, const OptionLetter*, bool negated, std::string_view rest) {
      if (letter != 'n') return;
      // Here the negation keeps its text: -!nFOO.CFG cancels -nFOO.CFG.
      (negated ? excluded : files).Add(rest);
    });
  }
}

StrArray ConfigFilesToRead(StrArray& files, StrArray& excluded) {
  StrArray result;
  for (int i = 0; i < files.GetSize(); ++i) {
    const char* name = files.GetAt(i);
    // The exclusions are complete before this comparison, so -!nFOO.CFG cancels the file whether
    // it stands before or after -nFOO.CFG. A name given twice and not excluded stays twice.
    if (excluded.Find(name) < 0) result.Add(name);
  }
  return result;
}

// Must come after AdoptConfigSettings, which would otherwise overwrite what the letters set.
// Pattern names are appended to those from the configuration, not put in their place.
void ApplyOptions(FilterContext& context, StrArray& arguments, OptionalText& buffer) {
  for (int i = 1; i < arguments.GetSize(); ++i) {
    const char* word = arguments.GetAt(i);
    if (!IsOptionWord(word)) {
      context.settings.pattern.Add(word);
      continue;
    }
    WalkLetters(word, [&](char letter, const OptionLetter* entry, bool negated, std::string_view rest) {
      ApplyLetter(context, word, letter, entry, negated, rest, buffer);
    });
  }
}

// Apart from pattern and qpdir, the fields copied here are overwritten even when the configuration
// holds no value for them.
void AdoptConfigSettings(ConfigSettings& config, Settings& settings) {
  settings.abort = config.abort;
  settings.quiet = config.quiet;
  settings.check = config.check;
  settings.nokop = config.nokop;
  settings.followup = config.followup;
  settings.keep = config.keep_flag;
  settings.keep_file = config.keep;
  settings.verbose = config.verbose;
  settings.error_wait = config.error;
  settings.log = config.log;
  settings.log_only_when_acted = config.log_only_when_acted;
  settings.verbosemail = config.verbosemail;
  settings.report_only_when_acted = config.report_only_when_acted;
  settings.selectoutput = config.selectoutput;
  settings.server = config.server;
  settings.verbosescreen = config.verbosescreen;
  for (int i = 0; i < config.pattern.GetSize(); ++i) settings.pattern.Add(config.pattern.GetAt(i));
  // The directory found at start stays unless a file names one.
  if (config.qpdir) settings.qpdir = config.qpdir;
  settings.init = config.init;
  settings.checkdisc = config.checkdisc;
  settings.delre = config.delre;
  settings.quote = config.quote;
  settings.ignoresig = config.ignoresig;
  settings.prefix = config.prefix;
  settings.keepmails = config.keepmails;
  settings.savemem = config.savemem;
  settings.tmpdir = config.tmpdir;
  settings.domain = config.domain;
  settings.workdir = config.workdir;
  settings.pentium = config.pentium;
  // probelauf= (empty) or a yes: every message; a no: no dry run; anything
  // else names the one message, as after -P.
  settings.probelauf = false;
  settings.probelauf_message.reset();
  if (config.probelauf) {
    // The lower-case copy serves the comparisons only. The pick is stored from the original text,
    // so a message ID keeps its case.
    std::string value = Cp437Lower(*config.probelauf);
    if (value == "n" || value == "nein" || value == "no" || value == "0") return;
    settings.probelauf = true;
    if (!value.empty() && value != "j" && value != "ja" && value != "y" && value != "yes") {
      settings.probelauf_message = config.probelauf;
    }
  }
}

// Must be applied exactly once: a second call would turn an unset wait from 0 into -1, a wait for
// a key. SettleSettings records the step in error_wait_settled.
int32_t SettleErrorWait(int32_t stored) {
  if (stored == -2) return 0;
  if (stored == 0) return -1;
  return stored;
}

namespace {

// The run changes into the working directory before it uses QP's
// directory and the temporary one: a relative name means the directory
// current at start.
void MakeAbsolute(OptionalText& path) {
  if (!path || !IsRelativePath(*path)) return;
  if (std::optional<std::string> full = FullPath(*path)) path = *full;
}

}  // namespace

void SettleSettings(FilterContext& context) {
  Settings& settings = context.settings;
  settings.error_wait = SettleErrorWait(settings.error_wait);
  context.error_wait_settled = true;
  // Done before the working directory is derived, so a workdir taken over from qpdir is already
  // absolute.
  MakeAbsolute(settings.qpdir);
  MakeAbsolute(settings.tmpdir);
  MakeAbsolute(settings.workdir);
  if (settings.workdir) {
    // Given but empty means the current directory. Only a workdir not given at all falls back to
    // qpdir, and with neither it stays unset for CheckSettings to judge.
    if (settings.workdir->empty()) settings.workdir = CurrentDirectory();
  } else if (settings.qpdir) {
    settings.workdir = *settings.qpdir;
  }
  if (settings.workdir && !settings.workdir->empty() && !IsPathSeparator(settings.workdir->back())) {
    *settings.workdir += SeparatorFor(*settings.workdir);
  }
  if (settings.keep_file && settings.keep_file->empty()) settings.keep_file.reset();
  // Has to happen before CheckSettings, so that verbosescreen together with verbosemail is caught
  // as the same conflict as verbose with verbosemail.
  if (settings.verbosescreen) settings.verbose = true;
}

// Expects settled settings. The first failing test picks the message. A check run needs neither a
// buffer nor a working directory, and needs QP's directory only when init is set.
void CheckSettings(FilterContext& context, const OptionalText& buffer) {
  const Settings& settings = context.settings;
  if (settings.pattern.GetSize() == 0) ReportStop(context, kMsgUsage);
  if (!settings.check && !buffer) ReportStop(context, kMsgNoBuffer);
  if (settings.verbose && settings.verbosemail) ReportStop(context, kMsgVerboseTwice);
  if (!settings.check && !settings.qpdir) ReportStop(context, kMsgNoQpDirectory);
  if (settings.init && !settings.qpdir) ReportStop(context, kMsgNoQpDirectory);
  if (!settings.check && !settings.workdir) ReportStop(context, kMsgInternalErrorText, "workdir");
}

void StartProbelauf(FilterContext& context) {
  // Accepted are "<a@b>", "a@b" and "17". "<>" is too short, "a b@c" fails because of the blank,
  // and plain text without "@" fails unless it is all digits. The pick is tested before the dry
  // run starts.
  if (const OptionalText& pick = context.settings.probelauf_message) {
    bool mid = pick->size() > 2 && pick->front() == '<' && pick->back() == '>';
    bool bare_mid = pick->find('@') != std::string::npos && pick->find_first_of("<> ") == std::string::npos;
    if (!mid && !bare_mid && !(AllDigits(*pick) && !pick->empty())) {
      ReportStop(context, kMsgBadProbePick, pick->c_str());
    }
  }
  if (!StartDryRun()) ReportStop(context, kMsgNoProbeDirectory);
  // The listing is the output: no progress line runs through it.
  context.settings.quiet = true;
}

// The first hit wins. QPDIR is taken as it stands, without looking for QP.EXE there, so it may
// lack the closing separator that SettleSettings later adds to a workdir derived from it.
OptionalText FindQpDirectory(const std::string& program_path) {
  if (const char* qpdir = EnvironmentValue("QPDIR"); qpdir != nullptr && *qpdir != '\0') {
    return std::string(qpdir);
  }
  std::string_view own_directory = DirectoryPart(program_path);
  // An empty directory part is skipped, because the test would then look for QP.EXE in the current
  // directory.
  if (!own_directory.empty()) {
    File qp;
    if (qp.Open(std::string(own_directory) + "QP.EXE", File::Mode::kRead)) return std::string(own_directory);
  }
  // Passed in as the bare name and read back as a path: the directory is cut from what FindProgram
  // leaves in it.
  std::string found = "QP.EXE";
  if (FindProgram(found) == kProgramExecutable) return std::string(DirectoryPart(found));
  return std::nullopt;
}
