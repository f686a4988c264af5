// The sysop's maintenance of the booth: deletion, the question editor and the
// reset that erases every question and voter.
#pragma once

#include <cstdint>

// The sysop menu loop; returns to the main menu.
void booth_sysop_menu();
// Lists every question without paging and opens the editor on the one chosen.
void booth_edit_selection();
// Edits question n: topic, question text and added responses.
void booth_question_editor(std::int16_t n);
// Asks for a question number and removes that question.
void booth_delete_question();
// After confirmation deletes the booth's data files and ends the session.
void booth_reset();
