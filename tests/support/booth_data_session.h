// Runs the booth's file operations in a test without a session: the door's
// working directory is a temporary one, what the caller would see is captured,
// keys are fed in, a session end is recorded instead of ending the process,
// and the file waits take one idle step of the (manual) clock each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/term/term_services.h"
#include "tests/support/temp_dir.h"

class BoothDataSession {
public:
    BoothDataSession();
    ~BoothDataSession();
    BoothDataSession(const BoothDataSession&) = delete;
    BoothDataSession& operator=(const BoothDataSession&) = delete;

    // The door's directory for this test.
    const TempDir& dir() const { return dir_; }
    // Everything sent to the caller so far.
    const std::string& output() const;
    void clear_output();
    // Queues keys as if typed (on the local keyboard, which is never switched off). Until the first call a wait for
    // any key returns at once (no input queue).
    void keys(std::string_view text);
    // Session ends requested, and the errorlevel of the last one.
    int exits() const;
    std::uint8_t last_errorlevel() const;
    // Pauses taken by the file waits.
    std::uint64_t waits() const;

private:
    TempDir dir_;
    std::string saved_cwd_;
    TermServicesOverride term_;
};
