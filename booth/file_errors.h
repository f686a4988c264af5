// What callers see when the booth's store reports a failure: one table from
// each store operation's status to the text of the booth, the wait that
// follows it and whether it ends the session, and the one function that shows
// it. The store itself never prints, waits or ends the session.
#pragma once

#include "booth/booth_log.h"
#include "booth/store/store_support.h"

// Shows the text callers see for status after op, waits for a key (or Enter
// where the text asks for it) and, where the failure is fatal, ends the
// session with errorlevel 1. True when status is ok (nothing is shown).
bool booth_file_report(BoothFileOp op, BoothFile status);
// The booth's booth_file_notice: tells a caller of sysop level which file the
// store goes on without and why, and waits for a key; other callers see nothing.
void booth_file_notice_shown(const BoothFileError& cause);
// Prints the bright white "Press [ENTER] to continue." and waits for Enter.
void wait_for_enter();
