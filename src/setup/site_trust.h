#pragma once

// Whether standard users can change a file or folder, decided from its
// security descriptor as plain data, apart from the system calls that read
// it, so the rule is checked on any host. The installer reads a site file
// only when neither the file nor its folder can be changed by them: the
// system writes what the file says for every user of the computer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivo::setup {

/// One entry of a discretionary access control list.
struct access_entry {
    enum class kind {
        allow,        // ACCESS_ALLOWED_ACE_TYPE
        deny,         // ACCESS_DENIED_ACE_TYPE and the other deny types
        other_allow,  // an allowing type whose trustee cannot be read plainly
    };
    kind type = kind::allow;
    std::uint8_t flags = 0;  // the entry's AceFlags
    std::uint32_t mask = 0;  // its access mask
    std::string sid;         // its trustee, as "S-1-..."
};

/// What the security descriptor says.
struct security_view {
    bool has_dacl = true;  // false: no DACL at all, which grants everyone everything
    std::vector<access_entry> entries;
    std::string owner;  // "S-1-...", empty when unknown
};

/// The rights that change what a file says or which file a folder holds:
/// write data or add a file, append or add a folder, delete a child, delete,
/// change the permissions or the owner, and the generic write and all.
inline constexpr std::uint32_t changing_rights = 0x0002 | 0x0004 | 0x0040 | 0x00010000 |
                                                 0x00040000 | 0x00080000 | 0x40000000 | 0x10000000;

/// The account a trustee stands for when standard users are among its
/// members (Everyone, Authenticated Users, INTERACTIVE, Users, Guests,
/// Anonymous, a domain's Users and Guests); nothing for any other.
std::optional<std::string> standard_user_group(const std::string& sid);

/// Why standard users can change what `view` guards, for the log (the first
/// reason found); nothing when they cannot. Deny entries are not counted
/// against an allowing one (a member of another group may not be denied),
/// and entries that only pass to children (inherit-only) do not apply.
std::optional<std::string> writable_by_standard_users(const security_view& view);

}  // namespace mivo::setup
