// Status lines and personalities: rows 24 and 25 of the sysop's screen. A
// personality is a status-line function that draws its screens, refreshes their
// changing fields and installs its hot keys into door_control's key fields.
#pragma once

#include <array>
#include <cstdint>

#include "door/ground/door_control.h"

// Commands of a status-line function besides 0-7 (draw) and 10-17 (refresh).
inline constexpr std::uint8_t kStatusInstall = 20;
inline constexpr std::uint8_t kStatusExtraKey = 21;
inline constexpr std::uint8_t kStatusUninstall = 22;
inline constexpr std::uint8_t kStatusNone = 8;  // status screen 8: no status line

// Index of the selected personality, 255 while none is.
extern std::uint8_t current_personality;
// Set when a personality was selected by name (the EXITINFO.BBS rewrite reads it).
extern std::uint8_t personality_selected;

// What the personalities' hot keys call outside this room; the session room
// installs them (door_install_services) and tests replace them. Null entries are skipped.
struct StatusLineServices {
    void (*run_kernel)();                                 // door_kernel
    void (*exit)(std::uint8_t errorlevel, bool hang_up);  // door_exit
    void (*request_refresh)();                            // redraw at the kernel's next run
};
extern StatusLineServices status_line_services;

// Shows status screen n (0-7, 8 for none) on rows 24 and 25.
void door_set_status_line(std::uint8_t n);
// Draws the status screen in force again, whole (after settings it shows changed).
void door_redraw_status_line();
// Installs the named personality; non-zero on success, else error_code 3 or 5.
int select_personality(const char* name);
// End of start-up: the named personality, else the default or standard status
// line installed and screen 0 drawn.
void status_line_start(const char* personality_name);

// The four status-line functions.
void status_line_standard(std::uint8_t command);
void status_line_remoteaccess(std::uint8_t command);
void status_line_wildcat(std::uint8_t command);
void status_line_pcboard(std::uint8_t command);

// Adds an extra hot key (ignored beyond 16).
void extra_hot_key_add(std::uint16_t code);
// Removes an extra hot key, moving the last entry into its place.
void extra_hot_key_remove(std::uint16_t code);

// Helpers shared by the screens (exposed for tests).
// "DD-Mon-YY" for an "MM-DD-YY" date; empty when the date is not valid.
std::array<char, 10> status_format_date(const char* date);
// The caller's age as text, "?" when it cannot be computed; today is MM, DD, YY.
std::array<char, 4> status_age_text(int month_now, int day_now, int year_now);
// True when minute_of_day lies inside the paging hours start..end (wrapping past midnight).
bool status_paging_inside(std::uint16_t minute_of_day, std::uint16_t start, std::uint16_t end);
