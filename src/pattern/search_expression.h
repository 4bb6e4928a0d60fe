// The SUCHEN expression language: a scanner and a small shift-reduce
// parser that build leaves and steps in a pattern's Condition.
//
//   bet = "hallo" & (len > 1000 | abs <> "hans")
//
// Comparisons (=, ==, <>, !=, <, >) between a key and a quoted text or a
// number form the leaves; & (&&) binds tighter than | (||), both to the
// left; parentheses group. Leaves are created in textual order, and every
// step leaves its outcome in its left operand, so the value of a whole
// expression is the index of its leftmost leaf.
#pragma once

#include <string_view>

struct Condition;
struct PatternParsing;

// Parses `text` into `condition` (appending leaves and steps in the order
// the rules are reduced) and returns the expression's result index. Every
// error stops the run: message 38 for a syntax error or a nesting deeper
// than the parser stack, 50 for "!", and the leaf builder's messages.
int ParseSearchExpression(const PatternParsing& parsing, std::string_view text, Condition& condition);
