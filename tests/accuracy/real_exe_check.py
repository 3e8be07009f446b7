"""For scripts/accuracy: runs mivo_xls.exe itself under Wine on settings
files of its corpus, each as dir_data.txt in a fresh start folder, and
checks that line 3 reads as the native reading has it. No folder of the
corpus is there, so every run fails in stage 2, and its box shows line 3
as the program read it.

  real_exe_check.py --launcher EXE --reader MSGBOX_READER --wine RUN_IN_WINE --cases FILE --out FILE

--cases holds a JSON list of [where, bytes in hexadecimal, line 3 as read
natively]; --out gets the JSON list of the files read otherwise, each
named. Status 0 when every file reads as natively.
"""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import wine_harness  # noqa: E402
from wine_harness import stage_2  # noqa: E402


class RealProgram(unittest.TestCase):
    def test_line_3_reads_as_natively(self):
        with open(wine_harness.ARGS.cases, encoding="utf-8") as f:
            cases = json.load(f)
        base = wine_harness.drive_c("mivo-tests")
        os.makedirs(base, exist_ok=True)
        differ = []
        for where, data, native in cases:
            root = tempfile.mkdtemp(prefix="a", dir=base)
            try:
                start, side = os.path.join(root, "start"), os.path.join(root, "side")
                os.makedirs(start)
                os.makedirs(side)
                with open(os.path.join(start, "dir_data.txt"), "wb") as f:
                    f.write(bytes.fromhex(data))
                run = wine_harness.run_launcher(wine_harness.ARGS.launcher, start, side, dict(os.environ))
                shown = run.box["text"] if run.box else None
                if (run.code, shown) != (2, stage_2(native)):
                    differ.append(f"{where}: {bytes.fromhex(data)!r}: natively line 3 is {native!r}; "
                                  f"mivo_xls.exe ended with {run.code} and showed {shown!r}")
            finally:
                shutil.rmtree(root, True)
        with open(wine_harness.ARGS.out, "w", encoding="utf-8") as f:
            json.dump(differ, f)
        self.assertEqual(differ, [])


if __name__ == "__main__":
    sys.exit(wine_harness.main(["launcher", "reader", "wine", "cases", "out"]))
