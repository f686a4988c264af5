// votaria-admin share-test: proves that a shared door directory keeps every
// update made under the door's locks by every machine that mounts it. Runs
// started at once on several machines hammer one scratch file (share.tst)
// with the store's own locked read-modify-write and append paths, wait for
// each other, and each checks that every run's updates are on file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The scratch file, beside the booth's files; question.dat and vota.usr are never touched.
inline constexpr const char* kShareTestFile = "share.tst";

// Hammers the scratch file in dir for seconds, then waits (bounded) for the
// other machines' runs and verifies all of them: 0 "this share keeps every
// update", 1 with the figures when updates were lost, 2 when it could not run.
int admin_share_test_command(const std::string& dir, int seconds, std::FILE* out, std::FILE* err);

// What the scratch file tells at the end of a round.
struct ShareTally {
    int runs = 0;                    // runs that took part
    int unfinished = 0;              // runs that never said they finished
    std::uint64_t increments = 0;    // increments the runs made (acknowledged)
    std::uint64_t counter = 0;       // the shared counter on file
    std::uint64_t appends = 0;       // records the runs appended (acknowledged)
    std::uint64_t appends_found = 0; // of those, on file exactly once
    std::uint64_t duplicates = 0;    // records on file more than once
    std::uint64_t strays = 0;        // records no run made (torn or overwritten)
};
// Reads a round's tally from the scratch file's bytes; false when they are no scratch file.
bool share_tally(const std::string& bytes, ShareTally* tally);
// True when the tally shows every update on file.
bool share_tally_clean(const ShareTally& tally);
