#!/usr/bin/python3
"""An independent reference for the engine's cipher modes and page coding, written from the format's
tables over the ECB block functions of python3-cryptography.

Reads a JSON list of cases from the file named by argv[1] and prints one line of answer per case:
  {"op": "ecb", "cipher": C, "key": hex, "data": hex, "decrypt": bool}            -> hex
  {"op": "mode", "cipher": C, "key": hex, "iv": hex, "mode": 0..7, "data": hex,
   "decode": bool}                                                                 -> hex hex (output, feedback)
  {"op": "page", "algorithm": 0..4, "data": hex, "decode": bool}                    -> hex
(an empty byte string is written as "-").
C is "aes", "blowfish", "des", "3des" (8-byte blocks, encrypt-decrypt-encrypt) or "3tdes" (24-byte
blocks: three DES blocks, words 1 and 2 exchanged between the passes). "page" codes as an encrypted
database does with the password "abc": the key is the published RIPEMD digest of "abc" cut to the key
size, the vector the fixed block, the mode CTS.
"""
import json
import sys
import warnings

warnings.simplefilter("ignore")  # Blowfish and TripleDES carry deprecation warnings
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

FIXED_BLOCK = b"BRIMLOW:FIXED:PAGE:CHAIN"
RIPEMD128_ABC = bytes.fromhex("c14a12199c66e4ba84636b0f69144c77")
RIPEMD256_ABC = bytes.fromhex("afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65")


def ecb(algorithm, data, decrypt):
    c = Cipher(algorithm, modes.ECB())
    op = c.decryptor() if decrypt else c.encryptor()
    return op.update(data) + op.finalize()


def des_ecb(key8, data, decrypt):
    return ecb(algorithms.TripleDES(key8 * 3), data, decrypt)


class BlockCipher:
    """E and D of one block for a cipher name and its raw key."""

    def __init__(self, name, key):
        self.name = name
        if name == "aes":
            size = 16 if len(key) <= 16 else 24 if len(key) <= 24 else 32
            self.block = 16
            self.alg = algorithms.AES(key.ljust(size, b"\0"))
        elif name == "blowfish":
            self.block = 8
            self.alg = algorithms.Blowfish(key)
        elif name == "des":
            self.block = 8
            self.alg = algorithms.TripleDES(key.ljust(8, b"\0")[:8] * 3)
        elif name == "3des":
            self.block = 8
            self.alg = algorithms.TripleDES(key.ljust(24, b"\0"))
        elif name == "3tdes":
            self.block = 24
            k = key.ljust(24, b"\0")
            self.keys = (k[0:8], k[8:16], k[16:24])
        else:
            raise ValueError(name)

    def E(self, b):
        if self.name == "3tdes":
            return self._3tdes(b, [(0, False), (1, True), (2, False)])
        return ecb(self.alg, b, False)

    def D(self, b):
        if self.name == "3tdes":
            return self._3tdes(b, [(2, True), (1, False), (0, True)])
        return ecb(self.alg, b, True)

    def _3tdes(self, b, passes):
        for n, (key_index, decrypt) in enumerate(passes):
            b = des_ecb(self.keys[key_index], b, decrypt)
            if n < 2:  # exchange words 1 and 2 (bytes 4-7 and 8-11)
                b = b[0:4] + b[8:12] + b[4:8] + b[12:24]
        return b


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


CTS, CBC, CFB, OFB, ECB, CTSMAC, CBCMAC, CFBMAC = range(8)


def code(cipher, mode, iv, data, decode):
    """The modes as the format's table defines them; answers (output, final feedback)."""
    B = cipher.block
    f = iv
    out = bytearray(data)  # MAC modes leave the output as the input
    whole = len(data) - len(data) % B
    if mode in (CFB, OFB, CFBMAC):
        for i, p in enumerate(data):
            x = cipher.E(f)
            c = p ^ x[0]
            if mode == CFB:
                if decode:
                    out[i] = c
                    f = f[1:] + bytes([p])
                else:
                    out[i] = c
                    f = f[1:] + bytes([c])
            elif mode == OFB:
                out[i] = c
                f = f[1:] + bytes([x[0]])
            else:
                f = f[1:] + bytes([c])
        return bytes(out), f
    for i in range(0, whole, B):
        blk = data[i:i + B]
        if mode == CTS:
            if decode:
                out[i:i + B] = xor(cipher.D(blk), f)
                f = xor(blk, f)
            else:
                c = cipher.E(xor(blk, f))
                out[i:i + B] = c
                f = xor(c, f)
        elif mode == CBC:
            if decode:
                out[i:i + B] = xor(cipher.D(blk), f)
                f = blk
            else:
                c = cipher.E(xor(blk, f))
                out[i:i + B] = c
                f = c
        elif mode == ECB:
            out[i:i + B] = cipher.D(blk) if decode else cipher.E(blk)
        elif mode == CTSMAC:
            f = xor(cipher.E(xor(blk, f)), f)
        elif mode == CBCMAC:
            f = cipher.E(xor(blk, f))
    r = len(data) - whole
    if r:
        x = cipher.E(f)
        if mode not in (CTSMAC, CBCMAC):
            out[whole:] = xor(data[whole:], x[:r])
        f = xor(x, f)
    return bytes(out), f


# Algorithm choice -> (cipher name, key: the published digest of "abc" cut to the key size).
PAGE_ALGORITHMS = {
    0: ("aes", RIPEMD128_ABC[:16]),
    1: ("aes", RIPEMD256_ABC[:32]),
    2: ("des", RIPEMD128_ABC[:8]),
    3: ("3tdes", RIPEMD128_ABC[:16]),
    4: ("blowfish", RIPEMD256_ABC[:32]),
}


def hexed(b):
    return b.hex() if b else "-"


def answer(case):
    op = case["op"]
    data = bytes.fromhex(case["data"])
    if op == "ecb":
        cipher = BlockCipher(case["cipher"], bytes.fromhex(case["key"]))
        B = cipher.block
        blocks = [data[i:i + B] for i in range(0, len(data), B)]
        return hexed(b"".join(cipher.D(b) if case["decrypt"] else cipher.E(b) for b in blocks))
    if op == "mode":
        cipher = BlockCipher(case["cipher"], bytes.fromhex(case["key"]))
        out, f = code(cipher, case["mode"], bytes.fromhex(case["iv"]), data, case["decode"])
        return hexed(out) + " " + hexed(f)
    if op == "page":
        name, key = PAGE_ALGORITHMS[case["algorithm"]]
        cipher = BlockCipher(name, key)
        out, _ = code(cipher, CTS, FIXED_BLOCK[:cipher.block], data, case["decode"])
        return hexed(out)
    raise ValueError(op)


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for c in cases:
        print(answer(c))


if __name__ == "__main__":
    main()
