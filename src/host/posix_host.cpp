// Host services on POSIX systems. The settings values are written for the
// Windows program, so a backslash in a path given to this host is a
// directory separator like a slash. There is one drive, the root.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/failure.h"
#include "host/native_host.h"
#include "host/reading_host.h"
#include "settings_text/value_reader.h"

extern char** environ;

namespace mivo {
namespace {

Failure failure_of(int code) { return Failure{code, std::strerror(code)}; }

[[noreturn]] void fail_with_errno() { throw failure_of(errno); }

void check(int error) {
    if (error != 0) throw failure_of(error);
}

/// A descriptor, closed when it goes.
class owned_fd {
public:
    explicit owned_fd(int fd) : fd_(fd) {}
    owned_fd(owned_fd&& other) noexcept : fd_(other.release()) {}
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
    ~owned_fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The path to give the system. A NUL byte would silently cut it short and
// name another file, so a path that holds one names nothing.
std::string posix_path(std::string path) {
    if (path.find('\0') != std::string::npos) throw failure_of(EINVAL);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

/// An open settings file: its descriptor and the reader over it.
class posix_text_file final : public text_file, private byte_source {
public:
    explicit posix_text_file(owned_fd fd) : fd_(std::move(fd)), reader_(*this) {}

    std::optional<std::string> next_value() override { return reader_.next_value(); }
    bool skip_value() override { return reader_.skip_value(); }
    bool too_long() const override { return reader_.too_long(); }

private:
    std::size_t read_some(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t got = ::read(fd_.get(), buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) fail_with_errno();
        }
    }

    owned_fd fd_;
    value_reader reader_;
};

// A settings file that is a FIFO, a device or a socket. strerror has no
// text that says so, so the code is EINVAL with a text of the host's own.
Failure not_a_regular_file() { return Failure{EINVAL, "Not a regular file"}; }

// The flags that open a directory only to enter it: O_PATH (Linux) or
// O_SEARCH need no read permission, like chdir itself.
#if defined(O_PATH)
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int directory_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Enters a path too long for one chdir (ENAMETOOLONG), one name at a time
// from the root or the current directory, each name resolved as chdir would
// resolve it. The directory changes only at the end, so a failure on the
// way leaves it where it was and raises that step's errno.
void change_dir_piece_by_piece(const std::string& path) {
    owned_fd dir(::open(path[0] == '/' ? "/" : ".", directory_flags));
    if (dir.get() < 0) fail_with_errno();
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) {
            std::string name = path.substr(at, end - at);
            int next = ::openat(dir.get(), name.c_str(), directory_flags);
            if (next < 0) fail_with_errno();
            dir.reset(next);
        }
        at = end + 1;
    }
    if (::fchdir(dir.get()) != 0) fail_with_errno();
}

// Makes sure the started program gets no descriptor beyond standard input,
// output and error.
void close_beyond_standard(posix_spawn_file_actions_t& actions) {
#ifdef MIVO_HAVE_ADDCLOSEFROM_NP
    check(::posix_spawn_file_actions_addclosefrom_np(&actions, 3));
#else
    // Without closefrom among the file actions (glibc before 2.34, other C
    // libraries), every open descriptor from 3 up is marked close-on-exec,
    // so the exec closes it. The launcher has one thread and opens nothing
    // between this and the spawn, so the list is complete when it counts.
    (void)actions;
    std::vector<int> open_fds;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(listing);
        while (dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            int fd = std::atoi(entry->d_name);
            if (fd >= 3 && fd != own) open_fds.push_back(fd);
        }
        ::closedir(listing);
    } else {
        // No /proc: every descriptor the process may hold, up to its limit.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) fail_with_errno();
        int top = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1 << 20
                      ? 1 << 20
                      : static_cast<int>(limit.rlim_cur);
        for (int fd = 3; fd < top; ++fd)
            if (::fcntl(fd, F_GETFD) >= 0) open_fds.push_back(fd);
    }
    for (int fd : open_fds) {
        int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) fail_with_errno();
    }
#endif
}

/// posix_spawn's attributes and file actions, destroyed when they go.
struct spawn_attributes {
    posix_spawnattr_t value;
    spawn_attributes() { check(::posix_spawnattr_init(&value)); }
    spawn_attributes(const spawn_attributes&) = delete;
    spawn_attributes& operator=(const spawn_attributes&) = delete;
    ~spawn_attributes() { ::posix_spawnattr_destroy(&value); }
};

struct spawn_file_actions {
    posix_spawn_file_actions_t value;
    spawn_file_actions() { check(::posix_spawn_file_actions_init(&value)); }
    spawn_file_actions(const spawn_file_actions&) = delete;
    spawn_file_actions& operator=(const spawn_file_actions&) = delete;
    ~spawn_file_actions() { ::posix_spawn_file_actions_destroy(&value); }
};

class posix_host final : public reading_host {
public:
    std::string current_dir() override {
        std::vector<char> buffer(256);
        while (!::getcwd(buffer.data(), buffer.size())) {
            if (errno != ERANGE) fail_with_errno();
            buffer.resize(buffer.size() * 2);
        }
        return buffer.data();
    }

    void change_drive(const std::string& path) override {
        if (path.empty() || (path[0] != '/' && path[0] != '\\')) throw failure_of(ENODEV);
    }

    // Any path current_dir gave can be entered again, however deep.
    void change_dir(const std::string& path) override {
        std::string system_path = posix_path(path);
        if (::chdir(system_path.c_str()) == 0) return;
        if (errno != ENAMETOOLONG) fail_with_errno();
        change_dir_piece_by_piece(system_path);
    }

    std::unique_ptr<text_file> open_text_input(const std::string& name) override {
        // Without blocking: a FIFO opens at once instead of waiting for a
        // writer, and is then refused with everything else that is not a
        // plain file (a device such as /dev/zero would be read for ever).
        owned_fd fd(::open(posix_path(name).c_str(),
                           O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (fd.get() < 0) fail_with_errno();
        struct stat st;
        if (::fstat(fd.get(), &st) != 0) fail_with_errno();
        if (S_ISDIR(st.st_mode)) throw failure_of(EISDIR);
        if (!S_ISREG(st.st_mode)) throw not_a_regular_file();
        int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) fail_with_errno();
        return std::make_unique<posix_text_file>(std::move(fd));
    }

    long launch_program(const std::string& program, const std::string& argument,
                        int /*window_mode: no windows here*/) override {
        std::string path = posix_path(program);
        std::vector<char*> argv = {path.data(), const_cast<char*>(argument.c_str()), nullptr};

        // The program gets a session of its own, so it outlives the
        // terminal; every signal at its default and none blocked, whatever
        // the launcher's starter ignored (nohup, a service manager); and no
        // descriptor beyond standard input, output and error.
        spawn_attributes attributes;
        sigset_t no_signals;
        sigset_t all_signals;
        sigemptyset(&no_signals);
        sigfillset(&all_signals);
        check(::posix_spawnattr_setsigmask(&attributes.value, &no_signals));
        check(::posix_spawnattr_setsigdefault(&attributes.value, &all_signals));
        check(::posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID |
                                                                POSIX_SPAWN_SETSIGMASK |
                                                                POSIX_SPAWN_SETSIGDEF));
        spawn_file_actions actions;
        close_beyond_standard(actions.value);

        // posix_spawn, not posix_spawnp: exactly this file, no search of
        // PATH and no shell. An exec failure comes back as its errno.
        pid_t pid = 0;
        check(::posix_spawn(&pid, path.c_str(), &actions.value, &attributes.value, argv.data(),
                            environ));
        return pid;
    }

    void show_message(const std::string& text) override {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\r\n") == 0) {
                out += '\n';
                ++i;
            } else {
                out += text[i];
            }
        }
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }

    Failure out_of_memory() override { return failure_of(ENOMEM); }

protected:
    // The end of the file before a value. errno has no such code, so this
    // one is the host's own, with its own text.
    Failure end_of_file() override { return Failure{ENODATA, "End of file reached before the value"}; }

    Failure value_too_long() override { return failure_of(ENAMETOOLONG); }
};

}  // namespace

std::unique_ptr<host_services> make_native_host() { return std::make_unique<posix_host>(); }

}  // namespace mivo
