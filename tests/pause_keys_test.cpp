// The key that ends the pause, pressed there or typed ahead: taken without
// Enter or echo, however its bytes arrive, and whatever was typed after a
// key typed ahead left for the next reader.

#include <sys/ptrace.h>

#include "terminal.h"

namespace {

using std::chrono::milliseconds;

struct Key {
    const char* name;
    std::vector<std::string> pieces;
    // Between one piece and the next, as a slow link, a terminal multiplexer
    // or a person delivers them: piece i comes i gaps after the program has
    // read the first.
    milliseconds gap = milliseconds(3);
    // Between the request and the first piece.
    milliseconds delay = milliseconds(0);
    // What the pause leaves in the terminal for the next reader.
    std::string left{};
    // Sent to the program between the first two pieces.
    int signal_between = 0;
};

void PrintTo(const Key& key, std::ostream* os) { *os << key.name; }

// Lines of shell commands.
std::string paste_text(int lines)
{
    std::string text;
    for (int line = 1; line <= lines; ++line)
        text += "echo pasted line " + std::to_string(line) + "\r";
    return text;
}

// A few hundred lines, cut where a terminal's writes would cut them.
std::vector<std::string> paste()
{
    const std::string text = paste_text(300);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size(); at += 512)
        pieces.push_back(text.substr(at, 512));
    return pieces;
}

class PauseKey : public Terminal, public testing::WithParamInterface<Key> {};

// One key ends the pause: no Enter, no echo, nothing left behind for the
// next reader of the terminal, however its bytes arrive.
TEST_P(PauseKey, EndsThePauseAlone)
{
    const Key& key = GetParam();
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_key = program.output();
    if (key.delay.count() > 0) {
        std::this_thread::sleep_for(key.delay);
        ASSERT_TRUE(program.wait_until_reading_input());
    }
    // Timed from the program's read of the first piece, seen within a
    // millisecond: the terminal passes bytes on in its own time.
    std::chrono::steady_clock::time_point first_read;
    for (std::size_t i = 0; i < key.pieces.size(); ++i) {
        const std::string& piece = key.pieces[i];
        if (i > 0)
            std::this_thread::sleep_until(first_read + i * key.gap);
        const long long read_before = program.bytes_read();
        program.send(piece);
        if (i + 1 < key.pieces.size()) {
            ASSERT_TRUE(program.wait_until(
                [&] { return program.bytes_read() >= read_before + static_cast<long long>(piece.size()); },
                "waited for the program to read what was sent",
                can_go_on_now_and_then(),
                milliseconds(1)));
        }
        if (i == 0) {
            first_read = std::chrono::steady_clock::now();
            if (key.signal_between != 0) {
                ASSERT_TRUE(program.signal(key.signal_between));
            }
        }
    }
    // The pause ends 100 ms after the key, a second after its first byte
    // at most: far less than this bound, which only a wait miscounted (in
    // seconds for milliseconds, say) overruns.
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the key's last byte");

    // After the line end, nothing but the terminal's own echo of the keys
    // left for the next reader, as far as it has come. A continue shows the
    // request again.
    const std::string shown_again = key.signal_between == SIGCONT ? "\r" + std::string(pause_request) : "";
    const std::string screen = before_key + shown_again + "\r\n" + on_screen(key.left);
    EXPECT_EQ(
        outcome.out,
        screen.substr(0, std::max(before_key.size() + shown_again.size() + 2, outcome.out.size())));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), key.left);
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    PauseKey,
    testing::Values(
        Key{"letter", {"x"}},
        Key{"enter", {"\r"}},
        Key{"space", {" "}},
        Key{"interrupt", {"\x03"}},
        Key{"quit", {"\x1c"}},
        Key{"suspend", {"\x1a"}},
        Key{"stop_output", {"\x13"}},
        Key{"end_of_file", {"\x04"}},
        Key{"literal_next", {"\x16"}},
        Key{"escape", {"\x1b"}},
        Key{"arrow_up", {"\x1b[A"}},
        Key{"function_key_5", {"\x1b[15~"}},
        Key{"arrow_up_in_two_pieces", {"\x1b", "[A"}},
        Key{"arrow_up_in_pieces_50ms_apart", {"\x1b", "[A"}, milliseconds(50)},
        Key{"function_key_5_byte_by_byte", {"\x1b", "[", "1", "5", "~"}},
        Key{"held_key", {"x", "x", "x", "x", "x", "x"}},
        Key{"arrow_up_in_pieces_after_a_while", {"\x1b", "[A"}, milliseconds(50), longer_than_a_key},
        Key{"arrow_up_in_pieces_with_a_continue_between", {"\x1b", "[A"}, milliseconds(50), {}, "", SIGCONT},
        Key{"paste", paste()},
        Key{"paste_over_half_a_second", paste(), milliseconds(30)},
        // As fast as the terminal takes it.
        Key{"paste_of_3_megabytes", {paste_text(120000)}},
        Key{"letter_after_a_while", {"x"}, milliseconds(0), longer_than_a_key},
        Key{"second_key_half_a_second_later", {"x", "y\r"}, milliseconds(500), milliseconds(0), "y\n"}),
    [](const testing::TestParamInfo<Key>& info) { return std::string(info.param.name); });

// A held key, one byte every 25 ms, far within the quiet time, from its
// first byte until well past the one second that a key may last: the key
// ends at that second, and what comes after it is left for the next reader,
// with a key typed last. Decided from the times the bytes were actually
// sent, which a loaded machine stretches.
TEST_F(Terminal, HeldKeyEndsAfterOneSecond)
{
    using Clock = std::chrono::steady_clock;
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_key = program.output();
    const long long read_before = program.bytes_read();
    const Clock::time_point first_sent = Clock::now();
    program.send("x");
    ASSERT_TRUE(program.wait_until(
        [&] { return program.bytes_read() > read_before; },
        "waited for the program to read the first byte",
        can_go_on_now_and_then(),
        milliseconds(1)));
    // The program counts the second from its read, which comes between
    // these two.
    const Clock::time_point first_read_seen = Clock::now();
    // Each later byte: when its write began, and when it was done.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> sends;
    while (Clock::now() < first_read_seen + milliseconds(1600)) {
        std::this_thread::sleep_until(first_sent + (sends.size() + 1) * milliseconds(25));
        const Clock::time_point begun = Clock::now();
        program.send("x");
        sends.emplace_back(begun, Clock::now());
    }
    program.send("y\r");
    const Outcome outcome = program.finish(std::chrono::seconds(5), "the key's last byte");

    const std::string left = left_in_terminal(program.terminal());
    const std::size_t held_left = left.find_first_not_of('x');
    ASSERT_EQ(left.substr(held_left == std::string::npos ? left.size() : held_left), "y\n");
    // Every byte sent well after the second had run out is left. The key
    // tests pin the second itself; here a loaded machine may hold the
    // program between its wait and its read, and let it take bytes sent a
    // little after the second.
    const auto after_the_limit = std::count_if(sends.begin(), sends.end(), [&](const auto& send) {
        return send.first >= first_read_seen + milliseconds(1300);
    });
    EXPECT_GE(static_cast<long>(held_left), static_cast<long>(after_the_limit));
    // Every byte sent well within the second, with no gap near the quiet
    // time before it, is taken with the key.
    Clock::time_point previous = first_sent;
    long taken = 0;
    for (const auto& [begun, done] : sends) {
        if (done >= first_sent + milliseconds(700) || done - previous >= milliseconds(60))
            break;
        previous = begun;
        ++taken;
    }
    EXPECT_LE(static_cast<long>(held_left), static_cast<long>(sends.size()) - taken);
    // After the line end, only the terminal's own echo of what was left:
    // of the part that came after single-key mode, as far as it has come.
    ASSERT_EQ(outcome.out.substr(0, before_key.size() + 2), before_key + "\r\n");
    EXPECT_NE(on_screen(left).find(outcome.out.substr(before_key.size() + 2)), std::string::npos)
        << "after the line end: " << outcome.out.substr(before_key.size() + 2);
    EXPECT_EQ(outcome.status, 0);
    expect_settings_as_before();
}

// Started as a shell starts a job, so that the test can trace the program:
// the driver, which waits for its own child, never takes the reports that
// tracing brings.
class PauseEnd : public Terminal {
protected:
    PauseEnd() : Terminal(terminal_options([](Options& options) { options.as_job = true; })) {}
};

// A key typed just as the terminal echoes again, held there by tracing the
// program until the call that turned echo back on, lands after the pause's
// line end: never on the request's line. The screen is compared while the
// program is still held, once the key's echo has come, so that a line end
// written once the program goes on cannot land before a late echo and hide
// the fault.
TEST_F(PauseEnd, EchoAfterTheKeyComesAfterTheLineEnd)
{
    ASSERT_NO_FATAL_FAILURE(type_numbers_up_to_the_pause());
    const std::string before_key = program.output();
    const pid_t job = child_of(program.pid());
    ASSERT_GT(job, 0);
    ASSERT_TRUE(program.hold(job)) << "the program was not held";
    program.send("x");
    do {
        ASSERT_TRUE(program.run_to_next_system_call(job))
            << "the program ended, or waited, with echo still off";
    } while ((settings().c_lflag & ECHO) == 0);
    program.send("y");
    // The terminal echoes by itself, held program or not: within seconds.
    const auto echo_due = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const bool echoed = program.wait_until(
        [&] { return program.output().find('y', before_key.size()) != std::string::npos; },
        "waited 10 s for the echo of the key typed as echo came back on",
        [&] { return std::chrono::steady_clock::now() < echo_due; });
    const std::string screen_while_held = program.output();
    ASSERT_EQ(ptrace(PTRACE_DETACH, job, nullptr, 0), 0) << std::strerror(errno);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(screen_while_held, before_key + "\r\ny");
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.out, before_key + "\r\ny");
    EXPECT_EQ(outcome.status, 0);
}

// Keys typed before the request appears were meant one each for whoever
// reads next: the pause takes the first key alone.
struct TypedAhead {
    const char* name;
    // Typed right after the seventh number's Enter.
    std::string keys;
    std::string left;
    // Typed between the seventh number and its Enter.
    std::string before_enter{};
    // Sent a moment after the program has read all the keys typed ahead:
    // by default far within the quiet time, the rest of a key whose first
    // bytes were typed ahead.
    std::string later{};
    milliseconds later_after{10};
};

void PrintTo(const TypedAhead& typed, std::ostream* os) { *os << typed.name; }

class TypedAheadKey : public Terminal, public testing::WithParamInterface<TypedAhead> {};

TEST_P(TypedAheadKey, EndsThePauseAndLeavesTheRest)
{
    ASSERT_NO_FATAL_FAILURE(answer_up_to_the_seventh_prompt());
    const std::string typed = "7" + GetParam().before_enter + "\r" + GetParam().keys;
    const long long read_before = program.bytes_read();
    program.send(typed);
    if (!GetParam().later.empty()) {
        // The terminal keeps back what was typed before the Enter.
        const long long taken = static_cast<long long>(typed.size() - GetParam().before_enter.size());
        ASSERT_TRUE(program.wait_until(
            [&] { return program.bytes_read() >= read_before + taken; },
            "waited for the program to read what was typed ahead",
            can_go_on_now_and_then(),
            milliseconds(1)));
        const auto read_seen = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(GetParam().later_after);
        program.send(GetParam().later);
        const auto gap = std::chrono::steady_clock::now() - read_seen;
        if (GetParam().later_after < milliseconds(100) && gap >= milliseconds(90))
            GTEST_SKIP() << "the machine held the test "
                         << std::chrono::duration_cast<milliseconds>(gap).count()
                         << " ms between the keys typed ahead and the rest: the row cannot tell";
    }
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.out.find(pause_request), std::string::npos);
    expect_settings_as_before();
    EXPECT_EQ(left_in_terminal(program.terminal()), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Keys,
    TypedAheadKey,
    testing::Values(
        TypedAhead{"second_enter", "\r", ""},
        TypedAhead{"enter_then_a_command", "\rls\r", "ls\n"},
        TypedAhead{"letter_then_a_command", "xls\r", "ls\n"},
        TypedAhead{"escape_alone", "\x1b", ""},
        TypedAhead{"escape_then_the_rest_a_moment_later", "\x1b", "ls\n", "", "[Als\r"},
        // Alt+[ alone: what comes after the quiet time is the next reader's.
        TypedAhead{
            "alt_bracket_then_a_command_after_the_quiet_time",
            "\x1b[",
            "xls\n",
            "",
            "xls\r",
            milliseconds(250)},
        TypedAhead{"arrow_up", "\x1b[Als\r", "ls\n"},
        TypedAhead{"ctrl_arrow_up", "\x1b[1;5Als\r", "ls\n"},
        TypedAhead{"alt_arrow_up", "\x1b\x1b[Als\r", "ls\n"},
        TypedAhead{"function_key_5", "\x1b[15~ls\r", "ls\n"},
        TypedAhead{"function_key_9", "\x1b[20~ls\r", "ls\n"},
        TypedAhead{"function_key_1", "\x1bOPls\r", "ls\n"},
        TypedAhead{"alt_function_key_1", "\x1b[1;3Pls\r", "ls\n"},
        TypedAhead{"ctrl_shift_alt_delete", "\x1b[3;8~ls\r", "ls\n"},
        TypedAhead{"ctrl_a_as_kitty_sends_it", "\x1b[97;5uls\r", "ls\n"},
        // Parameter and intermediate bytes at the ends of their ranges.
        TypedAhead{"private_parameters", "\x1b[?1;2cls\r", "ls\n"},
        TypedAhead{"intermediate_blank", "\x1b[ Als\r", "ls\n"},
        TypedAhead{"intermediate_slash", "\x1b[1/Als\r", "ls\n"},
        // The Linux text console's function keys, and with Alt.
        TypedAhead{"console_function_key_1", "\x1b[[Als\r", "ls\n"},
        TypedAhead{"console_function_key_5", "\x1b[[Els\r", "ls\n"},
        TypedAhead{"console_alt_function_key_2", "\x1b\x1b[[Bls\r", "ls\n"},
        // rxvt: Shift ends in '$', Ctrl in '^', Ctrl+Shift in '@'.
        TypedAhead{"rxvt_shift_function_key_11", "\x1b[23$ls\r", "ls\n"},
        TypedAhead{"rxvt_shift_home", "\x1b[7$ls\r", "ls\n"},
        TypedAhead{"rxvt_shift_insert", "\x1b[2$ls\r", "ls\n"},
        TypedAhead{"rxvt_ctrl_function_key_1", "\x1b[11^ls\r", "ls\n"},
        TypedAhead{"rxvt_ctrl_shift_function_key_3", "\x1b[13@ls\r", "ls\n"},
        TypedAhead{"rxvt_shift_up", "\x1b[als\r", "ls\n"},
        TypedAhead{"rxvt_ctrl_up", "\x1bOals\r", "ls\n"},
        // Older xterms: a modifier as a parameter of a single shift.
        TypedAhead{"old_xterm_ctrl_function_key_1", "\x1bO5Pls\r", "ls\n"},
        TypedAhead{"old_xterm_ctrl_shift_function_key_4", "\x1bO6Sls\r", "ls\n"},
        TypedAhead{"alt_x", "\x1bxls\r", "ls\n"},
        TypedAhead{"alt_e_grave", "\x1b\xc3\xa8ls\r", "ls\n"},
        TypedAhead{"two_byte_character", "\xc3\xa8ls\r", "ls\n"},
        TypedAhead{"two_byte_lowest", "\xc2\x80ls\r", "ls\n"},
        TypedAhead{"two_byte_highest", "\xdf\xbfls\r", "ls\n"},
        TypedAhead{"three_byte_character", "\xe2\x82\xacls\r", "ls\n"},
        TypedAhead{"three_byte_lowest", "\xe0\xa0\x80ls\r", "ls\n"},
        TypedAhead{"three_byte_highest", "\xef\xbf\xbfls\r", "ls\n"},
        TypedAhead{"four_byte_character", "\xf0\x9f\x99\x82ls\r", "ls\n"},
        TypedAhead{"four_byte_lowest", "\xf0\x90\x80\x80ls\r", "ls\n"},
        TypedAhead{"four_byte_highest", "\xf4\x8f\xbf\xbfls\r", "ls\n"},
        // Not UTF-8: the byte that shows it goes with the key.
        TypedAhead{"latin1_e_acute", "\xe9ls\r", "s\n"},
        // A byte that starts a character cannot continue one.
        TypedAhead{"latin1_e_acute_then_e_grave", "\xe9\xe8ls\r", "ls\n"},
        // A key cut short by the start of another: that other key goes too,
        // and none of it is left before the command.
        TypedAhead{"alt_bracket_then_up", "\x1b[\x1b[Aecho hi\r", "echo hi\n"},
        TypedAhead{"escape_twice_then_up", "\x1b\x1b\x1b[Aecho hi\r", "echo hi\n"},
        TypedAhead{"latin1_e_acute_then_up", "\xe9\x1b[Aecho hi\r", "echo hi\n"},
        // Output stopped as the pause begins: single-key mode starts it
        // again, so that the request shows and a key ends the pause.
        TypedAhead{"output_stopped_then_a_key", "x", "", "\x13"}),
    [](const testing::TestParamInfo<TypedAhead>& info) { return std::string(info.param.name); });

} // namespace
