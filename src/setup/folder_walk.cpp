#include "setup/folder_walk.h"

#include "settings_text/drive_letter.h"

namespace mivo::setup {

namespace {

bool drive_root(const std::wstring& path) {
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

// Cuts `text` at its backslashes; the pieces, empty ones too.
std::vector<std::wstring> pieces(const std::wstring& text) {
    std::vector<std::wstring> result;
    std::size_t start = 0;
    for (;;) {
        std::size_t cut = text.find(L'\\', start);
        result.push_back(text.substr(start, cut - start));
        if (cut == std::wstring::npos) return result;
        start = cut + 1;
    }
}

}  // namespace

std::optional<folder_parts> parts_of(const std::wstring& folder) {
    std::wstring path = folder;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    folder_parts parts;
    // The pieces after the root's, each a name.
    std::vector<std::wstring> below;
    wchar_t first = path.empty() ? L'\0' : path[0];
    // path[size()] is the string's terminating NUL: "C" is no drive.
    if (is_drive_letter(first) && path[1] == L':' && (path.size() == 2 || path[2] == L'\\')) {
        parts.root = path.substr(0, 2) + L"\\";
        below = pieces(path);  // the drive's "C:" first
        below.erase(below.begin());
    } else if (path.compare(0, 2, L"\\\\") == 0) {
        below = pieces(path.substr(2));
        if (below.size() < 2 || below[0].empty() || below[1].empty() || below[0] == L"?" ||
            below[0] == L".")
            return std::nullopt;
        parts.root = L"\\\\" + below[0] + L"\\" + below[1] + L"\\";
        below.erase(below.begin(), below.begin() + 2);
    } else {
        return std::nullopt;
    }
    for (auto& name : below) {
        if (name.empty() || name == L"." || name == L"..") return std::nullopt;
        parts.names.push_back(name);
    }
    return parts;
}

std::wstring joined(const folder_parts& parts, std::size_t count) {
    std::wstring path = parts.root;
    for (std::size_t i = 0; i < count && i < parts.names.size(); ++i) path += parts.names[i] + L"\\";
    if (!drive_root(path)) path.pop_back();
    return path;
}

std::wstring plain_final_path(const std::wstring& final) {
    std::wstring path = final;
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.compare(0, 4, L"\\\\?\\") == 0)
        path = path.substr(4);
    while (path.size() > 1 && path.back() == L'\\' && !drive_root(path)) path.pop_back();
    if (path.size() == 2 && path[1] == L':') path += L'\\';  // a drive's root without its backslash
    return path;
}

bool trusted_owner(const std::string& owner, const std::string& own) {
    static const char* const trusted[] = {
        "S-1-5-32-544",  // Administrators
        "S-1-5-18",      // SYSTEM
        "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
    };
    if (owner.empty()) return false;
    for (const char* sid : trusted)
        if (owner == sid) return true;
    return owner == own;
}

walk_result walk_to(folder_steps& steps, const folder_parts& parts, const std::string& own) {
    walk_result result;
    auto refuse = [&](walk_result::refusal why, std::size_t depth) {
        result.end = walk_result::ends::refused;
        result.why = why;
        result.folder = joined(parts, depth);
        return result;
    };
    auto plain = [&](const folder_facts& facts, std::size_t depth) -> std::optional<walk_result> {
        if (!facts.directory) return refuse(walk_result::refusal::not_folder, depth);
        if (facts.reparse_point) return refuse(walk_result::refusal::link, depth);
        return std::nullopt;
    };
    folder_facts root = steps.open_root(parts.root);
    if (!root.found) {
        result.end = walk_result::ends::missing;
        result.folder = parts.root;
        return result;  // no drive or share: nothing above it to check
    }
    if (auto refused = plain(root, 0)) return *refused;
    std::size_t depth = 0;
    for (; depth < parts.names.size(); ++depth) {
        folder_facts facts = steps.open_child(parts.names[depth]);
        if (!facts.found) break;
        if (auto refused = plain(facts, depth + 1)) return *refused;
    }
    // The folder the handle holds is where its path says: no link on the
    // way went unreported (a Unix link under Wine is no reparse point).
    auto final = steps.final_path();
    if (!final) return refuse(walk_result::refusal::unknown_path, depth);
    std::wstring expected = joined(parts, depth);
    if (!steps.same_path(plain_final_path(*final), expected)) {
        refuse(walk_result::refusal::elsewhere, depth);
        result.found_path = plain_final_path(*final);
        return result;
    }
    result.folder = expected;
    if (depth < parts.names.size()) {
        result.end = walk_result::ends::missing;
        return result;
    }
    std::string owner = steps.owner();
    if (!trusted_owner(owner, own)) {
        refuse(walk_result::refusal::owner, depth);
        result.owner = owner;
        return result;
    }
    return result;  // reached: the result's first end
}

file_refusal file_out_of_place(folder_steps& steps, const file_facts& file,
                               const std::wstring& folder_final, const std::wstring& name) {
    if (file.reparse_point) return file_refusal::link;
    if (file.directory) return file_refusal::folder;
    if (file.links > 1) return file_refusal::hard_links;
    if (!file.final_path) return file_refusal::unknown_path;
    std::wstring expected = plain_final_path(folder_final);
    if (!drive_root(expected)) expected += L"\\";
    if (!steps.same_path(plain_final_path(*file.final_path), expected + name))
        return file_refusal::elsewhere;
    return file_refusal::none;
}

}  // namespace mivo::setup
