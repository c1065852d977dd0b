import unittest

from kvserver_sim import cr


class PasswordHashTest(unittest.TestCase):
    def test_known_hashes(self):
        # Folded by hand from the published SHA-256 digests of "" and "abc":
        # b[i] = d[i] ^ d[i + 16] ^ i, e.g. 0xe3 ^ 0x27 ^ 0 = 0xc4 and 0xba ^ 0xb0 ^ 0 = 0x0a.
        for clear, hashed in [("", "c41f87a5f862895f366767d8ed300f7e"),
                              ("abc", "0a7a751f1d13b371fd58b5b4a3a33981")]:
            with self.subTest(clear=clear):
                self.assertEqual(cr.ep(clear), hashed)
                self.assertEqual(cr.ep(clear.encode()), hashed)

    def test_salted_answer_hashes_the_stored_hash_followed_by_the_salt(self):
        self.assertEqual(cr.ep_concat("", "abc"), cr.ep("abc"))
        self.assertEqual(cr.ep_concat("ab", "c"), cr.ep("abc"))
        self.assertEqual(cr.password_answer("secret", "s1"), cr.ep(cr.ep("secret") + "s1"))
        self.assertNotEqual(cr.password_answer("secret", "s1"), cr.password_answer("secret", "s2"))
