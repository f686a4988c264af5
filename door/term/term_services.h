// The services outside the terminal room that its operations call: session
// start, the kernel run and the caller's line. One table, so the terminal code
// can be driven in tests without a kernel, a start-up or a serial port.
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
};

// The live table; starts as term_services_real.
extern TermServices term_services;
// The real services (door_init, door_kernel, the serial port).
extern const TermServices term_services_real;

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
