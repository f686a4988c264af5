// A fresh local console for the local room's tests: no terminal is attached
// (isatty answers no), the control record is zeroed with the default
// status-line texts, the console is started on its video memory and cleared,
// and the kernel, the exit and the input queue are fakes that record calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pc_tables.h"
#include "door/term/term_services.h"

class LocalConsoleTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Characters of a screen row (1-based) from column from to column to.
    static std::string row_text(int row, int from = 1, int to = 80);
    // Attribute of one screen cell (1-based).
    static std::uint8_t attribute_at(int column, int row);
    // Character of one screen cell (1-based).
    static std::uint8_t char_at(int column, int row);
    // True when every cell from..to of row has the attribute.
    static bool row_attribute_is(int row, std::uint8_t attribute, int from = 1, int to = 80);
    // Puts key events into the input queue (local keys).
    static void queue_keys(const std::string& keys);

    // What the fakes saw.
    struct Exit {
        std::uint8_t errorlevel;
        bool hang_up;
    };
    static int kernel_runs;
    static std::vector<Exit> exits;
    static bool input_starved;  // a read found the queue empty (an Enter was supplied)

private:
    PcSysOverride sys_;
    TermServicesOverride term_;
};
