// The fixture of the configuration and host-data tests: a scratch
// directory of their own, what the console shows, and a way to watch a
// routine stop the program.
#pragma once

#include "support/console_text.h"
#include "support/scratch_directory.h"
#include "support/stop_output.h"

class ConfigFixture : public ScratchDirectory {
 protected:
  ConfigFixture() : ScratchDirectory("swk-config-") {}
};
