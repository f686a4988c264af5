// The services outside the terminal room that its operations call: session
// start, the kernel run and the caller's line. One table, so the terminal code
// can be driven in tests without a kernel, a start-up or a serial port. The
// line's entries start as the serial port's; the session room installs the
// three that lie above this room (door_install_services). Every entry may be null.
#pragma once

#include <cstdint>

struct TermServices {
    void (*start_session)();   // door_init when the session is not running yet
    void (*run_kernel)();      // one kernel run (door_kernel)
    // The caller's line; called only in a remote session (baud_rate not 0).
    void (*send_block)(const std::uint8_t* bytes, std::uint16_t length);
    void (*send)(std::uint8_t byte);
    bool (*output_pending)();  // bytes still wait in the transmit buffer
    void (*purge_output)();
    void (*purge_input)();
    // The calendar second at which the kernel next has a duty (a minute to
    // charge, the status line, the inactivity warning or end); 0 for none.
    std::int64_t (*next_deadline)();
};


// The live table.
extern TermServices term_services;

// Calls of the table's entries that do nothing when an entry is null.
inline void term_start_session() { if (term_services.start_session != nullptr) term_services.start_session(); }
inline void term_run_kernel() { if (term_services.run_kernel != nullptr) term_services.run_kernel(); }
inline void term_send_block(const std::uint8_t* bytes, std::uint16_t length) {
    if (term_services.send_block != nullptr) term_services.send_block(bytes, length);
}
inline void term_send(std::uint8_t byte) { if (term_services.send != nullptr) term_services.send(byte); }
inline bool term_output_pending() { return term_services.output_pending != nullptr && term_services.output_pending(); }
inline void term_purge_output() { if (term_services.purge_output != nullptr) term_services.purge_output(); }
inline void term_purge_input() { if (term_services.purge_input != nullptr) term_services.purge_input(); }
inline std::int64_t term_next_deadline() {
    return term_services.next_deadline != nullptr ? term_services.next_deadline() : 0;
}

// Puts the whole table back when it goes out of scope (tests).
class TermServicesOverride {
public:
    TermServicesOverride() : saved_(term_services) {}
    ~TermServicesOverride() { term_services = saved_; }
    TermServicesOverride(const TermServicesOverride&) = delete;
    TermServicesOverride& operator=(const TermServicesOverride&) = delete;

private:
    TermServices saved_;
};
