// votaria: the voting booth door program.
#include "booth/booth.h"

#ifndef VOTARIA_VERSION
#define VOTARIA_VERSION "unknown"
#endif

// Hands the command line and the program's choices to the booth; the session
// ends the process through the runtime.
int main(int argc, char** argv) {
    return booth_main(argc, argv,
                      {
                          .version_text = "Votaria " VOTARIA_VERSION "\n",
                          // Only the real program drops what the BBS left open; tests run the booth in-process.
                          .close_inherited_descriptors = true,
                      });
}
