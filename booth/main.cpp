// votaria: the voting booth door program.
#include "booth/booth.h"

// Hands the command line to the booth; the session ends the process through the runtime.
int main(int argc, char** argv) {
    return booth_main(argc, argv);
}
