#!/bin/sh
# One test "machine": sshd on the address and port its configuration names,
# in the mount namespace that `unshare -m --propagation private` gave this
# script. In there the user's home is the given folder (the machine's own
# disk: its copies, logs and caches stay apart from the other machine's and
# from the real home) and /run is a private tmpfs (sshd as root wants
# /run/sshd, which only the service manager makes). Nothing outside the
# namespace changes, and the mounts go with the last process in it.
# sshd logs into LOG ("Server listening on ..." once it is ready), so that
# nobody has to keep reading its output while it serves.
# Usage: unshare -m --propagation private sh ssh_node.sh SSHD CONFIG HOME LOG
set -eu
sshd=$1
config=$2
node_home=$3
log=$4
home=$(getent passwd "$(id -un)" | cut -d: -f6)
[ -d "$home" ] || { echo "ssh_node: no home folder \"$home\" to stand in for" >&2; exit 1; }
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -m 755 /run/sshd
mount --bind "$node_home" "$home"
exec "$sshd" -f "$config" -D -E "$log"
