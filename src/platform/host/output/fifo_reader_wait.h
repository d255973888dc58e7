// The wait at start-up for the reader of an output FIFO that none reads yet (the pcapng's: a
// live view, whose reader may start after the console), bounded in time and ended at once by a
// request to end.
#pragma once

#include "platform/host/output/output_conflicts.h"
#include "platform/host/output/user_output_file.h"

namespace host {

// Waits up to `timeoutMs` for a process to open for reading the FIFO that `file` names (looked
// at with `needsReader`), then opens it into `file.fd`; the path must still name the FIFO that
// the look saw, `fifo` (what the outputs' checks were made on).
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (those not ignored) end the wait at once: their number is
// left in `signal` (they are blocked while it waits and taken with sigtimedwait). False with
// `file.reason` set when it was not opened.
bool WaitForReader(OutputFile& file, const FileIdentity& fifo, int timeoutMs, int& signal);

}  // namespace host
