// votaria-admin: the sysop's tool for a door directory: check and repair the
// booth's files, export the results, list and prune the voters, close and
// open questions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/admin_commands.h"
#include "door/pc/pc_log.h"

namespace {

constexpr const char* kUsage =
    "Usage: votaria-admin [-d DIR] check\n"
    "       votaria-admin [-d DIR] repair\n"
    "       votaria-admin [-d DIR] export [-f text|ansi|csv|json|html] [-q N] [-o FILE] [--all]\n"
    "       votaria-admin [-d DIR] voters [--prune]\n"
    "       votaria-admin [-d DIR] voters --merge KEEP OTHER [--dry-run]\n"
    "       votaria-admin [-d DIR] close N [--at \"YYYY-MM-DD HH:MM\"|never] [--after-votes K] | open N\n"
    "       votaria-admin [-d DIR] visibility N always|voted|closed\n"
    "       votaria-admin --help | -h\n"
    "\n"
    "  -d DIR   the door directory (default: the current directory)\n"
    "  check    list every problem of question.dat, vota.usr and a leftover journal\n"
    "  repair   back the files up, then mend them under the door's locks\n"
    "  export   the results of every question, or of question N, to standard output or FILE,\n"
    "           as callers see them now; --all includes results held back from callers\n"
    "  voters   list the voters; --prune frees the slots of voters without any vote\n"
    "           --merge joins voter number OTHER into voter number KEEP (one BBS user\n"
    "           seen under two names): OTHER's votes move where KEEP has none, are\n"
    "           dropped where both voted, OTHER's slot is freed; --dry-run changes nothing\n"
    "  close, open  close question N to votes, or open it again (the booth's extensions);\n"
    "               --at and --after-votes (0: no limit) have the booth close it by itself\n"
    "               at that local time or once it holds K votes\n"
    "  visibility   when question N's results are shown to callers: always, once they\n"
    "               have voted on it, or once it is closed (the booth's extensions)\n"
    "\n"
    "Exit status: 0 clean or done, 1 problems found, 2 could not run.\n";

// Reports bad usage and gives the status for it.
int bad_usage(const char* what, const char* arg) {
    std::fprintf(stderr, "votaria-admin: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", kUsage);
    return kAdminCannotRun;
}

// A question number of digits only, 1 to 32767.
bool parse_number(const char* text, int* n) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    const long v = std::strtol(text, nullptr, 10);
    if (v < 1 || v > 32767) return false;
    *n = static_cast<int>(v);
    return true;
}

// A voter number as "voters" lists it: digits only, 0 to 999.
bool parse_voter(const char* text, int* n) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > 3) return false;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    *n = static_cast<int>(std::strtol(text, nullptr, 10));
    return true;
}

// close N --at "YYYY-MM-DD HH:MM"|never --after-votes K, from argv[i] on.
int closing_options(const std::string& dir, int n, int argc, char** argv, int i) {
    std::int64_t at = 0;
    int votes = 0;
    bool at_given = false, votes_given = false;
    for (; i < argc; ++i) {
        const std::string opt = argv[i];
        if ((opt == "--at" || opt == "--after-votes") && i + 1 >= argc) return bad_usage("option needs a value", argv[i]);
        if (opt == "--at") {
            const std::string when = argv[++i];
            if (when != "never" && !pc_parse_local_minute(when, &at))
                return bad_usage("--at needs \"YYYY-MM-DD HH:MM\" (local time) or never", argv[i]);
            at_given = true;
        } else if (opt == "--after-votes") {
            const std::string count = argv[++i];
            if (count == "0") {
                votes = 0;
            } else if (!parse_number(argv[i], &votes) || votes > 999) {
                return bad_usage("--after-votes needs a count of 0 to 999", argv[i]);
            }
            votes_given = true;
        } else {
            return bad_usage("unknown option", argv[i]);
        }
    }
    return admin_closing_command(dir, n, at_given ? &at : nullptr, votes_given ? &votes : nullptr, stdout, stderr);
}

}  // namespace

// Parses the command line and runs the one command it names.
int main(int argc, char** argv) {
    std::string dir = ".";
    int i = 1;
    if (i < argc && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return kAdminClean;
    }
    if (i < argc && std::strcmp(argv[i], "-d") == 0) {
        if (i + 1 >= argc || argv[i + 1][0] == '\0') return bad_usage("-d needs a directory", nullptr);
        dir = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return bad_usage("no command given", nullptr);
    const std::string command = argv[i++];
    if (command == "check" || command == "repair") {
        if (i < argc) return bad_usage("unexpected argument", argv[i]);
        return command == "check" ? admin_check_command(dir, stdout, stderr) : admin_repair_command(dir, stdout, stderr);
    }
    if (command == "export") {
        ExportFormat format = ExportFormat::text;
        int only = 0;
        std::string output;
        bool all = false;
        for (; i < argc; ++i) {
            const std::string opt = argv[i];
            if ((opt == "-f" || opt == "-q" || opt == "-o") && i + 1 >= argc)
                return bad_usage("option needs a value", argv[i]);
            if (opt == "-f") {
                if (!admin_export_format(argv[++i], &format)) return bad_usage("unknown format", argv[i]);
            } else if (opt == "-q") {
                if (!parse_number(argv[++i], &only)) return bad_usage("not a question number", argv[i]);
            } else if (opt == "--all") {
                all = true;
            } else if (opt == "-o") {
                output = argv[++i];
                if (output.empty()) return bad_usage("-o needs a file", nullptr);
            } else {
                return bad_usage("unknown option", argv[i]);
            }
        }
        return admin_export_command(dir, format, only, output, stdout, stderr, all);
    }
    if (command == "voters") {
        bool prune = false, merge = false, dry_run = false;
        int keep = -1, other = -1;
        for (; i < argc; ++i) {
            if (std::strcmp(argv[i], "--prune") == 0) {
                prune = true;
            } else if (std::strcmp(argv[i], "--dry-run") == 0) {
                dry_run = true;
            } else if (std::strcmp(argv[i], "--merge") == 0) {
                if (i + 2 >= argc || !parse_voter(argv[i + 1], &keep) || !parse_voter(argv[i + 2], &other))
                    return bad_usage("--merge needs two voter numbers, KEEP and OTHER", nullptr);
                merge = true;
                i += 2;
            } else {
                return bad_usage("unknown option", argv[i]);
            }
        }
        if (merge && prune) return bad_usage("--merge and --prune go one at a time", nullptr);
        if (dry_run && !merge) return bad_usage("--dry-run goes with --merge", nullptr);
        if (merge) return admin_merge_command(dir, static_cast<std::size_t>(keep), static_cast<std::size_t>(other),
                                              dry_run, stdout, stderr);
        return admin_voters_command(dir, prune, stdout, stderr);
    }
    if (command == "close" || command == "open" || command == "visibility") {
        int n = 0;
        if (i >= argc || !parse_number(argv[i], &n)) return bad_usage("not a question number", i < argc ? argv[i] : nullptr);
        ++i;
        if (command == "visibility") {
            ResultsVisibility visibility{};
            if (i >= argc || !parse_results_visibility(argv[i], &visibility))
                return bad_usage("visibility needs always, voted or closed", i < argc ? argv[i] : nullptr);
            if (++i < argc) return bad_usage("unexpected argument", argv[i]);
            return admin_flags_command(dir, n, nullptr, &visibility, stdout, stderr);
        }
        if (command == "close" && i < argc) return closing_options(dir, n, argc, argv, i);
        if (i < argc) return bad_usage("unexpected argument", argv[i]);
        const bool closed = command == "close";
        return admin_flags_command(dir, n, &closed, nullptr, stdout, stderr);
    }
    return bad_usage("unknown command", command.c_str());
}
