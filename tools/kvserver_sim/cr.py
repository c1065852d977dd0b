"""Password hashing: the hash a client keeps and the salted answer it sends."""
import hashlib


def _bytes(text):
    return text.encode("utf-8") if isinstance(text, str) else bytes(text)


def ep(text):
    """SHA-256 folded to 16 bytes (d[i] ^ d[i + 16] ^ i), as 32 lowercase hex digits."""
    digest = hashlib.sha256(_bytes(text)).digest()
    return bytes(digest[i] ^ digest[i + 16] ^ i for i in range(16)).hex()


def ep_concat(first, second):
    return ep(_bytes(first) + _bytes(second))


def password_answer(password, salt):
    """What a client that keeps `ep(password)` answers to `salt`."""
    return ep_concat(ep(password), salt)
