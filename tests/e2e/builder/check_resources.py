#!/usr/bin/python3
"""Reads a projector's resources with pefile, not with projector-build's own
reader: the icon group MAINICON must name exactly the images of the .ico,
byte for byte, with entries that describe them, and the version strings
must be the ones given as KEY=VALUE arguments.

usage: check_resources.py PROJECTOR ICO KEY=VALUE...
exit status 0 when everything matches; what differs goes to stderr."""
import struct
import sys

import pefile

RT_ICON, RT_GROUP_ICON = 3, 14


def fail(message):
    print("check_resources: " + message, file=sys.stderr)
    sys.exit(1)


def resources(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            for name in entry.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    yield (str(name.name) if name.name else name.id,
                           pe.get_data(data.OffsetToData, data.Size))


def main():
    projector, ico = sys.argv[1], sys.argv[2]
    expected = dict(argument.split("=", 1) for argument in sys.argv[3:])
    pe = pefile.PE(projector)
    if pe.OPTIONAL_HEADER.CheckSum != pe.generate_checksum():
        fail("checksum 0x%x, computed 0x%x" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))

    with open(ico, "rb") as f:
        icon_file = f.read()
    count = struct.unpack_from("<H", icon_file, 4)[0]
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", icon_file, 6 + 16 * i + 8)
        images.append(icon_file[offset:offset + size])

    groups = dict(resources(pe, RT_GROUP_ICON))
    if "MAINICON" not in groups:
        fail("no icon group MAINICON")
    group = groups["MAINICON"]
    icons = dict(resources(pe, RT_ICON))
    if struct.unpack_from("<H", group, 4)[0] != count:
        fail("the group names %d images, the .ico holds %d" % (struct.unpack_from("<H", group, 4)[0], count))
    for i, image in enumerate(images):
        width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        if icons.get(icon_id) != image:
            fail("image %d (icon #%d) differs from the .ico's" % (i + 1, icon_id))
        header_width, header_height2, _, header_bits = struct.unpack_from("<iiHH", image, 4)
        if (width or 256, height or 256, bits, size) != (header_width, header_height2 // 2, header_bits, len(image)):
            fail("group entry %d does not describe its image" % (i + 1))

    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            for key, value in table.entries.items():
                strings[key.decode()] = value.decode()
    for key, value in expected.items():
        if strings.get(key) != value:
            fail("%s is %r, expected %r" % (key, strings.get(key), value))


main()
