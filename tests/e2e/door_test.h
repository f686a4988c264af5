// The fixture of end-to-end tests that run the door in a tree of their own:
// a temporary directory with door/, a copy of the shipped installation,
// removed with everything in it after the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "tests/e2e/caller_terminal.h"

class E2eDoorTest : public ::testing::Test {
protected:
    // Removes the tree; a test skipped before it made one has none. A door
    // whose terminal was just closed may still be writing its drop file back
    // (its exit waits up to 2 s for the caller's reader), so a removal that
    // meets a new file is tried again; this waits real time, 5 s at most.
    void TearDown() override {
        if (root_.empty()) return;
        std::error_code ec;
        for (int i = 0; i < 50; ++i) {
            std::filesystem::remove_all(root_, ec);
            if (!ec) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << root_ << ": " << ec.message();
    }
    // Makes /tmp/votaria-<tag>-XXXXXX and its door/ directory.
    void make_tree(const std::string& tag) {
        std::string pattern = "/tmp/votaria-" + tag + "-XXXXXX";
        root_ = mkdtemp(pattern.data());
        door_dir_ = e2e_make_door_dir(root_ + "/door");
    }

    std::string root_, door_dir_;
};
