// Appending whole lines to a shared log file, and the time stamps of its lines.
#include "door/pc/pc_log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "door/pc/pc_files.h"
#include "door/pc/pc_os.h"

// Opens per line, so a log moved away or rotated by the sysop is re-created.
bool pc_append_line(const std::string& path, std::string_view line) {
    PcFd fd(pc_open(path.c_str(), kPcWriteOnly | kPcAppend | kPcCreate | kPcNoFollow));
    if (!fd) return false;
    ssize_t written;
    do {
        written = pc_sys.write(fd.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return false;
    // A second write could land after another node's line: a short one is cut
    // back to where it started, so the next line does not glue onto half of it.
    if (static_cast<std::size_t>(written) != line.size()) {
        struct stat st {};
        if (written > 0 && pc_sys.fstat(fd.get(), &st) == 0 && st.st_size >= written)
            pc_sys.ftruncate(fd.get(), st.st_size - written);
        errno = ENOSPC;
        return false;
    }
    return true;
}

std::string pc_local_stamp(std::int64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return "0000-00-00 00:00:00";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Digits only, in their places; mktime must give back the same fields, or the date does not exist.
bool pc_parse_local_minute(std::string_view text, std::int64_t* seconds) {
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':') return false;
    for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u})
        if (text[i] < '0' || text[i] > '9') return false;
    auto number = [&text](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
        return v;
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(5, 2) - 1;
    local.tm_mday = number(8, 2);
    local.tm_hour = number(11, 2);
    local.tm_min = number(14, 2);
    local.tm_isdst = -1;
    const std::tm asked = local;
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1) || local.tm_year != asked.tm_year || local.tm_mon != asked.tm_mon ||
        local.tm_mday != asked.tm_mday || local.tm_hour != asked.tm_hour || local.tm_min != asked.tm_min)
        return false;
    *seconds = static_cast<std::int64_t>(when);
    return true;
}

std::string pc_absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    const std::string cwd = pc_getcwd();
    return cwd.empty() ? path : pc_join(cwd, path);
}
