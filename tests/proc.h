// What Linux's /proc says of the processes a test started: their state,
// parent, processor time, and what they wait for in a system call. The
// driver decides from it when the program waits for the test.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// The file that a symbolic link in /proc names, or nothing.
std::string link_target(const std::string& path);
// The process or thread numbers listed in a /proc folder, which may change
// while it is read.
std::vector<std::string> numbered_entries(const std::string& folder);

// What a thread waits for in a system call, if it waits on descriptors.
struct Awaited {
    int fd;
    bool to_write;
    // With a time limit, after which the call returns by itself.
    bool timed;
};

// Whether any thread of `waiter`, or of any process when it is 0, waits on
// a descriptor that refers to `file`, as `wanted` says. A descriptor opened
// as /dev/tty refers to the process's controlling terminal.
bool someone_waits(const std::string& file, pid_t waiter, const std::function<bool(const Awaited&)>& wanted);

// Whether a process cannot go on until it is sent a signal: stopped, or
// asleep in select or poll with no time limit and no descriptor to read.
// Not one stopped by a tracer, which lets it go by itself (the leak checker
// does so as the program ends).
bool held_until_a_signal(pid_t pid);

// The processor time that a process has used, in clock ticks.
long long processor_time(pid_t pid);
// Whether a process has been busy since it had used `ticks_before`: a
// process that waits, or stops, uses no processor time, and this one has
// used more than the bound that program.h gives at
// wait_until_reading_input().
bool busy_since(pid_t pid, long long ticks_before);

// The signals that a process has a handler for, by number.
std::vector<int> signals_caught(pid_t pid);

// A child process of `parent`, or -1.
pid_t child_of(pid_t parent);
// The parent of a process, or -1 once it has gone.
pid_t parent_of(pid_t pid);
// The process group of a process, and the foreground process group of its
// controlling terminal; -1 once it has gone, and the latter also for a
// process with no controlling terminal.
pid_t process_group(pid_t pid);
pid_t terminal_foreground_group(pid_t pid);
// The process's state letter as /proc shows it (T: stopped), or '\0' once
// it has gone.
char process_state(pid_t pid);
// Whether every thread of the process has stopped: only then is the stop
// complete and its parent told. A program run by an emulator has threads of
// the emulator's beside its own, and a shell told of the stop late takes it
// for a running job.
bool process_stopped(pid_t pid);
