// The pause with standard input on a pipe, where scripts and graders feed
// the program: it takes one byte, leaves the rest to whoever reads the pipe
// next, and needs no signal handler.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/ptrace.h>
#include <sys/syscall.h>

#include "expected.h"
#include "proc.h"
#include "program.h"

namespace {

// `{ elementi; cat; }`: what follows the byte that ends the pause, in the
// same burst or later, goes to cat.
TEST(PipePause, TakesOneByteAndLeavesTheRest)
{
    Options options;
    options.command = {"/bin/sh", "-c", "\"$0\"; cat", program_file()};
    Program program(options);
    program.send("1 2 3 4 5 6 7\n");
    ASSERT_TRUE(program.wait_until_reading_input());
    ASSERT_EQ(program.output(), prompt_lines(1, 7) + std::string(pause_request));
    program.send("ab");
    // The pause has ended, and cat waits for more.
    ASSERT_TRUE(program.wait_for_output(std::string(pause_request) + "\n"));
    ASSERT_TRUE(program.wait_until_reading_input());
    program.send("next");
    program.close_input();
    const Outcome outcome = program.finish();

    EXPECT_EQ(outcome.out, prompt_lines(1, 7) + std::string(pause_request) + "\nbnext");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

// On a pipe the pause needs no handler: from the first prompt to the
// pause's own read, the program changes no signal's action, and at that
// read it has no handler at all, none left from its start either. Traced
// one system call at a time, as a child of `sh -c`, so that the driver,
// which waits for its own child, never takes the reports that tracing
// brings.
TEST(PipePause, ChangesNoSignalAction)
{
    if (program_is_emulated())
        GTEST_SKIP() << "under an emulator, the system calls seen are the emulator's";
    Options options;
    options.command = {"/bin/sh", "-c", "\"$0\"; exit $?", program_file()};
    Program program(options);
    ASSERT_TRUE(program.wait_until_reading_input());
    const pid_t run = child_of(program.pid());
    ASSERT_GT(run, 0);
    ASSERT_TRUE(program.hold(run)) << "the program was not held";
    program.send("1 2 3 4 5 6 7\n");

    std::set<std::string> actions_changed;
    for (;;) {
        ASSERT_TRUE(program.run_to_next_system_call(run))
            << "the program ended, or waited, before the pause read";
        __ptrace_syscall_info call = {};
        ASSERT_GT(ptrace(PTRACE_GET_SYSCALL_INFO, run, sizeof call, &call), 0) << std::strerror(errno);
        if (call.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const auto& [number, args] = call.entry;
        if (number == SYS_rt_sigaction && args[1] != 0 && args[0] != SIGPIPE)
            actions_changed.insert(signal_name(static_cast<int>(args[0])));
        // The pause reads its one byte straight from standard input.
        if (number == SYS_read && args[0] == 0 && args[2] == 1)
            break;
    }
    std::set<std::string> handlers;
    for (const int signal_number : signals_caught(run))
        handlers.insert(signal_name(signal_number));
    ASSERT_EQ(ptrace(PTRACE_DETACH, run, nullptr, 0), 0) << std::strerror(errno);
    EXPECT_EQ(actions_changed, std::set<std::string>()) << "actions changed on the way to the pause";
    EXPECT_EQ(handlers, std::set<std::string>()) << "handlers at the pause's read";

    program.send("k");
    program.close_input();
    expect_complete_run(program.finish());
}

} // namespace
