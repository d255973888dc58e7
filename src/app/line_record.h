// The record of the line for the run: --capture, --stats and --pcapng opened before the console
// takes the terminal, the capture's writer bound to the tty port io and to the logic's line events,
// and finished at every end of the program that goes through exit (Exit Program, fatal errors, the
// ending signals acted on in the foreground), after the serial port was given back.
#pragma once

#include <string_view>

#include "app/options.h"
#include "platform/host/output/capture_writer.h"
#include "platform/host/output/user_output_file.h"

namespace app {

// Every output the options name (--capture, --stats, --pcapng, and a run's --report and
// --metrics) is looked at and checked against the others and the serial ports before any is
// created. Nothing to do without --capture, --stats and --pcapng, unless `always` (a run without
// a terminal, whose reports come from the record's figures). 0 when the console may start; a
// path that is refused: one line on standard error naming it (shown as refused arguments are)
// and the reason, and 2; a signal that ended the wait for a FIFO's reader: 128 + its number.
int StartLineRecord(const ProgramOptions& options, std::string_view version, bool always = false);
// The record's writer, once started (nullptr before, or when there is none).
host::CaptureWriter* LineRecordWriter();
// The capture and the statistics finished (at most briefly at an end asked for by a signal).
void FinishLineRecord();
// A report or the metrics of a run, as the start looked at and kept it, by the path its option
// gave (nullptr: no option named it). Written with host::ReplaceOutput.
const host::OutputFile* RunOutput(std::string_view path);

}  // namespace app
