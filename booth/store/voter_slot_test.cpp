// Voter slots the sysop's tool freed: a new caller gets one only while no
// question holds a choice under it, and a caller whose slot was freed or
// given away meanwhile never stores a vote under it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "booth/store/question_file.h"
#include "booth/store/voter_file.h"
#include "booth/store/voter_lookup.h"
#include "door/ground/door_control.h"
#include "tests/support/booth_data_session.h"

namespace {

std::string voter(const char* name) {
    std::string b(kVoterRecordSize, '\0');
    std::memcpy(b.data(), name, std::strlen(name));
    return b;
}

std::string question_with_choice(int voter_slot, int choice) {
    QuestionRecord q{};
    std::strcpy(q.summary, "Q");
    std::strcpy(q.question_text, "Q?");
    std::strcpy(q.response_text[1], "a");
    std::strcpy(q.response_text[2], "b");
    q.response_count = 2;
    if (choice != 0) {
        q.voter_choice[voter_slot] = static_cast<std::int16_t>(choice);
        q.vote_count[choice] = 1;
        q.total_votes = 1;
    }
    std::string b(kQuestionRecordSize, '\0');
    encode_question(q, reinterpret_cast<std::uint8_t*>(b.data()));
    return b;
}

void caller(const char* name) { set_field(door_control.user_name, name); }

TEST(FreedVoterSlots, ANewCallerGetsAFreeSlotOnlyWithoutChoicesUnderIt) {
    struct Case {
        int choice_under_slot_1;
        std::int16_t expected_number;
    } cases[] = {{0, 1}, {2, 3}};
    for (const Case& c : cases) {
        BoothDataSession s;
        door_control = DoorControl{};
        s.dir().write("vota.usr", voter("Ann") + std::string(kVoterRecordSize, '\0') + voter("Cy"));
        s.dir().write("question.dat", question_with_choice(1, c.choice_under_slot_1));
        caller("Dee");
        ASSERT_EQ(find_voter(), BoothFile::ok);
        EXPECT_EQ(voter_number, c.expected_number);
        EXPECT_EQ(s.dir().read("vota.usr").substr(c.expected_number * kVoterRecordSize, kVoterRecordSize), voter("Dee"));
    }
    door_control = DoorControl{};
}

TEST(FreedVoterSlots, AVoteUnderASlotFreedMeanwhileIsRefused) {
    BoothDataSession s;
    door_control = DoorControl{};
    s.dir().write("vota.usr", voter("Ann") + voter("Bo"));
    s.dir().write("question.dat", question_with_choice(0, 0));
    caller("Bo");
    ASSERT_EQ(find_voter(), BoothFile::ok);
    ASSERT_EQ(voter_number, 1);
    ASSERT_EQ(read_question(1), BoothFile::ok);
    // The sysop prunes Bo, who had not voted yet, and Eve takes the slot.
    s.dir().write("vota.usr", voter("Ann") + voter("Eve"));
    current_question.voter_choice[1] = 2;
    current_question.vote_count[2] += 1;
    current_question.total_votes += 1;
    EXPECT_EQ(rewrite_question(1), BoothFile::moved);
    EXPECT_EQ(s.dir().read("question.dat"), question_with_choice(0, 0)) << "Eve would have inherited Bo's vote";
    door_control = DoorControl{};
}

}  // namespace
