// Loading a context's pattern files as the driver does: the patterns, then
// the condition index built for them.
#pragma once

#include "pattern/condition.h"
#include "pattern/evaluation.h"
#include "pattern/pattern_file.h"
#include "run/filter_context.h"

inline void LoadContextPatterns(FilterContext& context) {
  LoadPatterns(PatternParsingOf(context), *context.pattern_files,
               context.settings.check && !context.settings.quiet, context.abort_requested,
               context.patterns);
  BuildConditionIndex(context);
}
