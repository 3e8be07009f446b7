#include "setup/removal_choice.h"

#include "host/failure.h"
#include "setup/settings_decision.h"

namespace mivo::setup {

namespace {

// `text` equals `word` (lower-case ASCII) in any case.
bool is_word(const std::string& text, const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i == text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return i == text.size();
}

}  // namespace

settings_removal removal_asked(const std::string& value) {
    if (value.empty()) return settings_removal::keep;
    for (const char* word : {"1", "yes", "true"})
        if (is_word(value, word)) return settings_removal::remove;
    for (const char* word : {"0", "no", "false"})
        if (is_word(value, word)) return settings_removal::keep;
    throw Failure{install_failure,
                  "REMOVESETTINGS の値「" + value + "」は使えません。dir_data.txt も削除するときは "
                  "REMOVESETTINGS=1（yes、true でも同じ）、残すときは REMOVESETTINGS=0 を付けるか、何も付けないでください。"
                  "アンインストールは中止しました。何も削除していません。"};
}

}  // namespace mivo::setup
