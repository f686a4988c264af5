// The identity block after a voter record's name: where it sits, what makes
// a record hold none, and what a session notes in it.
#include "booth/store/voter_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "booth/store/store_support.h"
#include "booth/store/voter_file.h"

namespace {

// The zero fill supplies the name's terminator and leaves bytes 36..64 without an identity block.
// The name has to be shorter than kVoterRecordSize, since the copy does not check its length.
std::string record_of(const char* name) {
    std::string b(kVoterRecordSize, '\0');
    std::memcpy(b.data(), name, std::strlen(name));
    return b;
}

// The pointer refers to the string's own buffer, so writes through it change the record the test
// then compares.
std::uint8_t* bytes(std::string& b) { return reinterpret_cast<std::uint8_t*>(b.data()); }

VoterIdentity alice() {
    VoterIdentity id;
    id.user_number = 70000;  // wider than the control block's 16-bit record number
    id.alias_hash = voter_alias_hash("alice");
    id.merged_name_hash = voter_name_hash("Alice Alice");
    return id;
}

TEST(VoterIdentity, SitsAfterTheNameAndLeavesTheNameAsItWas) {
    // The longest name that leaves room: its characters fill bytes 0..34, its terminator is byte
    // 35, and the block starts right behind it at 36.
    std::string b = record_of("A name of exactly thirty-five chars");
    ASSERT_EQ(std::strlen(b.c_str()), 35u);
    ASSERT_TRUE(voter_identity_write(bytes(b), alice()));
    EXPECT_EQ(b.substr(0, 36), record_of("A name of exactly thirty-five chars").substr(0, 36));
    EXPECT_EQ(b.substr(36, 4), std::string("VXI\x01", 4));
    EXPECT_EQ(store_get32(bytes(b) + 40), 70000u);
    EXPECT_EQ(store_get64(bytes(b) + 44), voter_alias_hash("alice"));
    EXPECT_EQ(store_get64(bytes(b) + 52), voter_name_hash("Alice Alice"));
    VoterRecord r;
    decode_voter(bytes(b), r);
    EXPECT_STREQ(r.name, "A name of exactly thirty-five chars");
    VoterIdentity back;
    ASSERT_TRUE(voter_identity_read(bytes(b), &back));
    EXPECT_EQ(back, alice());
}

TEST(VoterIdentity, ARecordHoldsNoneWhenTheBlockIsNotWhole) {
    // Each value is XORed into the byte at its offset, so the byte is sure to change: version 1 ^
    // 2 gives 3, and 9 at byte 41 turns user number 70000 (0x11170) into 71792 (0x11870), which
    // only the checksum can reveal.
    struct Case {
        const char* what;
        std::size_t at;
        char value;
    } cases[] = {
        {"magic", 37, 'Y'},
        {"version", 39, 2},
        {"user number (checksum)", 41, 9},
        {"reserved byte", 60, 1},
        {"checksum", 64, 0x55},
        {"name running into the block", 35, 'x'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = record_of("Alice");
        ASSERT_TRUE(voter_identity_write(bytes(b), alice()));
        b[c.at] = static_cast<char>(b[c.at] ^ c.value);
        // Changing byte 35 alone would leave the name ending at byte 5. Filling 5..34 as well
        // removes every terminator before the block, so the name runs into it.
        for (std::size_t i = 5; i < 35 && c.at == 35; ++i) b[i] = 'x';
        VoterIdentity id;
        EXPECT_FALSE(voter_identity_read(bytes(b), &id));
        // A failed read must not hand back half-decoded fields.
        EXPECT_EQ(id, VoterIdentity{});
    }
}

TEST(VoterIdentity, ANameOfMoreThanThirtyFiveCharactersGetsNone) {
    // These 61 characters fit in the 65-byte record but cover the bytes where the block would
    // start.
    std::string b = record_of("A name written by something else, longer than any drop file's");
    const std::string before = b;
    EXPECT_FALSE(voter_identity_write(bytes(b), alice()));
    EXPECT_FALSE(voter_identity_note(bytes(b), alice()));
    EXPECT_EQ(b, before);
}

TEST(VoterIdentity, ASessionNotesItsNumberAndAliasAndKeepsAMergedName) {
    std::string b = record_of("Alice");
    VoterIdentity stored = alice();
    voter_identity_write(bytes(b), stored);

    VoterIdentity unknown;  // no user number: the record knows more
    EXPECT_FALSE(voter_identity_note(bytes(b), unknown));

    VoterIdentity session;
    session.user_number = 70000;
    session.alias_hash = voter_alias_hash("alice");
    EXPECT_FALSE(voter_identity_note(bytes(b), session));  // nothing new

    // The session carries no merged name of its own, so the hash checked below can only have come
    // from the record.
    session.user_number = 3;
    EXPECT_TRUE(voter_identity_note(bytes(b), session));
    VoterIdentity now;
    ASSERT_TRUE(voter_identity_read(bytes(b), &now));
    EXPECT_EQ(now.user_number, 3u);
    EXPECT_EQ(now.merged_name_hash, stored.merged_name_hash);

    VoterIdentity no_alias;  // SFDOORS.DAT: a user number, no alias
    no_alias.user_number = 3;
    EXPECT_FALSE(voter_identity_note(bytes(b), no_alias));
    no_alias.user_number = 4;
    EXPECT_TRUE(voter_identity_note(bytes(b), no_alias));
    ASSERT_TRUE(voter_identity_read(bytes(b), &now));
    EXPECT_EQ(now.alias_hash, 0u) << "an alias never goes with another number";

    // The bytes after Bob's terminator are leftover filler without the prefix. The note has to
    // start from an empty identity, or filler would come back as a merged name.
    std::string old = record_of("Bob");
    for (std::size_t i = 4; i < kVoterRecordSize; ++i) old[i] = '#';
    EXPECT_TRUE(voter_identity_note(bytes(old), session));
    ASSERT_TRUE(voter_identity_read(bytes(old), &now));
    EXPECT_EQ(now.merged_name_hash, 0u);
}

TEST(VoterIdentity, AliasesCompareWithoutCaseAndBlanksNamesExactly) {
    EXPECT_EQ(voter_alias_hash("alice"), voter_alias_hash(" ALICE "));
    EXPECT_NE(voter_alias_hash("alice"), voter_alias_hash("alicia"));
    EXPECT_EQ(voter_alias_hash("  "), 0u);
    EXPECT_NE(voter_name_hash("Alice Alice"), voter_name_hash("alice alice"));
    EXPECT_EQ(voter_name_hash(""), 0u);

    VoterIdentity a = alice(), b = alice();
    EXPECT_TRUE(voter_same_user(a, b));
    // Both aliases are now 0 and therefore equal, yet two missing aliases must not count as a
    // match.
    b.alias_hash = 0;
    a.alias_hash = 0;
    EXPECT_FALSE(voter_same_user(a, b));  // a number alone says too little
    // Restoring the aliases first makes the missing user number the only reason for the refusal.
    a = b = alice();
    a.user_number = b.user_number = 0;
    EXPECT_FALSE(voter_same_user(a, b));
}

}  // namespace
