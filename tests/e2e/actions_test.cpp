// Runs that filter a buffer: which patterns act, how a message is
// rewritten, moved, copied, referenced, archived, marked, kept or dropped,
// and that every buffer a run leaves is well formed (LEN equal to the body,
// nothing of one message in the next).
#include <algorithm>
#include <string>
#include <vector>

#include "e2e/case_builders.h"
#include "e2e/harness.h"

namespace {

// The same message as the rewrite writes it: the new recipient lines first,
// then the other header lines in their order, LEN for `body`, then the
// lines the rewrite appends.
std::string Rewritten(const std::vector<std::string>& recipient_lines, const std::string& subject,
                      const std::string& mid, const std::string& body,
                      const std::vector<std::string>& extra = {},
                      const std::vector<std::string>& appended = {},
                      const std::string& sender_line = "ABS: hans@host (Hans)") {
  std::string text;
  for (const std::string& line : recipient_lines) text += line + "\r\n";
  text += sender_line + "\r\nBET: " + subject + "\r\nEDA: " + kDate + "\r\nROT: host\r\nMID: " + mid +
          "\r\n";
  for (const std::string& line : extra) text += line + "\r\n";
  text += "LEN: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& line : appended) text += line + "\r\n";
  return text + "\r\n" + body;
}

// Every buffer the run leaves must parse; returns the messages.
std::vector<ParsedMessage> CheckBuffer(const E2eResult& result) {
  std::optional<std::string> buffer = result.ReadFile("buf.zer");
  if (!buffer) {
    ADD_FAILURE() << "buf.zer is missing";
    return {};
  }
  return ParseZconnectBuffer(*buffer, "buf.zer");
}

struct Filter {
  std::string name;
  std::string buffer;
  std::vector<std::string> pattern_files;
  std::optional<std::string> expected = std::nullopt;  // none: only the checker and `check`
  std::vector<std::string> options = {};
  std::optional<std::string> stdin_text = std::nullopt;
  int exit_status = 0;
  std::vector<std::string> out_contains = {};
  std::vector<E2eFile> other_files = {};  // further expected files
  std::function<void(const E2eResult&)> check = nullptr;
  std::vector<E2eFile> input_files = {};  // further files made before the run
};

E2eCase Case(const Filter& f) {
  E2eCase c;
  c.name = f.name;
  c.args = QuietBufferRun(f.options);
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""}, {"buf.zer", f.buffer}};
  for (size_t i = 0; i < f.pattern_files.size(); ++i) {
    std::string name = "m" + std::to_string(i + 1) + ".mus";
    c.files.push_back({name, f.pattern_files[i]});
    c.args.push_back("{dir}/" + name);
  }
  // The input files stay as they are; the buffer is compared separately.
  c.files.erase(std::remove_if(c.files.begin(), c.files.end(),
                               [](const E2eFile& file) { return file.path == "buf.zer"; }),
                c.files.end());
  c.files.push_back({"buf.zer", f.buffer});
  for (const E2eFile& file : f.input_files) c.files.push_back(file);
  c.stdin_text = f.stdin_text;
  c.exit_status = f.exit_status;
  c.out_contains = f.out_contains;
  if (f.expected) c.expect_files.push_back({"buf.zer", *f.expected});
  for (const E2eFile& file : f.other_files) c.expect_files.push_back(file);
  c.no_other_files = true;
  auto extra = f.check;
  c.check = [extra](const E2eResult& result) {
    CheckBuffer(result);
    if (extra) extra(result);
  };
  return c;
}

const std::string kOther = Message({"/A"}, "anders", "9@host", "bleibt\r\n");

std::vector<E2eCase> Cases() {
  std::vector<E2eCase> cases;

  // Two patterns moving one message: the second works on what the first
  // left, so the first target stays and the second joins it.
  cases.push_back(Case({
      .name = "TwoPatternsMoveToDifferentBoards",
      .buffer = Message({"/A"}, "x", "1@host", "Text\r\n") + kOther,
      .pattern_files = {Pattern({"BET=x", "VERSCHIEBEN=j", "BRETT=/B"}) +
                        Pattern({"BET=x", "VERSCHIEBEN=j", "BRETT=/C"})},
      .expected = Rewritten({"EMP: /B", "EMP: /C", "KOP: /A"}, "x", "1@host", "Text\r\n", {},
                            {"DISKUSSION-IN: /A"}) +
                  kOther,
  }));

  // STOP skips the rest of its own file; the next file is still evaluated.
  cases.push_back(Case({
      .name = "StopAcrossTwoFiles",
      .buffer = Message({"/A"}, "x", "1@host", "T"),
      .pattern_files = {Pattern({"BET=x", "STOP=j", "BRETT=/S"}) + Pattern({"BET=x", "BRETT=/X"}),
                        Pattern({"BET=x", "BRETT=/Z"})},
      .expected = Rewritten({"EMP: /A", "EMP: /S", "EMP: /Z"}, "x", "1@host", "T", {},
                            {"DISKUSSION-IN: /A"}),
  }));

  cases.push_back(Case({
      .name = "AbbruchEndsThePatternLoop",
      .buffer = Message({"/A"}, "x", "1@host", "T"),
      .pattern_files = {Pattern({"BET=x", "ABBRUCH=j", "BRETT=/S"}),
                        Pattern({"BET=x", "BRETT=/X"})},
      .expected = Rewritten({"EMP: /A", "EMP: /S"}, "x", "1@host", "T", {}, {"DISKUSSION-IN: /A"}),
  }));

  // A whole-message delete and an ERHALTEN pattern: the message stays with
  // the recipients of its header and says what would have happened. The
  // second message is deleted for good and leaves no trace.
  cases.push_back(Case({
      .name = "LoeschenWithErhalten",
      .buffer = Message({"/A"}, "x", "1@host", "Text\r\n") + Message({"/A"}, "weg", "2@host", "W\r\n") +
                kOther,
      .pattern_files = {Pattern({"BET=x", "LOESCHEN="}) + Pattern({"BET=x", "ERHALTEN=j"}) +
                        Pattern({"BET=weg", "LOESCHEN=", "N-HEADER=Org: Firma"})},
      .expected = Rewritten({"EMP: /A"}, "x", "1@host",
                            Cp437("##  Nachricht wäre gelöscht worden\r\n\r\nText\r\n"), {},
                            {"DISKUSSION-IN: /A"}) +
                  kOther,
  }));

  // ignoresig: "-- " ends the examined part; "--  " does not.
  cases.push_back(Case({
      .name = "IgnoresigStopsAtTheSignature",
      .buffer = Message({"/A"}, "s1", "1@host", "Text\r\n-- \r\ngeheim\r\n") +
                Message({"/A"}, "s2", "2@host", "Text\r\n--  \r\ngeheim\r\n"),
      .pattern_files = {Pattern({"BODY=geheim", "BRETT=/B"})},
      .expected = Message({"/A"}, "s1", "1@host", "Text\r\n-- \r\ngeheim\r\n") +
                  Rewritten({"EMP: /A", "EMP: /B"}, "s2", "2@host", "Text\r\n--  \r\ngeheim\r\n", {},
                            {"DISKUSSION-IN: /A"}),
      .options = {"-g"},
  }));

  // A binary message whose first line looks binary reaches no condition;
  // one whose lines look like text does, but gets no TEXT block.
  {
    std::string long_line = "geheim" + std::string(95, 'x') + "\r\n";
    cases.push_back(Case({
        .name = "BinaryMessage",
        .buffer = Message({"/A"}, "b1", "1@host", long_line + "geheim\r\n", {"TYP: BIN"}) +
                  Message({"/A"}, "b2", "2@host", "geheim\r\n", {"TYP: BIN"}),
        .pattern_files = {Pattern({"BODY=geheim", "TEXT=Hinweis", "BRETT=/B"})},
        .expected = Message({"/A"}, "b1", "1@host", long_line + "geheim\r\n", {"TYP: BIN"}) +
                    Rewritten({"EMP: /A", "EMP: /B"}, "b2", "2@host", "geheim\r\n", {"TYP: BIN"},
                              {"DISKUSSION-IN: /A"}),
    }));
  }

  // The debug prompt answered with I: this and every later message act
  // without another prompt.
  cases.push_back(Case({
      .name = "DebugPromptAnsweredImmer",
      .buffer = Message({"/A"}, "x", "1@host", "a") + Message({"/A"}, "x", "2@host", "b"),
      .pattern_files = {Pattern({"BET=x", "DEBUG=j", "BRETT=/B"})},
      .expected = Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@host", "a", {}, {"DISKUSSION-IN: /A"}) +
                  Rewritten({"EMP: /A", "EMP: /B"}, "x", "2@host", "b", {}, {"DISKUSSION-IN: /A"}),
      .stdin_text = "I",
      .check =
          [](const E2eResult& result) {
            const std::string prompt = "(A)usführen (Ü)berspringen (I)mmer ausführen (N)ie ausführen (E)nde";
            size_t first = result.out.find(prompt);
            EXPECT_NE(first, std::string::npos) << result.out;
            EXPECT_EQ(result.out.find(prompt, first + 1), std::string::npos) << "asked twice";
          },
  }));

  // N: the pattern is switched off for the rest of the run, without a
  // second prompt.
  {
    std::string buffer = Message({"/A"}, "x", "1@host", "a") + Message({"/A"}, "x", "2@host", "b");
    cases.push_back(Case({
        .name = "DebugPromptAnsweredNie",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=x", "DEBUG=j", "BRETT=/B"})},
        .expected = buffer,
        .stdin_text = "n",
        .check =
            [](const E2eResult& result) {
              const std::string prompt = "(A)usführen (Ü)berspringen (I)mmer ausführen (N)ie ausführen (E)nde";
              size_t first = result.out.find(prompt);
              EXPECT_NE(first, std::string::npos) << result.out;
              EXPECT_EQ(result.out.find(prompt, first + 1), std::string::npos) << "asked twice";
            },
    }));
  }

  // A header line without a colon keeps its place in the rewrite.
  cases.push_back(Case({
      .name = "HeaderLineWithoutColonInARewrite",
      .buffer = Message({"/A"}, "x", "1@host", "T", {"OHNE DOPPELPUNKT", "ORG: Alt"}),
      .pattern_files = {Pattern({"BET=x", "N-HEADER=Org: Neu", "BRETT=/B"})},
      .expected = Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@host", "T", {"OHNE DOPPELPUNKT", "ORG: Neu"},
                            {"DISKUSSION-IN: /A"}),
      .out_contains = {"Fehlerhafte Headerzeile"},
  }));

  // Skipping with Ü and then ending: the run stops with the buffer as it
  // was (end of input counts as "end").
  {
    std::string buffer = Message({"/A"}, "x", "1@host", "a") + Message({"/A"}, "x", "2@host", "b");
    cases.push_back(Case({
        .name = "DebugPromptSkipThenEndOfInput",
        .buffer = buffer,
        .pattern_files = {Pattern({"BET=x", "DEBUG=j", "BRETT=/B"})},
        .expected = buffer,
        .stdin_text = "xü",
        .exit_status = 1,
        .out_contains = {"[97] Bearbeitung abgebrochen. Puffer ist unverändert."},
    }));
  }

  // EINMAL: once per sender, and the list file (in the working directory,
  // QP's) holds the senders afterwards.
  cases.push_back(Case({
      .name = "EinmalTwiceFromOneSender",
      .buffer = Message({"/A"}, "x", "1@host", "a") + Message({"/A"}, "x", "2@host", "b") +
                Message({"/A"}, "x", "3@host", "c", {}, "Fritz@Host (Fritz)"),
      .pattern_files = {Pattern({"BET=x", "EINMAL=einmal.lst", "BRETT=/B"})},
      .expected = Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@host", "a", {}, {"DISKUSSION-IN: /A"}) +
                  Message({"/A"}, "x", "2@host", "b") +
                  Rewritten({"EMP: /A", "EMP: /B"}, "x", "3@host", "c", {}, {"DISKUSSION-IN: /A"},
                            "ABS: Fritz@Host (Fritz)"),
      .other_files = {{"qp/einmal.lst", "hans@host\r\nFritz@Host\r\n"}},
  }));

  // A file the run cannot write where it belongs is a warning when the run
  // comes to it, and the run goes on and ends normally: a send job without
  // the AUTOEXEC directory (its entry failed, so the sender is not entered
  // in the once-list), a once-list in a directory that is not there.
  cases.push_back(Case({
      .name = "SendJobThatCannotBeMadeIsAWarning",
      .buffer = Message({"/A"}, "x", "1@host", "a"),
      .pattern_files = {Pattern({"BET=x", "EINMAL=einmal.lst", "SENDEN=antwort.txt"})},
      .out_contains = {"Warnung: [3] Datei '{dir}/qp/AUTOEXEC/00000000.MSG' kann nicht geöffnet werden"},
      .other_files = {{"qp/einmal.lst", ""}, {"qp/antwort.txt", "Danke\r\n"}},
      .input_files = {{"qp/antwort.txt", "Danke\r\n"}},
  }));
  // Two patterns naming one once-list: each rewrites the file with its own
  // list, so the last one's list stands (it never grows from run to run).
  cases.push_back(Case({
      .name = "TwoPatternsShareAOnceList",
      .buffer = Message({"/A"}, "x1", "1@host", "a") +
                Message({"/A"}, "x2", "2@host", "b", {}, "Fritz@Host (Fritz)"),
      .pattern_files = {Pattern({"BET=x1", "EINMAL=einmal.lst", "BRETT=/B"}) +
                        Pattern({"BET=x2", "EINMAL=einmal.lst", "BRETT=/C"})},
      .other_files = {{"qp/einmal.lst", "alt@host\r\nFritz@Host\r\n"}},
      .input_files = {{"qp/einmal.lst", "alt@host\r\n"}},
  }));
  cases.push_back(Case({
      .name = "OnceListThatCannotBeWrittenIsAWarning",
      .buffer = Message({"/A"}, "x", "1@host", "a"),
      .pattern_files = {Pattern({"BET=x", "EINMAL=fehlt/einmal.lst", "BRETT=/B"})},
      .expected = Rewritten({"EMP: /A", "EMP: /B"}, "x", "1@host", "a", {}, {"DISKUSSION-IN: /A"}),
      .out_contains = {"Warnung: [3] Datei 'fehlt/einmal.lst' kann nicht geöffnet werden"},
  }));

  cases.push_back(Case({
      .name = "MoveFromAToB",
      .buffer = Message({"/A"}, "x", "1@host", "T\r\n"),
      .pattern_files = {Pattern({"BET=x", "VERSCHIEBEN=j", "BRETT=/B"})},
      .expected = Rewritten({"EMP: /B", "KOP: /A"}, "x", "1@host", "T\r\n", {}, {"DISKUSSION-IN: /A"}),
  }));
  cases.push_back(Case({
      .name = "MoveFromAToBWithNokop",
      .buffer = Message({"/A"}, "x", "1@host", "T\r\n"),
      .pattern_files = {Pattern({"BET=x", "VERSCHIEBEN=j", "BRETT=/B"})},
      .expected = Rewritten({"EMP: /B"}, "x", "1@host", "T\r\n", {}, {"DISKUSSION-IN: /A"}),
      .options = {"-x"},
  }));

  // A normal-priority target survives a later whole-message delete; a
  // LOWPRIO one does not, and the message is dropped.
  cases.push_back(Case({
      .name = "NormalTargetSurvivesDelete",
      .buffer = Message({"/A"}, "x", "1@host", "T") + kOther,
      .pattern_files = {Pattern({"BET=x", "VERSCHIEBEN=j", "BRETT=/C"}) + Pattern({"BET=x", "LOESCHEN="})},
      .expected = Rewritten({"EMP: /C", "KOP: /A"}, "x", "1@host", "T", {}, {"DISKUSSION-IN: /A"}) + kOther,
  }));
  cases.push_back(Case({
      .name = "LowprioTargetIsDeletedToo",
      .buffer = Message({"/A"}, "x", "1@host", "T") + kOther,
      .pattern_files = {Pattern({"BET=x", "VERSCHIEBEN=j", "LOWPRIO=j", "BRETT=/C"}) +
                        Pattern({"BET=x", "LOESCHEN="})},
      .expected = kOther,
  }));

  // Delete texts are search texts compared in upper case; "~" inverts.
  cases.push_back(Case({
      .name = "DeleteTextInverted",
      .buffer = Message({"/a/x", "/b", "/Ab"}, "x", "1@host", "T"),
      .pattern_files = {Pattern({"BET=x", "LOESCHEN=~^/a"})},
      .expected = Rewritten({"EMP: /a/x", "EMP: /Ab", "KOP: /b"}, "x", "1@host", "T", {},
                            {"DISKUSSION-IN: /a/x", "DISKUSSION-IN: /b", "DISKUSSION-IN: /Ab"}),
  }));
  cases.push_back(Case({
      .name = "DeleteTextPlain",
      .buffer = Message({"/a/x", "/b", "/Ab"}, "x", "1@host", "T"),
      .pattern_files = {Pattern({"BET=x", "LOESCHEN=^/a"})},
      .expected = Rewritten({"EMP: /b", "KOP: /a/x", "KOP: /Ab"}, "x", "1@host", "T", {},
                            {"DISKUSSION-IN: /a/x", "DISKUSSION-IN: /b", "DISKUSSION-IN: /Ab"}),
  }));

  // BEZIEHEN twice for one board: one reference; with GRUND on the second
  // pattern, two. The message itself stays as it was.
  for (bool grund : {false, true}) {
    std::string message = Message({"/A"}, "x", "12345@host", "T\r\n");
    std::vector<std::string> second = {"BET=x", "BEZIEHEN=j", "BRETT=/R"};
    if (grund) second.push_back("GRUND=j");
    cases.push_back(Case({
        .name = grund ? "BeziehenTwiceWithGrund" : "BeziehenTwice",
        .buffer = message,
        .pattern_files = {Pattern({"BET=x", "BEZIEHEN=j", "BRETT=/R"}) + Pattern(second)},
        .check =
            [grund, message](const E2eResult& result) {
              std::vector<ParsedMessage> messages = CheckBuffer(result);
              size_t references = grund ? 2 : 1;
              ASSERT_EQ(messages.size(), references + 1);
              for (size_t i = 0; i < references; ++i) {
                const ParsedMessage& reference = messages[i];
                EXPECT_EQ(reference.header[0], "EMP: /R");
                EXPECT_EQ(reference.header[1], "BET: >x");
                EXPECT_EQ(reference.header[3], "BEZ: 12345@host");
                EXPECT_EQ(reference.body.substr(0, 2), "\r\n");
              }
              // The reference of the GRUND pattern names it and what matched.
              if (grund) {
                EXPECT_EQ(messages[1].body, "\r\n## Muster 2 :\r\n##  BET: x\r\n\r\n");
              }
              std::optional<std::string> buffer = result.ReadFile("buf.zer");
              ASSERT_TRUE(buffer);
              EXPECT_EQ(buffer->substr(buffer->size() - message.size()), message);
            },
    }));
  }

  // PHYS: the unchanged message stays, the moved copy follows.
  cases.push_back(Case({
      .name = "PhysicalCopy",
      .buffer = Message({"/A"}, "x", "1@host", "T\r\n"),
      .pattern_files = {Pattern({"BET=x", "PHYS=j", "BRETT=/C"})},
      .expected = Message({"/A"}, "x", "1@host", "T\r\n") +
                  Rewritten({"EMP: /C", "KOP: /A"}, "x", "1@host", "T\r\n", {}, {"DISKUSSION-IN: /A"}),
  }));

  // ARCHIV of a board message: a copy to the sender with the MID turned
  // right by one character, then the message as it was.
  cases.push_back(Case({
      .name = "ArchiveOfMid12345",
      .buffer = Message({"/A"}, "x", "12345", "T\r\n"),
      .pattern_files = {Pattern({"BET=x", "ARCHIV=j"})},
      .expected = "EMP: hans@host (Hans)\r\nMID: 51234\r\nKOP: /A\r\nABS: hans@host (Hans)\r\nBET: x\r\n"
                  "EDA: " + kDate + "\r\nROT: host\r\nLEN: 3\r\nX-QP-ARC:\r\n\r\nT\r\n" +
                  Message({"/A"}, "x", "12345", "T\r\n"),
  }));

  // A marking of 30 characters keeps 25 (message 64); the name follows it.
  cases.push_back(Case({
      .name = "MarkingOf30Characters",
      .buffer = Message({"/A"}, "x", "1@host", "T"),
      .pattern_files = {Pattern({"BET=x", "MARKIEREN=abcdefghijklmnopqrstuvwxyz0123"})},
      .expected = Rewritten({"EMP: /A"}, "x", "1@host", "T", {}, {},
                            "ABS:hans@host (abcdefghijklmnopqrstuvwxyHans)"),
      .out_contains = {"Nachrichtenmarkierung zu lang - gekürzt"},
  }));

  // keepmails: a marked message survives a later whole-message delete, and
  // an attribute "loeschen" is not set on a kept message.
  cases.push_back(Case({
      .name = "KeepmailsKeepsAMarkedMessage",
      .buffer = Message({"/A"}, "x", "1@host", "T") + kOther,
      .pattern_files = {Pattern({"BET=x", "MARKIEREN=*", "ATTRIBUT=l+g"}) + Pattern({"BET=x", "LOESCHEN="})},
      .expected = Rewritten({"EMP: /A"}, "x", "1@host",
                            Cp437("##  Nachricht wäre gelöscht worden\r\n\r\nT"), {},
                            {"DISKUSSION-IN: /A", "X-QP_F: 4"},
                            "ABS:hans@host (Hans                    *)") +
                  kOther,
      .options = {"-y"},
  }));

  // ATTRIBUT halten on a message marked for deletion: message 87 and 1.
  cases.push_back(Case({
      .name = "AttributHaltenOnDeleteMark",
      .buffer = Message({"/A"}, "x", "1@host", "T", {"X-QP_F: 2"}),
      .pattern_files = {Pattern({"BET=x", "ATTRIBUT=halten"})},
      .expected = Rewritten({"EMP: /A"}, "x", "1@host", "T", {}, {"X-QP_F: 1"}),
      .out_contains = {"ATTRIBUT Kombination 'löschen' und 'halten' nicht möglich"},
  }));

  // 201 EMP lines: the list holds 200; the rewrite keeps the 201st as a copy.
  {
    std::vector<std::string> boards;
    for (int i = 1; i <= 201; ++i) boards.push_back("/B" + std::to_string(i));
    std::vector<std::string> lines;
    std::vector<std::string> discussion;
    for (int i = 0; i < 200; ++i) {
      lines.push_back("EMP: " + boards[static_cast<size_t>(i)]);
      discussion.push_back("DISKUSSION-IN: " + boards[static_cast<size_t>(i)]);
    }
    lines.push_back("EMP: /C");
    lines.push_back("KOP: /B201");
    cases.push_back(Case({
        .name = "Rewrite201Recipients",
        .buffer = Message(boards, "x", "1@host", "T"),
        .pattern_files = {Pattern({"BET=x", "BRETT=/C"})},
        .expected = Rewritten(lines, "x", "1@host", "T", {}, discussion),
        .out_contains = {"mehr als 200"},
    }));
  }

  // A subject of 100 characters is cut to 79 in the rewrite.
  cases.push_back(Case({
      .name = "SubjectOf100Characters",
      .buffer = Message({"/A"}, std::string(100, 'y'), "1@host", "T"),
      .pattern_files = {Pattern({"BET=y", "BRETT=/C"})},
      .expected = Rewritten({"EMP: /A", "EMP: /C"}, std::string(79, 'y'), "1@host", "T", {},
                            {"DISKUSSION-IN: /A"}),
  }));

  // Variables, header edits and TEXT lines belong to the message they were
  // made for: the unmatched message between two matched ones is untouched
  // and the second match gets its own values.
  cases.push_back(Case({
      .name = "NothingLeaksIntoTheNextMessage",
      .buffer = Message({"/A"}, "[Kino] heute", "1@host", "a\r\n") + kOther +
                Message({"/A"}, "heute ohne", "3@host", "c\r\n"),
      .pattern_files = {Pattern({"BET=heute", "VAR1=bet:1:\\[(.*)\\]", "BRETT=/film/$1",
                                 "N-HEADER=Org: Firma $1", "TEXT=Thema $1"})},
      .expected = Rewritten({"EMP: /A", "EMP: /film/Kino"}, "[Kino] heute", "1@host",
                            "Thema Kino\r\n\r\na\r\n", {}, {"DISKUSSION-IN: /A", "ORG: Firma Kino"}) +
                  kOther +
                  Rewritten({"EMP: /A", "EMP: /film/"}, "heute ohne", "3@host", "Thema \r\n\r\nc\r\n", {},
                            {"DISKUSSION-IN: /A", "ORG: Firma "}),
  }));

  return cases;
}

const std::vector<E2eCase> kCases = Cases();

}  // namespace

SORTWERK_E2E_CASES(Actions, kCases);
