"""Runs a command and passes when it ends with the status given.

    exit_status.py STATUS COMMAND [ARGS...]
"""

import subprocess
import sys


def main():
    expected, command = int(sys.argv[1]), sys.argv[2:]
    status = subprocess.run(command, stdin=subprocess.DEVNULL, timeout=120).returncode
    print(f"{command[-1]}: exit status {status}, expected {expected}")
    return 0 if status == expected else 1


if __name__ == "__main__":
    sys.exit(main())
