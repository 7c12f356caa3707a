// Starts the program under test as a child process and talks to it through
// its standard streams: the test driver shared by every test.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct Options {
    std::vector<std::string> args;
    // NAME=value entries added to the test's own environment.
    std::vector<std::string> env;
    // Standard input and output on a pseudo-terminal instead of pipes.
    bool on_terminal = false;
    // Standard output is a pipe whose reading end is already closed.
    bool output_reader_gone = false;
};

struct Outcome {
    std::string out;
    std::string err;
    // The exit status, or minus the number of the signal that ended it.
    int status = 0;
};

class Program {
public:
    explicit Program(const Options& options = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void send(std::string_view bytes);
    // Ends the input pipe (a terminal stays open).
    void close_input();

    // Each wait gives up, and fails the test, after a generous bound.
    bool wait_for_output(std::string_view text);
    // True once the program is blocked reading its standard input, with all
    // it wrote before that already collected.
    bool wait_until_reading_input();
    // Waits for the program to end, and returns all it wrote.
    Outcome finish();

    const std::string& output() const { return out_; }
    pid_t pid() const { return pid_; }
    // The program's side of its terminal, for reading the terminal's
    // settings (on_terminal only). The test keeps it open, so that the
    // terminal outlives the program.
    int terminal() const { return terminal_; }

private:
    void collect(int timeout_ms);
    void drain();
    bool exited();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int terminal_ = -1;
    std::string out_;
    std::string err_;
    int status_ = 0;
    bool running_ = false;
};

// Runs the program with all of `input` on a pipe closed after it.
Outcome run_program(std::string_view input, const Options& options = {});
