// Conditions through the whole program: which messages a pattern selects,
// shown by deleting them (LOESCHEN with an empty value). The messages that
// stay are copied unchanged, so the expected buffer is the kept messages'
// bytes, whatever the rewrite of an acted-on message would look like.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

struct Mail {
  std::string subject;
  std::string sender = "hans@host";
  std::string recipient = "/A";
  std::string body = "Text\r\n";
  std::vector<std::string> extra = {};
};

std::string Message(const Mail& m, int number) {
  std::string text = "EMP: " + m.recipient + "\r\nABS: " + m.sender + "\r\nBET: " + m.subject +
                     "\r\nEDA: 19970325140500W+1\r\nROT: host\r\nMID: " +
                     std::to_string(number) + "@host\r\n";
  for (const std::string& line : m.extra) text += line + "\r\n";
  return text + "LEN: " + std::to_string(m.body.size()) + "\r\n\r\n" + m.body;
}

std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// A run over `mails` with one pattern of `lines` plus LOESCHEN=; the
// messages whose numbers are in `kept` (from 1) must be left, unchanged.
E2eCase Deleting(const std::string& name, const std::vector<std::string>& lines,
                 const std::vector<Mail>& mails, const std::vector<int>& kept) {
  std::string pattern;
  for (const std::string& line : lines) pattern += line + "\r\n";
  pattern += "LOESCHEN=\r\nEND\r\n";
  std::string buffer;
  std::string expected;
  for (size_t i = 0; i < mails.size(); ++i) {
    int number = static_cast<int>(i) + 1;
    std::string message = Message(mails[i], number);
    buffer += message;
    for (int k : kept) {
      if (k == number) expected += message;
    }
  }
  E2eCase c;
  c.name = name;
  c.args = {"-q", "-u{dir}/buf.zer", "{dir}/m.mus"};
  c.env = {{"QPDIR", "{dir}/qp"}};
  c.files = {{"qp/QPMAIN.CFG", ""}, {"m.mus", Cp437(pattern)}, {"buf.zer", Cp437(buffer)}};
  c.exit_status = 0;
  c.expect_files = {{"buf.zer", Cp437(expected)}};
  return c;
}

std::vector<E2eCase> Cases() {
  // Subject, sender and recipient set so that the grouping decides.
  const std::vector<Mail> three_keys = {
      {.subject = "x", .sender = "a@h", .recipient = "/Z"},  // 1: x
      {.subject = "q", .sender = "y@h", .recipient = "/W"},  // 2: y only
      {.subject = "x", .sender = "q@h", .recipient = "/W"},  // 3: x, not z
      {.subject = "q", .sender = "y@h", .recipient = "/Z"},  // 4: y and z
      {.subject = "q", .sender = "q@h", .recipient = "/Z"},  // 5: z only
  };
  return {
      Deleting("AndBindsTighterThanOr", {"SUCHEN=bet = \"x\" | abs = \"y\" & emp = \"/z\""},
               three_keys, {2, 5}),
      Deleting("ParenthesesGroup", {"SUCHEN=(bet = \"x\" | abs = \"y\") & emp = \"/z\""},
               three_keys, {2, 3, 5}),
      Deleting("KeyListsJoinWithAnd", {"BET=x", "EMP=/z"}, three_keys, {2, 3, 4, 5}),
      Deleting("KeyListsJoinWithOrUnderOder", {"ODER=j", "BET=x", "EMP=/z"}, three_keys, {2}),
      Deleting("SearchExpressionsAndKeyListsJoin",
               {"SUCHEN=abs = \"y\"", "SUCHEN=emp = \"/z\"", "BET=q"}, three_keys, {1, 2, 3, 5}),
      Deleting("NotEqualMeansNowhere", {"SUCHEN=bet <> \"x\""}, three_keys, {1, 3}),
      Deleting("XbetSearchesThreeHeaders", {"XBET=spam"},
               {{.subject = "spam"},
                {.subject = "a", .extra = {"STICHWORT: eins", "STICHWORT: Spam"}},
                {.subject = "a", .extra = {"ZUSAMMENFASSUNG: kein SPAM"}},
                {.subject = "a", .extra = {"STICHWORT: eins"}}},
               {4}),
      Deleting("XbetNotEqualMeansInNoneOfThem", {"SUCHEN=xbet <> \"spam\""},
               {{.subject = "spam"},
                {.subject = "a", .extra = {"STICHWORT: spam"}},
                {.subject = "a", .extra = {"STICHWORT: eins"}}},
               {1, 2}),
      Deleting("ReplyPrefixStandsForAmpersand", {"BET=&hallo"},
               {{.subject = "Re: Hallo"}, {.subject = "Hallo"}, {.subject = "Re^2: hallo"}}, {2}),
      Deleting("BodyKeepsItsCaseBodyIDoesNot", {"SUCHEN=body = \"Foo\" | body-i = \"BAR\""},
               {{.subject = "1", .body = "foo\r\n"},
                {.subject = "2", .body = "Foo\r\n"},
                {.subject = "3", .body = "a Bar b\r\n"}},
               {1}),
      Deleting("RangeSearchesOnlyTheNamedLines", {"BODY=z2:foo"},
               {{.subject = "1", .body = "foo\r\nbar\r\n"},
                {.subject = "2", .body = "bar\r\nfoo\r\n"}},
               {1}),
      Deleting("FrequencyCountsMatchingLines", {"BODY=z1-3:h>2:foo"},
               {{.subject = "1", .body = "foo\r\nfoo\r\nbar\r\nfoo\r\n"},
                {.subject = "2", .body = "foo 1\r\nfoo 2\r\nfoo 3\r\nx\r\n"}},
               {1}),
      Deleting("NoLineMayMatch", {"BODY=h0:werbung"},
               {{.subject = "1", .body = "Hallo\r\nwerbung hier\r\n"},
                {.subject = "2", .body = "Hallo\r\n"}},
               {1}),
      Deleting("NumericComparisons", {"SUCHEN=len > 5 & len < \"1k\"", "LEN=~8"},
               {{.subject = "1", .body = "12345"},
                {.subject = "2", .body = "123456"},
                {.subject = "3", .body = "12345678"},
                {.subject = "4", .body = std::string(1024, 'x')}},
               {1, 3, 4}),
      // Trailing blanks and the CR are left out of the search; a trailing
      // TAB is part of the text.
      Deleting("OnlyTrailingBlanksAreCutForTheSearch", {"BET=wort$", "BODY=ende$"},
               {{.subject = "wort  ", .body = "ende \r\n"},
                {.subject = "wort\t", .body = "ende\r\n"},
                {.subject = "wort", .body = "ende\t\r\n"}},
               {2, 3}),
      // The count of matching lines does not start again after 65535: a
      // body with 65536 of them is as much a match as one with 65535.
      Deleting("MatchingLinesBeyondTheCountLimitStillCount", {"BODY=x"},
               {{.subject = "1", .body = Repeated("x\r\n", 65535)},
                {.subject = "2", .body = Repeated("x\r\n", 65536)},
                {.subject = "3", .body = "y\r\n"}},
               {3}),
      Deleting("KeyFromTheDefaultsFileIsSearched", {"SUCHEN=x-foo = \"ja\""},
               {{.subject = "1", .extra = {"X-Foo: Ja"}}, {.subject = "2"}}, {2}),
  };
}

std::vector<E2eCase> WithDefaultsFile(std::vector<E2eCase> cases) {
  for (E2eCase& c : cases) {
    if (c.name == "KeyFromTheDefaultsFileIsSearched") {
      c.files.push_back({"prog/SORTWERK.DEF", "X-Foo\r\n"});
      c.program_dir = "prog";
    }
  }
  return cases;
}

const std::vector<E2eCase> kCases = WithDefaultsFile(Cases());

}  // namespace

SORTWERK_E2E_CASES(Conditions, kCases);
