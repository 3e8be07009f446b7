// Fuzz target for the settings file reader. Beyond not crashing, it checks
// properties every input must keep:
// - no value holds a line end;
// - an unquoted value neither starts nor ends with a blank;
// - the same bytes give the same values, however the source splits them;
// - any text without quotation marks or line ends, written in quotation
//   marks, reads back exactly as written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "host/value_reader.h"

namespace {

class bytes_source final : public mivo::byte_source {
public:
    bytes_source(std::string_view bytes, std::size_t block) : bytes_(bytes), block_(block) {}
    std::size_t read_some(char* buffer, std::size_t size) override {
        std::size_t n = std::min({size, block_, bytes_.size() - pos_});
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t block_;
    std::size_t pos_ = 0;
};

void check(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", property);
        std::abort();
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> read_all(std::string_view bytes, std::size_t block) {
    bytes_source source(bytes, block);
    mivo::value_reader reader(source);
    std::vector<std::string> values;
    while (auto value = reader.next_value()) {
        check(value->find_first_of("\r\n") == std::string::npos, "no value holds a line end");
        if (!reader.last_value_quoted() && !value->empty())
            check(!is_blank(value->front()) && !is_blank(value->back()),
                  "an unquoted value has no blank at either end");
        values.push_back(std::move(*value));
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> values = read_all(bytes, 4096);
    check(read_all(bytes, 4096) == values, "the same bytes give the same values");
    check(read_all(bytes, 1) == values, "values do not depend on how the file is split");

    std::string text;
    for (char c : bytes)
        if (c != '"' && c != '\r' && c != '\n') text += c;
    std::string quoted = "\"" + text + "\"\n";
    bytes_source source(quoted, 4096);
    mivo::value_reader reader(source);
    auto value = reader.next_value();
    check(value && *value == text, "quoted text reads back as written");
    return 0;
}
