#include "setup/site_trust.h"

#include <charconv>
#include <cstdio>

namespace mivo::setup {

namespace {

constexpr std::uint8_t inherit_only = 0x08;  // INHERIT_ONLY_ACE

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The relative identifier that ends a domain account's SID
// ("S-1-5-21-a-b-c-513" gives 513), or nothing for any other SID.
std::optional<unsigned long> domain_rid(const std::string& sid) {
    const std::string domain = "S-1-5-21-";
    if (!starts_with(sid, domain)) return std::nullopt;
    int parts = 0;
    for (std::size_t i = domain.size(); i < sid.size(); ++i) {
        if (sid[i] == '-')
            ++parts;
        else if (sid[i] < '0' || sid[i] > '9')
            return std::nullopt;
    }
    if (parts != 3) return std::nullopt;
    // Digits only, but perhaps none or more than the number holds: no
    // account, and nothing thrown.
    unsigned long rid = 0;
    const char* end = sid.data() + sid.size();
    if (std::from_chars(sid.data() + sid.find_last_of('-') + 1, end, rid).ec != std::errc())
        return std::nullopt;
    return rid;
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::optional<std::string> standard_user_group(const std::string& sid) {
    static const struct {
        const char* sid;
        const char* name;
    } groups[] = {
        {"S-1-1-0", "Everyone"},
        {"S-1-5-11", "Authenticated Users"},
        {"S-1-5-4", "INTERACTIVE"},
        {"S-1-5-32-545", "Users"},
        {"S-1-5-32-546", "Guests"},
        {"S-1-5-7", "ANONYMOUS LOGON"},
    };
    for (const auto& group : groups)
        if (sid == group.sid) return std::string(group.name);
    if (auto rid = domain_rid(sid)) {
        if (*rid == 513) return std::string("Domain Users");
        if (*rid == 514) return std::string("Domain Guests");
    }
    return std::nullopt;
}

std::optional<std::string> writable_by_standard_users(const security_view& view) {
    if (!view.has_dacl) return std::string("it has no access control list, which lets everyone change it");
    if (auto group = standard_user_group(view.owner))
        return "it is owned by " + *group + " (" + view.owner + "), who may change its permissions";
    for (const auto& entry : view.entries) {
        if (entry.type == access_entry::kind::deny || (entry.flags & inherit_only)) continue;
        auto group = standard_user_group(entry.sid);
        if (entry.type == access_entry::kind::other_allow && (entry.mask & changing_rights))
            return "an entry of a kind this check cannot read allows changes (" + hex(entry.mask) + ")";
        if (group && (entry.mask & changing_rights))
            return "it allows " + *group + " (" + entry.sid + ") to change it (" +
                   hex(entry.mask & changing_rights) + ")";
    }
    return std::nullopt;
}

}  // namespace mivo::setup
