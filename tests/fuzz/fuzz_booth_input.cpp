// Fuzzes the caller's keys through the booth's prompts: the main menu with two
// questions on file, the welcome and help screens from the sample installation
// and, when the first byte says so, a caller at the sysop editor's level. The
// rest of the input is what the caller types; once it runs out the session's
// feed of Enter, N, Q and Escape ends every dialogue. Afterwards question.dat
// and vota.usr hold whole records only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "booth/booth.h"
#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/ground/door_control.h"
#include "door/session/door_exit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void set_text(char* field, std::size_t size, std::string_view text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

// Two questions: one open to added responses with a vote on it, one closed.
std::string two_questions() {
    std::string bytes(2 * kQuestionRecordSize, '\0');
    QuestionRecord q{};
    set_text(q.summary, sizeof q.summary, "Favourite colour");
    set_text(q.question_text, sizeof q.question_text, "Which colour do you like best?");
    set_text(q.author, sizeof q.author, "Sam Sysop");
    set_text(q.response_text[1], sizeof q.response_text[1], "Red");
    set_text(q.response_text[2], sizeof q.response_text[2], "Blue");
    q.response_count = 2;
    q.question_number = 1;
    q.others_may_add = 1;
    q.voter_choice[1] = 2;
    q.has_voted[1] = 1;
    q.vote_count[2] = 1;
    q.total_votes = 1;
    encode_question(q, reinterpret_cast<std::uint8_t*>(bytes.data()));
    QuestionRecord r{};
    set_text(r.summary, sizeof r.summary, "Best `bright red`editor %s");
    set_text(r.question_text, sizeof r.question_text, "Which editor? %n%s%d");
    set_text(r.author, sizeof r.author, "Jane Doe");
    set_text(r.response_text[1], sizeof r.response_text[1], "vi");
    r.response_count = 1;
    r.question_number = 2;
    encode_question(r, reinterpret_cast<std::uint8_t*>(bytes.data() + kQuestionRecordSize));
    return bytes;
}

// The sample installation's screens, read once.
std::string g_menu, g_help, g_welcome, g_sysop_menu;

std::string read_sample(const char* name) {
    std::string path = std::string(VOTARIA_DATA_DIR) + "/" + name;
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_menu = read_sample("votamnu.ans");
    g_help = read_sample("vota.hlp");
    g_welcome = read_sample("vota1.ans");
    g_sysop_menu = read_sample("SYSMNU.ANS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzSession session;
    fuzz_write("question.dat", two_questions());
    fuzz_write("votamnu.ans", g_menu);
    fuzz_write("vota.hlp", g_help);
    fuzz_write("vota1.ans", g_welcome);
    fuzz_write("SYSMNU.ANS", g_sysop_menu);
    fuzz_write("sysop.cfg", "Fuzz BBS\n200\n0\nA\n");
    read_sysop_settings();
    const std::uint8_t mode = data[0];
    door_control.user_security = (mode & 0x01) ? 250 : 10;
    door_control.user_avatar = (mode & 0x02) ? 1 : 0;
    door_control.user_page_pausing = (mode & 0x04) ? 1 : 0;
    booth_choose_display_name();
    find_voter();
    count_questions(&question_count);
    session.keys(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    booth_welcome();
    booth_main_menu();

    if (fuzz_read("question.dat").size() % kQuestionRecordSize != 0) __builtin_trap();
    if (fuzz_read("vota.usr").size() % kVoterRecordSize != 0) __builtin_trap();
    return 0;
}
