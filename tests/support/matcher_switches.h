// The matcher's switches that tests change (the memo, the step budget of a
// search), put back as they were however the test ends.
#pragma once

#include <cstdint>

#include "match/regexpr/regexpr_internal.h"

struct KeptMatcherSwitches {
  bool memo = regexpr_internal::match_memo;
  uint32_t budget = regexpr_internal::match_step_budget;
  ~KeptMatcherSwitches() {
    regexpr_internal::match_memo = memo;
    regexpr_internal::match_step_budget = budget;
  }
};
