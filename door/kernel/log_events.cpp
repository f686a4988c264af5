// The log hook calls and the defaults of the log texts and file name.
#include "door/kernel/log_events.h"

#include "door/ground/door_control.h"

// Passes each log call on to a hook pointer, doing nothing while that pointer is null, and fills
// unset log texts and an empty file name with defaults.
void (*log_text_hook)(const char* text) = nullptr;
const char* log_exit_note = nullptr;

void log_fill_defaults() {
    for (std::size_t i = 0; i < kLogDefaultTexts.size(); ++i) {
        if (door_control.log_texts[i] == nullptr) door_control.log_texts[i] = kLogDefaultTexts[i];
    }
    if (door_control.log_file_name[0] == '\0') {
        set_field(door_control.log_file_name, kLogDefaultFileName);
        // log_file_open keeps no log while this flag is set, so a name filled in here does not by
        // itself start one.
        door_control.log_file_name_defaulted = 1;
    }
}

void log_open() {
    if (door_control.log_open_hook != nullptr) door_control.log_open_hook();
}

void log_event(std::uint16_t event_number) {
    if (log_event_hook != nullptr) log_event_hook(event_number);
}

void log_close(std::uint8_t errorlevel) {
    if (log_close_hook != nullptr) log_close_hook(errorlevel);
}

void log_problem(const char* text) {
    if (log_problem_hook != nullptr) log_problem_hook(text);
}

void log_text(const char* text) {
    if (log_text_hook != nullptr) log_text_hook(text);
}
