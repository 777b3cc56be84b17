#!/usr/bin/env python3
"""Makes the Windows zip with cpack in a Windows build and checks it: the DLL
this build made (and its machine type), the import libraries, the .def, the
headers and the API reference.
Usage: check_zip.py BUILD_DIR DLL"""

import glob
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

MACHINES = {0x14C: 32, 0x8664: 64}  # PE machine type: i386, x86-64


def dll_bits(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    return MACHINES.get(struct.unpack_from("<H", data, pe + 4)[0])


def main(build, dll):
    with open(dll, "rb") as f:
        built = f.read()
    bits = dll_bits(built)
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["cpack", "-G", "ZIP", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        zips = glob.glob(os.path.join(out, "*.zip"))
        if len(zips) != 1:
            print("cpack made %d zip files" % len(zips))
            return 1
        name = os.path.basename(zips[0])
        with zipfile.ZipFile(zips[0]) as z:
            top = name[:-len(".zip")]
            files = {n[len(top) + 1:]: n for n in z.namelist() if not n.endswith("/")}
            problems = []
            if not name.endswith("-win%d.zip" % bits):
                problems.append("%s does not name a %d-bit DLL" % (name, bits))
            for wanted in ("bin/scalelink.dll", "lib/libscalelink.dll.a", "lib/scalelink.lib", "lib/scalelink.def",
                           "include/scalelink/scalelink.h", "include/scalelink/scalelink.hpp",
                           "include/scalelink/scalelink_types.inc",
                           "doc/reference/index.html", "doc/api.md"):
                if wanted not in files:
                    problems.append("%s is missing" % wanted)
            if "bin/scalelink.dll" in files and z.read(files["bin/scalelink.dll"]) != built:
                problems.append("bin/scalelink.dll is not the DLL of this build")
            if "lib/scalelink.def" in files and b"StrToBinPlu" not in z.read(files["lib/scalelink.def"]):
                problems.append("lib/scalelink.def lists no export")
    for p in problems:
        print(p)
    print("%s: %d files, %d problems" % (name, len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
