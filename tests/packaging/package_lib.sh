# Sourced by the package tests, with $build set: a scratch directory removed on exit, fail, and
# the Debian package built into the scratch directory from the build tree ($deb).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/zentrel-wcu_*.deb)
