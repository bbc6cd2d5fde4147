#!/bin/sh
# With every package present, the dependency script must finish without root,
# sudo or apt: a listed name that apt never reports as installed would send
# each run (and scripts/run.sh of an ordinary user) to apt-get.
set -eu
source_dir=$1
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s called: $*" >&2\nexit 1\n' "$tool" >"$fake/$tool"
  chmod +x "$fake/$tool"
done
# id reports an ordinary user.
printf '#!/bin/sh\nif [ "${1:-}" = "-u" ]; then echo 1000; else /usr/bin/id "$@"; fi\n' >"$fake/id"
chmod +x "$fake/id"
PATH="$fake:$PATH" bash "$source_dir/scripts/install-deps.sh"
