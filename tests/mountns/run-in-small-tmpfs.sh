#!/usr/bin/env bash
# Runs a program with a small file system of its own: a 1 MiB tmpfs mounted in a private
# mount namespace, so that a test can fill it up and see how its code meets a full disk.
#
#   tests/mountns/run-in-small-tmpfs.sh <program> [args...]
#
# The program finds the mount point in KV_SMALL_TMPFS and its size in bytes in
# KV_SMALL_TMPFS_SIZE. The exit code is the program's. Where no namespace can be made or
# nothing can be mounted, the script says why and exits 77, which CTest reports as a skipped
# test. The mount disappears with the namespace's last process; the empty mount point is removed.
set -u

readonly SKIP=77
readonly SIZE=$((1024 * 1024))

skip() {
    echo "run-in-small-tmpfs: $*; skipping" >&2
    exit "$SKIP"
}

mount_namespace() {
    readlink /proc/self/ns/mnt 2>/dev/null
}

if [[ $# -lt 1 ]]; then
    echo "usage: $0 <program> [args...]" >&2
    exit 2
fi

if [[ "${KV_MOUNTNS_STAGE:-}" != inside ]]; then
    command -v unshare >/dev/null 2>&1 || skip "unshare (util-linux) is not installed"
    if [[ $(id -u) -eq 0 ]]; then
        unshare_flags=(-m --propagation private)
    else
        unshare_flags=(-r -m --propagation private)
    fi
    errors=$(mktemp) || skip "cannot create a temporary file"
    trap 'rm -f "$errors"' EXIT
    if ! unshare "${unshare_flags[@]}" true 2>"$errors"; then
        skip "cannot create a mount namespace with 'unshare ${unshare_flags[*]}': $(tr '\n' ' ' <"$errors")"
    fi
    KV_MOUNTNS_STAGE=inside KV_MOUNTNS_OUTER="$(mount_namespace)" \
        unshare "${unshare_flags[@]}" "$0" "$@"
    exit $?
fi

# Inside the new namespace. Mount nothing unless this really is a private one.
unset KV_MOUNTNS_STAGE
if [[ -z "${KV_MOUNTNS_OUTER:-}" || "$(mount_namespace)" == "$KV_MOUNTNS_OUTER" ]]; then
    skip "not inside a private mount namespace"
fi
unset KV_MOUNTNS_OUTER

mount_point=$(mktemp -d "${TMPDIR:-/tmp}/kv-small-tmpfs.XXXXXX") || skip "cannot create a mount point"
cleanup() {
    umount "$mount_point" >/dev/null 2>&1 || true
    rmdir "$mount_point" >/dev/null 2>&1 || true
}
trap cleanup EXIT

mount_log=$(mount -t tmpfs -o "size=$SIZE,mode=0700" kv-small-tmpfs "$mount_point" 2>&1) ||
    skip "cannot mount a tmpfs of $SIZE bytes: $mount_log"

export KV_SMALL_TMPFS=$mount_point KV_SMALL_TMPFS_SIZE=$SIZE

"$@"
exit $?
