// What the actions of the acting pattern did to the current message, kept
// for the detailed report, the Probelauf listing and the actions that
// follow within the same pattern (a batch run or a send uses the files the
// export wrote). The action phase clears it before each acting pattern.
#pragma once

#include "util/arrays.h"

struct ActionResults {
  // The host paths of the files the export wrote (in target order), and per
  // export target a pair (path or target, "dummy") for the detailed report.
  StrArray exported_files;
  StrArray export_report;
  // One report line per batch run.
  StrArray batch_report;
  // The files sent and the files imported (" *Fehler*" after one that could
  // not be used).
  StrArray files_sent;
  StrArray files_imported;
  // For the Probelauf listing: lines of what the pattern did beyond the
  // detailed report's (each send job and imported message, the interpreter
  // retry of a batch line, what EINMAL decided).
  StrArray probe_lines;
  // The recipients the delete texts removed.
  StrArray deleted_boards;

  void Clear() {
    exported_files.RemoveAll();
    export_report.RemoveAll();
    batch_report.RemoveAll();
    files_sent.RemoveAll();
    files_imported.RemoveAll();
    probe_lines.RemoveAll();
    deleted_boards.RemoveAll();
  }
};
