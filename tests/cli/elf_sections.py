"""Reads what the self-check tests need from a 64-bit little-endian ELF file: its sections
by name, and the program interpreter it asks for."""

import struct


def sections(image):
    """{name: (file offset, size)} of every section of `image`."""
    shoff, = struct.unpack_from("<Q", image, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", image, 0x3A)
    headers = [struct.unpack_from("<IIQQQQIIQQ", image, shoff + i * shentsize)
               for i in range(shnum)]
    names_offset = headers[shstrndx][4]
    found = {}
    for header in headers:
        start = names_offset + header[0]
        name = image[start:image.index(b"\0", start)].decode()
        found[name] = (header[4], header[5])
    return found


def interpreter(image):
    """The path of the program interpreter (PT_INTERP), or None."""
    phoff, = struct.unpack_from("<Q", image, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", image, 0x36)
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", image,
                                                         phoff + i * phentsize)
        if kind == 3:
            return image[offset:offset + size].rstrip(b"\0").decode()
    return None
