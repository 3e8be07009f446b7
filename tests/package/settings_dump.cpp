// Prints every value of a settings file as mivo_xls.exe reads it: in the
// encoding the file was saved in, converted to UTF-8, one value a line,
// until the file ends.
//
//   settings_dump FILE [OUT]
//
// The values go to OUT, or else to standard output, as UTF-8 bytes.
// Exit status: 0 done; 1 bad arguments; 2 FILE or OUT cannot be opened;
// 3 FILE cannot be read.

#include <windows.h>

#include <cstdio>
#include <string>

#include "host/failure.h"
#include "win32/text.h"
#include "settings_text/decoding_reader.h"

namespace {

/// The bytes of an open file, as the launcher's host reads them.
class file_source final : public mivo::byte_source {
public:
    explicit file_source(HANDLE handle) : handle_(handle) {}

    std::size_t read_some(char* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr))
            throw mivo::Failure{static_cast<int>(GetLastError()), "ReadFile"};
        return got;
    }

private:
    HANDLE handle_;
};

bool write_all(HANDLE out, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fputws(L"usage: settings_dump FILE [OUT]\n", stderr);
        return 1;
    }
    HANDLE in = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 2;
    HANDLE out = argc == 3 ? CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)
                           : GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE) return 2;

    int status = 0;
    try {
        file_source source(in);
        mivo::win32::system_code_page code_page;
        mivo::decoding_reader reader(source, code_page);
        while (auto value = reader.next_value())
            if (!write_all(out, *value + "\n")) status = 2;
    } catch (const mivo::Failure&) {
        status = 3;
    }
    CloseHandle(in);
    if (argc == 3) CloseHandle(out);
    return status;
}
