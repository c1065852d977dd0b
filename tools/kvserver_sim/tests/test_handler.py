import unittest

from kvserver_sim import text
from kvserver_sim.cr import password_answer
from kvserver_sim.handler import answer
from kvserver_sim.table import parse_table

SALT = "s1"
GOOD = password_answer("secret", SALT)


def make_table(anonymous=None):
    return parse_table({
        "variables": [{"name": "a", "type": "T_INT", "value": 1},
                      {"name": "ro", "type": "T_STRING", "wr": 0, "value": "r"},
                      {"name": "hidden", "type": "T_STRING", "rd": 0, "value": "h"}],
        "users": {"bob": {"password": "secret"},
                  "reader": {"password": "secret", "write": False},
                  "writer": {"password": "secret", "read": False}},
        "anonymous": anonymous or {}})


def reply(mode, request, table=None):
    return text.message(answer(text.parse_message(request), table or make_table(), mode, SALT))


def login(user, password=GOOD):
    return "credentials(username=%s;password=%s;);" % (user, password)


A_JSON = '{"group":"","type":"T_INT","rd":1,"wr":1}'


class ReadWriteTest(unittest.TestCase):
    def test_commands_without_credentials(self):
        cases = [
            ("get(a;zz;hidden;);", "get_resp(a=1;);"),
            ("get_all();", "get_resp(a=1;ro=r;);"),
            ("get(zz;);", "get_resp();"),
            ("describe(a;zz;);", "describe_resp(a=%s;);" % A_JSON),
            ("describe_all();", "describe_resp(a=%s;ro=%s;hidden=%s;);" % (
                A_JSON, '{"group":"","type":"T_STRING","rd":1,"wr":0}',
                '{"group":"","type":"T_STRING","rd":0,"wr":1}')),
            ("set(a=5;ro=6;zz=7;a.b;);get(a;ro;);", "get_resp(a=5;);get_resp(a=5;ro=r;);"),
            ("foo();get(a;);", "error(no_command=foo;);get_resp(a=1;);"),
        ]
        for request, expected in cases:
            with self.subTest(request=request):
                self.assertEqual(reply("none", request), expected)

    def test_set_stores_the_unescaped_text_and_get_escapes_it_again(self):
        table = make_table()
        self.assertEqual(reply("none", "set(a=x\\;y\\=z=\\)\\;b;b;);", table), "get_resp(a=x\\;y\\=z=\\)\\;b;);")
        self.assertEqual(table.variables["a"].value, "x;y=z=);b")
        self.assertEqual(reply("none", "set(a=;);", table), "get_resp(a=;);")
        self.assertEqual(table.variables["a"].value, "")

    def test_changing_values_follow_the_reads_until_written(self):
        table = parse_table({"variables": [{"name": "a", "type": "T_INT", "value": 1},
                                           {"name": "s", "type": "T_STRING", "value": "x"},
                                           {"name": "h", "type": "T_UINTHEX", "value": "0x1f"}]})
        ask = lambda request, reads: text.message(answer(text.parse_message(request), table, "none", "", reads))
        self.assertEqual(ask("get(a;s;h;);", 1), "get_resp(a=1;s=1;h=0x1f;);")
        self.assertEqual(ask("get_all();", 2), "get_resp(a=2;s=2;h=0x1f;);")
        self.assertEqual(ask("set(s=w;);get(a;s;);", 3), "get_resp(s=w;);get_resp(a=3;s=w;);")
        self.assertEqual(ask("get(a;s;);", None), "get_resp(a=1;s=w;);")


class CredentialsTest(unittest.TestCase):
    def test_modes(self):
        cases = [
            ("none", "credentials(username=bob;);", "credentials_resp(salt=s1;);"),
            ("none", "credentials(username=nobody;);", "credentials_resp(salt=s1;);"),
            ("none", login("bob") + "get(a;);", "credentials_resp(salt=s1;);get_resp(a=1;);"),
            ("none", login("bob", "wrong") + "get(a;);", "error(unauthorized_access;);"),
            ("none", login("bob", password_answer("secret", "s0")) + "get(a;);", "error(unauthorized_access;);"),
            ("none", login("bob", password_answer("Secret", SALT)) + "get(a;);", "error(unauthorized_access;);"),
            ("none", login("nobody") + "get(a;);", "error(unauthorized_access;);"),
            ("none", "credentials(password=%s;);get(a;);" % GOOD, "error(unauthorized_access;);"),
            ("none", login("reader") + "get(a;);set(a=2;);",
             "credentials_resp(salt=s1;);get_resp(a=1;);error(access_denied=set;);"),
            ("none", login("writer") + "describe_all();get_all();set(a=2;);",
             "credentials_resp(salt=s1;);error(access_denied=describe_all;);"
             "error(access_denied=get_all;);get_resp(a=2;);"),
            ("required", "get(a;);", "error(unauthorized_access;);"),
            ("required", "credentials(username=bob;);", "credentials_resp(salt=s1;);"),
            ("required", "credentials(username=bob;);get(a;);",
             "credentials_resp(salt=s1;);error(unauthorized_access;);"),
            ("required", login("bob") + "get(a;);", "credentials_resp(salt=s1;);get_resp(a=1;);"),
            ("required", login("bob", "wrong") + "get(a;);", "error(unauthorized_access;);"),
            ("no_command=credentials", "credentials(username=bob;);", "error(no_command=credentials;);"),
            ("no_command=credentials", login("bob") + "get(a;);",
             "error(no_command=credentials;);get_resp(a=1;);"),
            ("credentials_disabled", "credentials(username=bob;);", "error(credentials_disabled;);"),
            ("credentials_disabled", login("bob", "wrong") + "get(a;);",
             "error(credentials_disabled;);get_resp(a=1;);"),
            ("credentials_disabled", "get(a;);", "get_resp(a=1;);"),
        ]
        for mode, request, expected in cases:
            with self.subTest(mode=mode, request=request):
                self.assertEqual(reply(mode, request), expected)

    def test_a_refused_request_changes_nothing(self):
        table = make_table()
        for mode in ("none", "required"):
            reply(mode, login("bob", "wrong") + "set(a=9;);", table)
            reply("required", "set(a=9;);", table)
        self.assertEqual(table.variables["a"].value, "1")

    def test_anonymous_rights_apply_without_a_login(self):
        table = make_table(anonymous={"read": False, "write": False})
        cases = [
            ("none", "get(a;);set(a=2;);", "error(access_denied=get;);error(access_denied=set;);"),
            ("none", login("bob") + "get(a;);", "credentials_resp(salt=s1;);get_resp(a=1;);"),
            ("credentials_disabled", "credentials(username=bob;);get(a;);",
             "error(credentials_disabled;);error(access_denied=get;);"),
        ]
        for mode, request, expected in cases:
            with self.subTest(mode=mode, request=request):
                self.assertEqual(reply(mode, request, table), expected)
