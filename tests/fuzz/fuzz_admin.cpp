// Fuzzes votaria-admin's view of the booth's files: the input is split into a
// question.dat and a vota.usr. Check, mend and export must never crash; a
// mended pair must check clean apart from what mending leaves by design, a
// second mend must change nothing, and no export may carry a control byte
// from the stored texts. Merging two voters of a mended pair must leave
// nothing that repair would mend: the counts stay right.
#include <cstddef>
#include <cstdint>
#include <string>

#include "admin/admin_export.h"
#include "admin/admin_merge.h"
#include "admin/admin_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t split = rest.size() * data[0] / 255;
    AdminFiles files;
    files.questions_present = (data[1] & 1) != 0;
    files.voters_present = (data[1] & 2) != 0;
    if (files.questions_present) files.questions = rest.substr(0, split);
    if (files.voters_present) files.voters = rest.substr(split);
    files.journal = static_cast<QuestionJournal>((data[1] >> 2) % 4);

    admin_check(files);
    AdminFiles mended = files;
    mended.journal = QuestionJournal::none;
    admin_mend(mended);
    for (const AdminFinding& f : admin_check(mended))
        if (f.mendable) __builtin_trap();  // repair left something it says it mends
    const AdminFiles once = mended;
    admin_mend(mended);
    if (mended.questions != once.questions || mended.voters != once.voters) __builtin_trap();

    admin_voter_marks(files.voters);
    const std::size_t voters = admin_voter_count(mended);
    if (voters >= 2) {
        AdminFiles merged = mended;
        AdminMergeReport report;
        std::string why;
        if (admin_merge_voters(merged, data[0] % voters, data[1] % voters, &report, &why)) {
            for (const AdminFinding& f : admin_check(merged))
                if (f.mendable) __builtin_trap();
        } else if (merged.questions != mended.questions || merged.voters != mended.voters) {
            __builtin_trap();  // a refused merge changed something
        }
    }

    for (ExportFormat format : {ExportFormat::text, ExportFormat::ansi, ExportFormat::csv, ExportFormat::json,
                                ExportFormat::html}) {
        const std::string out = admin_export(files.questions, format, 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto b = static_cast<unsigned char>(out[i]);
            if (b == '\n' || b == '\r') continue;
            if (b == 0x1b && format == ExportFormat::ansi && i + 1 < out.size() && out[i + 1] == '[') continue;
            if (b < 32 || b == 127) __builtin_trap();
        }
    }
    return 0;
}
