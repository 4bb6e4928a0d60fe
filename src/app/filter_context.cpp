// The one FilterContext of the program.
#include "app/filter_context.h"

FilterContext& TheContext() {
  static FilterContext context;
  return context;
}
