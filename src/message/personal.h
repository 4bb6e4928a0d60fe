// Personal mail: whether a message is one a person wrote to the user, so
// that an automatic reply (PERSOENLICH=j) may answer it.
//
// A message is not personal when it went to boards only, when its header
// carries a line that mailing lists, bulk senders and mail programs add
// (the lines RFC 3834 section 2 and RFC 5230 sections 4.5 and 4.6 name, as
// a gateway brings them into the buffer: with the prefix "U-"), or when
// the address a reply would go to belongs to a robot. Answering any of
// these sends the reply to a list, loops with another program or bounces.
#pragma once

#include <string>
#include <string_view>

struct CurrentMessage;

// Whether one header line marks list, bulk or machine-made mail. `line` is
// the whole line without its CR, lower-cased:
//   U-List-Id, U-List-Help, U-List-Subscribe, U-List-Unsubscribe,
//   U-List-Post, U-List-Owner, U-List-Archive, U-X-Mailing-List,
//   U-Mailing-List, U-X-Autoreply, U-X-Autorespond   with any value;
//   U-Precedence        bulk, list or junk;
//   U-Auto-Submitted    any value but "no";
//   U-Content-Type      multipart/report (a delivery report).
bool MarksAutomaticMail(std::string_view line);

// Whether the address (a mail address, any case) names a robot by its
// local part: exactly MAILER-DAEMON, MAILERDAEMON, POSTMASTER, LISTSERV,
// LISTPROC, MAJORDOMO or MAILMAN; beginning with OWNER-, NOREPLY,
// NO-REPLY, DONOTREPLY or DO-NOT-REPLY; or ending in -REQUEST, -OWNER or
// -BOUNCES.
bool IsRobotAddress(std::string_view address);

// The address a reply to the current message goes to, as the once-lists
// keep it: ANTWORT-AN when the message has one, else ABS, cut before a
// "(" and without trailing blanks.
std::string ReplyAddress(const CurrentMessage& message);

// Why the current message is not personal, for the report; "" when it is.
// The first reason that applies: no EMP is a mail address, a marking
// header line (quoted), the reply address is missing, a board or a robot.
// Texts in code page 437.
std::string NotPersonalReason(CurrentMessage& message);
