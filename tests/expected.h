// What the program writes on the platform it was built for: the one place
// where the expectations for its Linux and its Windows builds differ.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "program.h"

#ifdef ELEMENTI_WINDOWS_PROGRAM
// Standard output is in text mode there, and the pause is the command
// processor's own, whose wording depends on the system.
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
inline constexpr std::string_view pause_request = "Premere un tasto per continuare . . . ";
#endif

// Prompt lines `first` to `last`, as written to standard output.
inline std::string prompt_lines(int first, int last)
{
    std::string lines;
    for (int number = first; number <= last; ++number)
        lines.append("Inserire l'elemento").append(std::to_string(number)).append(line_end);
    return lines;
}

// What follows the seventh prompt line while the pause waits.
inline void expect_pause_request(std::string_view written)
{
#ifdef ELEMENTI_WINDOWS_PROGRAM
    EXPECT_FALSE(written.empty()) << "the command processor's pause wrote nothing";
#else
    EXPECT_EQ(written, pause_request);
#endif
}

// What follows the seventh prompt line once the pause has ended.
inline void expect_pause_output(std::string_view written)
{
#ifdef ELEMENTI_WINDOWS_PROGRAM
    EXPECT_FALSE(written.empty()) << "the command processor's pause wrote nothing";
#else
    EXPECT_EQ(written, std::string(pause_request) + "\n");
#endif
}

// Splits standard output at the end of the seventh prompt line, failing when
// the seven prompt lines are not all there, exactly, in order.
inline std::string_view split_after_prompts(std::string_view out)
{
    const std::string prompts = prompt_lines(1, 7);
    EXPECT_EQ(out.substr(0, prompts.size()), prompts);
    return out.substr(std::min(prompts.size(), out.size()));
}

// The same, for a test, naming its line.
inline std::string_view after_prompts(std::string_view out, CallSite at = CallSite())
{
    const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
    return split_after_prompts(out);
}

// A run that went all the way: the seven prompt lines, the pause, nothing on
// standard error, and status 0.
inline void expect_complete_run(const Outcome& outcome, CallSite at = CallSite())
{
    const testing::ScopedTrace from_the_test(at.file, at.line, "called from here");
    expect_pause_output(split_after_prompts(outcome.out));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}
