// Fuzzes EXITINFO.BBS with its DORINFO1.DEF: the input is the binary record,
// "\n====\n", then the DORINFO1.DEF text. Both are read through exitinfo_read,
// and the record is encoded and rewritten in place as at exit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/ground/door_control.h"
#include "door/session/drop_file.h"
#include "door/session/exitinfo.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/dropfile_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_guard_files();
    fuzz_clean_dir();
    dropfile_reset_state();
    auto parts = fuzz_split(data, size, 2);
    fuzz_write("EXITINFO.BBS", parts[0]);
    fuzz_write("DORINFO1.DEF", parts[1]);
    drop_file_dir = fuzz_dir();
    drop_file_full_path = fuzz_dir() + "/EXITINFO.BBS";

    if (exitinfo_read()) {
        exitinfo_encode(false);
        exitinfo_rewrite(true);
        // Written in place: the record is never cut short.
        if (fuzz_read("EXITINFO.BBS").size() < parts[0].size()) __builtin_trap();
    }
    exitinfo_release();
    kept_lines_release();
    return 0;
}
