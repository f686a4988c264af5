// Fuzzes sysop.cfg: written to the door's directory and read with
// read_sysop_settings as at start; the settings are then used the way the
// booth uses them (the display name and the welcome line); the extension
// keyword lines after them are parsed as well.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "booth/booth.h"
#include "booth/store/extension_settings.h"
#include "booth/store/sysop_settings.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzSession session;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz_write("sysop.cfg", text);
    if (read_sysop_settings() != 0) __builtin_trap();  // the file is there
    if (std::memchr(settings.bbs_name, '\0', sizeof settings.bbs_name) == nullptr) __builtin_trap();

    SysopSettings direct;
    parse_sysop_settings(text, direct);
    if (std::memchr(direct.bbs_name, '\0', sizeof direct.bbs_name) == nullptr) __builtin_trap();

    ExtensionSettings extensions;
    parse_extension_settings(text, extensions);

    booth_choose_display_name();
    if (std::memchr(display_name, '\0', sizeof display_name) == nullptr) __builtin_trap();
    booth_print("Returning you to %.80s", settings.bbs_name);
    return 0;
}
