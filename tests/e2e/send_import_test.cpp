// Runs that send files to QP, import files as messages and replace bodies:
// the send jobs in AUTOEXEC, the copies in the send-file directory and the
// rewritten buffer are compared byte for byte, and the QP stand-in's
// listing shows them as QP would find them. The clock is fixed on a Monday
// (libfaketime), so the text macros and the generated headers are known.
#include <cstdio>
#include <tuple>
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// Monday, 24 March 1997, 14:05:00 UTC.
constexpr int64_t kNow = 859212300;
// The generated header's stamp: the local time minus the two hours of
// QP's default zone "S+2".
const std::string kStamp = "19970324120500";

std::vector<std::pair<std::string, std::string>> FixedClock() {
  return FrozenClock("1997-03-24 14:05:00");
}

// The n-th number (from 1) of the run's generator, seeded from the clock.
int Draw(int n) {
  return NthDraw(kNow, n);
}

// The test message from the sender whose full name the text macros show.
std::string MeierMessage(const std::vector<std::string>& recipients, const std::string& subject,
                         const std::string& mid, const std::string& body,
                         const std::vector<std::string>& extra = {}) {
  return Message(recipients, subject, mid, body, extra, "hans@host (Hans Meier)");
}

// A message written by the program: its lines up to TYP, the generated
// header block with the run's draw-th random number, LEN and the body.
std::string Generated(const std::vector<std::string>& lines, const std::string& body, int draw) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  text += "ABS: Sortwerk@host\r\nROT: \r\nEDA: " + kStamp + "S+2\r\nMID: " + kStamp +
          std::to_string(Draw(draw)) + "@swk.host\r\nMAILER: Sortwerk V1.41\r\n";
  return text + "LEN: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A send job as the program writes it: header lines, then for a text job
// the empty line and the lines.
std::string Job(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What `qpstub list` shows for the run's QP directory.
std::string QpList(const std::string& dir) {
  std::string command = std::string(QPSTUB_BINARY) + " list '" + dir + "/qp'";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

struct Run {
  std::string name;
  std::string buffer;
  std::vector<std::string> patterns;  // one pattern file
  std::vector<E2eFile> files = {};    // below the run directory (texts in qp/TEXTE)
  std::string qpmain = "";
  std::vector<std::string> options = {};
  // Expected afterwards, below the run directory (AUTOEXEC, copies, buffer).
  std::vector<E2eFile> expect = {};
  std::vector<std::string> absent = {};
  std::optional<std::string> listing = std::nullopt;  // qpstub list
  std::vector<std::string> out_contains = {};
  std::vector<std::string> out_lacks = {};
};

E2eCase Case(const Run& r) {
  E2eCase c;
  c.name = r.name;
  c.args = QuietBufferRun(r.options, {"{dir}/m1.mus"});
  c.env = FixedClock();
  c.env.push_back({"QPDIR", "{dir}/qp"});
  c.qpstub_create = std::vector<std::string>{};
  std::string patterns;
  for (const std::string& p : r.patterns) patterns += p;
  c.files = {{"qp/QPMAIN.CFG", r.qpmain}, {"buf.zer", r.buffer}, {"m1.mus", Cp437(patterns)}};
  for (const E2eFile& f : r.files) c.files.push_back(f);
  c.expect_files = r.expect;
  c.expect_absent = r.absent;
  c.out_contains = r.out_contains;
  c.out_lacks = r.out_lacks;
  auto listing = r.listing;
  c.check = [listing](const E2eResult& result) {
    if (!CheckBufferLeft(result)) return;
    if (listing) {
      std::string want = *listing;
      for (size_t p = want.find("{dir}"); p != std::string::npos; p = want.find("{dir}")) {
        want.replace(p, 5, result.dir);
      }
      // "{size}": the size of the job named on the same line (it depends
      // on the length of the run directory's path).
      for (size_t p = want.find("{size}"); p != std::string::npos; p = want.find("{size}")) {
        size_t name = want.rfind("send job ", p) + 9;
        std::string job = want.substr(name, want.find(' ', name) - name);
        want.replace(p, 6, std::to_string(result.ReadFile("qp/AUTOEXEC/" + job).value_or("").size()));
      }
      EXPECT_EQ(QpList(result.dir), want);
    }
  };
  return c;
}

const std::string kHallo = MeierMessage({"/A"}, "Hallo", "1@host", "Text\r\n");

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  // One wildcard, two files: two text jobs with consecutive numbers, in
  // the order the directory search finds them, each named after its file.
  cases.push_back(Case({
      .name = "WildcardSendsTwoFiles",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "SENDEN=texte\\*.txt"})},
      .files = {{"qp/TEXTE/a.txt", "Erste\r\n"}, {"qp/TEXTE/b.txt", "Zweite\nohne CR\n"},
                {"qp/TEXTE/c.dat", "nicht gemeint\r\n"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: hans@host", "Betreff:    TEXTE\\a.txt", "", "Erste"})},
                 {"qp/AUTOEXEC/00000001.MSG",
                  Job({"Empfaenger: hans@host", "Betreff:    TEXTE\\b.txt", "", "Zweite", "ohne CR"})}},
      .listing = "send job 00000000.MSG (57 bytes)\n"
                 "    Empfaenger: hans@host\n"
                 "    Betreff:    TEXTE\\a.txt\n"
                 "    \n"
                 "    Erste\n"
                 "send job 00000001.MSG (67 bytes)\n"
                 "    Empfaenger: hans@host\n"
                 "    Betreff:    TEXTE\\b.txt\n"
                 "    \n"
                 "    Zweite\n"
                 "    ohne CR\n",
  }));

  // A name that matches nothing stays in the list, cannot be opened and
  // draws warning 30; the next file is still sent, and the failed one
  // takes no number.
  cases.push_back(Case({
      .name = "MissingFileDrawsMessage30",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "SENDEN=texte\\fehlt.txt", "SENDEN=texte\\a.txt", "TITEL=Info"})},
      .files = {{"qp/TEXTE/a.txt", "Erste\r\n"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: hans@host", "Betreff:    Info", "", "Erste"})}},
      .absent = {"qp/AUTOEXEC/00000001.MSG"},
      .out_contains = {"Warnung: [30] SENDEN-Datei 'TEXTE\\FEHLT.TXT' kann nicht geöffnet werden"},
  }));

  // A binary send takes two numbers, one for the .MSD job and one for the
  // copy; numbering continues after the highest job QP still holds, and the
  // copy goes into the configured send-file directory byte for byte.
  {
    std::string bytes("\x00\x01\x02\xff\r\n\x1a binär", 14);
    cases.push_back(Case({
        .name = "BinarySendTakesTwoNumbers",
        .buffer = kHallo,
        .patterns = {Pattern({"BET=hallo", "SENDEN=texte\\bild.gif", "BINAER=j", "ZIEL=ziel@box",
                              "SERVER=box.de"})},
        .files = {{"qp/TEXTE/bild.gif", bytes}, {"qp/AUTOEXEC/00000041.MSG", "alt\r\n"},
                  {"qp/SEND/leer", ""}},
        .qpmain = "sendfiledir={dir}/qp/SEND/\r\n",
        .expect = {{"qp/AUTOEXEC/00000042.MSD",
                    Job({"Empfaenger: ziel@box", "Betreff:    TEXTE\\bild.gif", "Server:     box.de",
                         "Datei:      {dir}/qp/SEND/00000043.SWK"})},
                   {"qp/SEND/00000043.SWK", bytes}},
        .listing = "send job 00000041.MSG (5 bytes)\n"
                   "    alt\n"
                   "send job 00000042.MSD ({size} bytes)\n"
                   "    Empfaenger: ziel@box\n"
                   "    Betreff:    TEXTE\\bild.gif\n"
                   "    Server:     box.de\n"
                   "    Datei:      {dir}/qp/SEND/00000043.SWK\n"
                   "      -> 14 bytes\n"
                   "copy 00000043.SWK (14 bytes)\n",
    }));
  }

  // ORIGINAL names the file itself: one number, a .MSG job, no copy.
  cases.push_back(Case({
      .name = "OriginalNamesTheFile",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "SENDEN=texte\\bild.gif", "BINAER=j", "ORIGINAL=j",
                            "ZIEL=ziel@box", "TITEL=Bild"})},
      .files = {{"qp/TEXTE/bild.gif", "GIF89a"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: ziel@box", "Betreff:    Bild", "Datei:      TEXTE\\bild.gif"})}},
      .absent = {"qp/AUTOEXEC/00000001.MSG", "qp/00000001.SWK"},
  }));

  // The macros on a Monday: $VORNAME is the first word of the name in
  // parentheses, $TAG2 is found before $TAG, unknown and lower-case names
  // stay, and a "$" that starts no name is copied.
  cases.push_back(Case({
      .name = "MacroLineOnAMonday",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "SENDEN=texte\\gruss.txt", "TITEL=Gruß"})},
      .files = {{"qp/TEXTE/gruss.txt",
                 "Hallo $VORNAME, heute ist $TAG2 = $TAG. $XYZ $tag $ 5$\r\n"
                 "$DATUM $DATE $UHRZEIT $USER $MUSER $BOX $TUSER $RNAME|$(RNAME)|\r\n"
                 "$BRETT $AREA $NEWSGROUP $BETREFF $ERSTELLT $MSGDATE $ERSTTAG2 $ERSTTAG $ERSTZEIT $MSGID\r\n"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: hans@host", Cp437("Betreff:    Gruß"), "",
                       "Hallo Hans, heute ist Mo = Montag. $XYZ $tag $ 5$",
                       "24.03.97 24 Mar 97 14:05 hans@host hans host Hans Hans Meier |(Hans Meier) |",
                       "/A A A Hallo 25.03.97 25 Mar 97 Di Dienstag 14:05 1@host"})}},
  }));

  // Without ZIEL the job goes to the ANTWORT-AN address.
  cases.push_back(Case({
      .name = "SendWithoutZielGoesToAntwortAn",
      .buffer = MeierMessage({"/A"}, "Hallo", "1@host", "Text\r\n", {"ANTWORT-AN: rueck@host"}),
      .patterns = {Pattern({"BET=hallo", "SENDEN=texte\\a.txt", "TITEL=Antwort"})},
      .files = {{"qp/TEXTE/a.txt", "Erste\r\n"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: rueck@host", "Betreff:    Antwort", "", "Erste"})}},
  }));

  // A variable from the message may not take the name out of the
  // directory the pattern names: a value with a separator or one that is
  // ".." draws warning 30 and no job; a plain name is sent.
  for (const auto& [name, subject, sent] :
       std::vector<std::tuple<std::string, std::string, bool>>{
           {"VariableWithSeparatorIsRefused", "../geheim.txt", false},
           {"VariableWithBackslashIsRefused", "..\\geheim.txt", false},
           {"VariableDotDotIsRefused", "..", false},
           {"VariableWithDriveIsRefused", "c:geheim.txt", false},
           {"PlainVariableIsSent", "a.txt", true}}) {
    Run run{
        .name = name,
        .buffer = MeierMessage({"/A"}, subject, "1@host", "Text\r\n"),
        .patterns = {Pattern({"ABS=hans", "VAR1=bet:", "SENDEN=texte/$1", "TITEL=x"})},
        .files = {{"qp/TEXTE/a.txt", "Erste\r\n"}, {"qp/geheim.txt", "geheim\r\n"}, {"geheim.txt", "geheim\r\n"}},
    };
    if (sent) {
      run.expect = {{"qp/AUTOEXEC/00000000.MSG", Job({"Empfaenger: hans@host", "Betreff:    x", "", "Erste"})}};
    } else {
      run.absent = {"qp/AUTOEXEC/00000000.MSG"};
      run.out_contains = {"Warnung: [30] SENDEN-Datei 'TEXTE/$1' kann nicht geöffnet werden"};
    }
    cases.push_back(Case(run));
  }

  // SENDEN=* sends what EXPORT just wrote: the message's subject becomes
  // the job's subject.
  cases.push_back(Case({
      .name = "SendSelfSendsTheExport",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "EXPORT=texte\\export.txt", "SENDEN=*", "ZIEL=ziel@box", "DEL=j"})},
      .files = {{"qp/TEXTE/leer", ""}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: ziel@box", "Betreff:    Hallo", "", "Text"})}},
      .absent = {"qp/TEXTE/EXPORT.TXT"},
  }));

  // SENDEN=* of a binary message is a binary send: the exported body is
  // copied into the send-file directory (QP's own by default).
  {
    std::string bytes("\x89PNG\r\n\x1a\n\x00\x00", 10);
    cases.push_back(Case({
        .name = "SendSelfOfABinaryMessageCopiesIt",
        .buffer = MeierMessage({"/A"}, "Bild", "1@host", bytes, {"TYP: BIN"}),
        .patterns = {Pattern({"BET=bild", "EXPORT=texte\\bild.png", "SENDEN=*", "ZIEL=ziel@box"})},
        .files = {{"qp/TEXTE/leer", ""}},
        .expect = {{"qp/AUTOEXEC/00000000.MSD",
                    Job({"Empfaenger: ziel@box", "Betreff:    Bild", "Datei:      {dir}/qp/00000001.SWK"})},
                   {"qp/00000001.SWK", bytes}},
    }));
  }

  // An empty text file imports as a message with LEN: 0, ahead of the
  // rewritten message; the work file is gone afterwards.
  cases.push_back(Case({
      .name = "ImportOfAnEmptyTextFile",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "IMPORT=texte\\leer.txt", "ZIEL=/Neu"})},
      .files = {{"qp/TEXTE/leer.txt", ""}},
      .expect = {{"buf.zer", Generated({"EMP: /Neu", "BET: texte\\leer.txt"}, "", 1) + kHallo}},
      .absent = {"qp/SWKTMPII.TMP", "SWKTMPII.TMP"},
  }));

  // A text import goes through the macros, every line ends with CR LF;
  // a binary import keeps its bytes and gets TYP: BIN.
  {
    std::string bytes("\x00\xff\r\nX", 5);
    cases.push_back(Case({
        .name = "ImportTextAndBinary",
        .buffer = kHallo,
        .patterns = {Pattern({"BET=hallo", "IMPORT=texte\\t.txt", "ZIEL=/Neu/$1", "TITEL=Von $1",
                              "VAR1=abs:1:^([a-z]+)@"}),
                     Pattern({"BET=hallo", "IMPORT=texte\\b.bin", "ZIEL=/Bin", "BINAER=j"})},
        .files = {{"qp/TEXTE/t.txt", "Von $USER\nam $TAG\r\n\nEnde"}, {"qp/TEXTE/b.bin", bytes}},
        .expect = {{"buf.zer",
                    Generated({"EMP: /Neu/hans", "BET: Von hans"}, "Von hans@host\r\nam Montag\r\n\r\nEnde\r\n", 1) +
                        Generated({"EMP: /Bin", "BET: texte\\b.bin", "TYP: BIN"}, bytes, 2) + kHallo}},
    }));
  }

  // Lines are read in pieces of 8191 characters: a longer line is split,
  // and the line end right behind a full piece adds no empty line.
  {
    std::string full(8191, 'x');
    cases.push_back(Case({
        .name = "ImportSplitsOverlongLines",
        .buffer = kHallo,
        .patterns = {Pattern({"BET=hallo", "IMPORT=texte\\lang.txt", "ZIEL=/Neu", "TITEL=lang"})},
        .files = {{"qp/TEXTE/lang.txt", full + "\n" + full + "yz\r\nEnde\n"}},
        .expect = {{"buf.zer", Generated({"EMP: /Neu", "BET: lang"},
                                         full + "\r\n" + full + "\r\nyz\r\nEnde\r\n", 1) + kHallo}},
    }));
  }

  // An AMENDE import comes after the last message.
  cases.push_back(Case({
      .name = "AmendeImportsAfterTheLastMessage",
      .buffer = kHallo,
      .patterns = {Pattern({"AMENDE=j", "IMPORT=texte\\a.txt", "ZIEL=/Neu", "TITEL=Am Ende"})},
      .files = {{"qp/TEXTE/a.txt", "[$BETREFF] $TAG\r\n"}},
      .expect = {{"buf.zer", kHallo + Generated({"EMP: /Neu", "BET: Am Ende"}, "[] Montag\r\n", 1)}},
  }));

  // ZIEL that expands to nothing imports to /Junk with warning 77.
  cases.push_back(Case({
      .name = "ImportWithEmptyZielGoesToJunk",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "IMPORT=texte\\a.txt", "ZIEL=$3", "TITEL=x"})},
      .files = {{"qp/TEXTE/a.txt", "A\r\n"}},
      .expect = {{"buf.zer", Generated({"EMP: /Junk", "BET: x"}, "A\r\n", 1) + kHallo}},
      .out_contains = {"Warnung: [77]"},
  }));

  // Two REIMPORTs for one message: warning 44, the first file is the body.
  cases.push_back(Case({
      .name = "ReimportTwiceKeepsTheFirst",
      .buffer = kHallo + MeierMessage({"/A"}, "anders", "2@host", "bleibt\r\n"),
      .patterns = {Pattern({"BET=hallo", "REIMPORT=texte\\r1.txt"}),
                   Pattern({"BET=hallo", "REIMPORT=texte\\r2.txt"})},
      .files = {{"qp/TEXTE/r1.txt", "Neuer Text\r\n"}, {"qp/TEXTE/r2.txt", "falsch\r\n"}},
      .expect = {{"buf.zer", MeierMessage({"/A"}, "Hallo", "1@host", "Neuer Text\r\n") +
                                 MeierMessage({"/A"}, "anders", "2@host", "bleibt\r\n")}},
      .out_contains = {"Warnung: [44] Mehr als eine File zum Reimportieren für die Nachricht"},
  }));

  // An AMENDE pattern without conditions sends only at the end of the run,
  // once per file, with the message macros empty and today's date.
  cases.push_back(Case({
      .name = "AmendeSendsAtTheEndOfTheRun",
      .buffer = kHallo + MeierMessage({"/B"}, "Zwei", "2@host", "Text\r\n"),
      .patterns = {Pattern({"AMENDE=j", "SENDEN=texte\\*.txt", "ZIEL=ziel@box"})},
      .files = {{"qp/TEXTE/a.txt", "[$BETREFF|$USER|$BRETT|$MSGID|$ERSTELLT|$VORNAME] $DATUM\r\n"},
                {"qp/TEXTE/b.txt", "B\r\n"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG",
                  Job({"Empfaenger: ziel@box", "Betreff:    TEXTE\\a.txt", "", "[|||||] 24.03.97"})},
                 {"qp/AUTOEXEC/00000001.MSG",
                  Job({"Empfaenger: ziel@box", "Betreff:    TEXTE\\b.txt", "", "B"})},
                 {"buf.zer", kHallo + MeierMessage({"/B"}, "Zwei", "2@host", "Text\r\n")}},
      .absent = {"qp/AUTOEXEC/00000002.MSG"},
  }));

  // AMENDE with conditions: once per matching message and once at the end.
  cases.push_back(Case({
      .name = "AmendeWithConditionsSendsTwice",
      .buffer = kHallo,
      .patterns = {Pattern({"BET=hallo", "AMENDE=j", "SENDEN=texte\\a.txt", "ZIEL=ziel@box", "TITEL=T"})},
      .files = {{"qp/TEXTE/a.txt", "$BETREFF.\r\n"}},
      .expect = {{"qp/AUTOEXEC/00000000.MSG", Job({"Empfaenger: ziel@box", "Betreff:    T", "", "Hallo."})},
                 {"qp/AUTOEXEC/00000001.MSG", Job({"Empfaenger: ziel@box", "Betreff:    T", "", "."})}},
  }));

  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(SendImport, kCases);
