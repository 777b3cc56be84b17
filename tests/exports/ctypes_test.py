#!/usr/bin/env python3
"""Binds libscalelink.so by name from Python's ctypes, as a caller would."""
import ctypes
import sys


def main(argv):
    lib = ctypes.CDLL(argv[1])
    lib.CalcCRC16.restype = ctypes.c_uint16
    lib.CalcCRC16.argtypes = [ctypes.c_char_p, ctypes.c_uint32]
    failures = 0
    if lib.CalcCRC16(b"123456789", 9) != 0x31C3:
        print("CalcCRC16 gave", hex(lib.CalcCRC16(b"123456789", 9)))
        failures += 1

    record = ctypes.create_string_buffer(424)
    text = ctypes.create_string_buffer(1024)
    line = "7,123,0,12.34,0,0,0,0,0,0,0,0,0,苹果,long,0,0,0,0,0,0,0,0,0".encode("utf-8")
    if lib.StrToBinPlu(line, len(line), record, 424, b",") != 424:
        print("StrToBinPlu failed")
        failures += 1
    n = lib.BinToStrPlu(record, 424, text, 1024, b",", 0)
    printed = text.value.decode("utf-8")
    if n != len(text.value) or not printed.startswith("7,123,0,12.34,") or "苹果" not in printed:
        print("BinToStrPlu gave", n, repr(printed))
        failures += 1

    header = ctypes.create_string_buffer(8)
    if lib.StrToBinCmd(b"PLU,WRITE", 9, header, 8, b",") != 8 or header.raw != bytes.fromhex("00CF000000010001"):
        print("StrToBinCmd gave", header.raw.hex())
        failures += 1
    print(f"{3 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
