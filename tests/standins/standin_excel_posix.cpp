// The POSIX stand-in for "excel.exe". With MIVO_STANDIN_RECORD unset it
// ends at once with status 0 (the benchmark's child, linked static there).
// Otherwise it writes how it was started to the file that names, one fact a
// line:
//   arg=<each argument, from argv[0]>
//   cwd=<current directory>
//   sid_is_pid=<1 when it leads a session of its own>
//   fd=<each open descriptor>
//   sig_ignored=, sig_blocked=<the masks of ignored and blocked signals, in
//   hexadecimal as /proc/self/status gives them>
// MIVO_STANDIN_WAIT_FOR=<path> makes it wait (30 s at most) until that path
// exists before it writes; MIVO_STANDIN_EXIT=<n> makes it end with status n
// after writing.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* path = std::getenv("MIVO_STANDIN_RECORD");
    if (!path) return 0;

    if (const char* wait_for = std::getenv("MIVO_STANDIN_WAIT_FOR"))
        for (int i = 0; i < 300 && access(wait_for, F_OK) != 0; ++i) usleep(100 * 1000);

    // Look at the descriptors before opening anything of its own.
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        int own = dirfd(dir);
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                fds.push_back(std::atoi(entry->d_name));
        closedir(dir);
    }

    std::string record;
    for (int i = 0; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
    char* cwd = getcwd(nullptr, 0);  // any length
    record += std::string("cwd=") + (cwd ? cwd : "?") + "\n";
    std::free(cwd);
    record += std::string("sid_is_pid=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
    for (int fd : fds) record += "fd=" + std::to_string(fd) + "\n";
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, status)) {
            std::string line(buffer);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (line.rfind("SigIgn:\t", 0) == 0) record += "sig_ignored=" + line.substr(8) + "\n";
            if (line.rfind("SigBlk:\t", 0) == 0) record += "sig_blocked=" + line.substr(8) + "\n";
        }
        std::fclose(status);
    }

    const std::string temporary = std::string(path) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out) return 1;
    std::fputs(record.c_str(), out);
    std::fclose(out);
    // Appears whole or not at all, for whoever waits for it.
    std::rename(temporary.c_str(), path);
    const char* exit_status = std::getenv("MIVO_STANDIN_EXIT");
    return exit_status ? std::atoi(exit_status) : 0;
}
