#!/usr/bin/env python3
"""Makes the Windows zip with cpack in a Windows build and checks it: the DLL
is this build's, stripped, under 1.5 MB, and names the debug file shipped
beside it; the import libraries, the .def, the headers, the documents, the C#
binding's sources and the reference are there. Then, from the unpacked zip
alone, a C program built with MinGW against the import library and a caller
linked by lld-link against scalelink.lib run with the zip's DLL (under RUNNER).
Usage: check_zip.py [--cc CC --clang CLANG --lld-link LLD_LINK] BUILD_DIR DLL [RUNNER...]"""

import argparse
import glob
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
MACHINES = {0x14C: 32, 0x8664: 64}  # PE machine type: i386, x86-64
MAX_DLL_BYTES = 1500 * 1000
# Files of the source tree that the zip carries unchanged.
DOCUMENTS = {"doc/README.md": "README.md", "doc/records.md": "docs/records.md", "doc/api.md": "docs/api.md",
             "doc/windows.md": "win/README.md"}


class Pe:
    """The COFF header and sections of a PE file."""

    def __init__(self, data):
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        machine, count, _, self.symbol_table, self.symbols, optional, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        self.bits = MACHINES.get(machine)
        strings = self.symbol_table + 18 * self.symbols
        self.sections = {}
        for i in range(count):
            name, size, _, raw_size, raw = struct.unpack_from("<8sIIII", data, pe + 24 + optional + 40 * i)
            name = name.rstrip(b"\0").decode()
            if name.startswith("/"):  # a long name, in the string table
                start = strings + int(name[1:])
                name = data[start:data.index(b"\0", start)].decode()
            self.sections[name] = data[raw:raw + min(size, raw_size)]


def debuglink(section):
    """(file name, CRC-32) of a .gnu_debuglink section."""
    name = section[:section.index(b"\0")].decode()
    return name, struct.unpack_from("<I", section, len(section) - 4)[0]


def check_dll(z, files, built, problems):
    dll = z.read(files["bin/scalelink.dll"])
    shipped, ours = Pe(dll), Pe(built)
    if len(dll) >= MAX_DLL_BYTES:
        problems.append("bin/scalelink.dll has %d bytes, not under %d" % (len(dll), MAX_DLL_BYTES))
    debug = [n for n in shipped.sections if n.startswith(".debug")]
    if debug or shipped.symbols:
        problems.append("bin/scalelink.dll is not stripped (%d symbols, %s)" % (shipped.symbols, " ".join(debug)))
    # Code, data, exports and imports as this build made them.
    for name, content in ours.sections.items():
        if not name.startswith(".debug") and shipped.sections.get(name) != content:
            problems.append("bin/scalelink.dll: section %s is not this build's" % name)
    if ".gnu_debuglink" not in shipped.sections:
        problems.append("bin/scalelink.dll names no debug file")
        return
    name, crc = debuglink(shipped.sections[".gnu_debuglink"])
    if "bin/" + name not in files:
        problems.append("the debug file %s is not beside the DLL" % name)
        return
    data = z.read(files["bin/" + name])
    if zlib.crc32(data) != crc:
        problems.append("bin/%s is not the debug file the DLL names (CRC-32)" % name)
    if ".debug_info" not in Pe(data).sections:
        problems.append("bin/%s holds no debug information" % name)


def run(command, problems, what, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if result.returncode != 0:
        problems.append("%s failed (status %d): %s" % (what, result.returncode, result.stdout.strip()))


def check_consumers(top, bits, args, problems):
    """Builds and runs callers against the unpacked zip's files only; returns how many ran."""
    bin_dir = os.path.join(top, "bin")
    ran = 0
    if args.cc:
        program = os.path.join(bin_dir, "zip_consumer.exe")
        run([args.cc, os.path.join(HERE, "windows", "zip_consumer.c"), "-I", os.path.join(top, "include"),
             "-L", os.path.join(top, "lib"), "-lscalelink", "-o", program], problems, "MinGW build against the zip")
        if os.path.exists(program):
            run(args.runner + [program], problems, "the MinGW-built program with the zip's DLL")
            ran += 1
    if args.clang and args.lld_link:
        run(["sh", os.path.join(SOURCE, "win", "tests", "msvc_link_test.sh"), "x86" if bits == 32 else "x64",
             args.clang, args.lld_link, os.path.join(SOURCE, "win", "tests", "msvc_caller.cpp"),
             os.path.join(top, "lib", "scalelink.lib"), bin_dir] + args.runner,
            problems, "the lld-link caller against the zip's scalelink.lib")
        ran += 1
    return ran


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--cc")
    parser.add_argument("--clang")
    parser.add_argument("--lld-link")
    parser.add_argument("build")
    parser.add_argument("dll")
    parser.add_argument("runner", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    with open(args.dll, "rb") as f:
        built = f.read()
    bits = Pe(built).bits
    problems = []
    consumers = 0
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["cpack", "-G", "ZIP", "-B", out, "--config", os.path.join(args.build, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        zips = glob.glob(os.path.join(out, "*.zip"))
        if len(zips) != 1:
            print("cpack made %d zip files" % len(zips))
            return 1
        name = os.path.basename(zips[0])
        top = name[:-len(".zip")]
        with zipfile.ZipFile(zips[0]) as z:
            files = {n[len(top) + 1:]: n for n in z.namelist() if not n.endswith("/")}
            if not name.endswith("-win%d.zip" % bits):
                problems.append("%s does not name a %d-bit DLL" % (name, bits))
            dotnet = ["bindings/dotnet/" + os.path.basename(p)
                      for p in sorted(glob.glob(os.path.join(SOURCE, "bindings", "dotnet", "*.cs")))]
            for wanted in ["bin/scalelink.dll", "lib/libscalelink.dll.a", "lib/scalelink.lib", "lib/scalelink.def",
                           "include/scalelink/scalelink.h", "include/scalelink/scalelink.hpp",
                           "include/scalelink/scalelink_types.inc",
                           "doc/reference/index.html", "doc/api.md", "README.md"] + list(DOCUMENTS) + dotnet:
                if wanted not in files:
                    problems.append("%s is missing" % wanted)
            for shipped, source in list(DOCUMENTS.items()) + [(p, p) for p in dotnet]:
                if shipped in files:
                    with open(os.path.join(SOURCE, source), "rb") as f:
                        if z.read(files[shipped]) != f.read():
                            problems.append("%s is not %s" % (shipped, source))
            if "bin/scalelink.dll" in files:
                check_dll(z, files, built, problems)
            if "lib/scalelink.def" in files and b"StrToBinPlu" not in z.read(files["lib/scalelink.def"]):
                problems.append("lib/scalelink.def lists no export")
            if "README.md" in files:
                readme = z.read(files["README.md"]).decode()
                for told in ["libscalelink.dll.a", "scalelink.lib", "GetProcAddress", "scalelink.dll.debug",
                             "doc/records.md"] + (["?StrToBinAdv@@YGHPBDKPAEK0@Z"] if bits == 32 else []):
                    if told not in readme:
                        problems.append("README.md does not tell of %s" % told)
            dll_bytes = len(z.read(files["bin/scalelink.dll"])) if "bin/scalelink.dll" in files else 0
            if not problems:
                z.extractall(out)
                consumers = check_consumers(os.path.join(out, top), bits, args, problems)
    for p in problems:
        print(p)
    print("%s: %d files, DLL %d bytes (built: %d), %d programs built from it run, %d problems"
          % (name, len(files), dll_bytes, len(built), consumers, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
