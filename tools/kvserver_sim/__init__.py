"""A stand-in kv-server for the tests: frames, protocol text, credentials and a TCP server.

The modules are small and can be used on their own: `frame` (the binary frame and its CRC),
`text` (commands and expressions), `cr` (password hashing), `table` (the table of variables),
`handler` (what a request is answered with) and `server` (the TCP server with its fault
switches, control file and request record). `simulation` moves the values of the demonstration
table (`demo_table.json`, served with --demo). `cli` is the program behind tools/kvserver-sim.
"""
