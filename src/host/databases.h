// QP's board and user databases (BRETTER.DB1, USER.DB1 in QP's directory):
// only the name of every live record is read, into the board list and the
// address-book list of the context.
//
// Both files share one layout (16-bit little-endian values): the record
// length at offset 34, the header length (offset of the first record) at
// 36, and at 80 the offset F of the name field within a record's data. A
// record starts with a flags byte (bit 0: deleted); the name field at 1 + F
// is a length byte and the text. A board's stored text has one leading
// character that is not part of its name.
#pragma once

struct FilterContext;

// Fills the board list with the names of the live records of BRETTER.DB1,
// in file order. Returns their number. A missing file stops the run with
// message 3, a file without any live record with message 4.
int ReadBoardDatabase(FilterContext& context);

// Empties and fills the address-book list from USER.DB1, in file order.
// Returns the number of names; failures stop the run as above.
int ReadAddressBook(FilterContext& context);
