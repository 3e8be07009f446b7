// The lengths Windows can hand to a program it starts, at each edge.

#include "host/win32_limits.h"

#include <gtest/gtest.h>

namespace mivo::win32 {
namespace {

TEST(win32_limits, a_childs_current_directory_fits_in_max_path_with_its_backslash_and_terminator) {
    struct dir_case {
        std::size_t units;
        bool ends_in_backslash, fits;
    };
    for (const dir_case& c : {dir_case{258, false, true}, dir_case{259, false, false},
                              dir_case{259, true, true}, dir_case{260, true, false},
                              dir_case{3, true, true}, dir_case{32767, false, false}}) {
        EXPECT_EQ(fits_a_childs_current_dir(c.units, c.ends_in_backslash), c.fits)
            << c.units << (c.ends_in_backslash ? " with" : " without") << " a final backslash";
    }
}

TEST(win32_limits, a_program_path_fits_in_max_path_unless_long_paths_are_on_and_the_command_line_always_in_its_limit) {
    struct process_case {
        std::size_t program, command_line;
        bool long_paths, fits;
    };
    for (const process_case& c : {
             process_case{259, 271, false, true},
             process_case{260, 272, false, false},
             process_case{260, 272, true, true},
             process_case{32754, 32766, true, true},
             process_case{32755, 32767, true, false},
             process_case{10, 32767, true, false},
             process_case{10, 32766, false, true},
         }) {
        EXPECT_EQ(fits_a_new_process(c.program, c.command_line, c.long_paths), c.fits)
            << c.program << " and " << c.command_line << (c.long_paths ? ", long paths" : "");
    }
}

}  // namespace
}  // namespace mivo::win32
