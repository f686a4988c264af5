// Rendering the booth's results in the export formats.
#include "admin/admin_export.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "booth/store/question_file.h"
#include "booth/store/question_flags.h"
#include "booth/store/vote_share.h"
#include "door/pc/pc_clock.h"
#include "door/ground/cp437.h"

namespace {

// One response as exported.
struct Row {
    // Counted from 1, like the response slots in the record.
    int number;
    std::string text;  // already safe for the format's character set
    int votes;
    // Kept as calculated, without limits; only the drawn bars are clamped to 0..100.
    int percent;
};

// One question as exported, its texts in the format's character set.
struct Item {
    // The record's place in the file, counted from 1. It does not shift when other questions are
    // left out.
    int number;
    std::string topic, question, author;
    bool others_may_add;
    bool closed;  // only when the booth's extensions are on, which honour it
    int total;
    std::vector<Row> rows;
};

// The questions of the file in one character set.
std::vector<Item> items_of(const std::string& questions, int only, bool utf8, bool hide_unreleased,
                           std::vector<int>* left_out, bool all, std::vector<int>* damaged) {
    std::vector<Item> items;
    const std::size_t count = questions.size() / kQuestionRecordSize;
    for (std::size_t r = 0; r < count; ++r) {
        if (only != 0 && static_cast<std::size_t>(only) != r + 1) continue;
        QuestionRecord q;
        decode_question(reinterpret_cast<const std::uint8_t*>(questions.data()) + r * kQuestionRecordSize, q);
        // A bulletin is read by callers who may not have voted: only a closed
        // question's results go out when the sysop holds them back.
        // Closed now: by hand, or its closing time or vote count reached (the
        // booth stores that at its next look; callers already see it closed).
        const QuestionFlags flags = question_flags_of(q);
        const bool closed = question_closed_now(q, pc_time());
        if (hide_unreleased && !all && flags.visibility != ResultsVisibility::always && !closed) {
            if (left_out != nullptr) left_out->push_back(static_cast<int>(r + 1));
            continue;
        }
        auto safe = [utf8](const char* t) { return utf8 ? admin_safe_utf8(t) : admin_safe_cp437(t); };
        Item item{static_cast<int>(r + 1), safe(q.summary), safe(q.question_text), safe(q.author),
                  q.others_may_add != 0, hide_unreleased && closed, q.total_votes, {}};
        for (int i = 1; i <= q.response_count; ++i)
            item.rows.push_back({i, safe(q.response_text[i]), q.vote_count[i],
                                 vote_share_percentage(q.vote_count[i], q.total_votes)});
        if (damaged != nullptr) {
            int sum = 0;
            bool bad = q.total_votes < 0;
            for (const Row& row : item.rows) {
                sum += row.votes;
                bad = bad || row.votes < 0;
            }
            if (bad || sum != q.total_votes) damaged->push_back(static_cast<int>(r + 1));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Characters of a UTF-8 text (what a terminal's columns count).
std::size_t columns(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a character and are skipped. An accented letter stored
    // as C3 A9 counts as one column.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// s padded with blanks to width columns.
std::string pad(const std::string& s, std::size_t width) {
    // A printf width would count bytes and pull lines with accented letters out of line. A text
    // wider than the column is kept whole and pushes its figures to the right.
    const std::size_t n = columns(s);
    return n >= width ? s : s + std::string(width - n, ' ');
}

// A share kept to 0..100 for a bar.
int bar_share(int percent) { return std::clamp(percent, 0, 100); }

// The plain bulletin: one block of lines per question.
std::string render_text(const std::vector<Item>& items) {
    std::string out = "Votaria results\n";
    for (const Item& q : items) {
        out += "\nQuestion " + std::to_string(q.number) + ": " + q.topic + (q.closed ? " (closed)" : "") + "\n";
        out += q.question + "\n";
        out += "Asked by " + q.author + "\n\n";
        for (const Row& r : q.rows) {
            // Two numbers of 11 characters each, the longest an int can print, still fit here with
            // the words around them.
            char tail[48];
            std::snprintf(tail, sizeof tail, " %6d votes %4d%%\n", r.votes, r.percent);
            char number[8];
            std::snprintf(number, sizeof number, "%2d. ", r.number);
            // Four characters of number and 60 columns of text put the vote figures of ordinary
            // lines under one another.
            out += number + pad(r.text, 60) + tail;
        }
        out += "Total votes: " + std::to_string(q.total) + "\n";
    }
    return out;
}

// The CP437 bulletin with colours and a bar of 40 cells per response.
std::string render_ansi(const std::vector<Item>& items) {
    // Escape and bracket start each ANSI colour sequence; the digits and the closing m follow at
    // each use.
    const std::string esc = "\x1b[";
    // The reset keeps colours left over from an earlier screen out of the bulletin. Lines end in
    // CR and LF, so the cursor also returns to the left edge.
    std::string out = esc + "0m" + esc + "1;37mVotaria results\r\n";
    constexpr int kBar = 40;
    for (const Item& q : items) {
        // The topic is yellow and the closed mark switches to red; the next line sets its own
        // colour again.
        out += "\r\n" + esc + "1;36mQuestion " + std::to_string(q.number) + ": " + esc + "1;33m" + q.topic +
               (q.closed ? esc + "1;31m (closed)" : std::string()) + "\r\n";
        out += esc + "0;37m" + q.question + "\r\n";
        out += esc + "0;36mAsked by " + q.author + "\r\n\r\n";
        for (const Row& r : q.rows) {
            char number[8];
            std::snprintf(number, sizeof number, "%2d. ", r.number);
            out += esc + "0;31m" + number + esc + "1;37m" + r.text + "\r\n    ";
            // Rounded down: 37 percent gives 37 * 40 / 100 = 14 full cells and 26 empty ones,
            // while 2 percent gives none. The clamp matters, because a negative cell count would
            // turn into an enormous string length.
            const int full = bar_share(r.percent) * kBar / 100;
            // In CP437, DB is the solid block and B0, used for the rest of the bar, the light
            // shade. These raw bytes are why this format is not UTF-8.
            out += esc + "1;32m" + std::string(static_cast<std::size_t>(full), '\xDB');
            out += esc + "0;32m" + std::string(static_cast<std::size_t>(kBar - full), '\xB0');
            char tail[48];
            std::snprintf(tail, sizeof tail, " %6d votes %4d%%\r\n", r.votes, r.percent);
            // The exact percentage is printed beside the bar, even where the bar was clamped.
            out += esc + "1;37m" + tail;
        }
        out += esc + "1;36mTotal votes: " + std::to_string(q.total) + "\r\n";
    }
    // Gives the caller's screen back in its default colours.
    out += esc + "0m";
    return out;
}

// A CSV field, always quoted; a text a spreadsheet would run as a formula
// starts with ' unless raw.
std::string csv(const std::string& s, bool raw) {
    std::string out = "\"";
    if (!raw && !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
        out += '\'';
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// One CSV row per response (one with empty response fields for a question without any).
std::string render_csv(const std::vector<Item>& items, bool raw) {
    // Numbers are quoted too, and never prefixed: "-5" stays a number a program can read.
    auto num = [](int v) {
        std::string out = "\"";
        out += std::to_string(v);
        out += '"';
        return out;
    };
    std::string out = "\"question\",\"topic\",\"question_text\",\"author\",\"response\",\"response_text\","
                      "\"votes\",\"percent\",\"total_votes\",\"closed\"\r\n";
    for (const Item& q : items) {
        const std::string head = num(q.number) + "," + csv(q.topic, raw) + "," + csv(q.question, raw) + "," +
                                 csv(q.author, raw) + ",";
        // Built by appending: GCC 12 at -O3 takes a text put before a number's
        // string for an overlapping copy (-Wrestrict), here and in num.
        std::string tail = ",";
        tail += num(q.total);
        tail += q.closed ? ",\"yes\"\r\n" : ",\"no\"\r\n";
        if (q.rows.empty()) out += head + "\"\",\"\",\"\",\"\"" + tail;
        for (const Row& r : q.rows)
            out += head + num(r.number) + "," + csv(r.text, raw) + "," + num(r.votes) + "," + num(r.percent) + tail;
    }
    return out;
}

// A JSON string; the text is safe UTF-8 already, so only quotes and backslashes need escapes.
std::string json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Working byte by byte is sound because all bytes of a longer UTF-8 character are 0x80 or
        // above and cannot be mistaken for a quote or backslash.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One JSON document with every question and its responses.
std::string render_json(const std::vector<Item>& items) {
    std::string out = "{\n  \"questions\": [";
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& q = items[k];
        // The comma goes before each item except the first, so none is left after the last, which
        // JSON does not allow.
        out += k == 0 ? "\n" : ",\n";
        out += "    {\n      \"number\": " + std::to_string(q.number) + ",\n      \"topic\": " + json(q.topic) +
               ",\n      \"question\": " + json(q.question) + ",\n      \"author\": " + json(q.author) +
               ",\n      \"others_may_add\": " + (q.others_may_add ? "true" : "false") +
               ",\n      \"closed\": " + (q.closed ? "true" : "false") +
               ",\n      \"total_votes\": " + std::to_string(q.total) + ",\n      \"responses\": [";
        // Responses use the same comma rule as the questions around them.
        for (std::size_t i = 0; i < q.rows.size(); ++i) {
            const Row& r = q.rows[i];
            out += i == 0 ? "\n" : ",\n";
            out += "        {\"number\": " + std::to_string(r.number) + ", \"text\": " + json(r.text) +
                   ", \"votes\": " + std::to_string(r.votes) + ", \"percent\": " + std::to_string(r.percent) + "}";
        }
        // Without responses the list closes at once as an empty pair of brackets; otherwise the
        // bracket goes on its own line.
        out += q.rows.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    // No questions at all still gives a valid document with an empty list.
    out += items.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Text for HTML content and attribute values.
std::string html(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Each source character is replaced once and the result is not scanned again, so the
        // ampersands written here are not escaped a second time. Both kinds of quote are covered,
        // so the text also fits inside an attribute.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// One self-contained page: inline style, no scripts, a bar per response.
std::string render_html(const std::vector<Item>& items) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Votaria results</title>\n"
        "<style>\n"
        "body{font-family:sans-serif;background:#10131a;color:#e8e8e8;margin:2em auto;max-width:52em}\n"
        "h1{color:#7fd7ff}h2{color:#ffd75f;margin-bottom:.2em}\n"
        ".question{background:#1b2030;border-radius:8px;padding:1em 1.5em;margin:1.5em 0}\n"
        ".author{color:#8fa0b8;font-style:italic}\n"
        "table{width:100%;border-collapse:collapse;table-layout:fixed}td,th{padding:.3em .5em;text-align:left}\n"
        "th:nth-child(1){width:2.5em}th:nth-child(3){width:5em}th:nth-child(4){width:19em}\n"
        "th{color:#8fa0b8;border-bottom:1px solid #34405a}td.n{text-align:right;width:4em}\n"
        ".bar{background:#2a3144;border-radius:4px;height:1em;width:14em;display:inline-block;vertical-align:middle}\n"
        ".bar span{display:block;height:100%;background:#4fc06a;border-radius:4px}\n"
        ".total{color:#7fd7ff;font-weight:bold}\n"
        ".closed{color:#ff6f6f;font-size:.8em;margin-left:.6em}\n"
        "</style>\n</head>\n<body>\n<h1>Votaria results</h1>\n";
    for (const Item& q : items) {
        // The anchor uses the question's number in the file, so it names the same question when
        // others are held back.
        out += "<section class=\"question\" id=\"q" + std::to_string(q.number) + "\">\n";
        out += "<h2>Question " + std::to_string(q.number) + ": " + html(q.topic) +
               (q.closed ? "<span class=\"closed\">closed</span>" : "") + "</h2>\n";
        out += "<p class=\"text\">" + html(q.question) + "</p>\n";
        out += "<p class=\"author\">Asked by " + html(q.author) + "</p>\n";
        out += "<table>\n<thead><tr><th>#</th><th>Response</th><th>Votes</th><th>Share</th></tr></thead>\n<tbody>\n";
        for (const Row& r : q.rows) {
            // The bar's width is clamped but the figure beside it is not: a share of 150 draws a
            // full bar and still reads 150%.
            out += "<tr><td>" + std::to_string(r.number) + "</td><td>" + html(r.text) + "</td><td class=\"n\">" +
                   std::to_string(r.votes) + "</td><td><span class=\"bar\"><span style=\"width:" +
                   std::to_string(bar_share(r.percent)) + "%\"></span></span> " + std::to_string(r.percent) +
                   "%</td></tr>\n";
        }
        out += "</tbody>\n</table>\n";
        out += "<p class=\"total\">Total votes: " + std::to_string(q.total) + "</p>\n</section>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace

bool admin_export_format(const std::string& word, ExportFormat* format) {
    static const std::pair<const char*, ExportFormat> kWords[] = {
        {"text", ExportFormat::text}, {"ansi", ExportFormat::ansi}, {"csv", ExportFormat::csv},
        {"json", ExportFormat::json}, {"html", ExportFormat::html}};
    for (const auto& [name, value] : kWords) {
        // The comparison is exact, including case: "json" matches and "JSON" does not. On failure
        // *format keeps its old value.
        if (word == name) {
            *format = value;
            return true;
        }
    }
    return false;
}

std::string admin_export(const std::string& questions, ExportFormat format, int only, bool hide_unreleased,
                         std::vector<int>* left_out, bool all, bool raw, std::vector<int>* damaged) {
    const std::vector<Item> items =
        items_of(questions, only, format != ExportFormat::ansi, hide_unreleased, left_out, all, damaged);
    switch (format) {
    case ExportFormat::text: return render_text(items);
    case ExportFormat::ansi: return render_ansi(items);
    case ExportFormat::csv: return render_csv(items, raw);
    case ExportFormat::json: return render_json(items);
    case ExportFormat::html: return render_html(items);
    }
    return {};
}

std::string admin_safe_utf8(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto b = static_cast<std::uint8_t>(*p);
        if (b < 32 || b == 127) out += '?';
        else utf8_append(out, cp437_to_unicode(b));
    }
    return out;
}

std::string admin_safe_cp437(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto b = static_cast<std::uint8_t>(*p);
        // Bytes of 128 and above pass unchanged, as the ANSI bulletin is CP437 itself. Escape,
        // byte 27, becomes '?', so a stored text cannot start a colour or cursor sequence of its
        // own.
        out += (b < 32 || b == 127) ? '?' : *p;
    }
    return out;
}
