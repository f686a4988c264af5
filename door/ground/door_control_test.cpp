// Tests of the control block's text helpers.
#include "door/ground/door_control.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CapitaliseName, RaisesTheFirstLetterOfEachWord) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"JOHN o'BRIEN-SMITH\n", "John O'brien-Smith"},
        {"mary ann", "Mary Ann"},
        {"a.b,c\td", "A.B,C\tD"},
        {"", ""},
        {"\n", ""},
        {"x\n\n", "X\n"},  // only one line feed is removed
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.in);
        capitalise_name(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    capitalise_name(nullptr);
}

}  // namespace
