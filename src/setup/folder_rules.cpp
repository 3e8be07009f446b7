#include "setup/folder_rules.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/win32_limits.h"
#include "launcher/launch_sequence.h"
#include "settings_text/drive_letter.h"
#include "settings_text/utf8.h"
#include "setup/unconvertible.h"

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

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The length of the root of a whole path: "X:\", or "\\server\share" up to
// the separator after it.
std::size_t root_length(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':') return 3;
    std::size_t server_end = path.find_first_of("\\/", 2);
    std::size_t share_end = server_end == std::string::npos ? server_end : path.find_first_of("\\/", server_end + 1);
    return share_end == std::string::npos ? path.size() : share_end;
}

// The names below the root, as written, empty ones too (the one before
// the root's separator among them).
std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    for (std::size_t start = root_length(path);;) {
        std::size_t cut = path.find_first_of("\\/", start);
        names.push_back(path.substr(start, cut - start));
        if (cut == std::string::npos) return names;
        start = cut + 1;
    }
}

std::string number(std::size_t n) { return std::to_string(n); }

// The start of a text longer than it, for a message: its first characters
// and an ellipsis.
std::string start_of(const std::string& text) {
    constexpr std::size_t shown = 24;
    std::size_t end = 0;
    for (std::size_t characters = 0; characters < shown; ++characters) {
        std::size_t length = 0;
        code_point_at(text, end, length);
        end += length;
    }
    return text.substr(0, end) + "…";
}

// The largest length up to `units` that `fits`; a length of 0 always fits.
template <typename Fits>
std::size_t limit_below(std::size_t units, Fits fits) {
    while (!fits(units)) --units;
    return units;
}

std::optional<refusal> too_long_a_name(const std::string& source, const std::string& english,
                                       const std::string& value) {
    for (const std::string& name : names_of(value)) {
        std::size_t units = utf16_length(name);
        if (units <= win32::longest_name) continue;
        return refusal{source + " の値のフォルダー名「" + start_of(name) + "」は " + number(units) +
                           " 文字です。Windows のフォルダー名は " + number(win32::longest_name) +
                           " 文字までです。",
                       english + ": a folder name of " + number(units) + " UTF-16 units (" +
                           number(win32::longest_name) + " at most): " + start_of(name)};
    }
    return std::nullopt;
}

}  // namespace

std::string as_windows_resolves(const std::string& path) {
    const std::size_t root = root_length(path);
    std::string out = path.substr(0, root);  // "X:\" or "\\server\share"
    for (char& c : out)
        if (c == '/') c = '\\';
    std::vector<std::string> kept;
    for (const std::string& name : names_of(path)) {
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(name);
    }
    // The last name's final dots go with the blanks below, unless a
    // backslash follows it; so one final dot goes from every name.
    const bool ends_in_separator = is_separator(path.back());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].back() == '.') kept[i].pop_back();
        if (out.empty() || out.back() != '\\') out += '\\';
        out += kept[i];
    }
    if (ends_in_separator) {
        if (out.empty() || out.back() != '\\') out += '\\';
        return out;
    }
    while (out.size() > root && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out;
}

std::optional<refusal> refused_bytes(const std::string& source, const std::string& english,
                                     const std::string& value) {
    auto bad = invalid_utf8(value);
    if (!bad) return std::nullopt;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", bad->value);
    return refusal{source + " の値の " + number(bad->character) + " 文字目に、UTF-8 ではないバイト（" + byte +
                       "）があります。dir_data.txt には書けません。",
                   english + ": character " + number(bad->character) + " is a byte that is no UTF-8 (" + byte +
                       ")"};
}

std::optional<refusal> refused_units(const std::string& name, std::u16string_view units) {
    auto bad = lone_surrogate(units);
    if (!bad) return std::nullopt;
    char unit[8];
    std::snprintf(unit, sizeof unit, "U+%04X", bad->value);
    return refusal{name + " の値の " + number(bad->character) + " 文字目は、対になっていないサロゲート（" + unit +
                       "）です。文字として読めないため、dir_data.txt には書けません。",
                   name + ": character " + number(bad->character) + " is a surrogate without its partner (" +
                       unit + ")"};
}

std::optional<refusal> refused_for_windows(const std::string& source, const std::string& english,
                                           const std::string& value, bool excel, bool long_paths) {
    if (auto refused = too_long_a_name(source, english, value)) return refused;
    if (excel) {
        // The program as the launcher starts it, quoted on its command line
        // before a blank and the workbook's name, as the Windows host does.
        const std::size_t program_tail = 1 + std::strlen(excel_file_name);
        const std::size_t command_tail = 3 + std::strlen(workbook_name);
        auto fits = [&](std::size_t units) {
            return win32::fits_a_new_process(units + program_tail, units + program_tail + command_tail,
                                             long_paths);
        };
        std::size_t units = utf16_length(value);
        if (fits(units)) return std::nullopt;
        std::size_t limit = limit_below(units, fits);
        std::string why = long_paths ? "コマンド ラインの長さの上限" : "長いパスが有効でないため、MAX_PATH";
        return refusal{source + " の値「" + start_of(value) + "」は " + number(units) +
                           " 文字です。このコンピューターでは、" + why + "（excel.exe のパスで " +
                           number(limit + program_tail) + " 文字）により、Excel のフォルダーは " + number(limit) +
                           " 文字までです。",
                       english + " is " + number(units) + " UTF-16 units long; Excel's folder can be " +
                           number(limit) + " at most on this computer (long paths " +
                           (long_paths ? "on" : "off") + ")"};
    }
    const std::string full = as_windows_resolves(value);
    const bool ends_in_backslash = full.back() == '\\';
    auto fits = [&](std::size_t units) { return win32::fits_a_childs_current_dir(units, ends_in_backslash); };
    std::size_t units = utf16_length(full);
    if (fits(units)) return std::nullopt;
    std::size_t limit = limit_below(units, fits);
    return refusal{source + " の値「" + start_of(value) + "」は " + number(units) +
                       " 文字です。Excel を起動するときの作業フォルダーにできるのは、Windows の制限（MAX_PATH）により " +
                       number(limit) + " 文字までです（長いパスが有効でも同じです）。",
                   english + " is " + number(units) + " UTF-16 units long; a folder Excel is started in can be " +
                       number(limit) + " at most (MAX_PATH, long paths or not)"};
}

std::optional<refusal> refused_install_dir(const std::string& value) {
    for (const std::string& name : names_of(value)) {
        if (name.empty() || (name.back() != '.' && name.back() != ' ')) continue;
        std::string trimmed = name;
        while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
        return refusal{"INSTALLDIR の値「" + value + "」のフォルダー名「" + name +
                           "」は、最後がピリオドか空白です。Windows はこの名前を「" + trimmed +
                           "」に変えるため、このままではインストールできません。最後のピリオドと空白を取った名前で指定してください。",
                       "INSTALLDIR " + value + " has a folder name ending in a dot or a blank (\"" + name +
                           "\"), which Windows makes \"" + trimmed + "\"; refused"};
    }
    return too_long_a_name("INSTALLDIR", "INSTALLDIR", value);
}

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
