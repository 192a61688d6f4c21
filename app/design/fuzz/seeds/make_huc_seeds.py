#!/usr/bin/env python3
# Writes the small synthetic seeds of the readers into HUC (the same designs the converter
# tests build). Run from this folder: python3 make_huc_seeds.py
import struct

def w(path, data):
    open(path, 'wb').write(bytes(data))

bac = b'\0' * 8 + struct.pack('>I', 12) + bytes([0x0A, 0x05, 0x80, 0x81, 0x14, 0x00, 0x01, 0x01,
                                                  0x80, 0x01, 0x02, 0x02, 0x80, 0x55, 0x03, 0x03])
w('bac2huc/two_blocks.bac', bac)

epl = struct.pack('<II', 7, 1) + b'\0' * 24 + b'\0' * 12 + b'\0' * 1008
epl += bytes([0x00, 0x00, 0x00, 0xFF, 0x0A, 0x05, 0x82, 0x00, 0x14, 0x00, 0x01, 0x01, 0x81, 0x00])
w('epl2huc/one_colour.epl', epl)

def vp3_block(x, y, rgb, stitches):
    body = struct.pack('>ii', x, y) + bytes([1, 0, *rgb, 0, 0, 0, 5, 0x28, 0, 2]) + b'AB'
    body += b'\0\0\0\0' + b'\0' * 8 + b'\x00\x01\x00' + struct.pack('>I', len(stitches))
    body += bytes(stitches) + b'\0'
    return b'\x00\x05\x00' + struct.pack('>I', len(body)) + body

vp3 = b'%vsm%\0\0\x04\0A\0B'
vp3 += vp3_block(1000, -2000, (255, 0, 0), [0x0A, 0x05, 0x80, 0x01, 0x00, 0xC8, 0xFF, 0x38, 0x80, 0x02, 0x01, 0x01])
vp3 += vp3_block(0, 0, (0, 0, 255), [0x02, 0x02])
w('vp32huc/two_blocks.vp3', vp3)

emd = b'JEMD' + b'\0' * 44 + bytes([0x80, 0x7D, 0x0A, 0x05, 0x80, 0x80, 0x14, 0x00, 0x80, 0x80, 0x00, 0x00,
                                    0x80, 0x2A, 0x01, 0x01, 0x80, 0xFD])
w('emd2huc/two_blocks.emd', emd)

# A HUC image of two blocks with a long move, for the design information.
data1 = bytes([0x80, 0x01, 0x00, 0x0C, 0xFF, 0xF8, 0x80, 0x02, 0x0A, 0xFB])
data2 = bytes([0x80, 0x03, 0x00, 0x40])
huc = bytes([2, 0xC4, 0x40]) + b'SAMPLE'.ljust(16) + struct.pack('>hhhhH', 22, 64, -10, -13, 7)
huc += struct.pack('>HBhh', 5, 3, 0, 0) + struct.pack('>HBhh', 2, 41, 22, -13) + data1 + data2
w('huc_info/two_blocks.huc', huc)
