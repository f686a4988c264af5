// votaria-admin: the sysop's tool for a door directory: check and repair the
// booth's files, export the results, list and prune the voters, close and
// open questions, join voters, and make a new door directory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "admin/admin_commands.h"
#include "admin/admin_share.h"
#include "door/pc/pc_files.h"
#include "door/pc/pc_log.h"

#ifndef VOTARIA_VERSION
// A build that passes no version still compiles, and --version then prints "votaria-admin
// unknown".
#define VOTARIA_VERSION "unknown"
#endif
#ifndef VOTARIA_SAMPLES_DIR
// Must stay a string literal: the help text of init joins it to its neighbours at compile time, so
// a variable would not build there.
#define VOTARIA_SAMPLES_DIR "/usr/share/votaria"
#endif
#ifndef VOTARIA_SOURCE_SAMPLES_DIR
#define VOTARIA_SOURCE_SAMPLES_DIR ""
#endif

namespace {

// The command line's words once -d and --keep are taken out: the command and its own.
using Words = std::vector<std::string>;

// Goes to standard output for --help, but to standard error when bad_usage prints it after a
// message. The commands also have their own help in kCommands, so a changed option has to be
// changed in both places.
constexpr const char* kUsage =
    "Usage: votaria-admin [-d DIR] [--keep N] check [--json]\n"
    "       votaria-admin [-d DIR] [--keep N] repair\n"
    "       votaria-admin [-d DIR] export [-f text|ansi|csv|json|html] [-q N] [-o FILE] [--all] [--raw]\n"
    "       votaria-admin [-d DIR] [--keep N] voters [--prune]\n"
    "       votaria-admin [-d DIR] [--keep N] voters --merge KEEP OTHER [--dry-run]\n"
    "       votaria-admin [-d DIR] close N [--at \"YYYY-MM-DD HH:MM\"|never] [--after-votes K] | open N\n"
    "       votaria-admin [-d DIR] visibility N always|voted|closed\n"
    "       votaria-admin [-d DIR] share-test [--seconds N]\n"
    "       votaria-admin init DIR [--owner USER[:GROUP]] [--mode MODE] [--samples DIR]\n"
    "       votaria-admin --help | -h | --version | COMMAND --help\n"
    "\n"
    "  -d DIR    the door directory (default: the current directory); anywhere on the line\n"
    "  --keep N  backups of each file kept by repair and prune (default 10; 0 keeps all)\n"
    "  check     list every problem of question.dat, vota.usr, a leftover journal and the\n"
    "            leftovers of interrupted writes; --json gives one object for monitoring\n"
    "  repair    back the files up, then mend them under the door's locks\n"
    "  export    the results of every question, or of question N, to standard output or FILE,\n"
    "            as callers see them now; --all includes results held back from callers\n"
    "  voters    list the voters; --prune frees the slots of voters without any vote\n"
    "            (never those of callers in the booth now); --merge joins voter number\n"
    "            OTHER into voter number KEEP (one BBS user seen under two names): OTHER's\n"
    "            votes move where KEEP has none, are dropped where both voted, OTHER's slot\n"
    "            is freed; --dry-run changes nothing\n"
    "  close, open  close question N to votes, or open it again (the booth's extensions);\n"
    "               --at and --after-votes (0: no limit) have the booth close it by itself\n"
    "               at that local time or once it holds K votes\n"
    "  visibility   when question N's results are shown to callers: always, once they\n"
    "               have voted on it, or once it is closed (the booth's extensions)\n"
    "  init      make a door directory from the installed sample files\n"
    "  share-test   run at once on every machine that mounts DIR: hammers share.tst\n"
    "               for N seconds (default 30) and tells whether every update is on file\n"
    "\n"
    "Exit status: 0 clean or done, 1 problems found (or a repair stopped half-way), 2 could not run.\n";

// Reports bad usage and gives the status for it.
int bad_usage(const char* what, const char* arg) {
    // With a null arg only what is printed; otherwise a colon joins the two, as in "votaria-admin:
    // unknown command: foo", and the whole usage follows on the next line.
    std::fprintf(stderr, "votaria-admin: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", kUsage);
    // Returned so that a caller can report and leave in one statement; nothing here ends the
    // process.
    return kAdminCannotRun;
}

// True when text is 1 to width characters, each a digit from '0' to last.
bool digits(const char* text, std::size_t width, char last = '9') {
    // The length limit keeps the later strtol from overflowing. The digit test below refuses the
    // signs and leading blanks that strtol alone would accept, so "+7" and " 7" both fail.
    if (text == nullptr || *text == '\0' || std::strlen(text) > width) return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > last) return false;
    return true;
}

// A question number of digits only, 1 to 32767.
bool parse_number(const char* text, int* n) {
    if (!digits(text, 5)) return false;
    // Leading zeros count towards the width: "00007" gives 7, but "000007" has six digits and is
    // refused above.
    const long v = std::strtol(text, nullptr, 10);
    // Five digits reach 99999, so the range still needs its own test: "32768" passes digits and is
    // refused here. *n is written only afterwards, so a refused text leaves the caller's value as
    // it was.
    if (v < 1 || v > 32767) return false;
    *n = static_cast<int>(v);
    return true;
}

// A count of digits only, 0 to 9999.
bool parse_count(const char* text, int* n) {
    // Four digits cannot pass 9999, so the width is the whole range check.
    if (!digits(text, 4)) return false;
    *n = static_cast<int>(std::strtol(text, nullptr, 10));
    return true;
}

// An octal mode of 1 to 4 digits.
bool parse_mode(const char* text, int* mode) {
    // With '7' as the last digit allowed, 8 and 9 are refused before strtol reads the text in base
    // 8: "0660" becomes 432, "0680" fails.
    if (!digits(text, 4, '7')) return false;
    *mode = static_cast<int>(std::strtol(text, nullptr, 8));
    return true;
}

// A voter number as "voters" lists it: digits only, 0 to 999.
bool parse_voter(const std::string& text, int* n) {
    // Zero is a valid voter number, unlike a question number, so parse_number cannot be used here.
    if (!digits(text.c_str(), 3)) return false;
    *n = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    return true;
}

// close N --at "YYYY-MM-DD HH:MM"|never --after-votes K, from words[i] on.
int closing_options(const std::string& dir, int q, const Words& words, std::size_t i) {
    std::int64_t at = 0;
    int votes = 0;
    // These tell an option that was left out from one given with the value 0: the first reaches
    // admin_closing_command as a null pointer, the second as a pointer to 0.
    bool at_given = false, votes_given = false;
    const std::size_t n = words.size();
    for (; i < n; ++i) {
        const std::string& opt = words[i];
        // Tested before any value is read, so that words[++i] below stays inside the list.
        if ((opt == "--at" || opt == "--after-votes") && i + 1 >= n) return bad_usage("option needs a value", opt.c_str());
        if (opt == "--at") {
            const std::string& when = words[++i];
            if (when != "never" && !pc_parse_local_minute(when, &at))
                return bad_usage("--at needs \"YYYY-MM-DD HH:MM\" (local time) or never", when.c_str());
            at_given = true;
        } else if (opt == "--after-votes") {
            const std::string& count = words[++i];
            // Zero has its own branch because parse_number starts at 1. Other counts go through it
            // and are then capped: "999" is taken, "1000" is not.
            if (count == "0") {
                votes = 0;
            } else if (!parse_number(count.c_str(), &votes) || votes > 999) {
                return bad_usage("--after-votes needs a count of 0 to 999", count.c_str());
            }
            votes_given = true;
        } else {
            return bad_usage("unknown option", opt.c_str());
        }
    }
    // "close 3 --after-votes 50" passes null for the time and a pointer to 50 for the votes. Both
    // pointers lead to locals, so they are good only for the length of this call.
    return admin_closing_command(dir, q, at_given ? &at : nullptr, votes_given ? &votes : nullptr, stdout, stderr);
}

// The samples of an installed tool, or of the source tree for a build not installed yet.
std::string default_samples() {
    const std::string installed = VOTARIA_SAMPLES_DIR;
    // The presence of sysop.cfg alone decides whether the installed directory is used; the other
    // samples are not looked for.
    if (pc_exists(installed + "/sysop.cfg")) return installed;
    const std::string source = VOTARIA_SOURCE_SAMPLES_DIR;
    // With no source directory built in, the installed path is returned although sysop.cfg was not
    // found there.
    return source.empty() ? installed : source;
}

// check [--json]
int run_check(const std::string& dir, const Words& words) {
    bool json = false;
    // Word 0 is the command's own name, so the command's arguments start at 1.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--json") json = true;
        else return bad_usage("unexpected argument", words[i].c_str());
    }
    return admin_check_command(dir, stdout, stderr, json);
}

// repair, without words of its own.
int run_repair(const std::string& dir, const Words& words) {
    // global_options has already taken -d and --keep out, so a second word can only be an argument
    // that repair does not have.
    if (words.size() > 1) return bad_usage("unexpected argument", words[1].c_str());
    return admin_repair_command(dir, stdout, stderr);
}

// export [-f FORMAT] [-q N] [-o FILE] [--all] [--raw]
int run_export(const std::string& dir, const Words& words) {
    ExportFormat format = ExportFormat::text;
    // Stays 0 without -q. No -q value can give 0, since parse_number refuses it, so the two cases
    // cannot be confused.
    int only = 0;
    bool raw = false, all = false;
    std::string output;
    const std::size_t n = words.size();
    for (std::size_t i = 1; i < n; ++i) {
        // A reference to the option's own word, so it still names the option after i has moved on
        // to the value.
        const std::string& opt = words[i];
        if ((opt == "-f" || opt == "-q" || opt == "-o") && i + 1 >= n)
            return bad_usage("option needs a value", opt.c_str());
        if (opt == "-f") {
            // The ++i has taken effect by the time the message is built, so words[i] there is the
            // refused value and not "-f".
            if (!admin_export_format(words[++i], &format)) return bad_usage("unknown format", words[i].c_str());
        } else if (opt == "-q") {
            if (!parse_number(words[++i].c_str(), &only))
                return bad_usage("not a question number", words[i].c_str());
        } else if (opt == "-o") {
            output = words[++i];
            // output is also empty when there was no -o, so an empty value is refused rather than
            // passed on as if the option had been left out.
            if (output.empty()) return bad_usage("-o needs a file", nullptr);
        } else if (opt == "--raw") {
            raw = true;
        } else if (opt == "--all") {
            all = true;
        } else {
            return bad_usage("unknown option", opt.c_str());
        }
    }
    // Reached only once every word has been accepted, so a bad option late on the line stops the
    // export before it starts.
    return admin_export_command(dir, format, only, output, stdout, stderr, all, raw);
}

// voters [--prune] | voters --merge KEEP OTHER [--dry-run]
int run_voters(const std::string& dir, const Words& words) {
    bool prune = false, merge = false, dry_run = false;
    // -1 is no voter number; --merge sets both before they are used.
    int keep = -1, other = -1;
    const std::size_t n = words.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (words[i] == "--prune") {
            prune = true;
        } else if (words[i] == "--dry-run") {
            dry_run = true;
        } else if (words[i] == "--merge") {
            // Both numbers must be there before either is read. "voters --merge 3 7" has n = 4 and
            // i = 1, so i + 2 = 3 is the last word; with "--merge 3" alone n is 3 and the test
            // refuses it.
            if (i + 2 >= n || !parse_voter(words[i + 1], &keep) || !parse_voter(words[i + 2], &other))
                return bad_usage("--merge needs two voter numbers, KEEP and OTHER", nullptr);
            merge = true;
            // Steps over KEEP and OTHER; the loop's own ++i then goes on to the word after them.
            i += 2;
        } else {
            return bad_usage("unknown option", words[i].c_str());
        }
    }
    // Tested after the loop so that the order of the options does not matter: "--dry-run --merge 3
    // 7" works like "--merge 3 7 --dry-run".
    if (merge && prune) return bad_usage("--merge and --prune go one at a time", nullptr);
    if (dry_run && !merge) return bad_usage("--dry-run goes with --merge", nullptr);
    // The casts cannot wrap, because parse_voter has set both numbers to 0 to 999 whenever merge
    // is true.
    if (merge)
        return admin_merge_command(dir, static_cast<std::size_t>(keep), static_cast<std::size_t>(other), dry_run,
                                   stdout, stderr);
    return admin_voters_command(dir, prune, stdout, stderr);
}

// close N [--at WHEN] [--after-votes K] | open N | visibility N always|voted|closed
int run_question_flags(const std::string& dir, const Words& words) {
    // kCommands sends close, open and visibility here, so the name in word 0 picks the branch
    // below.
    const std::string& command = words[0];
    const std::size_t n = words.size();
    std::size_t i = 1;
    int q = 0;
    // N comes first for all three commands. The message names the bad word, or gets a null when
    // there is no word to name.
    if (i >= n || !parse_number(words[i].c_str(), &q))
        return bad_usage("not a question number", i < n ? words[i].c_str() : nullptr);
    ++i;
    if (command == "visibility") {
        ResultsVisibility visibility{};
        if (i >= n || !parse_results_visibility(words[i].c_str(), &visibility))
            return bad_usage("visibility needs always, voted or closed", i < n ? words[i].c_str() : nullptr);
        // "visibility 3 voted" has n = 3 and i goes from 2 to 3 here, which is the end of the
        // line; a fourth word is refused.
        if (++i < n) return bad_usage("unexpected argument", words[i].c_str());
        return admin_flags_command(dir, q, nullptr, &visibility, stdout, stderr);
    }
    // Only close with further words takes this way. Plain "close 3" falls through to the flags
    // command below, as open does.
    if (command == "close" && i < n) return closing_options(dir, q, words, i);
    if (i < n) return bad_usage("unexpected argument", words[i].c_str());
    // visibility has returned by now, so a command other than "close" is "open".
    const bool closed = command == "close";
    return admin_flags_command(dir, q, &closed, nullptr, stdout, stderr);
}

// init DIR [--owner USER[:GROUP]] [--mode MODE] [--samples DIR]; -d does not count here.
int run_init(const std::string&, const Words& words) {
    const std::size_t n = words.size();
    std::size_t i = 1;
    // A leading dash is refused so that "init --owner bbs" reports the missing directory instead
    // of making one called "--owner".
    if (i >= n || words[i].empty() || words[i][0] == '-') return bad_usage("init needs a directory", nullptr);
    const std::string target = words[i++];
    std::string owner, samples = default_samples();
    // -1 marks a mode that was not given; parse_mode yields 0 to 4095, so no given mode can look
    // like it.
    int mode = -1;
    for (; i < n; ++i) {
        const std::string& opt = words[i];
        if ((opt == "--owner" || opt == "--mode" || opt == "--samples") && i + 1 >= n)
            return bad_usage("option needs a value", opt.c_str());
        if (opt == "--owner") {
            owner = words[++i];
            // owner stays empty without --owner, so an empty value is refused to keep the two
            // apart.
            if (owner.empty()) return bad_usage("--owner needs a user", nullptr);
        } else if (opt == "--mode") {
            if (!parse_mode(words[++i].c_str(), &mode)) return bad_usage("not an octal mode", words[i].c_str());
        } else if (opt == "--samples") {
            samples = words[++i];
        } else {
            return bad_usage("unknown option", opt.c_str());
        }
    }
    return admin_init_command(target, samples, owner, mode, stdout, stderr);
}

// share-test [--seconds N]
int run_share_test(const std::string& dir, const Words& words) {
    int seconds = 30;
    const std::size_t n = words.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (words[i] != "--seconds") return bad_usage("unknown option", words[i].c_str());
        // The order of the tests matters: the value must exist before it is parsed, and be parsed
        // before it is compared. parse_number would let "5000" through; the limit of 3600 stops
        // it.
        if (++i >= n || !parse_number(words[i].c_str(), &seconds) || seconds > 3600)
            return bad_usage("--seconds needs 1 to 3600", i < n ? words[i].c_str() : nullptr);
    }
    return admin_share_test_command(dir, seconds, stdout, stderr);
}

// Takes -d and --keep from anywhere on the line into *dir and
// admin_keep_backups, and the rest into *words; false with the exit status in
// *status on bad usage.
bool global_options(int argc, char** argv, std::string* dir, Words* words, int* status) {
    for (int i = 1; i < argc; ++i) {
        // "voters -d /bbs --prune" becomes the directory "/bbs" and the words "voters" and
        // "--prune". The command is not known yet, so a "-d" standing where another option expects
        // its value is still taken as the global one.
        const std::string a = argv[i];
        if (a == "-d") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                *status = bad_usage("-d needs a directory", nullptr);
                return false;
            }
            *dir = argv[++i];
        } else if (a == "--keep") {
            // parse_count stores straight into the global admin_keep_backups, so the count is in
            // force before a command runs, and a refused text leaves the former value.
            if (i + 1 >= argc || !parse_count(argv[i + 1], &admin_keep_backups)) {
                *status = bad_usage("--keep needs a number of backups", i + 1 < argc ? argv[i + 1] : nullptr);
                return false;
            }
            ++i;
        } else {
            words->push_back(a);
        }
    }
    return true;
}

// True when a word after the command asks for its help.
bool asks_help(const Words& words) {
    // words must not be empty, or begin() + 1 would pass its end; main refuses an empty list
    // first. Every later word is searched, so "close 3 --help" prints the help and closes nothing.
    return std::any_of(words.begin() + 1, words.end(), [](const std::string& w) { return w == "--help" || w == "-h"; });
}

// One command: its name, its own usage (for COMMAND --help), and its run,
// which parses the words after its name.
struct Command {
    // Compared as a whole by find_command, so a shortened name is not accepted.
    const char* name;
    const char* help;
    // Gets the whole list with the name at index 0, which lets one function serve several
    // commands. The value it returns becomes the exit status.
    int (*run)(const std::string& dir, const Words& words);
};
// A new command needs a row here and its lines in kUsage; main finds it without a change.
constexpr Command kCommands[] = {
    {"check",
     "Usage: votaria-admin [-d DIR] check [--json]\n"
     "Lists every problem of the booth's files and what repair would do about it; changes nothing.\n"
     "  --json  one JSON object: directory, status, counts and the problems (file, kind, problem,\n"
     "          repair, mendable)\n"
     "Exit status: 0 clean (also a directory with no questions yet), 1 problems, 2 could not run.\n",
     run_check},
    {"repair",
     "Usage: votaria-admin [-d DIR] [--keep N] repair\n"
     "Backs up each file it changes, then mends question.dat and vota.usr under the door's locks\n"
     "and removes the leftovers of interrupted writes. --keep N keeps N backups of a file (default 10).\n"
     "Exit status: 0 mended or nothing to repair, 1 problems left or stopped half-way, 2 could not run.\n",
     run_repair},
    {"export",
     "Usage: votaria-admin [-d DIR] export [-f text|ansi|csv|json|html] [-q N] [-o FILE] [--all] [--raw]\n"
     "Writes the results to standard output, or to FILE through a new file renamed over it\n"
     "(a link, a directory, a FIFO, a device or one of the booth's files is refused).\n"
     "  --all  also the results the booth holds back from callers now\n"
     "  --raw  CSV for programs: cells starting with = + - @ are not prefixed with '\n",
     run_export},
    {"voters",
     "Usage: votaria-admin [-d DIR] [--keep N] voters [--prune]\n"
     "       votaria-admin [-d DIR] [--keep N] voters --merge KEEP OTHER [--dry-run]\n"
     "Lists the voters and marks records that look like one BBS user; --prune frees the slots of\n"
     "voters without any vote, but never the slot of a caller who is in the booth now; --merge\n"
     "joins voter OTHER into voter KEEP (numbers as listed), backups first; --dry-run changes nothing.\n",
     run_voters},
    {"close",
     "Usage: votaria-admin [-d DIR] close N [--at \"YYYY-MM-DD HH:MM\"|never] [--after-votes K]\n"
     "Closes question N to votes (the booth's extensions); with --at or --after-votes (0: no limit)\n"
     "the booth closes it by itself at that local time or once it holds K votes.\n",
     run_question_flags},
    {"open", "Usage: votaria-admin [-d DIR] open N\nOpens question N to votes again (the booth's extensions).\n",
     run_question_flags},
    {"visibility",
     "Usage: votaria-admin [-d DIR] visibility N always|voted|closed\n"
     "When question N's results are shown to callers (the booth's extensions).\n",
     run_question_flags},
    {"share-test",
     "Usage: votaria-admin [-d DIR] share-test [--seconds N]\n"
     "Run at the same time on every machine that mounts DIR: hammers the scratch file share.tst\n"
     "with the booth's own locked updates for N seconds (default 30), then says whether every\n"
     "update of every run is on file. Never touches question.dat or vota.usr.\n"
     "Exit status: 0 this share keeps every update, 1 it loses updates, 2 could not run.\n",
     run_share_test},
    {"init",
     "Usage: votaria-admin init DIR [--owner USER[:GROUP]] [--mode MODE] [--samples DIR]\n"
     "Makes the door directory DIR (when missing) and copies the sample files into it, given to\n"
     "USER and GROUP with the octal MODE; refuses when any of them is there already.\n"
     "  --samples DIR  where the sample files are (default: " VOTARIA_SAMPLES_DIR ")\n",
     run_init},
};

// The command named word; null for none.
const Command* find_command(const std::string& word) {
    // Returns the address of the row itself and not of a copy, which stays valid as long as the
    // program runs.
    for (const Command& c : kCommands)
        if (word == c.name) return &c;
    return nullptr;
}

}  // namespace

// Parses the command line and runs the one command it names.
int main(int argc, char** argv) {
    std::string dir = ".";
    Words words;
    int status = kAdminClean;
    // A bad -d or --keep ends the run even with --help on the line, since help is looked for only
    // after this.
    if (!global_options(argc, argv, &dir, &words, &status)) return status;
    // Only the first remaining word is tested: "-d /bbs --help" gets here, while "check --help"
    // goes on to the command's own help below.
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return kAdminClean;
    }
    if (!words.empty() && words[0] == "--version") {
        std::printf("votaria-admin %s\n", VOTARIA_VERSION);
        return kAdminClean;
    }
    // Both find_command(words[0]) and asks_help below rely on there being a first word.
    if (words.empty()) return bad_usage("no command given", nullptr);
    const Command* command = find_command(words[0]);
    if (command == nullptr) return bad_usage("unknown command", words[0].c_str());
    // Must come before the run, so that asking for help never starts the command.
    if (asks_help(words)) {
        std::fputs(command->help, stdout);
        return kAdminClean;
    }
    return command->run(dir, words);
}
