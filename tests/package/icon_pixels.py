"""The pictures of a Windows .ico file, decoded: each image's size, form
(a 32-bit bitmap or PNG) and its pixels as (red, green, blue, alpha), top
row first. Enough of both formats for the icons scripts/icon writes:
uncompressed 32-bit bitmaps with their AND mask, and 8-bit RGB or RGBA PNG
without interlacing.
"""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def images(data):
    """[(width, height, form, pixels, mask)] in the file's order; form is
    "png" or "bmp", mask the AND mask's bits (1: transparent), top row
    first, or None for a PNG."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    found = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        width, height = width or 256, height or 256
        image = data[offset:offset + size]
        if len(image) != size:
            raise ValueError(f"image {i + 1} runs past the end of the file")
        if image.startswith(PNG_SIGNATURE):
            w, h, pixels = png_pixels(image)
            form, mask = "png", None
        else:
            w, h, pixels, mask = bitmap_pixels(image)
            form = "bmp"
        if (w, h) != (width, height):
            raise ValueError(f"image {i + 1}: {w}x{h} where the directory says {width}x{height}")
        found.append((width, height, form, pixels, mask))
    return found


def bitmap_pixels(image):
    """A 32-bit BITMAPINFOHEADER image as an icon holds it: the colour rows
    (bottom row first, height counted twice) and then the AND mask."""
    header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    if header != 40 or bits != 32 or compression != 0 or planes != 1:
        raise ValueError(f"a bitmap of {bits} bits, compression {compression}: not read here")
    height //= 2
    at = header
    rows = []
    for _ in range(height):
        row = image[at:at + 4 * width]
        rows.append([(row[x + 2], row[x + 1], row[x], row[x + 3]) for x in range(0, 4 * width, 4)])
        at += 4 * width
    stride = (width + 31) // 32 * 4
    mask_rows = []
    for _ in range(height):
        row = image[at:at + stride]
        mask_rows.append([(row[x // 8] >> (7 - x % 8)) & 1 for x in range(width)])
        at += stride
    if at > len(image):
        raise ValueError("the bitmap is shorter than its header says")
    rows.reverse()
    mask_rows.reverse()
    return width, height, [p for row in rows for p in row], [b for row in mask_rows for b in row]


def png_pixels(image):
    at = len(PNG_SIGNATURE)
    header = None
    compressed = b""
    while at < len(image):
        length, kind = struct.unpack_from(">I4s", image, at)
        body = image[at + 8:at + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack_from(">I", image, at + 8 + length)[0]:
            raise ValueError(f"PNG chunk {kind!r}: bad CRC")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise ValueError("PNG without IHDR")
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"PNG of depth {depth}, colour type {colour}, interlace {interlace}:"
                         " not read here")
    raw = zlib.decompress(compressed)
    stride = width * channels
    previous = bytearray(stride)
    pixels = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + guess) & 0xFF
            elif kind != 0:
                raise ValueError(f"PNG row {y}: filter {kind}")
        for x in range(0, stride, channels):
            pixel = tuple(row[x:x + channels])
            pixels.append(pixel if channels == 4 else pixel + (255,))
        previous = row
    return width, height, pixels


def premultiplied(pixel):
    """A pixel as it shows over black: each colour times its alpha. A
    nearly transparent pixel's colour may change a lot between two drawings
    and show no change."""
    r, g, b, a = pixel
    return (r * a + 127) // 255, (g * a + 127) // 255, (b * a + 127) // 255, a


def differences(expected, actual, tolerance):
    """What differs between the decoded icons `expected` and `actual`
    (images()), as lines: the sizes, forms and masks exactly, each pixel's
    premultiplied channels by more than `tolerance` steps. Empty when they
    show the same picture."""
    found = []
    shapes = [(w, h, form) for w, h, form, _, _ in expected]
    if shapes != [(w, h, form) for w, h, form, _, _ in actual]:
        return [f"images {[(w, h, form) for w, h, form, _, _ in actual]}, expected {shapes}"]
    for (width, height, form, want, want_mask), (_, _, _, got, got_mask) in zip(expected, actual):
        worst = 0
        where = []
        for i, (a, b) in enumerate(zip(want, got)):
            step = max(abs(x - y) for x, y in zip(premultiplied(a), premultiplied(b)))
            worst = max(worst, step)
            if step > tolerance:
                where.append(f"({i % width}, {i // width}): {b}, expected {a}")
        if where:
            found.append(f"{width}x{height} {form}: {len(where)} pixels differ by more than "
                         f"{tolerance} (up to {worst}), first {where[:3]}")
        if want_mask != got_mask:
            flipped = [(i % width, i // width) for i, (x, y) in enumerate(zip(want_mask, got_mask))
                       if x != y]
            # A mask bit follows its pixel's alpha (icotool sets it below
            # half): it may flip only where the alpha changed too.
            real = [(x, y) for x, y in flipped
                    if want[y * width + x][3] == got[y * width + x][3]]
            if real:
                found.append(f"{width}x{height} {form}: the mask differs at {real[:5]}")
    return found
