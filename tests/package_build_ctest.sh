#!/usr/bin/env bash
# Runs the built suite as a distribution's package build does: no X display, no X server or X
# tools, no wish, and GLIMMORA_REQUIRE_ALL unset. First `ctest -L unit`, then every test but
# those labelled suite (this one). Tests needing what is missing must skip; any failure fails.
# Usage: package_build_ctest.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: package_build_ctest.sh BUILD_DIR}
unset DISPLAY GLIMMORA_REQUIRE_ALL

# PATH as one folder of links to every program on it except the X server, the X tools and wish.
tools=$(mktemp -d)
chmod 755 "$tools"  # tests that drop to the user nobody look up programs on PATH too
trap 'rm -rf "$tools"' EXIT
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for program in "$dir"/*; do
    name=${program##*/}
    case $name in
      Xvfb | Xorg | xdotool | xprop | wish*) continue ;;
    esac
    if [ -f "$program" ] && [ -x "$program" ] && ! [ -e "$tools/$name" ]; then
      ln -s "$program" "$tools/$name"
    fi
  done
done
export PATH=$tools

status=0
for labels in "-L unit" "-LE suite"; do
  echo "package_build_ctest: ctest $labels (no display, no X tools)"
  # shellcheck disable=SC2086  # the two words of the label option
  log=$(ctest --test-dir "$build" $labels -j2 --output-on-failure 2>&1) || status=1
  printf '%s\n' "$log" | grep -E "tests passed|Skipped|\*\*\*Failed|Not Run|Timeout|Exception" || true
  if printf '%s\n' "$log" | grep -q "No tests were found"; then
    echo "package_build_ctest: no tests with ctest $labels" >&2
    status=1
  fi
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$log" >&2
    break
  fi
done
exit "$status"
