// The pattern side of the message loop: handing a message's values to every
// pattern, the action phase that runs the actions of the matching patterns
// and writes or drops the message, the debug prompt, the once-lists, and
// the end-of-run actions.
//
// The message loop calls, per message: StartPatterns; FeedHeaderValue for
// every header line (it is the value sink of ReadHeader) and every derived
// value; PreCheckPatterns; the body lines through the body index
// (pattern/evaluation.h); FeedHeaderValue for the quote values;
// RunActionPhase. After the last message it calls EndOfRun.
#pragma once

#include <string_view>

struct CurrentMessage;
struct FilterContext;
struct PatternRecord;

// StartMessage for every pattern; the per-message changes are emptied.
void StartPatterns(FilterContext& context);
// FeedValue of one header or derived value to every pattern. in-adrbuch
// reaches only the patterns whose conditions use it.
void FeedHeaderValue(FilterContext& context, int key, std::string_view lower,
                     std::string_view as_written);
// PreCheck for every pattern.
void PreCheckPatterns(FilterContext& context);

// The action phase of `message` (the first pass has copied it to the output
// and handed all its values): the actions of every matching pattern, then
// the rewrite or the drop of the message.
void RunActionPhase(FilterContext& context, CurrentMessage& message);

// The debug prompt of a DEBUG pattern: true to execute. "End" (also the end
// of input) stops the run with message 97.
bool DebugPrompt(FilterContext& context, CurrentMessage& message, PatternRecord& pattern);
// The EINMAL test: true when the pattern is to be skipped for this sender.
// It only reads the list: the sender is entered by RecordOnceSender once
// the pattern has really acted.
bool OnceCheck(const CurrentMessage& message, PatternRecord& pattern);
// Enters the sender of `message` into a plain once-list (not
// one with "~"). Called after the pattern's actions ran; for a pattern
// with SENDEN values only when at least one send job was written, so that
// a failed reply is tried again for the sender's next message. True when
// the sender was entered.
bool RecordOnceSender(const CurrentMessage& message, PatternRecord& pattern);

// After the last message: the end-of-run actions of AMENDE patterns and the
// once-list files written back. `message` is emptied first: no message is
// current any more.
void EndOfRun(FilterContext& context, CurrentMessage& message);
