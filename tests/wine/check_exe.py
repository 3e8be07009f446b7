"""Checks mivo_xls.exe as a file: a GUI program that imports only the DLLs
of Windows itself, and none of the window system, with its version
information and application manifest, both of the version the build was
configured with (CMakeLists.txt's project(... VERSION) and its display form).

    check_exe.py [unittest args] PROGRAM.exe VERSION DISPLAY_VERSION

The package test reads the release's files with the same helpers.
"""

import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

PROGRAM = VERSION = DISPLAY_VERSION = None

IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000
RT_VERSION, RT_MANIFEST = 16, 24
IMAGE_SCN_MEM_EXECUTE = 0x20000000
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "advapi32.dll", "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "shlwapi.dll", "msvcrt.dll",
    "ucrtbase.dll", "ntdll.dll", "version.dll", "ws2_32.dll", "bcrypt.dll", "crypt32.dll",
}


class PE:
    """The parts of a PE image the checks read."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        _, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, optional + 68)
        directories = optional + (112 if magic == 0x20B else 96)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i)
                            for i in range(count)]
        self.sections = []
        self.section_flags = []
        table = optional + optional_size
        for i in range(sections):
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((va, max(vsize, rawsize), raw))
            characteristics = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.section_flags.append((va, max(vsize, rawsize), characteristics))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} in no section")

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        names = []
        # The import table (1) and the delay-load table (13).
        for index, entry_size, name_field in ((1, 20, 12), (13, 32, 4)):
            if index >= len(self.directories) or not self.directories[index][0]:
                continue
            at = self.offset(self.directories[index][0])
            while True:
                entry = self.data[at:at + entry_size]
                if entry.count(0) == entry_size:
                    break
                names.append(self.c_string(struct.unpack_from("<I", entry, name_field)[0]))
                at += entry_size
        return names

    def exports(self):
        """{name: RVA} of the functions the export table (directory 0)
        names; a forwarder (an RVA inside the table, naming another DLL's
        function) is given as that name, a text."""
        if not self.directories or not self.directories[0][0]:
            return {}
        table_rva, table_size = self.directories[0]
        at = self.offset(table_rva)
        (base, functions, names, functions_rva, names_rva,
         ordinals_rva) = struct.unpack_from("<6I", self.data, at + 16)
        found = {}
        for i in range(names):
            name = self.c_string(struct.unpack_from("<I", self.data, self.offset(names_rva) + 4 * i)[0])
            index = struct.unpack_from("<H", self.data, self.offset(ordinals_rva) + 2 * i)[0]
            if index >= functions:
                raise ValueError(f"export {name}: ordinal {base + index} past the {functions} functions")
            rva = struct.unpack_from("<I", self.data, self.offset(functions_rva) + 4 * index)[0]
            found[name] = self.c_string(rva) if table_rva <= rva < table_rva + table_size else rva
        return found

    def executable(self, rva):
        """Whether `rva` lies in a section whose code may run."""
        for va, size, characteristics in self.section_flags:
            if va <= rva < va + size:
                return bool(characteristics & IMAGE_SCN_MEM_EXECUTE)
        return False

    def resources(self):
        """{(type, name, language): bytes}; names that are strings are kept
        as strings."""
        rva = self.directories[2][0]
        if not rva:
            return {}
        base = self.offset(rva)
        found = {}

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                if name & 0x80000000:
                    at = base + (name & 0x7FFFFFFF)
                    length = struct.unpack_from("<H", self.data, at)[0]
                    name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                yield name, target

        for kind, types in entries(0):
            for name, names in entries(types & 0x7FFFFFFF):
                for language, leaf in entries(names & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(data_rva)
                    found[(kind, name, language)] = self.data[start:start + size]
        return found


def version_blocks(data, at=0):
    """Parses a VS_VERSIONINFO block: (key, value, children), the value as
    bytes for a binary block and as text for a text one."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    if kind == 1:  # text: the length counts UTF-16 units, terminator included
        value = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        value_end = value_at + 2 * value_length
    else:
        value = data[value_at:value_at + value_length]
        value_end = value_at + value_length
    children = []
    child = (value_end + 3) & ~3
    while child < end:
        parsed, child_length = version_blocks(data, child)
        children.append(parsed)
        if child_length == 0:
            break
        child = (child + child_length + 3) & ~3
    return (key, value, children), length


def version_record(data):
    """The version record of a VS_VERSIONINFO block: (file version, product
    version, strings of the 041104B0 table, translations) with each version
    as a text "1.1.0.5"."""
    (key, fixed, children), _ = version_blocks(data)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"not a version record: {key}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != 0xFEEF04BD:
        raise ValueError(f"no fixed file information: {signature:#x}")

    def text(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    blocks = {k: c for k, _, c in children}
    tables = {k: {name: value for name, value, _ in c} for k, _, c in blocks["StringFileInfo"]}
    variables = {k: v for k, v, _ in blocks["VarFileInfo"]}
    translations = struct.unpack("<" + "H" * (len(variables["Translation"]) // 2),
                                 variables["Translation"])
    return text(file_ms, file_ls), text(product_ms, product_ls), tables, translations


def manifest(resources):
    """The one application manifest among `resources` (PE.resources()),
    parsed, and its resource names."""
    found = [(name, data) for (k, name, _), data in resources.items() if k == RT_MANIFEST]
    return ET.fromstring(found[0][1]) if found else None, [name for name, _ in found]


def manifest_elements(root, name):
    return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == name]


def resource(resources, kind):
    """The one resource of type `kind` (any name and language)."""
    found = [data for (k, _, _), data in resources.items() if k == kind]
    if len(found) != 1:
        raise ValueError(f"{len(found)} resources of type {kind}")
    return found[0]


class ProgramFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(PROGRAM, "rb") as f:
            cls.pe = PE(f.read())
        cls.resources = cls.pe.resources()

    def test_is_a_gui_program(self):
        self.assertEqual(self.pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI)

    def test_is_terminal_server_aware(self):
        # Run on Remote Desktop hosts: no per-user compatibility shims for
        # the Windows folder and INI files.
        self.assertTrue(self.pe.dll_characteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
                        f"DllCharacteristics {self.pe.dll_characteristics:#06x}")

    def test_imports_only_windows_dlls(self):
        dlls = [name.lower() for name in self.pe.imported_dlls()]
        self.assertIn("kernel32.dll", dlls)
        foreign = [d for d in dlls
                   if d not in SYSTEM_DLLS and not re.fullmatch(r"api-ms-win-[a-z0-9-]+\.dll", d)]
        self.assertEqual(foreign, [], f"imports {dlls}")

    def test_imports_no_window_system(self):
        # The window system (user32 and all it brings) is loaded only to
        # show a message, never at start; anything more would load at
        # every start too.
        self.assertEqual(sorted(name.lower() for name in self.pe.imported_dlls()),
                         ["kernel32.dll", "msvcrt.dll"])

    def test_version_information(self):
        file_version, product_version, tables, translations = version_record(
            resource(self.resources, RT_VERSION))
        self.assertEqual((file_version, product_version), (VERSION, VERSION))
        self.assertEqual(list(tables), ["041104B0"])
        expected = {
            "FileVersion": DISPLAY_VERSION,
            "ProductVersion": DISPLAY_VERSION,
            "ProductName": "mivo_xls",
            "InternalName": "mivo_xls",
            "OriginalFilename": "mivo_xls.exe",
            "Comments": "for excel in html",
        }
        self.assertEqual({k: tables["041104B0"].get(k) for k in expected}, expected)
        self.assertEqual(translations, (0x411, 1200))

    def test_manifest(self):
        root, names = manifest(self.resources)
        self.assertEqual(names, [1])

        def elements(name):
            return manifest_elements(root, name)

        ours = [e.attrib for e in elements("assemblyIdentity") if e.get("name") == "mivo_xls"]
        self.assertEqual([e.get("version") for e in ours], [VERSION])
        levels = [e.get("level") for e in elements("requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        common_controls = [e.attrib for e in elements("assemblyIdentity")
                           if e.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual(len(common_controls), 1)
        self.assertEqual(common_controls[0]["version"], "6.0.0.0")
        self.assertEqual(common_controls[0]["publicKeyToken"], "6595b64144ccf1df")
        dpi_aware = [e.text.strip().lower() for e in elements("dpiAware")]
        self.assertEqual(len(dpi_aware), 1)
        self.assertIn(dpi_aware[0], ("true", "true/pm", "per monitor"))
        awareness = [e.text for e in elements("dpiAwareness")]
        self.assertEqual([a.split(",")[0].strip() for a in awareness], ["PerMonitorV2"])
        self.assertEqual([e.text.strip() for e in elements("longPathAware")], ["true"])


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit("usage: check_exe.py [unittest args] PROGRAM.exe VERSION DISPLAY_VERSION")
    DISPLAY_VERSION = sys.argv.pop()
    VERSION = sys.argv.pop()
    PROGRAM = sys.argv.pop()
    unittest.main()
