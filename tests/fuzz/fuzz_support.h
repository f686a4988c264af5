// Fixtures shared by the libFuzzer targets: one private working directory for
// the whole run, guards that keep every write inside it, a remote session
// whose output goes nowhere, and a key feed that ends any dialogue once the
// fuzzer's keys run out (and stops the run as a hang if it never ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The run's private directory (made on first use, removed at exit); the
// working directory is changed to it.
const std::string& fuzz_dir();
// Goes back into fuzz_dir() and removes every file in it.
void fuzz_clean_dir();
// Writes a file in fuzz_dir(); returns its full path.
std::string fuzz_write(std::string_view name, std::string_view bytes);
// Reads a file of fuzz_dir() ("" when missing).
std::string fuzz_read(std::string_view name);

// Replaces pc_sys so that the door cannot create, write, rename or remove
// anything outside fuzz_dir(), sees an empty environment, cannot start or
// signal processes, and flushes to disk are skipped. Stays installed.
void fuzz_guard_files();

// Splits the input at each "\n====\n" into at most max_parts parts.
std::vector<std::string_view> fuzz_split(const std::uint8_t* data, std::size_t size, std::size_t max_parts);

// A remote ANSI session on the manual clock, built fresh for every input: the
// caller's output is dropped (its size is kept), keys come from keys() and,
// once those are used up, from a fixed feed of Enter, "N", "Q", "X" and Escape so
// every prompt and the main menu end. A dialogue still waiting after a very
// long feed traps (libFuzzer reports it).
class FuzzSession {
public:
    FuzzSession();
    ~FuzzSession();
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;

    // Queues the fuzzer's keys (as typed by the caller).
    void keys(std::string_view bytes);
    // Bytes sent to the caller so far.
    std::size_t sent() const;
};
