#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the hostile drawing files of this folder, byte by byte from the stored format (the
header, the object framing and the worked example of a line), sharing no code with the reader.
Each file exposed a fault of the reader; README.md says which.  Run once from this folder.
"""
import struct

SIGNATURE = b'sfdalskfdjalsfkj'


def integer(v):
    if -128 <= v <= 127:
        return b'\x02' + struct.pack('<b', v)
    if -32768 <= v <= 32767:
        return b'\x03' + struct.pack('<h', v)
    return b'\x04' + struct.pack('<i', v)


def header(kind=3, version=10):
    return b'\x06' + bytes([len(SIGNATURE)]) + SIGNATURE + integer(262) + integer(kind) + integer(version)


LIST_BEGIN, LIST_END, FALSE, TRUE = b'\x01', b'\x00', b'\x08', b'\x09'
EXT_LIST, LINE, GROUP, DRAWING = 1, 1100, 1107, 1203


def owned_list_head(count):
    """A TExtList object that owns count objects: its class, the count, item size -1."""
    return integer(EXT_LIST) + integer(count) + integer(-1)


def drawing_with_children(count):
    """A drawing file up to the drawing's children list of count objects."""
    return header() + integer(1) + LIST_BEGIN + integer(DRAWING) + TRUE + owned_list_head(count)


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)
    print(f'{name}: {len(data)} bytes')


# Groups inside groups, 50,000 deep, each with its children list; the file ends inside the
# innermost one.  The reader recursed once per level and ran out of stack.
level = integer(GROUP) + TRUE + owned_list_head(1)
write('deep_nesting_50000.cvx', drawing_with_children(1) + level * 50000)

# Children that are lists of 4,194,304 borrowed entries: 9 bytes each in the file, 32 MiB each
# in memory, all read before the children's classes were checked.
empty = integer(EXT_LIST) + integer(1 << 22) + integer(0)
write('empty_lists_as_children_9.cvx', drawing_with_children(9) + empty * 9)
write('empty_lists_as_children_99.cvx', drawing_with_children(99) + empty * 99)

# A selection (the clipboard's form) holding the line of the worked example with the largest
# identity; after reading it the identity counter wrapped and gave out 1, 2, ... again.
LINE_FIELDS = bytes.fromhex(
    '02 01 04 5E 00 F0 07 04 14 00 C0 07 06 00 02 FF 02 00 02 FF 02 00 08 '
    '02 00 02 00 03 E8 03 02 00 02 00 02 00 02 00 02 FF 02 00 04 FF FF FF 1F 04 FF FF FF 1F '
    '02 00 02 00 03 E8 03 02 00')
write('identity_at_max.cvx',
      header() + integer(1) + LIST_BEGIN + integer(LINE) + FALSE + integer(2**31 - 1) + LINE_FIELDS +
      LIST_END)
