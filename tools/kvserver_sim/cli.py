"""The kvserver-sim program."""
import argparse
import dataclasses
import sys
import threading

from . import discovery
from . import simulation
from .handler import MODES
from .server import FAULTS, ControlError, KvServer, Settings
from .table import Table, TableError, load_table

DESCRIPTION = "A stand-in kv-server for tests: answers the kv-server protocol over TCP."

EPILOG = """\
On start the program prints "port <number>" as its first line on standard output (the port it
listens on, useful with --port 0) and serves until it is ended (SIGTERM, SIGINT, or the end of
standard input with --stdin-watch).

Exchanges. Every connection carries one request frame and gets one reply frame; then the server
closes it. The reply has one command per request command, in the request's order:
  describe(a;b;)       describe_resp(a=<json>;b=<json>;)  for the names the table knows
  describe_all()       describe_resp of every variable, in table order
  get(a;b;)            get_resp(a=<text>;...)  for known names whose "rd" is not 0
  get_all()            get_resp of every variable whose "rd" is not 0
  set(a=1;)            stores the text exactly as received (no type or range check) in known
                       variables whose "wr" is not 0; other names and expressions without "="
                       are skipped; answered by get_resp with what was stored
  credentials(...)     see below
  any other command    error(no_command=<name>;)
  a command that the user's rights refuse: error(access_denied=<name>;) in its place
  Unknown names are left out of the reply without an error; an empty result is written as
  get_resp(); or describe_resp();. Value texts are sent as they are: one that ends in a
  backslash cannot be carried intact by the protocol and is not altered.
  The describe JSON is {"group":..,"type":..,"rd":n,"wr":n} plus "min", "max" and "default"
  as JSON strings and "flags" as a number, each only when the table gives it.

Credentials (--credentials):
  none                    a request without credentials is served with the table's
                          "anonymous" rights; credentials, when sent, are checked as below
  required                a request without valid credentials is answered (after the salt,
                          when one was asked for) with error(unauthorized_access;)
  no_command=credentials  "credentials" is an unknown command: error(no_command=credentials;);
                          the rest of the request is served with the "anonymous" rights
  credentials_disabled    "credentials" is answered with error(credentials_disabled;); the
                          rest is served with the "anonymous" rights
  In the first two modes only the first "credentials" command of a request counts:
  username alone        -> credentials_resp(salt=<salt>;), for known and unknown users alike
  username and password -> accepted when the password is ep(ep(<user's password>) + <salt>);
                           the reply then begins with credentials_resp(salt=<salt>;) and the
                           rest runs with the user's rights
  wrong password, unknown user or no username -> error(unauthorized_access;) alone; nothing
                           of the request is carried out
  ep: SHA-256 folded to 16 bytes (d[i] ^ d[i+16] ^ i), as 32 lowercase hex digits.
  The salt (--salt) is the same in every reply until the control file changes it.

Faults (--fault), applied to the reply of each request they hit:
  none               a correct reply
  no_reply           nothing is sent
  close_mid_frame    the first half of the reply frame is sent, then the connection is closed
  bad_crc            both CRC bytes are inverted
  bad_start          the start byte is 0xA0
  bad_stop           the stop byte is 0xB0
  extra_bytes        three zero bytes follow the frame
  oversized_length   the length field announces --length bytes (default 4294967295)
  drip               the correct reply frame, --drip-bytes (default 1) every --drip-ms
                     (default 1000): a slow link, or a peer that drips
  bad_describe       describe_resp entries (only that of --variable, when given) carry
                     --describe-text as their JSON
  After any fault except close_mid_frame and bad_describe the connection stays open until the
  client closes it, or for --hold-ms. --delay-ms delays every reply, faulty or not. --on CMD
  limits the fault to requests that hold the command CMD; --count N to the first N requests
  that it would hit (counted again from 0 whenever the control file's content changes).

Control file (--control FILE): a JSON object with any of the keys credentials, salt, fault,
  count, on, delay_ms, describe_text, variable, length, hold_ms, drip_ms, drip_bytes (the options
  of the same names);
  it is read again for every request and overrides the options key by key; a missing file
  overrides nothing. Write it atomically (a temporary file renamed over it). A file that cannot
  be used fails the request: no reply, an "error" line in the record.

Record (--record FILE): one JSON line is appended per request, before its reply is sent:
  {"seq":1,"mac":"000000000000","flag":0,"message":"get(a;);",
   "commands":[{"name":"get","expressions":[{"lvalue":"a"}]}],"fault":"none","reply":"..."}
  r-values appear unescaped under "rvalue" (absent for an expression without "="); bytes that
  are not UTF-8 are shown as \\xNN. A request that cannot be read (a bad frame, a message that
  does not parse, a time-out after --read-timeout-ms) gets no reply, the connection is closed,
  and its line holds "error" with the reason. A request frame may announce at most 64 MiB.
  --record-brief writes only {"seq":1,"commands":[{"name":"get"}],"fault":"none"} (no message,
  expressions or reply), so that a request of many names costs the server little besides its
  answer.

Changing values (--changing-values): every request that holds get or get_all reads each
  variable of type T_INT, T_UINT, T_LONGLONG, T_ULONGLONG or T_STRING as the number of such
  requests served so far, this one included ("1", "2", ...), until a client's set writes it;
  from then on it reads as written. Other types keep their table values.

Table (--table FILE), JSON; without it the table is empty:
  {"variables": [{"name": "a.b", "type": "T_INT", "rd": 1, "wr": 1, "group": "g",
                  "min": -5, "max": 10, "default": 0, "flags": 0, "value": 3}, ...],
   "users": {"bob": {"password": "secret", "read": true, "write": false}},
   "anonymous": {"read": true, "write": true}}
  Only "name" and "type" (T_INT, T_UINT, T_UINTHEX, T_LONGLONG, T_ULONGLONG, T_ULONGLONGHEX,
  T_STRING, T_ALERT, T_UNKNOWN) are required; "rd"/"wr" default to 1, rights to true. Value
  texts may be JSON strings or other JSON values standing for their compact JSON text (an alert
  as an object). A variable without "value" starts with its "default" text, or the empty text.

Discovery (--discovery PORT): UDP discovery queries that reach --discovery-host at PORT are
  answered at the sender's address and the reply port the query names, with the --app-* texts,
  a "kvprotocol" service (version 2, or --kvprotocol-version) at the TCP port and every
  --service. Replies leave from an address of the system's choice, or from
  --discovery-reply-source (a loopback address makes the application appear there). Several
  programs may listen on one discovery port at once. --discovery-record appends one JSON line per datagram:
  {"from":"10.77.0.1","port":40001,"size":51,"answered":true,"id":"<query id>","reply_port":4001}
  (no "id" and "reply_port" when the datagram is no valid query). The responder is bound before
  the "port" line is printed, and a second line "discovery <number>" gives its port (useful
  with --discovery 0). --discovery-repeat N sends every reply N times, --discovery-interval-ms
  apart.

Demonstration (--demo): serves the table kvserver_sim/demo_table.json (the variables of the
  client's demonstration project) and steps its simulation every 0.2 s:
  kvmanager.dt.second, .minute, .hour  the server's local time
  Simulation.Pump.*  a tank filled by a pump. While src.active is 1, out.value follows a
  first-order lag (time constant "inertia" seconds) toward src.power per cent of the range
  out.min..out.max; while it is 0, the tank drains toward out.min (time constant inertia x
  resistance). src.active turns 0 once out.value reaches demand.out.value + hysteresis and 1
  once it falls to demand.out.value - hysteresis; enabled 0 keeps it 0. Written settings take
  effect at the next step; out.value, src.active and the clock are read-only.
"""


def _parser():
    defaults = Settings()
    parser = argparse.ArgumentParser(prog="kvserver-sim", description=DESCRIPTION, epilog=EPILOG + discovery.FAULT_HELP,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default %(default)s)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks one (default)")
    parser.add_argument("--table", metavar="FILE", help="JSON table of variables and users")
    parser.add_argument("--demo", action="store_true",
                        help="serve the demonstration table and run its simulation (not with --table)")
    parser.add_argument("--record", metavar="FILE", help="append one JSON line per request")
    parser.add_argument("--record-brief", action="store_true",
                        help="record only the command names and the fault of each request")
    parser.add_argument("--changing-values", action="store_true",
                        help="values change with every read request (see below)")
    parser.add_argument("--control", metavar="FILE", help="JSON settings read again per request")
    parser.add_argument("--read-timeout-ms", type=int, default=5000, metavar="N",
                        help="time for a request frame to arrive (default %(default)s)")
    parser.add_argument("--stdin-watch", action="store_true", help="exit when standard input ends")
    parser.add_argument("--credentials", choices=MODES, default=defaults.credentials,
                        help="credentials mode (default %(default)s)")
    parser.add_argument("--salt", default=defaults.salt, help="salt handed out (default %(default)s)")
    parser.add_argument("--fault", choices=FAULTS, default=defaults.fault, help="fault to apply")
    parser.add_argument("--count", type=int, metavar="N", help="apply the fault to N requests only")
    parser.add_argument("--on", metavar="CMD", help="apply the fault only to requests holding CMD")
    parser.add_argument("--delay-ms", type=int, default=defaults.delay_ms, metavar="N",
                        help="delay before each reply")
    parser.add_argument("--describe-text", default=defaults.describe_text, metavar="TEXT",
                        help="JSON of spoilt describe entries (default %(default)s)")
    parser.add_argument("--variable", metavar="NAME", help="spoil only this variable's describe entry")
    parser.add_argument("--length", type=int, default=defaults.length, metavar="N",
                        help="length announced by oversized_length (default %(default)s)")
    parser.add_argument("--hold-ms", type=int, default=defaults.hold_ms, metavar="N",
                        help="how long a faulty reply keeps the connection open (default %(default)s)")
    parser.add_argument("--drip-ms", type=int, default=defaults.drip_ms, metavar="N",
                        help="time between the pieces of a dripped reply (default %(default)s)")
    parser.add_argument("--drip-bytes", type=int, default=defaults.drip_bytes, metavar="N",
                        help="bytes of each piece of a dripped reply (default %(default)s)")
    discovery.add_arguments(parser)
    return parser


def main(argv=None):
    arguments = vars(_parser().parse_args(argv))
    fields = {f.name for f in dataclasses.fields(Settings)}
    if arguments["demo"] and arguments["table"]:
        print("kvserver-sim: --demo brings its own table; it cannot be used with --table", file=sys.stderr)
        return 2
    table_path = simulation.DEMO_TABLE if arguments["demo"] else arguments["table"]
    try:
        settings = Settings(**{k: v for k, v in arguments.items() if k in fields})
        table = load_table(table_path) if table_path else Table()
        server = KvServer((arguments["host"], arguments["port"]), table, settings,
                          arguments["control"], arguments["record"], arguments["read_timeout_ms"],
                          arguments["changing_values"], arguments["record_brief"])
        responder = discovery.start(arguments, server.port)
    except (ControlError, TableError, OSError, ValueError) as error:
        print("kvserver-sim: %s" % error, file=sys.stderr)
        return 2
    if arguments["demo"]:
        simulation.run_in_background(simulation.DemoSimulation(server.table), server.table_lock)
    print("port %d" % server.port, flush=True)
    if responder:
        print("discovery %d" % responder.port, flush=True)
    if arguments["stdin_watch"]:
        threading.Thread(target=lambda: (sys.stdin.buffer.read(), server.shutdown()), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        if responder:
            responder.close()
    return 0
