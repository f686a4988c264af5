// votaria: the voting booth door program.
#include "booth/booth.h"
#include "door/session/command_line.h"
#include "door/session/startup.h"

#ifndef VOTARIA_VERSION
#define VOTARIA_VERSION "unknown"
#endif

// Hands the command line to the booth; the session ends the process through the runtime.
int main(int argc, char** argv) {
    command_line_version_text = "Votaria " VOTARIA_VERSION "\n";
    // Only the real program drops what the BBS left open; tests run the booth in-process.
    start_up.close_descriptors = 1;
    return booth_main(argc, argv);
}
