"""The home folder the tests that run Wine's programs are given in place of
the user's: made empty before they start, and looked at after they end.
Anything in it then was written into the user's home by a test run.

    test_home.py make HOME
    test_home.py check HOME
"""

import os
import shutil
import sys


def written(home):
    """Every entry below `home`, as paths relative to it."""
    found = []
    for directory, subdirs, files in os.walk(home):
        for name in subdirs + files:
            found.append(os.path.relpath(os.path.join(directory, name), home))
    return sorted(found)


def main(argv):
    if len(argv) != 3 or argv[1] not in ("make", "check"):
        print(__doc__.strip().splitlines()[-2].strip(), file=sys.stderr)
        return 2
    home = argv[2]
    if argv[1] == "make":
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        return 0
    entries = written(home)
    if entries:
        print(f"test_home: the tests wrote into their home {home} (the user's, outside a test):",
              file=sys.stderr)
        for entry in entries:
            print("  " + entry, file=sys.stderr)
        return 1
    print(f"test_home: nothing written into {home}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
