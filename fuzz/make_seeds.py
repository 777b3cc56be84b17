#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<surface>/.

Seeds are the documented examples (the PLU lines of samples/, the command
header PLU,WRITE, the line descriptions of the line table, empty and one-record
replies of every record type) encoded in each target's input layout."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
# Record types in code order with their record sizes, as the record type
# table holds them.
TYPES = [(204, 42), (207, 424), (208, 20), (209, 404), (210, 52), (211, 406), (212, 408), (213, 200),
         (214, 43), (215, 8), (216, 12), (218, 4), (219, 64), (220, 124), (221, 88), (224, 24), (233, 265),
         (243, 32), (282, 2), (283, 10), (284, 10), (285, 5), (286, 9), (287, 5), (288, 5), (290, 14),
         (291, 5), (293, 1), (294, 1), (295, 1), (802, 516)]


def write(surface, name, data):
    folder = os.path.join(HERE, 'corpus', surface)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def converter_input(index, mode, text, delimiter=b','):
    return bytes([index, mode]) + struct.pack('<HHB', 0, 0, 0) + bytes([len(delimiter)]) + delimiter + text


def reply(code, size, count, ctrl=0):
    records = bytes((i * 7 + 1) & 0xFF for i in range(size * count))
    body = struct.pack('<BHHHBHHHB', 2, 8 + size * count, count, size, 0, code, ctrl, 1, 1) + records
    return bytes([6]) + body + b'\0\0'  # the target repairs the CRC in mode 1


with open(os.path.join(HERE, '..', 'samples', 'plu.txt'), 'rb') as f:
    plu_lines = [line.rstrip(b'\r\n') for line in f if line.strip()]
plu = [i for i, (code, _) in enumerate(TYPES) if code == 207][0]
for n, line in enumerate(plu_lines[:6]):
    write('converters', f'plu_text_{n}', converter_input(plu, 2, line))
for i, (code, size) in enumerate(TYPES):
    write('converters', f'text_{code}', converter_input(i, 2, b'1,2,3,4,5,6,7,8,9,10,11,12,Name,Long name'))
    write('converters', f'record_{code}', converter_input(i, 3, bytes((j * 13) & 0xFF for j in range(max(size, 1420)))))
write('converters', 'stub', bytes([200, 0]) + b'1,2,3')

for i, (code, size) in enumerate(TYPES):
    head = bytes([i, 1]) + struct.pack('<HHB', 4096, 4096, 1) + bytes([1]) + b','
    write('reply', f'empty_{code}', head + reply(code, size, 0))
    write('reply', f'one_{code}', head + reply(code, size, 1))
    write('reply', f'marker_{code}', head + reply(code, size, 0, 0x4000))
write('reply', 'plu_eight', bytes([plu, 1]) + struct.pack('<HHB', 4096, 8192, 1) + b'\x01,' + reply(207, 424, 8))

write('commands', 'plu_write', bytes([0, 8]) + struct.pack('<H', 9) + b'\x01,' + b'PLU,WRITE')
write('commands', 'plu_read_ge', bytes([0, 8]) + struct.pack('<H', 11) + b'\x01,' + b'plu,read ge')
write('commands', 'numbers', bytes([1, 8]) + struct.pack('<H', 11) + b'\x01,' + b'0,207,0,1,1')
write('commands', 'header', bytes([2, 8]) + struct.pack('<H', 64) + b'\x01,' + bytes.fromhex('00CF000000010001'))

write('tokens', 'plu', b'\x01,\x01,\x01;' + plu_lines[0])
write('tokens', 'break', b'\x02\r\n\x04<br>\x02\r\n' + b'first<br>second\r\nthird')
write('tokens', 'overlap', b'\x02aa\x02aa\x01b' + b'xaaaay' * 20)

write('ticket', 'item1a', bytes([1, 1, 0]) + bytes(range(256)) * 8)
write('ticket', 'item26b', bytes([26, 0, 1]) + bytes(52 * 30))

for n, text in enumerate([b'network:127.0.0.1:5000', b' NETWORK :10.0.0.5:555', b'n:192.168.1.10:3001',
                          b'serial:COM1:96', b'n:1.2.3:4', b'n:256.1.1.1:80', b'n:127.0.0.1:65535',
                          b'network:127.0.0.1', b'n::']):
    write('line_description', f'description_{n}', bytes([8 * (n + 1)]) + text)

# Batch files: mode byte (bits 0-2 the file mode index: 0 -> 0, 1 -> 1, 3 -> 3,
# 4 -> 4; bit 3 a packet file; bits 4-6 records put into the scale), the scale
# type, then the file.
SAMPLES = os.path.join(HERE, '..', 'samples')


def sample(name):
    with open(os.path.join(SAMPLES, name), 'rb') as f:
        return f.read()


write('batch', 'plu_plain', bytes([0, 0]) + sample('plu_plain.txt'))
write('batch', 'plu_first_dropped', bytes([1, 0]) + sample('plu_plain.txt'))
write('batch', 'plu_delete_all', bytes([3, 5]) + sample('plu_delete_all.txt'))
for name in sorted(os.listdir(SAMPLES)):
    if name.endswith('_section.txt'):
        write('batch', name[:-len('.txt')], bytes([4, 0]) + sample(name))
write('batch', 'plu_tare_packets', bytes([8, 0]) + sample('plu_tare.pkt'))
write('batch', 'plu_read_all', bytes([0x34, 0]) + b'[KQ_STAND_FIRE,PLU,READ ALL,0,0,0,0]\n')
write('batch', 'tare_read_ge', bytes([0x34, 0]) + b'[KQ_STAND_FIRE,Tare,READ GE,0,4000000000,0,0]\r\n')
write('batch', 'plu_delete', bytes([0x24, 0]) + b'[KQ_STAND_FIRE,PLU,DELETE,0,9999999,0,0,0]\n')
write('batch', 'plu_delete_all_section', bytes([4, 0]) + b'[KQ_STAND_FIRE,PLU,DELETE ALL,0,0,7,0]\n')
write('batch', 'report_read_ge', bytes([4, 0]) + b'[KQ_STAND_FIRE,Day-Time Report,READ GE,0,9999999,0,0]\n')

# The peer: call, variant, lower key (16 bits), signed span, operation, then
# steps of kind and segments, pause, signed 16-bit value (fuzz/peer_fuzz.cpp).
# The seeds are well-behaved peers of every call; the regressions of the
# peer target are the misbehaving peers that the loops must end against.
RANGED, REPORT, MEMORY, PROBE, TEXT_LOAD, PACKET_LOAD = range(6)
RECORD, FIXED, EMPTY, MARKER, BAD_CRC, CLOSE, GARBAGE, TWICE, CUT = range(9)


def peer(call, variant, lower, span, operation, steps):
    head = struct.pack('<BBHbB', call, variant, lower, span, operation)
    return head + b''.join(struct.pack('<BBh', kind | ((segments - 1) << 4) | (0x80 if doubled else 0),
                                       pause | (lead << 2), value)
                           for kind, value, segments, pause, doubled, lead in steps)


# doubled: the answer comes again ahead of the next one, lead 0 to 63 giving
# 0.2 to 3 ms.
def step(kind, value=0, segments=1, pause=0, doubled=False, lead=0):
    return (kind, value, segments, pause, doubled, lead)


def write_regression(surface, name, data):
    folder = os.path.join(HERE, 'regressions', surface)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


for variant, name in enumerate(['plu', 'tare', 'preset_key', 'run_message', 'bram']):
    write('peer', f'read_ge_{name}', peer(RANGED, variant, 1, 20, 0, [step(RECORD), step(RECORD, 3), step(MARKER)]))
    write('peer', f'delete_{name}', peer(RANGED, variant, 1, 6, 1, [step(RECORD)]))
write('peer', 'read_ge_no_binary_output', peer(RANGED, 0x80, 2, 9, 0, [step(RECORD, 1)]))
write('peer', 'read_ge_split_and_paused', peer(RANGED, 0, 1, 9, 0, [step(RECORD, 2, 4, 2), step(TWICE, 1)]))
write('peer', 'read_ge_faults', peer(RANGED, 0, 1, 9, 0, [step(RECORD), step(BAD_CRC), step(CLOSE), step(GARBAGE, 20),
                                                           step(CUT, 30), step(EMPTY)]))
for variant in range(8):
    write('peer', f'report_{variant}', peer(REPORT, variant, 1, 5, 1, [step(RECORD), step(RECORD, 1), step(EMPTY)]))
write('peer', 'report_read', peer(REPORT, 0, 12, 0, 0, [step(RECORD)]))
write('peer', 'memory_read', peer(MEMORY, 0, 0, 0, 0, [step(RECORD), step(RECORD), step(EMPTY)]))
write('peer', 'memory_write_handed_on', peer(MEMORY, 0, 0, 0, 3, [step(RECORD), step(MARKER)]))
write('peer', 'memory_no_binary_output', peer(MEMORY, 0x80, 0, 0, 0, [step(RECORD, 0, 2, 1), step(EMPTY)]))
write('peer', 'probe_102', peer(PROBE, 0, 0, 0, 0, [step(EMPTY, 102 | (19 << 8))]))
write('peer', 'probe_6', peer(PROBE, 0, 0, 0, 0, [step(EMPTY, 6)]))
write('peer', 'load_plu_lines', peer(TEXT_LOAD, 0, 0, 0, 4, [step(EMPTY)]))
write('peer', 'load_tare_section', peer(TEXT_LOAD, 1, 0, 0, 2, [step(EMPTY), step(RECORD)]))
write('peer', 'load_read_ge_section', peer(TEXT_LOAD, 2, 3, 12, 0, [step(RECORD, 2), step(MARKER)]))
write('peer', 'load_packets', peer(PACKET_LOAD, 0, 0, 0, 3, [step(EMPTY), step(CLOSE)]))
# A scale that sends every answer twice, the copy 0.2 to 3 ms ahead of the
# next answer.
write('peer', 'read_ge_doubled', peer(RANGED, 0, 1, 20, 0, [step(RECORD, doubled=True, lead=0),
                                                            step(RECORD, 2, doubled=True, lead=63),
                                                            step(RECORD, 1, 2, 1, doubled=True, lead=20)]))
write('peer', 'delete_doubled', peer(RANGED, 1, 1, 9, 1, [step(RECORD, doubled=True, lead=10)]))
write('peer', 'memory_read_doubled', peer(MEMORY, 0, 0, 0, 0, [step(RECORD, doubled=True, lead=5),
                                                               step(RECORD, doubled=True, lead=40), step(EMPTY)]))
write('peer', 'read_ge_no_binary_output_doubled', peer(RANGED, 0x82, 2, 9, 0, [step(RECORD, doubled=True)]))

write_regression('peer', 'read_ge_key_1_for_ever', peer(RANGED, 0, 1, 100, 0, [step(FIXED, 1)]))
write_regression('peer', 'delete_key_1_for_ever', peer(RANGED, 0, 1, 100, 1, [step(FIXED, 1)]))
write_regression('peer', 'read_ge_same_key_again', peer(RANGED, 0, 1, 100, 0, [step(FIXED, 7)]))
write_regression('peer', 'read_ge_lower_key', peer(RANGED, 0, 1, 100, 0, [step(RECORD, 4), step(RECORD, -2)]))
write_regression('peer', 'read_ge_tare_key_1_for_ever', peer(RANGED, 1, 1, 100, 0, [step(FIXED, 1)]))
write_regression('peer', 'report_record_1_for_ever', peer(REPORT, 0, 1, 30, 1, [step(FIXED, 1)]))
write_regression('peer', 'report_record_below_asked', peer(REPORT, 2, 5, 30, 1, [step(RECORD, -1)]))
write_regression('peer', 'report_read_record_below_asked', peer(REPORT, 4, 12, 0, 0, [step(RECORD, -1)]))
write_regression('peer', 'memory_other_address', peer(MEMORY, 0, 0, 0, 0, [step(RECORD, 512)]))
write_regression('peer', 'memory_other_address_no_binary_output', peer(MEMORY, 0x80, 0, 0, 0, [step(RECORD, -512)]))
write_regression('peer', 'memory_last_block_then_wrap', peer(MEMORY, 2, 0, 0, 0, [step(RECORD)]))
write_regression('peer', 'memory_wrap_at_once', peer(MEMORY, 4, 0, 0, 1, [step(RECORD)]))
