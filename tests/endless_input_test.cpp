// Input at the pause that never goes quiet: a held key, or the rest of a
// sequence typed ahead that never ends, cannot hold the pause.

#include "terminal.h"

namespace {

using std::chrono::milliseconds;

// Input that never goes quiet, from the key's first byte on.
struct Endless {
    const char* name;
    // Typed ahead, right after the seventh number's Enter, or else sent at
    // the pause.
    bool typed_ahead;
    std::string first;
    std::string repeated;
    // Between one repeat and the next.
    milliseconds gap{20};
};

void PrintTo(const Endless& endless, std::ostream* os) { *os << endless.name; }

class EndlessInput : public Terminal, public testing::WithParamInterface<Endless> {};

// Ends the pause all the same, within a second of its first byte, and the
// 100 ms quiet time that may follow.
TEST_P(EndlessInput, EndsThePause)
{
    const Endless& endless = GetParam();
    if (endless.typed_ahead) {
        ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
        program.send("7\r" + endless.first);
        ASSERT_TRUE(program.wait_for_output(pause_request));
    } else {
        ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
        const long long read_before = program.bytes_read();
        program.send(endless.first);
        ASSERT_TRUE(program.wait_until(
            [&] { return program.bytes_read() > read_before; },
            "waited for the first byte to be read",
            can_go_on_now_and_then(),
            milliseconds(1)));
    }
    // Far more than a loaded machine adds, far less than a limit of 5 s.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (program.running() && std::chrono::steady_clock::now() < give_up) {
        program.send(endless.repeated);
        std::this_thread::sleep_for(endless.gap);
    }
    EXPECT_FALSE(program.running()) << "the pause still takes input 3 s after its first byte";
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    EndlessInput,
    testing::Values(
        Endless{"held_key", false, "x", "x"},
        // Alt+[ typed ahead, then a held digit, or line noise that a
        // control sequence could hold.
        Endless{"typed_ahead_sequence_then_a_held_digit", true, "\x1b[", "1"},
        Endless{"typed_ahead_sequence_then_noise", true, "\x1b[", "0;?<=>"},
        Endless{
            "typed_ahead_sequence_then_a_flood_of_digits",
            true,
            "\x1b[",
            std::string(4096, '1'),
            milliseconds(0)}),
    [](const testing::TestParamInfo<Endless>& info) { return std::string(info.param.name); });

} // namespace
