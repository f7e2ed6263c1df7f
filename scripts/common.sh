# Shared by scripts/run and scripts/test: the repository root, setup when something is missing, a generator.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

brimlow_ensure_setup() { # [--test]
  bash "$ROOT/scripts/setup" "$@"
}

brimlow_configure() { # build-dir, then extra cmake arguments
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
}
