// The message table, the report routine with its stop path, the progress
// line and the error wait, and the handler for failed allocations.
#include "run/messages.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "run/filter_context.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "util/cp437.h"

namespace {

// The texts as written in the sources (UTF-8); converted to code page 437
// once, on first use. Index 0 is the banner; nullptr marks a hidden text,
// whose wording is in kHiddenTexts.
constexpr const char* kSourceTexts[] = {
    /*   0 */ "Sortwerk 1.41 - Filter für ZConnect-Puffer von QP\n"
              "Ohne Gewähr; Weitergabe und Benutzung frei.",
    /*   1 */ "Aufruf: Sortwerk [Optionen] [-u<Puffer>] [Musterdatei(en)]\n"
              "\n"
              "Als Optionen sind u.a. möglich:\n"
              "\n"
              "    -c          Nur Test der Musterdatei(en)\n"
              "    -e[<sec>]   Bei Fehler warten\n"
              "    -i          Nicht vorhandene Bretter anlegen\n"
              "    -k[<Datei>] Puffer nicht verändern bzw. in neue Datei schreiben\n"
              "    -n[<Datei>] Konfigurationsdatei\n"
              "    -u<Puffer>  Der zu filternde ZConnect-Puffer\n"
              "\n"
              "Alle weiteren Optionen sowie die zugehörigen Kennungen für die\n"
              "Konfigurationsdatei finden sich knapp zusammengefaßt in REFERENZ.DOC\n"
              "bzw. mit einer ausführlichen Beschreibung in SORTWERK.DOC.\n",
    /*   2 */ "Zu wenig Speicher",
    /*   3 */ "Datei '%s' kann nicht geöffnet werden",
    /*   4 */ "Lesefehler bei Datei '%s'",
    /*   5 */ "Schreibfehler bei Datei '%s'",
    /*   6 */ "Fehlerhafte Headerzeile in Nachricht",
    /*   7 */ "Fehlerhafter Header, Nachricht übersprungen",
    /*   8 */ "Interner Fehler",
    /*   9 */ "I/O-Fehler",
    /*  10 */ "Seek-Fehler",
    /*  11 */ "Ungültiger Regulärer Ausdruck: %s",
    /*  12 */ "Suchbedingungen fehlen",
    /*  13 */ "BINAER wird bei SENDEN=* nicht benötigt",
    /*  14 */ "Es sind Aktionen angegeben, die sich gegenseitig ausschließen",
    /*  15 */ nullptr,  // hidden
    /*  16 */ "Fehler beim Löschen von '%s'",
    /*  17 */ "Fehler beim Umbennen von '%s'",
    /*  18 */ "Datei '%s' ist in Ordnung\n",
    /*  19 */ "Wert für Kennung ist nicht numerisch: '%s'",
    /*  20 */ "Fehler beim Wechseln in das Arbeitsverzeichnis",
    /*  21 */ "EXPORT wird benötigt",
    /*  22 */ "Ungültiges Verzeichnis für EXPORT: '%s'",
    /*  23 */ "BATCH-Datei kann nicht geöffnet werden: '%s' [%s]",
    /*  24 */ "Ungültiger Dateiname für EXPORT: '%s'",
    /*  25 */ "Fehler beim Starten der BATCH-Datei: '%s'",
    /*  26 */ "Fehler beim Zurückwechseln in das Ausgangsverzeichnis",
    /*  27 */ "BRETT wird benötigt",
    /*  28 */ "Von den Optionen -o/-p/-v darf nur eine angegeben werden",
    /*  29 */ "SENDEN wird benötigt",
    /*  30 */ "SENDEN-Datei '%s' kann nicht geöffnet werden",
    /*  31 */ "Das QP-Verzeichnis ist nicht angegeben",
    /*  32 */ "Für REIMPORT darf nur eine EXPORT-Datei angegeben werden",
    /*  33 */ "Für REIMPORT darf bei EXPORT kein Verzeichnis angegeben werden",
    /*  34 */ "Die Option -i ist nur zusammen mit -c erlaubt",
    /*  35 */ "Für die Option -%s fehlt das Argument",
    /*  36 */ "Option -%s benötigt eine Zahl als Argument",
    /*  37 */ "Unbekannte Kennung bei SUCHEN",
    /*  38 */ "Fehler im Ausdruck: %s",
    /*  39 */ "Kennung benötigt eine Zahl zum Vergleichen",
    /*  40 */ "Kennung kann nicht mit einer Zahl verglichen werden",
    /*  41 */ "'<' bzw. '>' ist nur für numerische Vergleiche erlaubt",
    /*  42 */ "Die Option -m ist noch nicht implementiert.",
    /*  43 */ "Nachrichtenheader ohne LEN: Keine Weiterbearbeitung möglich",
    /*  44 */ "Mehr als eine File zum Reimportieren für die Nachricht",
    /*  45 */ "Mehr als ein neuer Betreff für die Nachricht",
    /*  46 */ "Interner Fehler: BRETTER.DB1 kann nicht gelesen werden",
    /*  47 */ "Bei SENDEN=* können keine weiteren SENDEN-Dateien angegeben werden",
    /*  48 */ "SENDEN und IMPORT können nicht zusammen benutzt werden",
    /*  49 */ "Für IMPORT wird eine ZIEL Angabe benötigt",
    /*  50 */ "Syntaxfehler",
    /*  51 */ "Zu wenig Speicher für überlange Headerzeile; abgeschnitten...",
    /*  52 */ "Fehler beim Lesen der QPMAIN.CFG / Falsches QP-Verzeichnis angegeben ?",
    /*  53 */ "Fehler beim Aufruf von '%s':\n              %s (0x%s)",
    /*  54 */ "Für SWAP wird eine BATCH-Angabe benötigt",
    /*  55 */ "Bei AMENDE kann nicht SENDEN=* benutzt werden",
    /*  56 */ "Bei AMENDE wird für SENDEN eine ZIEL-Angabe benötigt",
    /*  57 */ "Kein Puffer angegeben (mit -u<Puffername> beim Aufruf)",
    /*  58 */ "In Variablendefinitionen können keine anderen Variablen verwendet werden",
    /*  59 */ "In Variablendefinitionen hat das '~' keine Steuerzeichenwirkung",
    /*  60 */ "Die Nummer für den Unterausdruck ist zu hoch",
    /*  61 */ "Für Variablen kann nur BODY-I benutzt werden, nicht BODY",
    /*  62 */ "In der Datei '%s' sind keine Muster vorhanden",
    /*  63 */ "Die angegebenen Dateien enthalten keine aktiven Muster",
    /*  64 */ "Nachrichtenmarkierung zu lang - gekürzt",
    /*  65 */ "LOESCHEN und HALTEN können nicht zusammen benutzt werden",
    /*  66 */ "In Ausdrücken für Variablen kann nur ein '&' benutzt werden",
    /*  67 */ "Mehr als ein neues Diskussion-In für die Nachricht",
    /*  68 */ "Syntaxfehler in der SORTWERK.VAR Datei",
    /*  69 */ "ORIGINAL ist nur zusammen mit SENDEN möglich",
    /*  70 */ "ORIGINAL kann nicht zusammen mit SENDEN=* benutzt werden",
    /*  71 */ "ORIGINAL ist nur zusammen mit BINAER möglich",
    /*  72 */ "Fehler beim Setzen der Umgebungsvariablen für BATCH-Aufruf",
    /*  73 */ "Unbekannte Kennung für Variable: '%s'",
    /*  74 */ nullptr,  // hidden
    /*  75 */ "Ungültiger Ausdruck: \"%s\" - %s",
    /*  76 */ "",
    /*  77 */ "Ungültiger Empfänger bei Variablenersetzung entstanden\n"
              "              \"/Junk\" eingesetzt",
    /*  78 */ "Muster definiert keine Variablen - SORTWERK.VAR ignoriert",
    /*  79 */ "In SORTWERK.DEF: Ungültiger Zahlenwert für Kennung",
    /*  80 */ "Syntaxfehler bei N-HEADER",
    /*  81 */ "Interner Fehler: %s",
    /*  82 */ "Header '%s' hat bereits neuen Inhalt -\n"
              "              neue Zuweisung ignoriert",
    /*  83 */ "Mit N-HEADER kann kein Einfluß auf EMPs genommen werden.\n"
              "        Dafür ist BRETT zuständig.",
    /*  84 */ "N-HEADER=Diskussion-In:... und N-DISKUSSION-IN können nicht\n"
              "        zusammen in einem Muster benutzt werden.",
    /*  85 */ "Bei ATTRIBUT können 'halten' und 'löschen' nicht zusammen benutzt werden",
    /*  86 */ "Syntaxfehler bei ATTRIBUT",
    /*  87 */ "ATTRIBUT Kombination 'löschen' und 'halten' nicht möglich -\n"
              "              'löschen' ignoriert",
    /*  88 */ "N-HEADER=Antwort-An:... und N-ANTWORT-AN können nicht\n"
              "        zusammen in einem Muster benutzt werden.",
    /*  89 */ "Mehr als ein neues Antwort-An für die Nachricht",
    /*  90 */ "Syntaxfehler in Bereichs- oder Häufigkeitsangabe",
    /*  91 */ "Bereichs- oder Häufigkeitsangaben bei numerischen Bedingungen\n"
              "        nicht möglich",
    /*  92 */ "Nur eine Bereichsangabe pro Bedingung möglich",
    /*  93 */ "Nur eine Häufigkeitsangabe pro Bedingung möglich",
    /*  94 */ "Sortwerk DEBUG - Der Eintrag im Bericht würde etwa wie folgt aussehen: \n"
              "\n",
    /*  95 */ "(A)usführen (Ü)berspringen (I)mmer ausführen (N)ie ausführen (E)nde\n",
    /*  96 */ "aAüÜiInNeE",
    /*  97 */ "Bearbeitung abgebrochen. Puffer ist unverändert.",
    /*  98 */ "Der Reguläre Ausdruck '%s' paßt *immer*.\n"
              "        Ist das Absicht... ? :-)",
    /*  99 */ "",
    /* 100 */ "Abbruch durch User - Schade eigentlich...\n",
    /* 101 */ "Keine freien Nummern mehr für EXPORT Datei",
    /* 102 */ "Der Inhalt von SWKOPT ist zu lang (max. 126 Zeichen)",
    /* 103 */ nullptr,  // hidden
    /* 104 */ "Im Ausdruck '%s':\n"
              "         Das '~' hat nur als erstes Zeichen eines Ausdrucks eine Steuerzeichen-\n"
              "         funktion. An allen anderen Stellen wird es wie jedes \"normale\" Zeichen\n"
              "         behandelt. Sollte das gewünscht sein, und diese Warnung daher stören,\n"
              "         bitte ein '\\' davor setzen.",
    /* 105 */ "Nachricht besitzt mehr als 200 Empfänger (sic!).\n"
              "               Evtl. gehen bei der Bearbeitung ein paar verloren...",
    /* 106 */ "Nicht genügend Platz auf Laufwerk %.1s\n",
    /* 107 */ "Steuerzeichen in Headerzeile(n) entfernt",
    /* 108 */ "Der Reguläre Ausdruck '%s' paßt *nie*.\n"
              "         Ist das Absicht... ? :-)",
    /* 109 */ "Bei EINMAL=~ fehlt der Dateiname",
    /* 110 */ "Die letzte Nachricht (ab Byte %s) ist kürzer als ihr LEN -\n"
              "              unverändert ans Ende des Puffers gestellt",
    /* 111 */ "Puffer '%s' wurde während der Bearbeitung ersetzt oder gekürzt -\n"
              "              Puffer und '%s' bleiben unverändert",
    /* 112 */ "Während der Bearbeitung sind %s Bytes an den Puffer angehängt worden -\n"
              "              unverändert übernommen",
    /* 113 */ "Die unterbrochene Übernahme des vorigen Laufs wurde abgeschlossen",
    /* 114 */ "",
    /* 115 */ "Zeichen ohne Entsprechung in Codepage 437 durch '?' ersetzt:\n"
              "         Datei '%s', Zeile %s",
    /* 116 */ "",
    /* 117 */ "Die DOPPELT-Datei '%s' ist beschädigt und wird als leer behandelt",
    /* 118 */ "Ungültige Angabe bei DOPPELT: '%s'",
    /* 119 */ "Die DOPPELT-Datei '%s' kann nicht geschrieben werden",
    /* 120 */ "",
    /* 121 */ "Für den Probelauf kann kein privates Verzeichnis angelegt werden",
    /* 122 */ "Ungültige Angabe beim Probelauf: '%s' (Nummer oder <MID>)",
    /* 123 */ "Die Nachricht '%s' ist nicht im Puffer",
    /* 124 */ "Die unterbrochene Übernahme des vorigen Laufs steht noch aus -\n"
              "              der echte Lauf schließt sie zuerst ab",
};
// A text lost or added without its number would move the texts behind it to wrong numbers; a wrong
// count stops the build. Two swapped entries would still pass.
static_assert(std::size(kSourceTexts) == kMessageCount, "one text per message number");

// A text for one of the nullptr slots of kSourceTexts. The constructor fills these in after the
// plain texts, so an index whose slot also had a plain text would lose that text.
struct HiddenSource {
  int index;
  const char* text;
};

constexpr HiddenSource kHiddenTexts[] = {
    {15, "Kobalt? Hier wird nur sortiert, nicht geschürft."},
    {74, "FDIV-geprüft"},
    {103, "Sortwerk wünscht weiterhin fröhliches Filtern!"},
};

// The low eight bits of a report number pick the text, so message numbers must stay below 256, and
// the flags have to lie above these bits or they would change the text chosen.
constexpr unsigned kIndexMask = 0xFF;

// Holds the texts in code page 437 until the program ends, so the pointers MessageText hands out
// stay valid. Text() does not check its index; MessageText does that before calling it.
class MessageTable {
 public:
  MessageTable() {
    for (int i = 0; i < kMessageCount; ++i) {
      // A nullptr cannot be converted to a string; its slot stays empty until the hidden texts are
      // filled in below.
      if (kSourceTexts[i] != nullptr) texts_[i] = Utf8ToCp437(kSourceTexts[i]);
    }
    for (const auto& hidden : kHiddenTexts) {
      // Stored with every code one higher, so the text is not in plain
      // sight in the program file's table.
      std::string stored = Utf8ToCp437(hidden.text);
      // The sum is made on the unsigned value, so codes above 127 survive: 148 becomes 149. A code
      // of 255 would become 0 and end the C string that HiddenText reads, so these texts must not
      // contain one.
      for (char& c : stored) c = static_cast<char>(static_cast<unsigned char>(c) + 1);
      texts_[hidden.index] = std::move(stored);
    }
  }
  const std::string& Text(int index) const { return texts_[index]; }

 private:
  std::array<std::string, kMessageCount> texts_;
};

// Built on the first call, so the conversion happens once and does not depend on the order in
// which static objects are set up.
const MessageTable& Table() {
  static const MessageTable table;
  return table;
}

void Out(std::string_view text) { ConsoleWrite(ConsoleStream::kOut, text); }
void Err(std::string_view text) { ConsoleWrite(ConsoleStream::kErr, text); }

// Pads with blanks on the left: 7 in width 5 gives four blanks and the 7. A longer number is not
// cut, so the column then grows. The buffer has room for the longest long long; a width above 31
// would be cut.
std::string RightAligned(long long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%*lld", width, value);
  return buffer;
}

// The share of the buffer read so far. Computed in 64 bits: the product
// would overflow 32 bits for buffers beyond 42 MB.
int Percentage(File& input, int64_t buffer_size) {
  // An empty buffer or an unknown size would otherwise lead to a division by zero.
  if (buffer_size <= 0) return 0;
  int64_t position = input.IsOpen() ? input.Tell() : 0;
  if (position < 0) position = 0;
  // Rounds down, so 999 of 1000 bytes show as 99. A position beyond the size is capped: 1100 of
  // 1000 gives 110 and is returned as 100.
  int64_t percentage = position * 100 / buffer_size;
  return static_cast<int>(percentage > 100 ? 100 : percentage);
}

// The padded numbers keep the line at one length up to 99999 messages, so that after a carriage
// return the next progress line covers the old one. The pentium form also draws from the run's
// shared random generator.
std::string ProgressText(FilterContext& context, bool pentium) {
  std::string text = "Nr.: " + RightAligned(context.messages_read, 5) + " (";
  int percentage = Percentage(context.input, context.buffer_size);
  if (!pentium) return text + RightAligned(percentage, 3) + "%)";
  // One percent is taken off because .9999 follows: 42 becomes 41.9999 and five more digits.
  // RandomNumber gives 0 to 32767, so those digits run from 60000 to 92767 and remain five. At 0
  // percent nothing is taken off, which avoids a negative value.
  int shown = percentage > 0 ? percentage - 1 : 0;
  return text + RightAligned(shown, 3) + ".9999" + std::to_string(60000 + RandomNumber(context)) +
         "%) [" + HiddenText(kMsgPentiumTag) + "]";
}

// Called by StopRun once the files are removed and the locks released. While it is null, or when
// the handler returns, StopRun goes on to the error wait and ends the process.
StopHandler g_stop_handler = nullptr;

// The lines of the living MessageHints, oldest first.
std::vector<std::string> g_hints;

// The messages that name a file that could not be opened: the hint names
// the full path that was tried, which the message shows as it was given.
bool NamesUnopenedFile(int index) { return index == 3 || index == 23 || index == 30; }

// Hints go to a terminal only, so redirected output holds just the report itself. The argument is
// taken as a path for the messages of NamesUnopenedFile, whose first argument is the file name.
void ShowHints(int index, const char* arg1) {
  if (!ConsoleIsTerminal(ConsoleStream::kOut)) return;
  if (NamesUnopenedFile(index) && arg1 != nullptr && *arg1 != '\0') {
    std::optional<std::string> full = FullPath(arg1);
    // Shown when it tells more than the message did; a name already given as the full path is not
    // repeated.
    if (full && *full != arg1) ConsoleHint("Gesucht als: " + *full);
  }
  for (const std::string& hint : g_hints) {
    std::string_view rest = hint;
    // Hands the hint on line by line: a hint of two lines joined by a newline makes two calls.
    // When no newline is left, end is npos and substr returns the whole rest.
    for (;;) {
      size_t end = rest.find('\n');
      ConsoleHint(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
}

// The end of a stopped run. The order matters: files are closed before they are removed, and they
// are removed before the locks are released, since another run could otherwise create files of the
// same names and lose them here. The wait for the user comes after that, and the keyboard is
// restored last because the wait still reads keys.
[[noreturn]] void StopRun(FilterContext& context) {
  context.stopping = true;
  // Zero and an empty directory mean that nothing was saved yet, as in a stop early in the
  // start-up; the current place is then left alone.
  if (context.saved_drive != 0) ChangeDrive(context.saved_drive);
  if (!context.saved_directory.empty()) ChangeDirectory(context.saved_directory);
  context.input.Close();
  context.output.Close();
  context.export_file.Close();
  context.report_work.Close();
  // Before the buffer is replaced, nothing of the run's outgoing effects
  // stays; after it, the journal lets the next run finish the commit.
  if (!context.commit_pending) context.staging.Discard();
  for (const std::string& path : context.own_work_files) {
    // With keep_output_on_stop the finished output stays for the user, while the other work files
    // still go.
    if (context.keep_output_on_stop && path == context.host.swkout_path) continue;
    RemoveFile(path);
  }
  // A handler that does not return here can lead to a second stop in the same process. With the
  // list emptied, that stop does not delete files another run has since created under these names.
  context.own_work_files.clear();
  // A run waiting for this one need not wait through the error wait too.
  context.run_lock.Release();
  // Released in the reverse of the order in which the two locks are taken.
  context.buffer_lock.Release();
  if (g_stop_handler != nullptr) {
    // Cleared before the call, because the handler need not come back and the context may then be
    // used further.
    context.stopping = false;
    g_stop_handler();
  }
  // The run takes over the error wait only once the options are settled;
  // a stop before that (SWKOPT, an unknown letter, a missing or bad
  // argument) does not wait, whatever an earlier option asked for.
  ErrorWait(context.error_wait_settled ? context.settings.error_wait : 0, context);
  RestoreKeyboard();
  ConsoleFlushAll();
  EndProcess(1);
}

// Waits for a key; the slice keeps a Ctrl-C that arrives just before the
// poll from going unseen until a key is pressed.
constexpr int kKeyPollSliceMs = 250;

// True while a ToleratedAllocation lives: a failed allocation then throws std::bad_alloc to the
// code that asked, which can catch it, instead of stopping the run.
bool g_tolerate_allocation_failure = false;
// Released when the heap runs out, so that the report itself can still
// allocate.
char* g_reserve = nullptr;

// Installed as the new-handler, which operator new calls again and again until memory is found. It
// therefore has to throw or not return: it throws for tolerated failures and otherwise reports and
// stops the run.
void OnAllocationFailure() {
  if (g_tolerate_allocation_failure) throw std::bad_alloc();
  if (g_reserve != nullptr) {
    delete[] g_reserve;
    // Set to null before the report starts, so that a further failure while reporting takes the
    // other branch and ends the process instead of reporting again.
    g_reserve = nullptr;
  } else {
    // The reserve is gone and still nothing fits: stop without a report.
    std::_Exit(1);
  }
  // A new-handler takes no arguments, so the context comes from TheContext().
  ReportStop(TheContext(), kMsgOutOfMemory);
}

}  // namespace

// An index out of range gives an empty text, not null, so callers can use the result unchecked.
// For a hidden text this returns the stored, shifted form; HiddenText gives the readable one.
const char* MessageText(int index) {
  if (index < 0 || index >= kMessageCount) return "";
  return Table().Text(index).c_str();
}

// Takes off the one that the MessageTable constructor added to each code. It is meant for the
// indexes in kHiddenTexts; an ordinary text would come out with its letters moved down by one.
std::string HiddenText(int index) {
  std::string text = MessageText(index);
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) - 1);
  return text;
}

// Fills in the texts without printf, so a text with more places than arguments is harmless: a
// missing or null argument counts as empty. Known are %s, %.1s (the first character, so C:\TMP
// gives C) and %%. Arguments are used up from left to right, and a percent sign inside an argument
// is copied as it is.
std::string FormatMessage(const char* text, const char* arg1, const char* arg2, const char* arg3) {
  const char* args[] = {arg1, arg2, arg3};
  size_t next = 0;
  auto take = [&]() -> std::string_view {
    // Past the third argument the answer is an empty text; next still counts on.
    const char* arg = next < std::size(args) ? args[next] : "";
    ++next;
    return arg != nullptr ? arg : "";
  };
  std::string out;
  std::string_view rest = text != nullptr ? text : "";
  while (!rest.empty()) {
    size_t percent = rest.find('%');
    out += rest.substr(0, percent);
    // The text without a further percent sign has just been added whole, so the work is done.
    if (percent == std::string_view::npos) break;
    rest.remove_prefix(percent);
    if (rest.substr(0, 2) == "%s") {
      out += take();
      rest.remove_prefix(2);
    } else if (rest.substr(0, 4) == "%.1s") {
      out += take().substr(0, 1);
      rest.remove_prefix(4);
    } else if (rest.substr(0, 2) == "%%") {
      out += '%';
      rest.remove_prefix(2);
    } else {
      // An unknown sequence keeps its percent sign and the loop goes on behind it, so %d comes out
      // as %d. At least one character is taken off in each branch, which makes the loop end.
      out += '%';
      rest.remove_prefix(1);
    }
  }
  return out;
}

void SetStopHandler(StopHandler handler) { g_stop_handler = handler; }

// Notes how many hints there were before it adds its own, and the destructor cuts the list back to
// that number. Hints must therefore end in the reverse order of their creation, as nested scopes
// do; an outer one ending first would take the inner ones with it. An empty text adds nothing.
MessageHint::MessageHint(std::string_view cp437) : depth_(g_hints.size()) {
  if (!cp437.empty()) g_hints.emplace_back(cp437);
}

MessageHint::~MessageHint() {
  // The test matters because resize would otherwise lengthen a shorter list with empty lines.
  if (g_hints.size() > depth_) g_hints.resize(depth_);
}

namespace {

// The one formatter of every report: the progress line, the message ID,
// "Warnung: " for a warning, the pattern location when asked for, the
// number and the text, then the hints.
void PrintReport(FilterContext& context, unsigned number, const char* arg1, const char* arg2,
                 const char* arg3) {
  // The abort is being dealt with now. If the request stayed set, the wait for a key in StopRun
  // would find it and start another stop, and so on without end.
  if (number == kMsgUserAbort) context.abort_requested = 0;
  // Forced and without the carriage return, so the line shows the current count and the message ID
  // can follow on it. This also puts out a banner that is still pending.
  ShowProgress(context, true, true);
  // Number 0 stops the run without a text: only the progress line is brought up to date.
  if (number != 0) {
    ConsoleFlushAll();
    // ShowProgress prints nothing in quiet mode, so the position is given here, in the plain form,
    // to show which message the report is about.
    if (context.settings.quiet && context.buffer_size != 0 && context.messages_read != 0) {
      Out(ProgressText(context, false));
      ConsoleFlush(ConsoleStream::kOut);
    }
    if (!context.current_message_id.empty()) Out(" - ID <" + context.current_message_id + ">");
    // Ends the progress line; before the first message there is no position to set apart.
    if (context.messages_read != 0) Out("\n");
    if (number & kWarning) Out("Warnung: ");
    // The location is printed while a pattern file is open for reading, since the name and line
    // are out of date at other times, even if the caller set the flag.
    if ((number & kPatternLocation) && context.reading_pattern_file) {
      Out("Fehler in der Datei '" + context.pattern_file_name + "' im Muster vor der Zeile " +
          std::to_string(context.pattern_line) + "\n   ");
    }
    int index = static_cast<int>(number & kIndexMask);
    // The usage text goes out without a number. Elsewhere both flags are taken off first, so that
    // a warning shows the same number as a stop with that text.
    if (index != kMsgUsage) Out("[" + std::to_string(number & ~(kWarning | kPatternLocation)) + "] ");
    Out(FormatMessage(MessageText(index), arg1, arg2, arg3));
    Out("\n");
    ShowHints(index, arg1);
    ConsoleFlushAll();
  }
}

}  // namespace

// Takes the warning flag off, so the report does not call itself a warning, and then ends in
// StopRun. Control does not come back to the caller.
void ReportStop(FilterContext& context, unsigned number, const char* arg1, const char* arg2,
                const char* arg3) {
  PrintReport(context, number & ~kWarning, arg1, arg2, arg3);
  StopRun(context);
}

// Sets the flag itself, so callers may pass the bare number, and returns so that the run goes on.
void ReportWarning(FilterContext& context, unsigned number, const char* arg1, const char* arg2,
                   const char* arg3) {
  PrintReport(context, number | kWarning, arg1, arg2, arg3);
}

void ReportMessage(FilterContext& context, unsigned number, const char* arg1, const char* arg2,
                   const char* arg3) {
  // The flag in the number decides whether the call returns; a number without it stops the run.
  if (number & kWarning) {
    ReportWarning(context, number, arg1, arg2, arg3);
  } else {
    ReportStop(context, number, arg1, arg2, arg3);
  }
}

void Reporter::Stop(unsigned number, const char* arg1, const char* arg2, const char* arg3) const {
  ReportStop(context_, number, arg1, arg2, arg3);
}

void Reporter::Warning(unsigned number, const char* arg1, const char* arg2, const char* arg3) const {
  ReportWarning(context_, number, arg1, arg2, arg3);
}

const std::string& Reporter::PatternFileName() const { return context_.pattern_file_name; }

// From here until LeavePatternFiles, reports that ask for the pattern location can name this file.
// The line restarts at 0 for each file.
void Reporter::EnterPatternFile(const std::string& name) const {
  context_.pattern_file_name = name;
  context_.pattern_line = 0;
  context_.reading_pattern_file = true;
}

// Gives the reader direct access to the line counter: what it writes there appears in the next
// report without a further call.
int* Reporter::PatternLine() const { return &context_.pattern_line; }

void Reporter::LeavePatternFiles() const {
  context_.pattern_file_name.clear();
  context_.pattern_line = -1;
  context_.reading_pattern_file = false;
}

// The leading colons are needed: the plain name would find this member, which takes one argument,
// and the call would not compile.
void Reporter::ErrorWait(int32_t seconds) const { ::ErrorWait(seconds, context_); }

// Unless forced, the line is shown for message 1 and for multiples of ten, so 1, 10 and 20 but not
// 11. Quiet mode turns off the banner as well.
void ShowProgress(FilterContext& context, bool keep_line, bool force) {
  if (context.settings.quiet) return;
  uint32_t number = context.messages_read;
  if (!force && number != 1 && number % 10 != 0) return;
  if (context.banner_pending) {
    // Cleared first, so the banner appears once. It comes before the test of the buffer size, so a
    // run without a buffer shows it too.
    context.banner_pending = false;
    Err("\n\n");
    Err(MessageText(0));
    ConsoleLineEnd(ConsoleStream::kErr);
    ConsoleLineEnd(ConsoleStream::kErr);
  }
  if (context.buffer_size == 0) return;
  Out(ProgressText(context, context.settings.pentium));
  // The carriage return lets the next output overwrite this line; with keep_line the cursor stays
  // behind the text for the report that follows.
  if (!keep_line) Out("\r");
  ConsoleFlush(ConsoleStream::kOut);
}

// Zero returns at once, -1 waits for a key and a positive number counts down, so 3 shows 3, 2 and
// 1. An abort request during the key wait becomes a stop of its own, while in the countdown it
// merely ends the waiting and stays set for the caller.
void ErrorWait(int32_t seconds, FilterContext& context) {
  if (seconds == 0) return;
  if (seconds == -1) {
    ConsoleLineEnd(ConsoleStream::kErr);
    Err("Taste...");
    ConsoleLineEnd(ConsoleStream::kErr);
    while (!KeyWaiting()) {
      if (context.abort_requested) ReportStop(context, kMsgUserAbort);
      WaitForKey(kKeyPollSliceMs);
    }
    // Takes the key out of the input, so it is not read later as an answer to something else.
    ReadKey();
    return;
  }
  ConsoleLineEnd(ConsoleStream::kErr);
  while (seconds != 0) {
    if (KeyWaiting()) break;
    // Ctrl-C runs a countdown down at once; one below zero would never
    // reach its end that way and only spin, so it ends here.
    if (context.abort_requested && seconds < 0) break;
    Err(RightAligned(seconds, 5) + " Sekunden...\r");
    ConsoleFlush(ConsoleStream::kErr);
    // Skipped after an abort request, so the remaining seconds run through without a pause.
    if (!context.abort_requested) WaitForSecondChangeOrKey(&context.abort_requested);
    --seconds;
  }
  if (KeyWaiting()) ReadKey();
  // Covers what is left of the countdown, which takes 17 columns for a number of up to five
  // digits, and returns to the start of the line.
  Err(std::string(32, ' ') + "\r");
  ConsoleFlush(ConsoleStream::kErr);
}

void ReportReplacedCharacters(const std::string& path, int64_t line) {
  // A pattern file is opened once per pattern; one warning per file is
  // enough.
  static std::set<std::string> reported;
  // The insertion fails for a path already in the set, so the warning names the line passed in the
  // first call for that file.
  if (!reported.insert(path).second) return;
  ReportWarning(TheContext(), kMsgReplacedCharacters, path.c_str(), std::to_string(line).c_str());
}

void InstallAllocationFailureHandler() {
  // Taken before the handler is installed, since the handler relies on it. A second call keeps the
  // block already held.
  if (g_reserve == nullptr) g_reserve = new char[64 * 1024];
  std::set_new_handler(OnAllocationFailure);
}

// Remembers the earlier state instead of assuming false, so scopes can nest: when an inner one
// ends, the outer one still tolerates failures.
ToleratedAllocation::ToleratedAllocation() : previous_(g_tolerate_allocation_failure) {
  g_tolerate_allocation_failure = true;
}

ToleratedAllocation::~ToleratedAllocation() { g_tolerate_allocation_failure = previous_; }
