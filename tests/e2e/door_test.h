// The fixture of end-to-end tests that run the door in a tree of their own:
// a temporary directory with door/, a copy of the shipped installation,
// removed with everything in it after the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/e2e/caller_terminal.h"

class E2eDoorTest : public ::testing::Test {
protected:
    // Removes the tree; a test skipped before it made one has none.
    void TearDown() override {
        if (!root_.empty()) std::filesystem::remove_all(root_);
    }
    // Makes /tmp/votaria-<tag>-XXXXXX and its door/ directory.
    void make_tree(const std::string& tag) {
        std::string pattern = "/tmp/votaria-" + tag + "-XXXXXX";
        root_ = mkdtemp(pattern.data());
        door_dir_ = e2e_make_door_dir(root_ + "/door");
    }

    std::string root_, door_dir_;
};
