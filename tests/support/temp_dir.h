// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Full path of a name inside the directory.
    std::string file(std::string_view name) const;
    // Writes a file inside the directory (binary) and returns its full path.
    std::string write(std::string_view name, std::string_view bytes) const;
    // Reads a file inside the directory ("" when missing).
    std::string read(std::string_view name) const;

private:
    std::string path_;
};
