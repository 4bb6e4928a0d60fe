// Personal mail: the marking header lines, the robot addresses and the
// reason a message is not personal.
#include "message/personal.h"

#include <string>
#include <string_view>

#include "run/current_message.h"
#include "util/cp437.h"
#include "util/char_class.h"

namespace {

// Lines that mark list or machine-made mail whatever their value.
constexpr std::string_view kMarkingLines[] = {
    "u-list-id",        "u-list-help",  "u-list-subscribe", "u-list-unsubscribe",
    "u-list-post",      "u-list-owner", "u-list-archive",   "u-x-mailing-list",
    "u-mailing-list",   "u-x-autoreply", "u-x-autorespond",
};

// Compared with the whole local part after it has been lower-cased, so entries here and in the two
// lists below must be in lower case to match.
constexpr std::string_view kRobotNames[] = {"mailer-daemon", "mailerdaemon", "postmaster", "listserv",
                                            "listproc",      "majordomo",    "mailman"};
// "owner-" keeps its hyphen so that "ownership" does not match, while "noreply" also catches
// "noreply123".
constexpr std::string_view kRobotPrefixes[] = {"owner-", "noreply", "no-reply", "donotreply",
                                               "do-not-reply"};
constexpr std::string_view kRobotSuffixes[] = {"-request", "-owner", "-bounces"};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// The first word of a structured value: up to a blank, ";" or "(".
std::string_view FirstWord(std::string_view value) {
  value = Trim(value);
  // Without a delimiter find_first_of gives npos and substr keeps the whole value; "bulk; x" gives
  // "bulk", and an empty value stays empty.
  return value.substr(0, value.find_first_of(" \t;("));
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiToLower(c);
  return lower;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The size test must come first: for a shorter text the unsigned subtraction would wrap and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool MarksAutomaticMail(std::string_view line) {
  if (!StartsWith(line, "u-")) return false;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  // Trimming lets "u-precedence : bulk" match despite the blank before the colon.
  std::string_view name = Trim(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  for (std::string_view marking : kMarkingLines) {
    if (name == marking) return true;
  }
  if (name == "u-precedence") {
    std::string_view word = FirstWord(value);
    return word == "bulk" || word == "list" || word == "junk";
  }
  // An empty value also counts as automatic, because it differs from "no".
  if (name == "u-auto-submitted") return FirstWord(value) != "no";
  // Only the beginning is compared, since parameters may follow the type after a ";".
  if (name == "u-content-type") return StartsWith(Trim(value), "multipart/report");
  return false;
}

bool IsRobotAddress(std::string_view address) {
  // The last "@" ends the local part; without one, rfind gives npos and the whole text is tested.
  std::string local = Lower(address.substr(0, address.rfind('@')));
  for (std::string_view name : kRobotNames) {
    if (local == name) return true;
  }
  for (std::string_view prefix : kRobotPrefixes) {
    if (StartsWith(local, prefix)) return true;
  }
  for (std::string_view suffix : kRobotSuffixes) {
    if (EndsWith(local, suffix)) return true;
  }
  return false;
}

std::string ReplyAddress(const CurrentMessage& message) {
  // The flag decides, not the content: an ANTWORT-AN that is present but empty still displaces ABS
  // and leads to an empty result.
  std::string_view sender = message.has_antwort_an ? message.antwort_an : message.abs;
  sender = sender.substr(0, sender.find('('));
  while (!sender.empty() && IsSpaceOrTab(sender.back())) sender.remove_suffix(1);
  return std::string(sender);
}

std::string NotPersonalReason(CurrentMessage& message) {
  bool to_a_person = false;
  RecipientList& recipients = message.recipients;
  for (int i = 0; i < recipients.GetSize() && !to_a_person; ++i) {
    const RecipientEntry& entry = *recipients.GetAt(i);
    // Only recipients flagged RF_FROM_HEADER count, and one with an "@" is enough, even beside
    // boards.
    to_a_person = (entry.flags & RF_FROM_HEADER) && entry.address.find('@') != std::string::npos;
  }
  if (!to_a_person) return Utf8ToCp437("an Bretter gerichtet, an keine Mail-Adresse");
  if (!message.automatic_mail_line.empty()) {
    return "Kopfzeile '" + message.automatic_mail_line + "'";
  }
  std::string reply = ReplyAddress(message);
  // ReplyAddress leaves leading blanks, so they are cut here. The view points into `reply`, which
  // must outlive it.
  std::string_view address = Trim(reply);
  if (address.empty()) return "keine Antwortadresse";
  // Tested before the robot check, which would accept a bare "postmaster" and report the wrong
  // reason.
  if (address.find('@') == std::string_view::npos) {
    return "Antwortadresse '" + std::string(address) + "' ist keine Mail-Adresse";
  }
  if (IsRobotAddress(address)) {
    return "Antwortadresse '" + std::string(address) + "' ist ein Automat";
  }
  return "";
}
