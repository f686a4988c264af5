// A fake remote session for driving the booth's dialogues: the caller's keys
// are put straight into the input queue, and every byte the door sends to the
// caller is captured instead of reaching a serial port. The session runs in a
// fresh directory on the manual clock; the kernel is not run. A dialogue that
// waits for a key the test never typed ends the test program with a message
// instead of hanging.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "booth/store/question_file.h"
#include "door/term/term_services.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

class BoothUiSession {
public:
    // Starts an ANSI remote session for "Jane Doe" at security 10 in a new directory.
    BoothUiSession();
    ~BoothUiSession();
    BoothUiSession(const BoothUiSession&) = delete;
    BoothUiSession& operator=(const BoothUiSession&) = delete;

    // Queues keys as the caller types them ("\r" is Enter).
    void type(std::string_view keys);
    // Number of typed keys the door has not read yet.
    std::size_t keys_left() const;
    // Runs action once, the first time the door waits for a key with none typed
    // (another node's change made while the caller sits at a prompt, then more keys).
    void when_waiting(std::function<void()> action);

    // Everything sent to the caller since the last take().
    const std::string& sent() const { return sent_; }
    // Returns what was sent and forgets it.
    std::string take();
    // take(), decoded by transcript().
    std::string take_transcript();

    // Decodes caller bytes into readable form: printed text as it is, "[AA]"
    // (hex attribute) before text whose colour differs from the text before it,
    // "{r,c}" for a cursor move and "{CLS}" for a clear screen.
    static std::string transcript(std::string_view bytes);
    // The SGR sequence the runtime sends to go from one attribute to another
    // (from -1: the full form), as the caller's terminal receives it.
    static std::string sgr(int from, int to);

    // Writes the records as question.dat; reads them back.
    void write_questions(const QuestionRecord* records, std::size_t count);
    QuestionRecord stored_question(std::size_t n) const;
    std::size_t stored_question_count() const;

    TempDir& dir() { return dir_; }
    ManualClock& clock() { return clock_; }

private:
    ManualClock clock_;
    TempDir dir_;
    std::string saved_cwd_;
    TermServicesOverride services_;
    std::string sent_;
};

// Number of times part occurs in text.
std::size_t count_of(std::string_view text, std::string_view part);

// A question record with the given summary, question and responses; everything else zero.
QuestionRecord make_question(std::string_view summary, std::string_view question,
                             std::initializer_list<std::string_view> responses,
                             std::string_view author = "Author");
