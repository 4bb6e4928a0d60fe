// The one FilterContext of the program.
#include "run/filter_context.h"

#include "pattern/pattern_file.h"
#include "platform/clock.h"

FilterContext::~FilterContext() {
  FreePatternList(patterns);
  patterns = nullptr;
}

FilterContext& TheContext() {
  static FilterContext context;
  return context;
}

unsigned FilterContext::SeedFromClock() { return static_cast<unsigned>(CurrentTime()); }

int RandomNumber(FilterContext& context) {
  return static_cast<int>(context.random_generator() % 32768u);
}
