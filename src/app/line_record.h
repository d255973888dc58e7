// The record of the line for the run: --capture and --stats opened before the console takes the
// terminal, the capture's writer bound to the tty port io and to the logic's line events, and
// finished at every end of the program that goes through exit (Exit Program, fatal errors, the
// ending signals acted on in the foreground), after the serial port was given back.
#pragma once

#include <string_view>

#include "app/options.h"
#include "platform/host/output/capture_writer.h"
#include "platform/host/output/user_output_file.h"

namespace app {

// Every output the options name (--capture, --stats, and a run's --report and --metrics) is
// looked at and checked against the others and the serial ports before any is created. Nothing
// to do without --capture and --stats, unless `always` (a run without a terminal, whose reports
// come from the record's figures). A path that is refused: one line on standard error naming it
// (shown as refused arguments are) and the reason, and false.
bool StartLineRecord(const ProgramOptions& options, std::string_view version, bool always = false);
// The record's writer, once started (nullptr before, or when there is none).
host::CaptureWriter* LineRecordWriter();
// The capture and the statistics finished (at most briefly at an end asked for by a signal).
void FinishLineRecord();
// A report or the metrics of a run, as the start looked at and kept it, by the path its option
// gave (nullptr: no option named it). Written with host::ReplaceOutput.
const host::OutputFile* RunOutput(std::string_view path);

}  // namespace app
