// Throughput of the terminal code onto the local console: formatted print with
// and without colour phrases, and the screen-file renderer on the booth's own
// screens and on a file dense with ANSI and AVATAR codes (also its parser alone,
// without the console). The caller's line is a sink that only counts bytes;
// the kernel and start-up are left out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "door/local/console.h"
#include "door/pc/pc_files.h"
#include "door/ground/door_control.h"
#include "door/term/colour.h"
#include "door/term/screen_file.h"
#include "door/term/screen_render.h"
#include "door/term/term_services.h"

namespace {

std::uint64_t g_sent = 0;

void nothing() {}
void count_block(const std::uint8_t*, std::uint16_t length) { g_sent += length; }
void count_byte(std::uint8_t) { ++g_sent; }
bool never_pending() { return false; }

// A remote ANSI session on a silent console, with the line counted instead of sent.
class BenchSession {
public:
    BenchSession() : saved_(term_services) {
        term_services = TermServices{.start_session = nothing,
                                     .run_kernel = nothing,
                                     .send_block = count_block,
                                     .send = count_byte,
                                     .output_pending = never_pending,
                                     .purge_output = nothing,
                                     .purge_input = nothing,
                                     .next_deadline = nullptr};
        door_control.silent_mode = 1;
        door_control.baud_rate = 38400;
        door_control.user_ansi = 1;
        door_control.user_page_pausing = 0;
        door_control.user_screen_length = 24;
        door_control.current_attribute = -1;
        door_control.colour_code_char = '`';
        const char* words[12] = {"BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA",
                                 "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
        for (int i = 0; i < 12; ++i) set_field(door_control.colour_names[i], words[i]);
        console_init();
        console_set_window(1, 1, 80, 23);
    }
    ~BenchSession() {
        console_shutdown();
        term_services = saved_;
    }

private:
    TermServices saved_;
};

void BM_DoorPrintfPlain(benchmark::State& state) {
    BenchSession session;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        door_printf("%3d. %-40s %5u votes %02d%\n\r", 12, "Which editor do you use most?", 1234u, 57);
        bytes += 64;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DoorPrintfPlain);

void BM_DoorPrintfColour(benchmark::State& state) {
    BenchSession session;
    for (auto _ : state) {
        door_printf("`bright white on blue`%2d`cyan` - `bright yellow`%s`grey`\n\r", 7, "Pizza with pineapple");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoorPrintfColour);

// Renders text in 255-byte lines, as door_send_file reads it.
void render_in_lines(const std::string& text) {
    render_local_reset();
    for (std::size_t at = 0; at < text.size(); at += 255) {
        const std::size_t n = text.size() - at < 255 ? text.size() - at : 255;
        render_local_line(text.data() + at, n);
    }
}

void BM_RenderInstalledScreens(benchmark::State& state) {
    BenchSession session;
    std::string screens;
    for (const char* name : {"vota1.ans", "votamnu.ans", "SYSMNU.ANS", "vota.hlp"}) {
        std::string bytes;
        if (pc_read_file(std::string(VOTARIA_DATA_DIR) + "/" + name, bytes)) screens += bytes;
    }
    if (screens.empty()) {
        state.SkipWithError("the installation's screens were not found");
        return;
    }
    for (auto _ : state) render_in_lines(screens);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screens.size()));
}
BENCHMARK(BM_RenderInstalledScreens);

// A screen that is nearly all codes: positions, colours, repeats and area fills.
std::string dense_codes() {
    std::string dense;
    for (int i = 0; i < 200; ++i) {
        dense += "\x1b[" + std::to_string(i % 23 + 1) + ";" + std::to_string(i % 70 + 1) + "H";
        dense += "\x1b[1;" + std::to_string(30 + i % 8) + ";" + std::to_string(40 + (i / 8) % 8) + "mVote!";
        dense += "\x16\x01\x1e\x19\xdb\x08\x16\x08\x05\x05\x16\x0c\x17\x02\x05";
        dense += "\x1b[K\x1b[2C\x1b[s\x1b[u";
    }
    return dense;
}

void BM_RenderDenseCodes(benchmark::State& state) {
    BenchSession session;
    const std::string dense = dense_codes();
    for (auto _ : state) render_in_lines(dense);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dense.size()));
}
BENCHMARK(BM_RenderDenseCodes);

// The parser alone counts its text instead of drawing it...
void count_text(const char*, std::size_t length) { g_sent += length; }
// ...and sees a fixed place, so the console's work is left out of the figure.
RenderPlace fixed_place() { return RenderPlace{40, 12, 80, 23, 0x07}; }
const RenderSink kCountingSink = {count_text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fixed_place};

// The dense file through the parser, in 255-byte lines.
void BM_RenderParserDenseCodes(benchmark::State& state) {
    const std::string dense = dense_codes();
    Renderer renderer{&kCountingSink};
    for (auto _ : state) {
        render_reset(&renderer);
        for (std::size_t at = 0; at < dense.size(); at += 255) {
            render_feed(&renderer, dense.data() + at, std::min<std::size_t>(255, dense.size() - at));
        }
    }
    benchmark::DoNotOptimize(g_sent);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dense.size()));
}
BENCHMARK(BM_RenderParserDenseCodes);

void BM_DoorSendFile(benchmark::State& state) {
    BenchSession session;
    const std::string path = std::string(VOTARIA_DATA_DIR) + "/vota1.ans";
    for (auto _ : state) {
        if (!door_send_file(path.c_str())) {
            state.SkipWithError("vota1.ans was not found");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoorSendFile);

}  // namespace

BENCHMARK_MAIN();
