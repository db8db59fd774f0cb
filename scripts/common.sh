# Shared by the project's commands: installs the Debian packages they need and configures builds.
# Sourced, not run.

FW_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FW_JOBS="$(nproc 2>/dev/null || echo 4)"

fw_say() { printf '== %s\n' "$*" >&2; }

# fw_install_packages LIST...: installs every package named in the given lists under
# scripts/packages/ (one name a line, '#' starts a comment) that is not installed yet.
fw_install_packages() {
  local wanted=() missing=() list name
  for list in "$@"; do
    while read -r name; do
      name="${name%%#*}"
      name="$(echo "$name" | tr -d '[:space:]')"
      [ -n "$name" ] && wanted+=("$name")
    done <"$FW_ROOT/scripts/packages/$list.txt"
  done
  for name in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$name")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  fw_say "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || return 1
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
}

# fw_install_all_packages: every list under scripts/packages/. Configuring the tree needs the
# libraries of every folder, so both commands install them all.
fw_install_all_packages() {
  local lists=() list
  for list in "$FW_ROOT"/scripts/packages/*.txt; do
    lists+=("$(basename "$list" .txt)")
  done
  fw_install_packages "${lists[@]}"
}

# fw_configure DIR [CMAKE ARGS...]: configures a Ninja build in DIR when it is not configured yet.
fw_configure() {
  local dir="$1"
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$FW_ROOT" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  else
    cmake "$dir" "$@" >/dev/null || return 1
  fi
}
