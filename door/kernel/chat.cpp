// Sysop chat: both sides' keystrokes echoed to both screens, each side in its
// own colour, with word wrap at 75 columns.
#include "door/kernel/chat.h"

#include <array>
#include <cstring>

#include "door/kernel/kernel.h"
#include "door/kernel/log_events.h"
#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "door/term/input.h"
#include "door/term/output.h"

namespace {
constexpr std::size_t kMaxWord = 70;
constexpr int kWrapColumn = 75;
constexpr std::uint32_t kPauseMs = 25;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kDelete = 127;  // what most of today's terminals send for Backspace
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kNoAttribute = 7;  // put back when the colour before chat was unknown

// The state of one chat.
struct ChatState {
    std::array<char, kMaxWord> word{};
    std::size_t word_length = 0;
    int column = 0;
    bool sysop_colour = true;
};

// Sends a text of known length to both screens.
void send(const char* text, std::size_t length) {
    if (length > 0) door_disp(text, static_cast<std::uint16_t>(length), true);
}

// A printable character: echo it, grow the word, wrap when the line is full.
void chat_printable(ChatState& chat, std::uint8_t key) {
    door_putch(key);
    if (key == ' ') {
        chat.word_length = 0;
    } else if (chat.word_length < kMaxWord) {
        chat.word[chat.word_length++] = static_cast<char>(key);
    }
    if (chat.column < kWrapColumn) {
        ++chat.column;
        return;
    }
    // Move the word being typed to the next line, unless it is too long to move.
    if (chat.word_length >= 1 && chat.word_length < kMaxWord) {
        std::array<char, kMaxWord> fill{};
        fill.fill('\b');
        send(fill.data(), chat.word_length);
        fill.fill(' ');
        send(fill.data(), chat.word_length);
        send("\n\r", 2);
        send(chat.word.data(), chat.word_length);
        chat.column = static_cast<int>(chat.word_length);
    } else {
        send("\n\r", 2);
        chat.column = 0;
    }
    chat.word_length = 0;
}
}  // namespace

// Runs one chat until chat_active is cleared.
void door_chat() {
    DoorControl& dc = door_control;
    std::int16_t saved_attribute = dc.current_attribute;
    dc.user_wants_chat = 0;
    kernel_status_refresh_request = true;
    door_kernel();

    dc.chat_active = 1;
    ChatState chat;
    door_set_attrib(dc.chat_sysop_colour);
    if (dc.text_chat_started != nullptr) door_disp_str(dc.text_chat_started);
    log_event(kLogEventChatStart);
    DoorTimer pause{};
    timer_start(&pause, kPauseMs);

    // An exit that returns (exit_returns) must not leave chat spinning.
    while (dc.chat_active && !kernel_exited) {
        std::uint8_t key = door_get_key(false);
        bool local = dc.last_key_local != 0;
        if (local && !chat.sysop_colour) {
            door_set_attrib(dc.chat_sysop_colour);
            chat.sysop_colour = true;
        } else if (!local && chat.sysop_colour) {
            door_set_attrib(dc.chat_user_colour);
            chat.sysop_colour = false;
        }

        if (key >= 32 && key != kDelete) {
            chat_printable(chat, key);
        } else if (key == kBackspace || key == kDelete) {
            send("\b \b", 3);
            if (chat.word_length > 0) --chat.word_length;
            if (chat.column > 0) --chat.column;
        } else if (key == kReturn) {
            send("\n\r", 2);
            chat.word_length = 0;
            chat.column = 0;
        } else if (key == kEscape && local) {
            break;
        } else if (key == 0 || timer_elapsed(&pause)) {
            // With nothing typed the turn waits in the idle call instead of
            // spinning until the next clock tick.
            door_sleep(0);
            timer_start(&pause, kPauseMs);
        }
    }

    door_set_attrib(dc.chat_sysop_colour);
    if (dc.text_chat_ended != nullptr) door_disp_str(dc.text_chat_ended);
    log_event(kLogEventChatEnd);
    door_set_attrib(saved_attribute >= 0 ? saved_attribute : kNoAttribute);
    dc.chat_active = 0;
}
