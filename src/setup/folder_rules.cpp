#include "setup/folder_rules.h"

#include <cstdio>

#include "settings_text/drive_letter.h"

namespace mivo::setup {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// "X:\..." or "\\server\share...", with a server and a share named; the
// device forms "\\.\" and "\\?\" name no share.
bool is_whole(const std::string& value) {
    if (value.size() >= 3 && is_drive_letter(value[0]) && value[1] == ':' && value[2] == '\\')
        return true;
    if (value.size() < 2 || value[0] != '\\' || value[1] != '\\') return false;
    std::size_t server_end = value.find('\\', 2);
    if (server_end == std::string::npos || server_end == 2) return false;
    std::string server = value.substr(2, server_end - 2);
    if (server == "." || server == "?") return false;
    std::size_t share_end = value.find('\\', server_end + 1);
    std::size_t share_length =
        (share_end == std::string::npos ? value.size() : share_end) - (server_end + 1);
    return share_length > 0;
}

bool ends_with_exe(const std::string& value) {
    if (value.size() < 4) return false;
    std::string tail = value.substr(value.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".exe";
}

}  // namespace

std::optional<std::string> refused_folder(const std::string& source, const std::string& value,
                                          bool excel) {
    for (unsigned char c : value) {
        if (!is_control(c)) continue;
        // The value itself is left out: a line end or an escape in it would
        // change the message and the log around it.
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
        return source + " の値に制御文字（" + code +
               "）があります。フォルダーの名前には使えません。";
    }
    if (!is_whole(value))
        return source + " の値「" + value +
               "」はフォルダーの完全なパスではありません。ドライブ（C:\\ など）か共有"
               "（\\\\server\\share）から始まるパスを指定してください。";
    if (excel && ends_with_exe(value)) {
        std::size_t cut = value.find_last_of('\\');
        std::string folder = value.substr(0, cut);
        if (folder.size() == 2 && folder[1] == ':') folder += '\\';
        return source + " の値「" + value +
               "」はファイルを指しています。Excel のフォルダー（「" + folder +
               "」など、excel.exe のあるフォルダー）を指定してください。";
    }
    return std::nullopt;
}

}  // namespace mivo::setup
