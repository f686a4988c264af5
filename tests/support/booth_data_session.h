// Runs the booth's store in a test without a session: the door's working
// directory is a temporary one, the store's state is as at program start, and
// the file waits take one idle step of the (manual) clock each and are counted.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

class BoothDataSession {
public:
    BoothDataSession();
    ~BoothDataSession();
    BoothDataSession(const BoothDataSession&) = delete;
    BoothDataSession& operator=(const BoothDataSession&) = delete;

    // The door's directory for this test.
    const TempDir& dir() const { return dir_; }
    // Pauses taken by the file waits.
    std::uint64_t waits() const;

private:
    TempDir dir_;
    std::string saved_cwd_;
};
