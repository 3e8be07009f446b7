// Host services on POSIX systems. The settings values are written for the
// Windows program, so a backslash in a path given to this host is a
// directory separator like a slash. There is one drive, the root.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/failure.h"
#include "host/native_host.h"
#include "host/reading_host.h"
#include "host/value_reader.h"

extern char** environ;

namespace mivo {
namespace {

Failure failure_of(int code) { return Failure{code, std::strerror(code)}; }

[[noreturn]] void fail_with_errno() { throw failure_of(errno); }

// The path to give the system. A NUL byte would silently cut it short and
// name another file, so a path that holds one names nothing.
std::string posix_path(std::string path) {
    if (path.find('\0') != std::string::npos) throw failure_of(EINVAL);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

/// An open settings file: its descriptor and the reader over it.
class posix_text_file final : public value_file, private byte_source {
public:
    explicit posix_text_file(int fd) : fd_(fd), reader_(*this) {}
    ~posix_text_file() override { ::close(fd_); }

    std::optional<std::string> next_value() override { return reader_.next_value(); }
    bool skip_value() override { return reader_.skip_value(); }
    bool too_long() const override { return reader_.too_long(); }

private:
    std::size_t read_some(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) fail_with_errno();
        }
    }

    int fd_;
    value_reader reader_;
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

    void change_dir(const std::string& path) override {
        if (::chdir(posix_path(path).c_str()) != 0) fail_with_errno();
    }

    std::unique_ptr<text_file> open_text_input(const std::string& name) override {
        int fd = ::open(posix_path(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fail_with_errno();
        return std::make_unique<posix_text_file>(fd);
    }


    long launch_program(const std::string& program, const std::string& argument,
                        int /*window_mode: no windows here*/) override {
        std::string path = posix_path(program);
        std::vector<char*> argv = {path.data(), const_cast<char*>(argument.c_str()), nullptr};

        // The program gets a session of its own, so it outlives the
        // terminal, and no descriptor beyond standard input, output and
        // error.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t no_signals;
        sigemptyset(&no_signals);
        posix_spawnattr_setsigmask(&attributes, &no_signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);

        // posix_spawn, not posix_spawnp: exactly this file, no search of
        // PATH and no shell. An exec failure comes back as its errno.
        pid_t pid = 0;
        int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) throw failure_of(error);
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
