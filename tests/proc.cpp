#include "proc.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Copies `size` bytes at `address` in a thread's memory.
bool read_memory(const std::string& thread_folder, unsigned long address, void* into, std::size_t size)
{
    const int memory = open((thread_folder + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0)
        return false;
    const ssize_t got = pread(memory, into, size, static_cast<off_t>(address));
    close(memory);
    return got == static_cast<ssize_t>(size);
}

// The descriptors a thread waits on, if it is blocked in a system call that
// waits to read or write: the call's number and arguments, as /proc shows
// them, and for poll and select the sets they point to.
struct SystemCall {
    long number = -1;
    unsigned long args[6] = {};
};

// The system call a thread is blocked in, as /proc shows it; none while it
// runs.
std::optional<SystemCall> system_call(const std::string& thread_folder)
{
    std::ifstream syscall(thread_folder + "/syscall");
    SystemCall call;
    std::string word;
    if (!(syscall >> call.number))
        return std::nullopt; // "running"
    for (unsigned long& arg : call.args) {
        if (!(syscall >> word))
            return std::nullopt;
        arg = std::strtoul(word.c_str(), nullptr, 16);
    }
    return call;
}

// How long a poll or select may wait.
enum class TimeLimit { none, zero, some };

// The time limit at `address` (a timeval or a timespec, two longs either
// way), or none when there is none.
TimeLimit time_limit_at(const std::string& thread_folder, unsigned long address)
{
    long limit[2] = {-1, -1};
    if (address == 0)
        return TimeLimit::none;
    return read_memory(thread_folder, address, limit, sizeof limit) && limit[0] == 0 && limit[1] == 0
        ? TimeLimit::zero
        : TimeLimit::some;
}

// The time limit of a poll or select, from its arguments; nothing for any
// other call.
std::optional<TimeLimit> time_limit(const std::string& thread_folder, const SystemCall& call)
{
    switch (call.number) {
#ifdef SYS_poll
    case SYS_poll: {
        const int milliseconds = static_cast<int>(call.args[2]);
        return milliseconds < 0 ? TimeLimit::none : milliseconds == 0 ? TimeLimit::zero : TimeLimit::some;
    }
#endif
    case SYS_ppoll:
        return time_limit_at(thread_folder, call.args[2]);
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
        return time_limit_at(thread_folder, call.args[4]);
    default:
        return std::nullopt;
    }
}

std::vector<Awaited> descriptors_awaited(const std::string& thread_folder)
{
    const std::optional<SystemCall> call = system_call(thread_folder);
    if (!call)
        return {};
    const long number = call->number;
    const unsigned long* const args = call->args;
    const std::optional<TimeLimit> limit = time_limit(thread_folder, *call);
    // A poll or select with a zero time limit only asks whether a descriptor
    // is ready and never waits: a thread seen in one, held up there a moment
    // on a busy machine, goes on by itself. Not a wait.
    if (limit == TimeLimit::zero)
        return {};
    const bool timed = limit == TimeLimit::some;
    std::vector<Awaited> awaited;
    const auto add_polled = [&] {
        std::vector<pollfd> polled(std::min(args[1], 1024UL));
        if (read_memory(thread_folder, args[0], polled.data(), polled.size() * sizeof(pollfd)))
            for (const pollfd& p : polled)
                if ((p.events & POLLIN) != 0)
                    awaited.push_back({p.fd, false, timed});
    };
    const auto add_selected = [&] {
        fd_set readable;
        FD_ZERO(&readable);
        const int count = static_cast<int>(std::min<unsigned long>(args[0], FD_SETSIZE));
        if (args[1] != 0 && read_memory(thread_folder, args[1], &readable, sizeof readable))
            for (int fd = 0; fd < count; ++fd)
                if (FD_ISSET(fd, &readable))
                    awaited.push_back({fd, false, timed});
    };
    switch (number) {
    case SYS_read:
    case SYS_readv:
        awaited.push_back({static_cast<int>(args[0]), false, false});
        break;
    case SYS_write:
    case SYS_writev:
        awaited.push_back({static_cast<int>(args[0]), true, false});
        break;
#ifdef SYS_poll
    case SYS_poll:
#endif
    case SYS_ppoll:
        add_polled();
        break;
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
        add_selected();
        break;
    default:
        break;
    }
    return awaited;
}

// Whether a process sleeps in select or poll with no time limit and no
// descriptor to read: only a signal can wake it.
bool sleeps_until_a_signal(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::optional<SystemCall> call = system_call(folder);
    return call && time_limit(folder, *call) == TimeLimit::none && descriptors_awaited(folder).empty();
}

// The fields of /proc/<pid>/stat, or of a thread's stat file when `thread`
// is given, after the command name, which may hold blanks and parentheses
// itself.
std::string process_stat(pid_t pid, const std::string& thread = {})
{
    std::ifstream stat_file(
        "/proc/" + std::to_string(pid) + (thread.empty() ? "" : "/task/" + thread) + "/stat");
    std::string stat;
    std::getline(stat_file, stat);
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos ? std::string() : stat.substr(name_end + 2);
}

// The controlling terminal of a process, which it may have opened as
// /dev/tty, as the device's major and minor numbers.
std::pair<unsigned, unsigned> controlling_terminal(pid_t pid)
{
    std::istringstream fields(process_stat(pid));
    std::string skipped;
    unsigned long device = 0;
    fields >> skipped >> skipped >> skipped >> skipped >> device;
    return {
        static_cast<unsigned>((device >> 8U) & 0xfffU),
        static_cast<unsigned>((device & 0xffU) | ((device >> 12U) & 0xfff00U))};
}

// Whether a descriptor, named by its /proc entry, refers to `file`.
bool refers_to(const std::string& fd_entry, pid_t process, const std::string& file)
{
    const std::string target = link_target(fd_entry);
    if (target == file)
        return true;
    struct stat device = {};
    return target == "/dev/tty" && stat(file.c_str(), &device) == 0
        && controlling_terminal(process)
        == std::pair<unsigned, unsigned>(major(device.st_rdev), minor(device.st_rdev));
}

} // namespace

std::string link_target(const std::string& path)
{
    char target[256];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

std::vector<std::string> numbered_entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (std::isdigit(static_cast<unsigned char>(name[0])) != 0)
            names.push_back(std::move(name));
    }
    return names;
}

bool held_until_a_signal(pid_t pid) { return process_state(pid) == 'T' || sleeps_until_a_signal(pid); }

long long processor_time(pid_t pid)
{
    std::istringstream fields(process_stat(pid));
    std::string skipped;
    for (int field = 0; field < 11; ++field)
        fields >> skipped;
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return user + system;
}

// program.h states the bound, at wait_until_reading_input().
bool busy_since(pid_t pid, long long ticks_before)
{
    return processor_time(pid) - ticks_before > 3 * sysconf(_SC_CLK_TCK);
}

bool someone_waits(const std::string& file, pid_t waiter, const std::function<bool(const Awaited&)>& wanted)
{
    const std::vector<std::string> processes =
        waiter > 0 ? std::vector<std::string>{std::to_string(waiter)} : numbered_entries("/proc");
    for (const std::string& process : processes) {
        const std::string threads_folder = "/proc/" + process + "/task/";
        for (const std::string& thread : numbered_entries(threads_folder)) {
            const std::string thread_folder = threads_folder + thread;
            for (const Awaited& awaited : descriptors_awaited(thread_folder))
                if (wanted(awaited)
                    && refers_to(
                        thread_folder + "/fd/" + std::to_string(awaited.fd), std::stoi(process), file))
                    return true;
        }
    }
    return false;
}

pid_t parent_of(pid_t pid)
{
    std::istringstream fields(process_stat(pid));
    char state = 0;
    pid_t ppid = -1;
    fields >> state >> ppid;
    return ppid;
}

pid_t process_group(pid_t pid)
{
    std::istringstream fields(process_stat(pid));
    std::string skipped;
    pid_t group = -1;
    fields >> skipped >> skipped >> group;
    return group;
}

pid_t terminal_foreground_group(pid_t pid)
{
    std::istringstream fields(process_stat(pid));
    std::string skipped;
    for (int field = 0; field < 5; ++field)
        fields >> skipped;
    pid_t group = -1;
    fields >> group;
    return group;
}

std::vector<int> signals_caught(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    std::string mask;
    while (status >> field >> mask && field != "SigCgt:") {
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    std::vector<int> caught;
    if (field != "SigCgt:")
        return caught;
    // Hexadecimal, one bit a signal, signal 1 the lowest.
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    for (int signal_number = 1; signal_number <= 64; ++signal_number)
        if ((bits >> (signal_number - 1U) & 1U) != 0)
            caught.push_back(signal_number);
    return caught;
}

pid_t child_of(pid_t parent)
{
    for (const std::string& process : numbered_entries("/proc")) {
        const pid_t pid = std::stoi(process);
        if (parent_of(pid) == parent)
            return pid;
    }
    return -1;
}

char process_state(pid_t pid)
{
    const std::string stat = process_stat(pid);
    return stat.empty() ? '\0' : stat[0];
}

bool process_stopped(pid_t pid)
{
    const std::vector<std::string> threads = numbered_entries("/proc/" + std::to_string(pid) + "/task");
    return !threads.empty() && std::all_of(threads.begin(), threads.end(), [pid](const std::string& thread) {
        return process_stat(pid, thread).compare(0, 1, "T") == 0;
    });
}
