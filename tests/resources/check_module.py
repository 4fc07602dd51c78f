#!/usr/bin/env python3
"""Checks a built add-on module from the outside: its resource tree (the PE resource directory of a
Windows module, or the .gsresources section of a Linux module) against the add-on's inventory, and
its icon images pixel by pixel against the PNG files they were made from. Its exports are checked
by check_exports.py, which shares the PE reader.

Usage: check_module.py --format pe|elf [--bitmap-sources DIR] MODULE

Prints one line per fault and exits with 1 when there is any; stdlib only.
"""
import argparse
import struct
import sys
import zlib

STRS, GSDG, DLGH, MDID = "STRS", "GSDG", "DLGH", "MDID"
ICON, GROUP_ICON, MANIFEST = 3, 14, 24

# (type, name) -> stored size, for everything but the icon images.
INVENTORY = {
    (STRS, 32000): 90, (STRS, 32300): 581, (STRS, 32500): 123, (STRS, 32600): 87,
    (GSDG, 7000): 330, (GSDG, 7001): 312, (DLGH, 7000): 101, (DLGH, 7001): 136,
    (MDID, 32500): 12,
    (GROUP_ICON, "I10001&96"): 20, (GROUP_ICON, "I10001&192"): 20,
    (GROUP_ICON, "I32700&96"): 20, (GROUP_ICON, "I32700&192"): 20,
    (GROUP_ICON, 1): 104,
    (MANIFEST, 2): 381,
}
# Icon group -> its images: (pixels square, stored as PNG).
GROUPS = {
    "I10001&96": [(18, True)], "I10001&192": [(36, True)],
    "I32700&96": [(18, True)], "I32700&192": [(36, True)],
    1: [(256, True)] + [(size, False) for size in (128, 96, 64, 48, 32, 16)],
}
ENGLISH_US = 1033

faults = []


def fault(message):
    faults.append(message)
    print("FAULT: " + message)


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


# ---- PE ---------------------------------------------------------------------------------------

class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a PE file (no MZ header)")
        pe = u32(data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file (no PE signature)")
        coff = pe + 4
        section_count = u16(data, coff + 2)
        optional_size = u16(data, coff + 16)
        optional = coff + 20
        if u16(data, optional) != 0x20B:
            raise ValueError("not a 64-bit PE file")
        self.directories = [(u32(data, optional + 112 + 8 * i), u32(data, optional + 116 + 8 * i))
                            for i in range(u32(data, optional + 108))]
        self.sections = []
        for i in range(section_count):
            at = optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(self, rva):
        for address, size, pointer in self.sections:
            if address <= rva < address + size:
                return pointer + rva - address
        raise ValueError("address 0x%x is in no section" % rva)

    def c_string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def exports(self):
        rva, size = self.directories[0]
        if size == 0:
            return None, []
        at = self.offset(rva)
        name_rva, _, function_count, name_count, _, names_rva = struct.unpack_from("<IIIIII", self.data, at + 12)[:6]
        names = [self.c_string(u32(self.data, self.offset(names_rva) + 4 * i)) for i in range(name_count)]
        if function_count != name_count:
            fault("the module exports %d functions but names %d" % (function_count, name_count))
        return self.c_string(name_rva), names

    def resources(self):
        """{(type, name, language): bytes}, types and names as int or str."""
        rva, size = self.directories[2]
        if size == 0:
            return {}
        base = self.offset(rva)
        data = self.data

        def key(value):
            if value & 0x80000000:
                at = base + (value & 0x7FFFFFFF)
                length = u16(data, at)
                return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return value

        def entries(offset):
            named, numbered = u16(data, base + offset + 12), u16(data, base + offset + 14)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
                yield key(name), target

        tree = {}
        for type_key, type_target in entries(0):
            for name_key, name_target in entries(type_target & 0x7FFFFFFF):
                for language, data_entry in entries(name_target & 0x7FFFFFFF):
                    if data_entry & 0x80000000:
                        fault("resource %r %r: a fourth directory level" % (type_key, name_key))
                        continue
                    data_rva, data_size = struct.unpack_from("<II", data, base + data_entry)
                    at = self.offset(data_rva)
                    tree[(type_key, name_key, language)] = data[at:at + data_size]
        return tree


# ---- ELF and the .gsresources tree -------------------------------------------------------------

def elf_section(data, wanted):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("not a 64-bit little-endian ELF file")
    table, = struct.unpack_from("<Q", data, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    header = lambda i: table + i * entry_size
    names_offset, = struct.unpack_from("<Q", data, header(names_index) + 24)
    for i in range(count):
        name_at = names_offset + u32(data, header(i))
        name = data[name_at:data.index(b"\0", name_at)].decode("ascii")
        if name == wanted:
            flags, = struct.unpack_from("<Q", data, header(i) + 8)
            offset, size = struct.unpack_from("<QQ", data, header(i) + 24)
            return data[offset:offset + size], flags
    raise ValueError("no section " + wanted)


def gsresources(block):
    tree = {}
    at = 0
    while at < len(block):
        if block[at] == 0:
            at += 1
            continue
        if block[at:at + 8] != b"GSRESDIR" or u32(block, at + 8) != 1:
            raise ValueError("no resource tree at offset %d of .gsresources" % at)
        size, count = u32(block, at + 12), u32(block, at + 16)
        part = block[at:at + size]

        def key(value):
            if value & 0x80000000:
                start = value & 0x7FFFFFFF
                return part[start:part.index(b"\0", start)].decode("ascii")
            return value

        for i in range(count):
            type_key, name_key, language, offset, length, _ = struct.unpack_from("<6I", part, 24 + 24 * i)
            tree[(key(type_key), key(name_key), language)] = part[offset:offset + length]
        at += size
    return tree


# ---- Checks -------------------------------------------------------------------------------------

def png_pixels(png):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA PNG."""
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, header = 8, b"", None
    while at < len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        body = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("not 8-bit RGBA (depth %d, colour type %d)" % (depth, colour))
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def check_bitmap(image, size, source):
    where = "bitmap image of %d pixels" % size
    bi_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", image, 0)
    if (bi_size, width, height, planes, bits, compression) != (40, size, 2 * size, 1, 32, 0):
        fault("%s: header %r" % (where, (bi_size, width, height, planes, bits, compression)))
        return
    mask_stride = (size + 31) // 32 * 4
    if len(image) != 40 + size * size * 4 + mask_stride * size:
        fault("%s: %d bytes" % (where, len(image)))
        return
    if source is None:
        return
    _, _, rows = png_pixels(source)
    for row in range(size):
        rgba = rows[size - 1 - row]
        colours = image[40 + row * size * 4:40 + (row + 1) * size * 4]
        mask = image[40 + size * size * 4 + row * mask_stride:][:mask_stride]
        for x in range(size):
            r, g, b, a = rgba[4 * x:4 * x + 4]
            if tuple(colours[4 * x:4 * x + 4]) != (b, g, r, a):
                fault("%s: pixel (%d, %d) differs from its PNG source" % (where, x, size - 1 - row))
                return
            if bool(mask[x // 8] & (0x80 >> (x % 8))) != (a == 0):
                fault("%s: mask bit (%d, %d) does not follow the alpha" % (where, x, size - 1 - row))
                return


def check_tree(tree, bitmap_sources):
    seen = set()
    for (type_key, name_key, language), data in sorted(tree.items(), key=str):
        if language != ENGLISH_US:
            fault("resource %r %r is in language %d" % (type_key, name_key, language))
        seen.add((type_key, name_key))
    images = {name for type_key, name in seen if type_key == ICON}
    others = seen - {(ICON, name) for name in images}
    for missing in sorted(set(INVENTORY) - others, key=str):
        fault("resource %r %r is missing" % missing)
    for extra in sorted(others - set(INVENTORY), key=str):
        fault("resource %r %r is not in the inventory" % extra)
    lookup = {(t, n): d for (t, n, _), d in tree.items()}
    for resource, size in INVENTORY.items():
        if resource in lookup and len(lookup[resource]) != size:
            fault("resource %r %r holds %d bytes, not %d" % (resource + (len(lookup[resource]), size)))
        if resource in lookup and isinstance(resource[0], str) and u32(lookup[resource], 0) != size - 4:
            fault("resource %r %r: its byte count is not that of the bytes after it" % resource)
    if lookup.get((MDID, 32500)) != bytes.fromhex("080000002F6C4733CB5062F6"):
        fault("the module id is not 2F 6C 47 33 CB 50 62 F6")

    used = set()
    for group, expected in GROUPS.items():
        directory = lookup.get((GROUP_ICON, group))
        if directory is None:
            continue
        reserved, kind, count = struct.unpack_from("<HHH", directory, 0)
        if (reserved, kind, count) != (0, 1, len(expected)):
            fault("icon group %r: header %r" % (group, (reserved, kind, count)))
            continue
        for i, (size, is_png) in enumerate(expected):
            width, height, colours, _, planes, bits, length, image_id = struct.unpack_from(
                "<BBBBHHIH", directory, 6 + 14 * i)
            where = "icon group %r image %d" % (group, i + 1)
            if (width or 256, height or 256, colours, planes, bits) != (min(size, 256), min(size, 256), 0, 1, 32):
                fault("%s: entry %r" % (where, (width, height, colours, planes, bits)))
            image = lookup.get((ICON, image_id))
            used.add(image_id)
            if image is None or len(image) != length:
                fault("%s: image %d missing or not %d bytes" % (where, image_id, length))
                continue
            if is_png:
                try:
                    w, h, _ = png_pixels(image)
                    if (w, h) != (size, size):
                        fault("%s: a PNG of %dx%d" % (where, w, h))
                except (ValueError, zlib.error) as error:
                    fault("%s: %s" % (where, error))
            else:
                source = None
                if bitmap_sources:
                    with open("%s/ModuleIcon_%d.png" % (bitmap_sources, size), "rb") as file:
                        source = file.read()
                check_bitmap(image, size, source)
    if used != images:
        fault("icon images %r belong to no group" % sorted(images - used))

    manifest = lookup.get((MANIFEST, 2), b"").decode("utf-8", "replace")
    if 'level="asInvoker"' not in manifest or 'uiAccess="false"' not in manifest:
        fault("the manifest does not ask for asInvoker without uiAccess")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--format", choices=("pe", "elf"), required=True)
    parser.add_argument("--bitmap-sources", help="folder of ModuleIcon_<size>.png, to compare bitmap pixels")
    parser.add_argument("module")
    args = parser.parse_args()
    with open(args.module, "rb") as file:
        data = file.read()
    try:
        if args.format == "pe":
            tree = Pe(data).resources()
        else:
            block, flags = elf_section(data, ".gsresources")
            tree = gsresources(block)
        check_tree(tree, args.bitmap_sources)
    except (ValueError, IndexError, struct.error) as error:
        fault("%s: %s" % (args.module, error))
    if faults:
        print("%d fault(s) in %s" % (len(faults), args.module))
        return 1
    print("%s: %d resources: as expected" % (args.module, len(tree)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
