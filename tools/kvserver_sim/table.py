"""The server's table of typed variables and users, read from a JSON file.

    {
      "variables": [
        {"name": "plant.temp", "type": "T_INT", "rd": 1, "wr": 1, "group": "plant",
         "min": -5, "max": 100, "default": 0, "flags": 0, "value": 21},
        {"name": "plant.alert", "type": "T_ALERT",
         "value": "{\"nm\":\"NM_EMAIL\",\"rcp\":\"a@b\",\"txt\":\"hot\",\"uuid\":\"1\",\"prio\":\"2\"}"}
      ],
      "users": {"bob": {"password": "secret", "read": true, "write": false}},
      "anonymous": {"read": true, "write": true}
    }

Only "name" and "type" are required; "rd" and "wr" default to 1, "group" to "". Value texts
("min", "max", "default", "value") may be JSON strings or any other JSON value, which stands
for its compact JSON text (so an alert can be written as an object). A variable without
"value" starts with its "default" text, or with the empty text.
"""
import json
import re
from dataclasses import dataclass, field
from typing import Optional

TYPE_NAMES = ("T_INT", "T_UINT", "T_UINTHEX", "T_LONGLONG", "T_ULONGLONG", "T_ULONGLONGHEX",
              "T_STRING", "T_ALERT", "T_UNKNOWN")
_LVALUE = re.compile(r"[A-Za-z0-9_.]+")
_VARIABLE_KEYS = {"name", "type", "rd", "wr", "group", "min", "max", "default", "flags", "value"}
_RIGHTS_KEYS = {"read", "write"}


class TableError(Exception):
    """A table file that cannot be used."""


def compact_json(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def _text(value):
    return value if isinstance(value, str) or value is None else compact_json(value)


@dataclass
class Rights:
    read: bool = True
    write: bool = True


@dataclass
class Variable:
    name: str
    type: str
    rd: int = 1
    wr: int = 1
    group: str = ""
    min: Optional[str] = None
    max: Optional[str] = None
    default: Optional[str] = None
    flags: Optional[int] = None
    value: str = ""
    written: bool = False  # a client's set stored the value

    def describe_json(self):
        """The JSON object that describes the variable in a describe reply."""
        description = {"group": self.group, "type": self.type, "rd": self.rd, "wr": self.wr}
        for key in ("min", "max", "default"):
            if getattr(self, key) is not None:
                description[key] = getattr(self, key)
        if self.flags is not None:
            description["flags"] = self.flags
        return compact_json(description)


@dataclass
class User:
    password: str
    rights: Rights = field(default_factory=Rights)


@dataclass
class Table:
    variables: dict = field(default_factory=dict)     # name -> Variable, in file order
    users: dict = field(default_factory=dict)         # name -> User
    anonymous: Rights = field(default_factory=Rights)


def _check_keys(entry, allowed, what):
    if not isinstance(entry, dict):
        raise TableError("%s must be a JSON object" % what)
    unknown = sorted(set(entry) - allowed)
    if unknown:
        raise TableError("unknown key(s) %s in %s" % (", ".join(unknown), what))


def _rights(entry):
    return Rights(bool(entry.get("read", True)), bool(entry.get("write", True)))


def _variable(entry):
    _check_keys(entry, _VARIABLE_KEYS, "variable entry %s" % compact_json(entry))
    name = entry.get("name")
    if not isinstance(name, str) or not _LVALUE.fullmatch(name):
        raise TableError("variable name must be letters, digits, '_' and '.': %r" % (name,))
    if entry.get("type") not in TYPE_NAMES:
        raise TableError("variable %s: type must be one of %s" % (name, ", ".join(TYPE_NAMES)))
    texts = {key: _text(entry.get(key)) for key in ("min", "max", "default")}
    value = _text(entry.get("value", texts["default"])) or ""
    flags = entry.get("flags")
    if flags is not None and not (isinstance(flags, int) and 0 <= flags <= 0xFFFFFFFF):
        raise TableError("variable %s: flags must be an unsigned 32-bit number" % name)
    return Variable(name, entry["type"], int(entry.get("rd", 1)), int(entry.get("wr", 1)),
                    str(entry.get("group", "")), flags=flags, value=value, **texts)


def parse_table(document):
    """A Table from the parsed JSON document."""
    _check_keys(document, {"variables", "users", "anonymous"}, "the table")
    anonymous = document.get("anonymous", {})
    _check_keys(anonymous, _RIGHTS_KEYS, "anonymous")
    table = Table(anonymous=_rights(anonymous))
    for entry in document.get("variables", []):
        variable = _variable(entry)
        if variable.name in table.variables:
            raise TableError("variable %s appears twice" % variable.name)
        table.variables[variable.name] = variable
    for name, entry in document.get("users", {}).items():
        _check_keys(entry, _RIGHTS_KEYS | {"password"}, "user %s" % name)
        if not isinstance(entry.get("password"), str):
            raise TableError("user %s needs a \"password\" text" % name)
        table.users[name] = User(entry["password"], _rights(entry))
    return table


def load_table(path):
    try:
        with open(path, encoding="utf-8") as file:
            return parse_table(json.load(file))
    except (OSError, TypeError, ValueError) as error:
        raise TableError("cannot read table %s: %s" % (path, error)) from error
