// A terminal test bench: captures what the terminal code sends to the caller,
// stands in for the kernel (delivering scripted keys, one per run), puts the
// local console on its private buffer and gives the session an input queue.
// The control block is saved and put back around each test.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "door/ground/door_control.h"
#include "door/term/term_services.h"
#include "tests/support/manual_clock.h"

struct EventQueue;

class TermCapture {
public:
    TermCapture();
    ~TermCapture();
    TermCapture(const TermCapture&) = delete;
    TermCapture& operator=(const TermCapture&) = delete;

    // Makes the session remote (a speed) or local (0).
    void set_remote(bool remote);
    // Keys the fake kernel delivers, one per run, as the caller's (remote) or the sysop's.
    void type(std::string_view keys, bool remote = true);
    // Bytes sent to the caller so far; take() also forgets them.
    const std::string& line() const { return line_; }
    std::string take();

    // Cells of the local console, screen coordinates 1-based.
    std::uint8_t char_at(int column, int row) const;
    std::uint8_t attr_at(int column, int row) const;
    // The characters of a screen row, trailing spaces removed.
    std::string row_text(int row) const;
    // Cursor on the screen (1-based).
    int cursor_column() const;
    int cursor_row() const;

    int kernel_runs = 0;
    int purge_output_calls = 0;
    int purge_input_calls = 0;
    int sends = 0;        // send_block and send calls
    bool pending = false; // what output_pending reports
    // Runs on every fake kernel run, after any scripted key was delivered.
    std::function<void(TermCapture&)> on_kernel;

    ManualClock clock;

private:
    static void fake_start_session();
    static void fake_run_kernel();
    static void fake_send_block(const std::uint8_t* bytes, std::uint16_t length);
    static void fake_send(std::uint8_t byte);
    static bool fake_output_pending();
    static void fake_purge_output();
    static void fake_purge_input();

    TermServicesOverride services_;
    std::unique_ptr<DoorControl> saved_control_;
    EventQueue* saved_queue_ = nullptr;
    std::string line_;
    std::deque<std::pair<std::uint8_t, bool>> keys_;
};
