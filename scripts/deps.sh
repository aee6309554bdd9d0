# What the scripts share; sourced by them.

# How many jobs a build and a test run start at once: JOBS, or one per core.
jobs="${JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi

# Installs the Debian packages named in the arguments that are missing.
install_missing() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    # A name installed for two architectures (zlib1g-dev, with the arm64
    # build's) is asked for by the machine's own.
    dpkg -s "$pkg" >/dev/null 2>&1 ||
      dpkg -s "$pkg:$(dpkg --print-architecture)" >/dev/null 2>&1 ||
      missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}
