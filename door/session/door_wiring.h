// The composition root: the one place where the session room installs its own
// and the kernel's and the shell's functions into the service tables of the
// rooms below (terminal, kernel, status lines) and the runtime's log hooks, so
// that no lower room names a higher one or installs itself.
#pragma once

#include <cstdint>

// Fills the upward entries of term_services, kernel_services and
// status_line_services and the log hooks with the log component, once per
// process, before main (every program built on the runtime compiles this file in).
void door_install_services();

// Starts the session unless it is running already (door_init).
void door_start_session();

// Ends the session for a kernel exit reason with its errorlevel and hang-up.
void door_exit_for_reason(std::uint8_t reason);
