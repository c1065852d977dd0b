#!/usr/bin/env bash
# Runs a program inside a private network namespace, so that whatever it sends (UDP
# broadcasts in particular) never reaches this machine's own interfaces.
#
#   tests/netns/run-in-netns.sh <program> [args...]
#
# The namespace holds loopback and one veth pair, both ends inside it:
#   kvt0 10.77.0.1/24 and kvt1 10.77.0.2/24, broadcast 10.77.0.255,
# and a multicast route (224.0.0.0/4) over kvt0. The program finds them in
#   KV_NETNS_IF1 KV_NETNS_ADDR1 KV_NETNS_IF2 KV_NETNS_ADDR2 KV_NETNS_NETMASK KV_NETNS_BCAST
# The exit code is the program's. Where no namespace can be made the script says why
# and exits 77, which CTest reports as a skipped test. The namespace, and everything in
# it, disappears with its last process.
set -u

readonly SKIP=77
readonly IF1=kvt0 IF2=kvt1
readonly ADDR1=10.77.0.1 ADDR2=10.77.0.2 PREFIX=24 NETMASK=255.255.255.0 BCAST=10.77.0.255

skip() {
    echo "run-in-netns: $*; skipping" >&2
    exit "$SKIP"
}

network_namespace() {
    readlink /proc/self/ns/net 2>/dev/null
}

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <program> [args...]" >&2
    exit 2
fi

if [[ "${KV_NETNS_STAGE:-}" != inside ]]; then
    command -v unshare >/dev/null 2>&1 || skip "unshare (util-linux) is not installed"
    command -v ip >/dev/null 2>&1 || skip "ip (iproute2) is not installed"
    if [[ $(id -u) -eq 0 ]]; then
        unshare_flags=(-n)
    else
        unshare_flags=(-r -n)
    fi
    errors=$(mktemp) || skip "cannot create a temporary file"
    trap 'rm -f "$errors"' EXIT
    if ! unshare "${unshare_flags[@]}" true 2>"$errors"; then
        skip "cannot create a network namespace with 'unshare ${unshare_flags[*]}': $(tr '\n' ' ' <"$errors")"
    fi
    KV_NETNS_STAGE=inside KV_NETNS_OUTER="$(network_namespace)" \
        unshare "${unshare_flags[@]}" "$0" "$@"
    exit $?
fi

# Inside the new namespace. Refuse to touch anything unless this really is a fresh one.
unset KV_NETNS_STAGE
if [[ -z "${KV_NETNS_OUTER:-}" || "$(network_namespace)" == "$KV_NETNS_OUTER" ]]; then
    skip "not inside a private network namespace"
fi
unset KV_NETNS_OUTER
if [[ -n "$(ip -o link show | awk -F': ' '$2 != "lo"')" ]]; then
    skip "the new namespace unexpectedly holds interfaces other than lo"
fi

cleanup() {
    ip link del "$IF1" >/dev/null 2>&1 || true
}
trap cleanup EXIT

setup_log=$(
    {
        ip link set lo up &&
        ip link add "$IF1" type veth peer name "$IF2" &&
        ip addr add "$ADDR1/$PREFIX" broadcast "$BCAST" dev "$IF1" &&
        ip addr add "$ADDR2/$PREFIX" broadcast "$BCAST" dev "$IF2" &&
        ip link set "$IF1" up &&
        ip link set "$IF2" up &&
        ip route add 224.0.0.0/4 dev "$IF1"
    } 2>&1
) || skip "cannot set up the test network: $setup_log"

export KV_NETNS_IF1=$IF1 KV_NETNS_ADDR1=$ADDR1
export KV_NETNS_IF2=$IF2 KV_NETNS_ADDR2=$ADDR2
export KV_NETNS_NETMASK=$NETMASK KV_NETNS_BCAST=$BCAST

"$@"
exit $?
