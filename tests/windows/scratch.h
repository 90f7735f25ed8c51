// Test support for the Windows tests: the scratch fixture of every test, with what Windows
// adds to it: the read-only attribute, which must be cleared before the directory can go.
#pragma once

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace pelrin::test {

class InWindowsScratch : public InScratchDirectory {
  protected:
    void TearDown() override {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_.path()))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        InScratchDirectory::TearDown();
    }

    static void make_read_only(const std::string& name) {
        ASSERT_NE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    }
};

} // namespace pelrin::test
