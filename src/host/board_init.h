// Creation of boards QP does not have yet, through init mails.
//
// QP creates a board when it imports a message addressed to one it lacks,
// so a new board is made by writing a short message to it: into the new
// buffer (ahead of the message that needs it) in a normal run, or appended
// to SWKINIT.ZER in QP's AUTOEXEC directory in check mode, where there is
// no new buffer. The board list remembers what was created, so that no
// board gets two init mails in one run.
#pragma once

#include <string_view>

class RecipientList;
struct FilterContext;

// Writes an init mail for `board` unless the board list already holds it
// (compared ignoring the case of A-Z and one leading "/" on either side),
// then adds it to the list. In check mode the mail is appended to
// SWKINIT.ZER (a file that cannot be opened stops the run with message 3)
// and, unless quiet, announced on standard output.
void CreateBoard(std::string_view board, FilterContext& context);

// With init: CreateBoard for each target recipient of the message being
// rewritten that no delete removed, when at least two recipients remain.
// Called just before the message is rewritten, so the init mails stand in
// front of it.
void CreateRecipientBoards(FilterContext& context, RecipientList& recipients);

// CreateBoard for every board of every pattern's BRETT list that holds no
// variable reference, in list order, then for the log board and the report
// board when they are not empty.
void CreateConfiguredBoards(FilterContext& context);
