// votaria-admin: the sysop's tool for a door directory: check and repair the
// booth's files, export the results, list and prune the voters, close and
// open questions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "admin/admin_commands.h"
#include "admin/admin_share.h"

namespace {

constexpr const char* kUsage =
    "Usage: votaria-admin [-d DIR] check\n"
    "       votaria-admin [-d DIR] repair\n"
    "       votaria-admin [-d DIR] export [-f text|ansi|csv|json|html] [-q N] [-o FILE]\n"
    "       votaria-admin [-d DIR] voters [--prune]\n"
    "       votaria-admin [-d DIR] close N | open N\n"
    "       votaria-admin [-d DIR] visibility N always|voted|closed\n"
    "       votaria-admin [-d DIR] share-test [--seconds N]\n"
    "       votaria-admin --help | -h\n"
    "\n"
    "  -d DIR   the door directory (default: the current directory)\n"
    "  check    list every problem of question.dat, vota.usr and a leftover journal\n"
    "  repair   back the files up, then mend them under the door's locks\n"
    "  export   the results of every question, or of question N, to standard output or FILE\n"
    "  voters   list the voters; --prune frees the slots of voters without any vote\n"
    "  close, open  close question N to votes, or open it again (the booth's extensions)\n"
    "  visibility   when question N's results are shown to callers: always, once they\n"
    "               have voted on it, or once it is closed (the booth's extensions)\n"
    "  share-test   run at once on every machine that mounts DIR: hammers share.tst\n"
    "               for N seconds (default 30) and tells whether every update is on file\n"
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
        for (; i < argc; ++i) {
            const std::string opt = argv[i];
            if ((opt == "-f" || opt == "-q" || opt == "-o") && i + 1 >= argc)
                return bad_usage("option needs a value", argv[i]);
            if (opt == "-f") {
                if (!admin_export_format(argv[++i], &format)) return bad_usage("unknown format", argv[i]);
            } else if (opt == "-q") {
                if (!parse_number(argv[++i], &only)) return bad_usage("not a question number", argv[i]);
            } else if (opt == "-o") {
                output = argv[++i];
                if (output.empty()) return bad_usage("-o needs a file", nullptr);
            } else {
                return bad_usage("unknown option", argv[i]);
            }
        }
        return admin_export_command(dir, format, only, output, stdout, stderr);
    }
    if (command == "voters") {
        bool prune = false;
        for (; i < argc; ++i) {
            if (std::strcmp(argv[i], "--prune") == 0) prune = true;
            else return bad_usage("unknown option", argv[i]);
        }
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
        if (i < argc) return bad_usage("unexpected argument", argv[i]);
        const bool closed = command == "close";
        return admin_flags_command(dir, n, &closed, nullptr, stdout, stderr);
    }
    if (command == "share-test") {
        int seconds = 30;
        for (; i < argc; ++i) {
            if (std::strcmp(argv[i], "--seconds") != 0) return bad_usage("unknown option", argv[i]);
            if (++i >= argc || !parse_number(argv[i], &seconds) || seconds > 3600)
                return bad_usage("--seconds needs 1 to 3600", i < argc ? argv[i] : nullptr);
        }
        return admin_share_test_command(dir, seconds, stdout, stderr);
    }
    return bad_usage("unknown command", command.c_str());
}
