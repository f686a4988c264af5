// New question: the caller creates a question with up to 12 responses.
#pragma once

// The E dialogue: enter, confirm and store a new question.
void booth_new_question();
