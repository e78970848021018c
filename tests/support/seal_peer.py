#!/usr/bin/env python3
"""A second, independent implementation of the sealed-key format, used by the
tests to check that both sides read each other's texts.

  seal_peer.py seal KEY [SALT_HEX NONCE_HEX]   prints the sealed text
  seal_peer.py open SEALED                     prints the plain key

The passphrase comes from VANTOREL_PASSPHRASE, as for the tool itself.
"""
import base64
import binascii
import hashlib
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def derive(passphrase: bytes, salt: bytes) -> bytes:
    return hashlib.scrypt(passphrase, salt=salt, n=32768, r=8, p=1, maxmem=64 * 1024 * 1024, dklen=32)


def seal(passphrase: bytes, key: bytes, salt: bytes, nonce: bytes) -> str:
    sealed = AESGCM(derive(passphrase, salt)).encrypt(nonce, key, None)
    return "enc:" + base64.b64encode(salt + nonce + sealed).decode()


def open_sealed(passphrase: bytes, text: str) -> bytes:
    assert text.startswith("enc:")
    data = base64.b64decode(text[4:], validate=True)
    salt, nonce, sealed = data[:16], data[16:28], data[28:]
    return AESGCM(derive(passphrase, salt)).decrypt(nonce, sealed, None)


def main() -> None:
    passphrase = os.environb[b"VANTOREL_PASSPHRASE"]
    action = sys.argv[1]
    if action == "seal":
        key = os.fsencode(sys.argv[2])
        if len(sys.argv) > 4:
            salt, nonce = binascii.unhexlify(sys.argv[3]), binascii.unhexlify(sys.argv[4])
        else:
            salt, nonce = os.urandom(16), os.urandom(12)
        print(seal(passphrase, key, salt, nonce))
    elif action == "open":
        sys.stdout.buffer.write(open_sealed(passphrase, sys.argv[2]) + b"\n")
    else:
        sys.exit("usage: seal_peer.py seal KEY [SALT_HEX NONCE_HEX] | open SEALED")


if __name__ == "__main__":
    main()
