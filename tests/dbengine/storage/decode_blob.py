#!/usr/bin/env python3
"""Reads and writes compressed BLOB chains using only struct, zlib and bz2, as an independent check
of the engine's compressed BLOB stream.

  decode FILE START NUMBLOCKS BLOCKSIZE ALG OUT   clear bytes to OUT; prints the blocks' clear sizes
  encode IN BLOCKSIZE ALG LEVEL OUT                the chain of IN's bytes to OUT; prints the block count

ALG is 1 (zlib) or 2 (bzip2). Block header, little-endian: Int32 compressed size, Int32 clear size,
UInt32 CRC-32 of the clear bytes (register without the final inversion), Int64 offset to the next
header (20 + compressed size).
"""
import bz2
import struct
import sys
import zlib

HEADER = struct.Struct('<iiIq')


def crc(data):
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


def decompress(alg, data):
    return zlib.decompress(data) if alg == 1 else bz2.decompress(data)


def compress(alg, level, data):
    return zlib.compress(data, level) if alg == 1 else bz2.compress(data, level)


def decode(path, start, count, block_size, alg, out_path):
    data = open(path, 'rb').read()
    pos, out, sizes = start, bytearray(), []
    for i in range(count):
        comp, clear_size, check, offset = HEADER.unpack_from(data, pos)
        assert offset == HEADER.size + comp, (i, offset, comp)
        payload = data[pos + HEADER.size:pos + HEADER.size + comp]
        assert len(payload) == comp, (i, len(payload), comp)
        clear = decompress(alg, payload)
        assert len(clear) == clear_size, (i, len(clear), clear_size)
        assert crc(clear) == check, (i, crc(clear), check)
        assert clear_size == block_size if i < count - 1 else 0 < clear_size <= block_size, (i, clear_size)
        out += clear
        sizes.append(clear_size)
        pos += offset
    open(out_path, 'wb').write(out)
    print(','.join(map(str, sizes)))


def encode(in_path, block_size, alg, level, out_path):
    data = open(in_path, 'rb').read()
    chain = bytearray()
    blocks = [data[i:i + block_size] for i in range(0, len(data), block_size)]
    for clear in blocks:
        packed = compress(alg, level, clear)
        chain += HEADER.pack(len(packed), len(clear), crc(clear), HEADER.size + len(packed)) + packed
    open(out_path, 'wb').write(chain)
    print(len(blocks))


if __name__ == '__main__':
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == 'decode':
        decode(args[0], int(args[1]), int(args[2]), int(args[3]), int(args[4]), args[5])
    else:
        encode(args[0], int(args[1]), int(args[2]), int(args[3]), args[4])
