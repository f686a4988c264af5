// Captured output of commands that write to the streams they are given.
#include "tests/support/command_output.h"

#include "door/pc/pc_files.h"

// Hands a command two temporary streams, then rewinds, drains and closes each through the reader,
// so neither stream can be used once its text has been returned.
std::string command_output_read(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

CommandOutcome command_output_run(const std::function<int(std::FILE*, std::FILE*)>& command) {
    const std::string here = pc_getcwd();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = command(out, err);
    // Undoes a directory change by the command before the next test step.
    pc_chdir(here);
    return {status, command_output_read(out), command_output_read(err)};
}
