# Sourced by the measurement scripts: stages the Release build in a
# temporary folder ($work/stage, removed at exit unless KEEP is set) and sets
# root (the checkout) and build (BUILD, build-release by default, relative to
# the checkout).
#
#   stage_saver NAME "TOOL..." TARGET...
#
# NAME prefixes the message for a missing TOOL; the TARGETs are built first.
stage_saver() {
  local name="$1" tools="$2"
  shift 2
  root="$(cd "$(dirname "$0")/.." && pwd)"
  build="${BUILD:-$root/build-release}"
  case "$build" in /*) ;; *) build="$root/$build" ;; esac
  local tool
  for tool in $tools; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing" >&2; exit 1; }
  done
  work="$(mktemp -d)"
  trap '[ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
  chmod 755 "$work"
  cmake --build "$build" -j3 --target "$@" >/dev/null
  cmake --install "$build" --prefix "$work/stage" >/dev/null
}
