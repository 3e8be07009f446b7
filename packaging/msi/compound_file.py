"""Writes a compound file (the structured storage a .msi or a .mst is): a
root storage with a class id and flat streams, version 3, 512-byte sectors.
Streams under 4096 bytes go into the mini stream, as readers expect.

    write_compound_file(path, clsid_bytes, {name: data})
"""

import struct

SECTOR, MINI_SECTOR, CUTOFF = 512, 64, 4096
FREE, END_OF_CHAIN, FAT_SECTOR = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NO_STREAM = 0xFFFFFFFF
STORAGE_ROOT, STREAM = 5, 2
BLACK = 1


def sectors_of(data, size):
    return (len(data) + size - 1) // size


def padded(data, size):
    return data + b"\0" * (-len(data) % size)


def chain(table, first, count):
    """Links `count` sectors from `first` in allocation table `table`."""
    for i in range(count):
        table[first + i] = first + i + 1 if i + 1 < count else END_OF_CHAIN


def sort_key(name):
    # The order of siblings: shorter names first, then by upper case.
    return (len(name), name.upper())


def directory_entry(name, kind, left, right, child, start, size, clsid=b"\0" * 16):
    encoded = name.encode("utf-16-le") + b"\0\0"
    if len(encoded) > 64:
        raise ValueError(f"stream name too long: {name!r}")
    return (padded(encoded, 64) + struct.pack("<HBBIII", len(encoded), kind, BLACK, left, right,
                                              child)
            + clsid + struct.pack("<IQQIQ", 0, 0, 0, start, size))


def write_compound_file(path, clsid, streams):
    names = sorted(streams, key=sort_key)
    if len(set(n.upper() for n in names)) != len(names):
        raise ValueError("two streams of the same name")

    # Small streams in the mini stream, the others in sectors of their own.
    mini, mini_fat, starts = b"", [], {}
    for name in names:
        data = streams[name]
        if len(data) < CUTOFF and data:
            first, count = len(mini_fat), sectors_of(data, MINI_SECTOR)
            mini_fat += [FREE] * count
            chain(mini_fat, first, count)
            starts[name] = first
            mini += padded(data, MINI_SECTOR)
    body, fat = b"", []

    def place(data):
        first, count = len(fat), sectors_of(data, SECTOR)
        fat.extend([FREE] * count)
        chain(fat, first, count)
        nonlocal body
        body += padded(data, SECTOR)
        return first if count else END_OF_CHAIN

    for name in names:
        data = streams[name]
        if len(data) >= CUTOFF:
            starts[name] = place(data)
        elif not data:
            starts[name] = END_OF_CHAIN
    mini_start = place(mini) if mini else END_OF_CHAIN
    mini_fat_bytes = struct.pack(f"<{len(mini_fat)}I", *mini_fat) if mini_fat else b""
    mini_fat_start = place(padded(mini_fat_bytes, SECTOR)) if mini_fat else END_OF_CHAIN
    mini_fat_count = sectors_of(mini_fat_bytes, SECTOR)

    # The siblings as a balanced binary tree under the root (entry 0).
    ids = {name: i + 1 for i, name in enumerate(names)}
    links = {}

    def tree(low, high):
        if low >= high:
            return NO_STREAM
        middle = (low + high) // 2
        links[names[middle]] = (tree(low, middle), tree(middle + 1, high))
        return ids[names[middle]]

    top = tree(0, len(names))
    entries = [directory_entry("Root Entry", STORAGE_ROOT, NO_STREAM, NO_STREAM, top,
                               mini_start, len(mini), clsid)]
    for name in names:
        left, right = links[name]
        entries.append(directory_entry(name, STREAM, left, right, NO_STREAM, starts[name],
                                       len(streams[name])))
    empty = (b"\0" * 64 + struct.pack("<HBBIII", 0, 0, 0, NO_STREAM, NO_STREAM, NO_STREAM)
             + b"\0" * 16 + struct.pack("<IQQIQ", 0, 0, 0, 0, 0))
    while len(entries) % (SECTOR // 128):
        entries.append(empty)
    directory_start = place(b"".join(entries))

    # The allocation table covers every sector, its own included.
    fat_count = 1
    while (len(fat) + fat_count) > fat_count * (SECTOR // 4):
        fat_count += 1
    if fat_count > 109:
        raise ValueError("too large for a header-only allocation table")
    fat_start = len(fat)
    fat += [FAT_SECTOR] * fat_count
    fat += [FREE] * (fat_count * (SECTOR // 4) - len(fat))
    body += struct.pack(f"<{len(fat)}I", *fat)

    difat = [fat_start + i for i in range(fat_count)] + [FREE] * (109 - fat_count)
    header = (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, fat_count, directory_start, 0, CUTOFF,
                            mini_fat_start, mini_fat_count, END_OF_CHAIN, 0)
              + struct.pack("<109I", *difat))
    assert len(header) == SECTOR
    with open(path, "wb") as f:
        f.write(header + body)
