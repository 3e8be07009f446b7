#include "setup/site_file.h"

#include "settings_text/decoding_reader.h"
#include "settings_text/memory_source.h"

namespace mivo::setup {

std::string unreadable_settings_cause(const std::string& bytes, const ansi_code_page& code_page) {
    memory_source source(bytes);
    decoding_reader reader(source, code_page);
    // What ends the file before its lines: its end, or a Ctrl-Z in an
    // 8-bit file, where the reader stops as the launcher does.
    auto ended = [&](const char* lines) -> std::string {
        bool eight_bit = reader.form() == file_form::bytes || reader.form() == file_form::utf8_bom;
        if (eight_bit && bytes.find('\x1A') != std::string::npos)
            return "。ファイルの途中に Ctrl-Z（1A、ファイルの終わりの印）があり、その先は読みません。";
        return std::string("（") + lines + "）。";
    };
    std::string cause;
    if (bytes.empty()) {
        cause = "ファイルが空です（0 バイト）。";
    } else if (!reader.skip_value()) {
        cause = "値が 1 つもありません" + ended("行がありません");
    } else if (!reader.next_value()) {
        cause = reader.too_long() ? "2 行目が長すぎます（" + std::to_string(longest_path_units) +
                                        " 文字を超えています）。"
                                  : "2 行目と 3 行目がありません" + ended("1 行だけです");
    } else if (!reader.next_value()) {
        cause = reader.too_long() ? "3 行目が長すぎます（" + std::to_string(longest_path_units) +
                                        " 文字を超えています）。"
                                  : "3 行目がありません" + ended("2 行だけです");
    } else {
        return "";
    }
    return cause + "1 行目に説明、2 行目に excel.exe のあるフォルダー、3 行目に mivo.xls のあるフォルダーを書いてください。";
}

}  // namespace mivo::setup
