// Fuzzes votaria-admin's view of the booth's files: the input is split into a
// question.dat and a vota.usr. Check, mend and export must never crash; a
// mended pair must check clean apart from what mending leaves by design, a
// second mend must change nothing, and no export may carry a control byte
// from the stored texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "admin/admin_export.h"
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
